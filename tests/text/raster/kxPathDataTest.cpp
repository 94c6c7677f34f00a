// The path-data reader of the rasteriser unit.
#include <gtest/gtest.h>

#include <vector>

#include "text/raster/kxRasterizer.h"

namespace tamrel {
namespace {

struct TEntry {
  float X, Y;
  int32_t Code;
  friend bool operator==(const TEntry&, const TEntry&) = default;
};

std::ostream& operator<<(std::ostream& out, const TEntry& e) {
  return out << "(" << e.X << ", " << e.Y << ") " << e.Code;
}

std::vector<TEntry> Entries(const TPath& path) {
  std::vector<TEntry> entries;
  for (const TPathItem& item : path.Used()) entries.push_back({item.X, item.Y, item.Code});
  return entries;
}

std::vector<TEntry> Read(const UString& text, int32_t chain = 0, int32_t expected = 0) {
  TPath path;
  EXPECT_EQ(ParsePathData(text, path, chain), expected) << std::string(text.begin(), text.end());
  return Entries(path);
}

TEST(PathData, RepeatedPairsAfterAMoveAreLines) {
  const std::vector<TEntry> expected{{1, 1, 0}, {2, 0, 1}, {0, 0, 1}};
  EXPECT_EQ(Read(u"m 1,1 1,-1 -2,0", 0), expected);
  EXPECT_EQ(Read(u"m 1,1 1,-1 -2,0", 1), expected);
  EXPECT_EQ(Read(u"M1,1L2,0 0,0"), expected);
}

TEST(PathData, ChainedRelativePointsOfACurve) {
  EXPECT_EQ(Read(u"m 0,0 c 1,0 1,1 0,1", 0), (std::vector<TEntry>{{0, 0, 0}, {1, 0, 3}, {1, 1, 2}, {0, 1, 1}}));
  EXPECT_EQ(Read(u"m 0,0 c 1,0 1,1 0,1", 1), (std::vector<TEntry>{{0, 0, 0}, {1, 0, 3}, {2, 1, 2}, {2, 2, 1}}));
}

TEST(PathData, HorizontalVerticalAndQuadratic) {
  EXPECT_EQ(Read(u"M 10 20 H 30 v 5"), (std::vector<TEntry>{{10, 20, 0}, {30, 20, 1}, {30, 25, 1}}));
  EXPECT_EQ(Read(u"M 10 20 h -4 V 2"), (std::vector<TEntry>{{10, 20, 0}, {6, 20, 1}, {6, 2, 1}}));
  EXPECT_EQ(Read(u"M 0 0 q 1 2 3 4"), (std::vector<TEntry>{{0, 0, 0}, {1, 2, 2}, {3, 4, 1}}));
}

TEST(PathData, SmoothCurvesReflectThePreviousPoint) {
  // After a cubic: the reflection of its last control point.
  EXPECT_EQ(Read(u"M 0 0 C 0 1 2 1 2 0 S 4 -1 4 0"),
            (std::vector<TEntry>{{0, 0, 0}, {0, 1, 3}, {2, 1, 2}, {2, 0, 1}, {2, -1, 3}, {4, -1, 2}, {4, 0, 1}}));
  // After a line: the reflection of its start point.
  EXPECT_EQ(Read(u"M 0 0 L 2 1 T 5 5"), (std::vector<TEntry>{{0, 0, 0}, {2, 1, 1}, {4, 2, 2}, {5, 5, 1}}));
  // Relative: the read point is relative to the command's start.
  EXPECT_EQ(Read(u"M 1 1 L 2 1 t 3 0"), (std::vector<TEntry>{{1, 1, 0}, {2, 1, 1}, {3, 1, 2}, {5, 1, 1}}));
}

TEST(PathData, RepeatsOfHVSandTReadFullPoints) {
  EXPECT_EQ(Read(u"M 0 0 H 5 6 7"), (std::vector<TEntry>{{0, 0, 0}, {5, 0, 1}, {6, 7, 1}}));
  EXPECT_EQ(Read(u"M 0 0 L 1 0 S 2 2 3 3 4 4 5 5 6 6"),
            (std::vector<TEntry>{{0, 0, 0}, {1, 0, 1}, {2, 0, 3}, {2, 2, 2}, {3, 3, 1}, {4, 4, 3}, {5, 5, 2}, {6, 6, 1}}));
  EXPECT_EQ(Read(u"M 0 0 L 1 0 T 2 2 3 3 4 4"),
            (std::vector<TEntry>{{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {2, 2, 1}, {3, 3, 2}, {4, 4, 1}}));
}

TEST(PathData, CloseAndMoveAgain) {
  EXPECT_EQ(Read(u"M 1 1 L 4 1 L 4 4 Z m 1 1 l 1 0 z"),
            (std::vector<TEntry>{{1, 1, 0}, {4, 1, 1}, {4, 4, 1}, {5, 5, 0}, {6, 5, 1}}));
}

TEST(PathData, NumberForms) {
  EXPECT_EQ(Read(u"M 1e1 .5 L -0.25,+2 L2.,3E-1"),
            (std::vector<TEntry>{{10, 0.5f, 0}, {-0.25f, 2, 1}, {2, 0.3f, 1}}));
  EXPECT_EQ(Read(u"M0-5", 0, 3), (std::vector<TEntry>{}));  // "0-5" is no number
}

TEST(PathData, StopPositionsAndWhatWasRead) {
  struct TCase {
    const char16_t* Text;
    int32_t Stop;
    std::size_t Entries;
  } cases[] = {
      {u"L 1 1", 2, 0},           // no move first
      {u"M 0 0 Z L 1 1", 10, 1},  // a move must follow a close
      {u"M 0 0 S 1 1 2 2", 8, 1},  // smooth curve after a move
      {u"M 0 0 X", 7, 1},         // no command
      {u"M 0 x", 5, 0},           // no number
      {u"M 0 0 L 10-5", 11, 1},   // a run that is no number stops at its offending character
      {u"M 0 0 Z 1 1", 9, 1},     // a number where a move is required
      {u"M 0 0 L 1 +1 +2", 14, 2},  // "+" does not start a repeat
      {u"M 0", 4, 0},             // the text ends inside a point
      {u"5", 1, 0},
  };
  for (const TCase& c : cases) EXPECT_EQ(Read(c.Text, 0, c.Stop).size(), c.Entries);
}

TEST(PathData, BlanksAnywhereAndAtTheEnd) {
  EXPECT_EQ(Read(u"M 0 0 L 1 1   \t\r\n").size(), 2u);
  EXPECT_EQ(Read(u"  M\t0 ,0 L 1,  1").size(), 2u);
  EXPECT_EQ(Read(u"").size(), 0u);
}

TEST(PathData, AppendsToWhatThePathHolds) {
  TPath path;
  AddPathItem(path, kPathMove, 9, 9);
  EXPECT_EQ(ParsePathData(u"M 1 2", path, 0), 0);
  EXPECT_EQ(path.Count, 2);
  EXPECT_EQ(path.Items[1].Y, 2);
}

}  // namespace
}  // namespace tamrel
