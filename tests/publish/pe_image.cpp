#include "pe_image.h"

#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace publish_test {

namespace {

constexpr size_t kLfanewOffset = 0x3c;
constexpr uint32_t kPeHeaderOffset = 0x80;

void PutLittleEndian(std::string& bytes, size_t at, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

}  // namespace

void WritePeImage(const std::filesystem::path& file, const PeShape& shape, size_t size, uint32_t seed) {
  if (size < kPeHeaderOffset + 6) throw std::invalid_argument("a PE image needs room for its headers");
  std::string bytes(size, '\0');
  std::mt19937 random(seed);
  for (char& byte : bytes) byte = static_cast<char>(random());
  bytes.replace(0, 2, shape.mzHeader ? "MZ" : "ZM");
  const uint64_t lfanew = shape.signaturePastTheEnd ? size + 16 : kPeHeaderOffset;
  PutLittleEndian(bytes, kLfanewOffset, lfanew, 4);
  bytes.replace(kPeHeaderOffset, 4, shape.peSignature ? std::string("PE\0\0", 4) : std::string("NE\0\0", 4));
  PutLittleEndian(bytes, kPeHeaderOffset + 4, shape.machine, 2);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace publish_test
