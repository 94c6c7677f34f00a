#include "core/base/ByteArray.h"
#include "core/base/BlockArena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace tamrel {
namespace {

std::string Text(const TByteArray& bytes) {
  return bytes.Length() == 0 ? std::string() : std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Length());
}

TByteArray Placed(TBlockArena& arena, const std::string& text) {
  return TByteArray(arena, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
}

// Arrays placed in an arena are ordinary arrays: they share, outlive the
// arena in any order, and a sole holder that resizes one moves it out.
TEST(ByteArena, ArraysOutliveTheArenaAndBehaveAsTheirOwn) {
  std::vector<TByteArray> kept;
  {
    TBlockArena arena;
    // Enough to fill several pieces, with a few too large for one.
    for (int i = 0; i < 20000; ++i) kept.push_back(Placed(arena, "value " + std::to_string(i)));
    kept.push_back(Placed(arena, std::string(5000, 'L')));
    EXPECT_EQ(Placed(arena, "").Length(), 0);
    EXPECT_FALSE(Placed(arena, "").IsAssigned());
  }
  EXPECT_EQ(Text(kept[0]), "value 0");
  EXPECT_EQ(Text(kept[19999]), "value 19999");
  EXPECT_EQ(Text(kept.back()), std::string(5000, 'L'));

  TByteArray shared = kept[7];
  EXPECT_TRUE(shared.SharesStorageWith(kept[7]));
  EXPECT_EQ(shared.RefCount(), 2);
  shared.SetLength(3);  // a shared block is copied first
  EXPECT_EQ(Text(shared), "val");
  EXPECT_EQ(Text(kept[7]), "value 7");
  kept[8].SetLength(10);  // a sole holder moves out of the piece
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept[8].Data()), 7), "value 8");
  EXPECT_EQ(kept[8][9], 0);

  // Released from the middle out, the arena long gone.
  for (std::size_t i = kept.size() / 2; i < kept.size(); ++i) kept[i].Clear();
  kept.clear();
}

// A long load moves on to large pieces: what is placed there is as good as
// what went before, and pieces go back to the system whichever thread lets
// go of their last block.
TEST(ByteArena, LongLoadsKeepEveryBlockAcrossPieceSizes) {
  std::vector<TByteArray> kept;
  {
    TBlockArena arena;
    // About 12 MB: the small pieces first, then several large ones.
    for (int i = 0; i < 120000; ++i) kept.push_back(Placed(arena, std::to_string(i) + std::string(90, 'x')));
  }
  for (int i : {0, 9999, 60000, 119999}) EXPECT_EQ(Text(kept[i]), std::to_string(i) + std::string(90, 'x'));
  std::thread([&] {
    for (std::size_t i = 0; i < kept.size(); i += 2) kept[i].Clear();
  }).join();
  EXPECT_EQ(Text(kept[60001]), "60001" + std::string(90, 'x'));
  kept.clear();
}

}  // namespace
}  // namespace tamrel
