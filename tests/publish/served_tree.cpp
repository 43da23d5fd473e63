/*
 * Walks the tree behind OUTDIR/current and gathers one sentence per fault, so a single run can
 * report several; only an unusable link ends the check early. ServedTreeFaults resolves the link,
 * matches each file's relative path against kServedFile and hands the .torrent files to
 * CheckTorrent, which hashes payloads through PayloadFault and, for the program's torrent, calls
 * SignatureFault. The release torrents met on the way go into a set, which CheckSeedingList
 * compares with the seeding list once the walk is over.
 */
#include "served_tree.h"

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <libtorrent/hasher.hpp>
#include <libtorrent/torrent_info.hpp>

#include "publish_sandbox.h"
#include "swarm/child_process.h"
#include "swarm/publish_script.h"

namespace publish_test {

namespace {

namespace fs = std::filesystem;

// Every file a served tree may hold.
const std::regex kServedFile(
    R"(download/torrents/VI2011_x(64|86)\.exe\.torrent(\.minisig)?)"
    R"(|VI2011/VI2011_X(64|86)\.EXE)"
    R"(|releases/[0-9a-f]{40}/VI2011_x(64|86)\.exe(\.torrent)?)"
    R"(|seeding-box\.txt|publish-record\.txt)");
// Group 1 is the architecture: VI2011_x64.exe.torrent gives "x64", from which CheckTorrent gets
// the program's web seed path.
const std::regex kTorrentName(R"(VI2011_(x64|x86)\.exe\.torrent)");
constexpr char kSeedingList[] = "seeding-box.txt";
// Six characters long; sizeof also counts the terminating null, which is why CheckSeedingList
// subtracts one to find where the folder starts.
constexpr char kListOptionPrefix[] = "  dir=";



// Why the file does not hold the torrent's payload; nothing when it does.
std::optional<std::string> PayloadFault(const lt::torrent_info& torrent, const fs::path& file) {
  // With an error_code a missing file becomes a fault in the list instead of an exception that
  // ends the walk.
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  if (error) return file.string() + " is missing";
  // The loop below reads only as many bytes as the torrent describes, so surplus bytes at the end
  // of the file are noticed only here.
  if (static_cast<int64_t>(size) != torrent.total_size()) {
    return file.string() + " has " + std::to_string(size) + " bytes, not " + std::to_string(torrent.total_size());
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<char> piece;
  for (lt::piece_index_t i(0); i < torrent.end_piece(); ++i) {
    // The last piece may be shorter than the rest. A full-length read there would run into the end
    // of the file and fail the stream, so each piece is read at its own size.
    piece.resize(static_cast<size_t>(torrent.piece_size(i)));
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    if (!in || lt::hasher(piece).final() != torrent.hash_for_piece(i)) {
      return file.string() + ": piece " + std::to_string(static_cast<int>(i)) + " does not match";
    }
  }
  return std::nullopt;
}

std::optional<std::string> SignatureFault(const ServedTreeCheck& check, const fs::path& torrent) {
  fs::path signature = torrent;
  signature += ".minisig";
  const std::string name = torrent.filename().string();
  if (!fs::exists(signature)) return name + " has no signature";
  bool verified = false;
  for (const fs::path& key : check.publicKeys) {
    const int status = swarm::RunProgram({check.minisign.string(), "-V", "-q", "-p", key.string(), "-m",
                                          torrent.string(), "-x", signature.string()},
                                         check.scratch / "minisign.log");
    // One accepting key is enough. With no keys at all the signature counts as not verified.
    verified = verified || status == 0;
  }
  if (!verified) return name + "'s signature does not verify";
  // Verification covers the torrent's bytes, not its file name, so the name is looked up in the
  // signature's text. The tabs on both sides make it a whole field: a longer name that merely
  // begins with this one does not match.
  if (ReadText(signature).find("\tfile:" + name + "\t") == std::string::npos) return name + " is signed for another file";
  return std::nullopt;
}

// The torrent's own faults: its web seeds, and for the one the program
// fetches also its signature and the program's web seed.
void CheckTorrent(const ServedTreeCheck& check, const fs::path& tree, const std::string& relative,
                  std::vector<std::string>& faults) {
  const fs::path file = tree / relative;
  std::unique_ptr<lt::torrent_info> torrent;
  // The torrent_info constructor throws on a file it cannot read or parse. That becomes a fault of
  // this file, and the walk goes on with the next.
  try {
    torrent = std::make_unique<lt::torrent_info>(file.string());
  } catch (const std::exception& error) {
    faults.push_back(relative + " cannot be read: " + error.what());
    return;
  }
  if (torrent->web_seeds().empty()) faults.push_back(relative + " names no web seed");
  for (const lt::web_seed_entry& seed : torrent->web_seeds()) {
    // The slash keeps a host name that merely begins with the server's from passing. What follows
    // it is the path inside the tree: the server plus "/VI2011/VI2011_X64.EXE" is checked against
    // tree/VI2011/VI2011_X64.EXE.
    if (!seed.url.starts_with(check.server + "/")) {
      faults.push_back(relative + " names a web seed on another server: " + seed.url);
    } else if (const auto fault = PayloadFault(*torrent, tree / seed.url.substr(check.server.size() + 1))) {
      faults.push_back(relative + "'s web seed: " + *fault);
    }
  }
  std::smatch name;
  // A named string, because the smatch keeps iterators into it that are still used for name[1]
  // below.
  const std::string fileName = file.filename().string();
  // kServedFile has already limited the paths, so the other branch sees only torrents under
  // releases/, whose folder must be the info hash in hex.
  if (relative.starts_with("download/") && std::regex_match(fileName, name, kTorrentName)) {
    if (const auto fault = SignatureFault(check, file)) faults.push_back(*fault);
    if (const auto fault = PayloadFault(*torrent, tree / swarm::PublishedWebSeedPath(name[1]))) {
      faults.push_back("the program's web seed: " + *fault);
    }
  } else if (file.parent_path().filename() != Hex(torrent->info_hashes().v1)) {
    faults.push_back(relative + " is not in the folder of its info hash");
  }
}

// The seeding box's list names every kept release's .torrent with its folder.
void CheckSeedingList(const fs::path& tree, const std::set<std::string>& releaseTorrents,
                      std::vector<std::string>& faults) {
  std::istringstream list(ReadText(tree / kSeedingList));
  std::set<std::string> listed;
  std::string torrent;
  for (std::string line; std::getline(list, line);) {
    // A line without the prefix starts a new torrent, and the option lines after it belong to that
    // one: releases/H/VI2011_x64.exe.torrent must be followed by "  dir=releases/H".
    if (!line.starts_with(kListOptionPrefix)) {
      torrent = line;
      listed.insert(line);
    } else if (line.substr(sizeof kListOptionPrefix - 1) != fs::path(torrent).parent_path().string()) {
      faults.push_back(std::string(kSeedingList) + " gives " + torrent + " another folder: " + line);
    }
  }
  // Comparing sets finds both a release left out and a line that is no release, an empty line
  // included. Order and repeated lines make no difference.
  if (listed != releaseTorrents) faults.push_back(std::string(kSeedingList) + " does not list exactly the releases");
}

}  // namespace

std::vector<std::string> ServedTreeFaults(const ServedTreeCheck& check) {
  const fs::path link = check.outDir / "current";
  std::error_code error;
  // The link's own text is judged before it is followed, since canonical shows only the final
  // folder. "trees/7" passes; an absolute path to the same folder does not.
  const fs::path target = fs::read_symlink(link, error);
  if (error) return {"OUTDIR/current is no link"};
  std::vector<std::string> faults;
  if (target.parent_path() != "trees") faults.push_back("current points outside trees/: " + target.string());
  // The resolved path is used from here on, so the whole walk stays in one tree even if the link
  // is switched meanwhile.
  const fs::path tree = fs::canonical(link, error);
  if (error) return {"current points at nothing"};

  std::set<std::string> releaseTorrents;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tree)) {
    if (entry.is_directory()) continue;
    const std::string relative = fs::relative(entry.path(), tree).string();
    if (!std::regex_match(relative, kServedFile)) {
      faults.push_back("stray file in the served tree: " + relative);
    } else if (relative.ends_with(".torrent")) {
      CheckTorrent(check, tree, relative, faults);
      // Added even when CheckTorrent found faults, so that a damaged release is not also reported
      // as a mismatch in the seeding list.
      if (relative.starts_with("releases/")) releaseTorrents.insert(relative);
    }
  }
  CheckSeedingList(tree, releaseTorrents, faults);
  return faults;
}

std::optional<lt::sha1_hash> ServedInfoHash(const fs::path& outDir, const std::string& arch) {
  try {
    return lt::torrent_info((outDir / "current" / swarm::PublishedTorrentPath(arch)).string()).info_hashes().v1;
  } catch (const std::exception&) {
    // A missing torrent and an unreadable one look the same to the caller.
    return std::nullopt;
  }
}

}  // namespace publish_test
