// The web seeds' ranges: one piece, but through a proxy 64 MiB of whole pieces.
#include <gtest/gtest.h>

#include "engine/web_seed_requests.h"

namespace {

constexpr int kKiB = 1024;

TEST(WebSeedRequestBlocks, OnePieceOfBlocksUnlessThroughAProxy) {
  // A block is 16 KiB, so 64 MiB / 16 KiB = 4096.
  constexpr int kProxyBlocks = 4096;  // 64 MiB
  // Requests end on piece boundaries: 64 MiB holds 21 whole pieces of 3 MiB, at 192 blocks a piece
  // 4032 blocks, or 63 MiB. A piece above 64 MiB is still asked for whole, and one of 8 KiB rounds
  // up to a block.
  const struct {
    const char* what;
    int pieceLength;
    bool throughProxy;
    int blocks;
  } cases[] = {
      {"256 KiB pieces: one, not the library's mebibyte of four", 256 * kKiB, false, 16},
      {"1 MiB pieces: one", 1024 * kKiB, false, 64},
      {"larger pieces: one", 4096 * kKiB, false, 256},
      {"pieces shorter than a block: one block", 8 * kKiB, false, 1},
      {"through a proxy: 64 MiB, a second's reconnect each", 256 * kKiB, true, kProxyBlocks},
      {"through a proxy, pieces that do not divide 64 MiB: whole pieces below it", 3 * 1024 * kKiB, true,
       21 * 192},
      {"through a proxy, pieces above 64 MiB: one", 128 * 1024 * kKiB, true, 8192},
  };
  for (const auto& c : cases) EXPECT_EQ(WebSeedRequestBlocks(c.pieceLength, c.throughProxy), c.blocks) << c.what;
}

}  // namespace
