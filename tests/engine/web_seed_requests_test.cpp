// The web seeds' ranges: one piece, but through a proxy the library's own.
#include <gtest/gtest.h>

#include "engine/web_seed_requests.h"

namespace {

constexpr int kKiB = 1024;

TEST(WebSeedRequestBlocks, OnePieceOfBlocksUnlessThroughAProxy) {
  const struct {
    const char* what;
    int pieceLength;
    bool throughProxy;
    std::optional<int> blocks;
  } cases[] = {
      {"256 KiB pieces: one, not the library's mebibyte of four", 256 * kKiB, false, 16},
      {"1 MiB pieces: one", 1024 * kKiB, false, 64},
      {"larger pieces: one", 4096 * kKiB, false, 256},
      {"pieces shorter than a block: one block", 8 * kKiB, false, 1},
      {"through a proxy: the library's ranges", 256 * kKiB, true, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(WebSeedRequestBlocks(c.pieceLength, c.throughProxy), c.blocks) << c.what;
}

}  // namespace
