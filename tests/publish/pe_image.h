// Installers for the publish tests: the first bytes of a Windows program (the
// MZ header that points at the PE signature and the COFF header's Machine),
// then pseudo-random bytes up to a size. Only those bytes are what the
// script checks; broken shapes show what it must refuse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace publish_test {

inline constexpr uint16_t kMachineX64 = 0x8664;
inline constexpr uint16_t kMachineX86 = 0x14c;
inline constexpr uint16_t kMachineArm64 = 0xaa64;

struct PeShape {
  uint16_t machine = kMachineX64;
  bool mzHeader = true;
  bool peSignature = true;
  bool signaturePastTheEnd = false;  // e_lfanew points beyond the file
};

void WritePeImage(const std::filesystem::path& file, const PeShape& shape, size_t size, uint32_t seed);

}  // namespace publish_test
