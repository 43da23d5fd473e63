/*
 * Makes the test data for a swarm: reproducible payload files, torrents describing them, and the
 * file reading, writing and hashing around them. Failures to open or write a file here end in an
 * exception.
 */
#include "swarm/metainfo_maker.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/hasher.hpp>

namespace swarm {

namespace {

// Unique among the processes that run at the same time.
std::string OwnTag() {
  // The pid separates processes and the atomic counter separates calls, across threads too: the
  // first calls in process 4242 give "4242-1" and "4242-2".
  static std::atomic<int> made{0};
  return std::to_string(::getpid()) + "-" + std::to_string(++made);
}

}  // namespace

void MakePayload(const std::filesystem::path& file, int64_t size, uint32_t seed) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  // The generator's sequence depends on the seed alone, so equal size and seed give equal bytes on
  // machines of the same byte order.
  std::mt19937_64 random(seed);
  std::vector<uint64_t> block(1 << 16);
  int64_t left = size;
  while (left > 0) {
    for (uint64_t& word : block) word = random();
    // A block holds 65536 words of 8 bytes, 524288 in all, and the last write is cut to fit: a
    // size of 600000 is written as 524288 and 75712.
    const int64_t chunk = std::min<int64_t>(left, static_cast<int64_t>(block.size() * sizeof(uint64_t)));
    out.write(reinterpret_cast<const char*>(block.data()), chunk);
    left -= chunk;
  }
  // A failed stream stays failed, so one check after the loop covers each write.
  if (!out) throw std::runtime_error("cannot write payload " + file.string());
}

std::vector<char> MakeTorrent(const std::filesystem::path& file, const TorrentOptions& options) {
  lt::file_storage files;
  lt::add_files(files, file.string());
  lt::create_torrent creator(files, options.pieceSize, options.hybrid ? lt::create_flags_t{} : lt::create_torrent::v1_only);
  int tier = 0;
  // Each tracker gets a tier of its own, in list order.
  for (const std::string& tracker : options.trackers) creator.add_tracker(tracker, tier++);
  for (const std::string& seed : options.webSeeds) creator.add_url_seed(seed);
  // The storage lists the file under its own name, so hashing needs the parent folder to find it.
  lt::set_piece_hashes(creator, file.parent_path().string());
  std::vector<char> bytes;
  lt::entry metainfo = creator.generate();
  // The info hash covers this dictionary, so a different tag gives the same payload a different
  // torrent identity. It must be set before the encoding below.
  metainfo["info"]["x-tag"] = options.tag.empty() ? OwnTag() : options.tag;
  lt::bencode(std::back_inserter(bytes), metainfo);
  return bytes;
}

void WriteFile(const std::filesystem::path& file, const std::vector<char>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::vector<char> ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

std::string Sha256OfFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  lt::hasher256 hasher;
  std::vector<char> block(1 << 20);
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    // The last read usually falls short and fails the stream, yet still delivers bytes, so the
    // count decides here and not the stream state.
    if (in.gcount() > 0) hasher.update(block.data(), static_cast<int>(in.gcount()));
  }
  std::ostringstream hex;
  hex << hasher.final();
  return hex.str();
}

}  // namespace swarm
