/*
 * Tests the text element's width caches, fit counting, caret lookup and bounds on a fixed-width
 * element. Each glyph on that element is 10 wide by default, and each measurement it is asked for
 * is logged in Measured as a (start, count) pair, so a test can tell a cached answer from a fresh
 * one. Positions passed to the element count from 1. The file then checks font and colour
 * comparison, and a font thread that hands one font list to readers and cleans up the objects
 * attached to it.
 */
#include "text/elements/kxTextElement.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/text/kxStrings.h"
#include "tests/fakeplatform/FixedWidthTextElement.h"

namespace tamrel {
namespace {

// Sans at size 12 with fixed foreground and background colours; the transparent argument is what
// the tests later read back and change as Colors.Flag.
TFontParams FixedFont(uint8_t transparent = 0, TFontStyleSet style = 0) {
  TFontParams font;
  InitFontParams(font, u"Sans", style, 0xFF102030u, 0xFFFFFFFFu, transparent, 12.0f);
  return font;
}

// Defaults to five characters, so the whole text is 50 wide and each of positions 1 to 5 adds 10.
TRef<TFixedWidthTextElement> FixedElement(const UString& text = u"abcde", TFontParams font = FixedFont()) {
  return TRef<TFixedWidthTextElement>::Adopt(new TFixedWidthTextElement(text, font));
}

using TMeasures = std::vector<std::pair<int32_t, int32_t>>;

// The caches hold runs that start at 1 or end at 5. The run (2,3) ends at 4, so it is measured on
// each call. The runs (2,4) and (1,2) are measured once each and then answered without a new
// Measured entry.
TEST(TextElementTest, SubTextWidthCachesOnlyRunsAtEitherEnd) {
  auto e = FixedElement();
  // Ends one before the last character: measured every time.
  EXPECT_EQ(e->GetSubTextWidth(2, 3), 30);
  EXPECT_EQ(e->GetSubTextWidth(2, 3), 30);
  EXPECT_EQ(e->Measured, (TMeasures{{2, 3}, {2, 3}}));
  // Ends at the last character: measured once, then from the suffix cache.
  e->Measured.clear();
  EXPECT_EQ(e->GetSubTextWidth(2, 4), 40);
  EXPECT_EQ(e->GetSubTextWidth(2, 4), 40);
  // Starts at the first: the prefix cache.
  EXPECT_EQ(e->GetSubTextWidth(1, 2), 20);
  EXPECT_EQ(e->GetSubTextWidth(1, 2), 20);
  // Four calls but only two entries: the second call of each pair came from a cache.
  EXPECT_EQ(e->Measured, (TMeasures{{2, 4}, {1, 2}}));
  // A run of the same length that does not end at the last character is
  // not the cached suffix.
  e->Measured.clear();
  EXPECT_EQ(e->GetSubTextWidth(1, 4), 40);
  EXPECT_EQ(e->Measured, (TMeasures{{1, 4}}));
}

// Start 0 is read as start 1, and a run covering all five characters is answered as the full 50
// without any Measured entry.
TEST(TextElementTest, SubTextWidthOfTheWholeTextBypassesTheCaches) {
  auto e = FixedElement();
  EXPECT_EQ(e->GetSubTextWidth(1, 5), 50);
  EXPECT_EQ(e->GetSubTextWidth(0, 5), 50);
  EXPECT_TRUE(e->Measured.empty());
}

// An over-long count is cut to the characters left, so (3,100) becomes (3,3), 30 wide. It is also
// logged under that clipped range.
TEST(TextElementTest, SubTextWidthClampsItsRange) {
  auto e = FixedElement();
  EXPECT_EQ(e->GetSubTextWidth(3, 100), 30);
  EXPECT_EQ(e->Measured, (TMeasures{{3, 3}}));
  // A count of zero or below, or a start past the fifth character, gives 0 with nothing measured.
  EXPECT_EQ(e->GetSubTextWidth(2, 0), 0);
  EXPECT_EQ(e->GetSubTextWidth(2, -4), 0);
  EXPECT_EQ(e->GetSubTextWidth(6, 2), 0);
  // A start before the text counts from the first character.
  EXPECT_EQ(e->GetSubTextWidth(-3, 2), 20);
  // Empty text has no width for any range.
  EXPECT_EQ(FixedElement(u"")->GetSubTextWidth(1, 3), 0);
}

// With GlyphWidth 0 every run is 0 wide. The repeated prefix run still logs a second measurement,
// so a zero result is not served from the cache.
TEST(TextElementTest, ZeroWidthsAreNeverTakenFromTheCache) {
  auto e = FixedElement(u"   ");
  e->GlyphWidth = 0;
  EXPECT_EQ(e->GetSubTextWidth(1, 2), 0);
  EXPECT_EQ(e->GetSubTextWidth(1, 2), 0);
  EXPECT_EQ(e->Measured.size(), 2u);
}

// Records each index the fit search asks to step back from, and how far each step moves.
struct TNextPosLog {
  std::vector<int32_t> Asked;
  int32_t Step = 1;
};

// Stands in for the next-position callback. The fit search only walks backwards, so goForward must
// be false, and each call moves Step characters back.
int32_t StepBack(TNextPosLog* log, TTextElement*, int32_t index, bool goForward) {
  EXPECT_FALSE(goForward);
  log->Asked.push_back(index);
  return index - log->Step;
}

// The run from start to the end is tried first. From 1 that is the whole 50, which fits 50 with no
// measurement and no callback. From 2 the four characters measure 40, which is under 100.
TEST(TextElementTest, FitCountAsksNextPosOnlyWhileTheRunIsTooWide) {
  auto e = FixedElement();
  TNextPosLog log;
  const TNextPos next = TNextPos::Of<&StepBack>(&log);
  EXPECT_EQ(e->GetFitCount(1, 50, next), 5);
  EXPECT_TRUE(log.Asked.empty());
  EXPECT_TRUE(e->Measured.empty());
  // From a later start the run is measured first.
  EXPECT_EQ(e->GetFitCount(2, 100, next), 4);
  EXPECT_EQ(e->Measured, (TMeasures{{2, 4}}));
  EXPECT_TRUE(log.Asked.empty());
  // Limit 25: the end steps back 5, 4, 3 while runs of 50, 40 and 30 are too wide, then stops at
  // two characters, 20 wide.
  EXPECT_EQ(e->GetFitCount(1, 25, next), 2);
  EXPECT_EQ(log.Asked, (std::vector<int32_t>{5, 4, 3}));
  log.Step = 10;  // no shorter run possible
  // A step of 10 jumps from 5 to -5, leaving no run at all.
  EXPECT_LE(e->GetFitCount(1, 25, next), 0);
  EXPECT_EQ(e->GetFitCount(9, 25, next), 1);  // start beyond the text: the last character
  EXPECT_EQ(FixedElement(u"")->GetFitCount(1, 25, next), 0);
}

// A callback that never moves the index.
int32_t Stuck(TTextElement*, int32_t index, bool) { return index; }

// With no callback, or one that never moves, the search still stops and gives 3 characters (30)
// for a limit of 35.
TEST(TextElementTest, FitCountAlwaysEnds) {
  auto e = FixedElement();
  EXPECT_EQ(e->GetFitCount(1, 35, TNextPos()), 3);
  EXPECT_EQ(e->GetFitCount(1, 35, TNextPos::Of<&Stuck>()), 3);
}

// Caret boundaries lie at multiples of 10, and x picks the nearest one. An exact midpoint goes to
// the lower index: 5 gives 0 and 6 gives 1, 15 gives 1 and 16 gives 2. An x left of the text or
// past its end clamps to 0 or 5.
TEST(TextElementTest, CaretScanKeepsTheLowerPositionOnATie) {
  auto e = FixedElement();
  const std::vector<std::pair<int32_t, int32_t>> cases = {{-7, 0}, {4, 0}, {5, 0}, {6, 1}, {15, 1},
                                                          {16, 2}, {49, 5}, {500, 5}};
  for (const auto& [x, expected] : cases) {
    int32_t index = -1;
    EXPECT_TRUE(e->GetCaretIndexAt(x, index));
    EXPECT_EQ(index, expected) << x;
  }
  // x 15 ties between the first two characters, and the extent of the first one, 0 to 10, is
  // returned.
  const TCaretPos extent = e->GetNearestCharExtent(15);
  EXPECT_EQ(extent.Left, 0);
  EXPECT_EQ(extent.Right, 10);
  // Left of the text the extent collapses to a right edge of 0.
  EXPECT_EQ(e->GetNearestCharExtent(-3).Right, 0);
  int32_t index = -1;
  // Empty text still answers true, with caret index 0.
  EXPECT_TRUE(FixedElement(u"")->GetCaretIndexAt(30, index));
  EXPECT_EQ(index, 0);
}

// On a transparent background only the ink counts. The 50 advance less bearings 2 and 3 leaves 45,
// starting at 100 + 2, with one extra pixel on the right. The box is 16 high, so top 20 gives
// bottom 36.
TEST(TextElementTest, BoundsCoverInkOnlyOnATransparentBackground) {
  auto e = FixedElement(u"abcde", FixedFont(1));
  e->LeftBearing = 2;
  e->RightBearing = 3;  // ink 45 wide
  TRect r = e->GetBoundsRect(100, 20);
  EXPECT_EQ(r.Left, 102);
  EXPECT_EQ(r.Right, 102 + 45 + 1);
  EXPECT_EQ(r.Top, 20);
  EXPECT_EQ(r.Bottom, 36);

  e->Font().Colors.Flag = 0;  // opaque: the pen origin and the advance count
  r = e->GetBoundsRect(100, 20);
  EXPECT_EQ(r.Left, 100);
  // Opaque: the rectangle runs from the pen across bearing, ink and bearing, 2 + 45 + 3 = 50, plus
  // one pixel.
  EXPECT_EQ(r.Right, 100 + 2 + 45 + 3 + 1);
  e->LeftBearing = -4;
  // A negative left bearing reaches left of the pen: 100 - 4 = 96.
  EXPECT_EQ(e->GetBoundsRect(100, 20).Left, 96);
}

// With bearings 2 and -1 the ink is 50 - 2 + 1 = 49 wide. It ends at 2 + 49, past the 50 advance,
// so the ink end sets the right edge even though the box starts at the pen.
TEST(TextElementTest, UnderlineWidensTheBoundsAndReachesBelowTheBox) {
  auto e = FixedElement(u"abcde", FixedFont(1, FontStyleBit(fs_Underline)));
  e->LeftBearing = 2;
  e->RightBearing = -1;
  TRect r = e->GetBoundsRect(0, 0);
  // Underlined text counts as a whole box even when transparent.
  EXPECT_EQ(r.Left, 0);
  EXPECT_EQ(r.Right, 2 + 49 + 1);
  EXPECT_EQ(r.Bottom, 16);  // 12 + 2 + 1 stays inside the 16-pixel box
  // An underline 5 below and 2 thick ends at 10 + 12 + 5 + 2 = 29, below the 16-pixel box, so the
  // bottom follows it.
  e->UnderlinePosition = -5;
  e->UnderlineThickness = 2;
  EXPECT_EQ(e->GetBoundsRect(0, 10).Bottom, 10 + 12 + 5 + 2);
  // Strike-out alone widens but never lowers the bottom.
  auto s = FixedElement(u"abcde", FixedFont(1, FontStyleBit(fs_StrikeOut)));
  s->UnderlinePosition = -20;
  EXPECT_EQ(s->GetBoundsRect(0, 0).Bottom, 16);
  EXPECT_EQ(s->GetBoundsRect(0, 0).Left, 0);
}

// Unlike the bounds, the text rectangle is the 50 by 16 box from the given corner, with no added
// pixel.
TEST(TextElementTest, TextRectIsTheBoxWithoutExtraPixel) {
  auto e = FixedElement();
  const TRect r = e->GetTextRect(7, 3);
  EXPECT_EQ(r.Left, 7);
  EXPECT_EQ(r.Top, 3);
  EXPECT_EQ(r.Right, 57);
  EXPECT_EQ(r.Bottom, 19);
}

TEST(TextElementTest, SubElementsKeepFontAndDirection) {
  // The fourth constructor argument sets the right-to-left override, and the third is the glyph
  // width of 10.
  auto e = TRef<TFixedWidthTextElement>::Adopt(new TFixedWidthTextElement(u"abcde", FixedFont(), 10, rdoR2L));
  // Three characters from position 2 keep the override and the font, and measure 3 × 10.
  TRef<TTextElement> sub = e->CreateSubElement(2, 3);
  EXPECT_EQ(sub->Count(), 3);
  EXPECT_EQ(sub->DirectionOverride(), rdoR2L);
  EXPECT_TRUE(SameFontAndColors(sub->Font(), e->Font()));
  EXPECT_EQ(sub->GetTextWidth(), 30);
}

TEST(TextElementTest, SameFontAndColorsIgnoresOnlyTransparency) {
  // The two fonts differ only in their transparency flag.
  TFontParams a = FixedFont(0);
  TFontParams b = FixedFont(1);
  EXPECT_TRUE(SameFontAndColors(a, b));
  // Unlike the colour records' comparison, the background counts even
  // when transparent.
  a.Colors.Flag = 1;
  b.Colors.Color2.G = 7;
  // With a's background transparent, a different background green leaves the colour records equal
  // but fails the full comparison.
  EXPECT_TRUE(SameFontColors(a.Colors, b.Colors));
  EXPECT_FALSE(SameFontAndColors(a, b));
  b = a;
  // Size, style and name each count, and the name is compared with case.
  b.Size = 12.5f;
  EXPECT_FALSE(SameFontAndColors(a, b));
  b = a;
  b.Style = FontStyleBit(fs_Italic);
  EXPECT_FALSE(SameFontAndColors(a, b));
  b = a;
  b.Name = u"sans";
  EXPECT_FALSE(SameFontAndColors(a, b));
  EXPECT_TRUE(SameFColor(TFColor{1, 2, 3}, TFColor{1, 2, 3}));
  EXPECT_FALSE(SameFColor(TFColor{1, 2, 3}, TFColor{1, 2, 4}));
}

// A font-list entry that notes its clean-up.
class TCountedFontInfo : public TFontInfo {
public:
  TCountedFontInfo(bool first, bool second, int32_t* cleanups) : fCleanups(cleanups) {
    First = first;
    Second = second;
  }
  // Counts the call, then hands on to the base clean-up.
  void Cleanup() override {
    ++*fCleanups;
    TFontInfo::Cleanup();
  }

private:
  int32_t* fCleanups;
};

// Four of the five entries carry a counted object, and Plain carries none.
TEST(FontThreadTest, CopiesTheSelectedNamesAndReleasesTheListWithItsObjects) {
  int32_t cleanups = 0;
  auto list = MakeRef<TStringList>();
  list->AppendWithObject(u"Plain", nullptr);
  list->AppendWithObject(u"First", new TCountedFontInfo(true, false, &cleanups));
  list->AppendWithObject(u"Second", new TCountedFontInfo(false, true, &cleanups));
  list->AppendWithObject(u"Both", new TCountedFontInfo(true, true, &cleanups));
  list->AppendWithObject(u"Neither", new TCountedFontInfo(false, false, &cleanups));
  auto thread = MakeRef<TFontThread>();
  thread->SetFontList(list);
  // Once a list is set, WaitFontList returns that same list at once.
  EXPECT_EQ(thread->WaitFontList(), list.Get());

  struct TCase {
    bool OnlyFirst, WithSecond;
    std::vector<UString> Names;
  };
  // An entry with no object always copies. OnlyFirst keeps only entries flagged First, and without
  // WithSecond any entry flagged Second is dropped. The result is the number copied.
  const std::vector<TCase> cases = {
      {false, true, {u"Plain", u"First", u"Second", u"Both", u"Neither"}},
      {false, false, {u"Plain", u"First", u"Neither"}},
      {true, true, {u"Plain", u"First", u"Both"}},
      {true, false, {u"Plain", u"First"}},
  };
  for (const TCase& c : cases) {
    auto target = MakeRef<TStringList>();
    EXPECT_EQ(thread->CopyFontNames(target.Get(), c.OnlyFirst, c.WithSecond), static_cast<int32_t>(c.Names.size()));
    std::vector<UString> names;
    for (int32_t i = 0; i < target->ItemCount(); ++i) names.push_back(target->TextAt(i));
    EXPECT_EQ(names, c.Names);
  }
  list.Reset();
  thread.Reset();
  // Each attached object is cleaned up exactly once after both the list and the thread are
  // dropped.
  EXPECT_EQ(cleanups, 4);
}

TEST(FontThreadTest, WaitingEndsWithTheListOrWithTermination) {
  auto thread = MakeRef<TFontThread>();
  auto list = MakeRef<TStringList>();
  std::atomic<TStringList*> seen{nullptr};
  // The reader may block until SetFontList on this thread wakes it.
  std::thread reader([&] { seen = thread->WaitFontList(); });
  thread->SetFontList(list);
  reader.join();
  EXPECT_EQ(seen.load(), list.Get());

  auto stopped = MakeRef<TFontThread>();
  std::atomic<int32_t> copied{-1};
  std::thread waiter([&] {
    auto target = MakeRef<TStringList>();
    copied = stopped->CopyFontNames(target.Get(), false, true);
  });
  // Stopping a thread that has no list ends the wait: CopyFontNames copies nothing, and
  // WaitFontList then returns null.
  stopped->Stop();
  waiter.join();
  EXPECT_EQ(copied.load(), 0);
  EXPECT_EQ(stopped->WaitFontList(), nullptr);
}

}  // namespace
}  // namespace tamrel
