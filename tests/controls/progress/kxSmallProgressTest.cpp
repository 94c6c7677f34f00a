#include "controls/progress/kxSmallProgress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/embedded/EmbeddedPictures.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/fakeplatform/RecordingDrawSurface.h"

namespace tamrel {
namespace {

TFrameSmallProgress* AddBar(TFrameControl* parent, TRect bounds) {
  TFrameSmallProgress* bar = NewFrameSmallProgress(parent->NewChildFrame());
  // The parent's list holds the bar.
  TRefObject::DropReference(bar);
  bar->SetBoundsRect(bounds);
  return bar;
}

// Little-endian fields of a BMP header.
int32_t HeaderField(const TByteString& bytes, int32_t offset, int32_t size) {
  int32_t value = 0;
  for (int32_t i = size - 1; i >= 0; --i) value = value * 256 + static_cast<uint8_t>(bytes.Data()[offset + i]);
  return value;
}

int32_t Brightness(TColor c) { return ColorRed(c) + ColorGreen(c) + ColorBlue(c); }

TEST(SmallProgress, TheBarPicturesAreSmallBlueBitmaps) {
  for (TEmbeddedPicture picture : {TEmbeddedPicture::ProgressFilledPicture, TEmbeddedPicture::ProgressEmptyPicture}) {
    const TByteString bytes = EmbeddedPicture(picture);
    ASSERT_GT(bytes.ByteCount(), 54);
    EXPECT_EQ(bytes.Data()[0], 'B');
    EXPECT_EQ(bytes.Data()[1], 'M');
    EXPECT_EQ(HeaderField(bytes, 18, 4), 16);
    EXPECT_EQ(HeaderField(bytes, 22, 4), 16);
    EXPECT_EQ(HeaderField(bytes, 28, 2), 24);
  }
  // Rendered: the filled bar darker than the empty one, both blue.
  TControlWindow window;
  TSizedProgressPictures* pictures = GetSmallProgressTheme(window.Root.Get())->GetSizedPictures(40, 16);
  ASSERT_TRUE(pictures && pictures->Filled && pictures->Empty);
  const TColor filled = PixelOf(pictures->Filled.Get(), 20, 8);
  const TColor empty = PixelOf(pictures->Empty.Get(), 20, 8);
  EXPECT_LT(Brightness(filled), Brightness(empty));
  EXPECT_GT(ColorBlue(filled), ColorRed(filled));
  EXPECT_GT(ColorBlue(empty), ColorRed(empty));
  EXPECT_EQ(ColorAlpha(filled), 255);
}

TEST(SmallProgress, PercentTextAndClamping) {
  TControlWindow window;
  TFrameSmallProgress* bar = AddBar(window.Root.Get(), {0, 0, 202, 16});
  EXPECT_EQ(Utf8Of(bar->DisplayText()), "0%");
  struct TCase {
    float Value;
    bool Whole;
    const char* Text;
  };
  const TCase cases[] = {
      {-5, false, "0%"},       {250, false, "100%"},  {42.3f, false, "42.3%"},
      {42.25f, false, "42.2%"}, {42.35f, false, "42.4%"}, {0.04f, false, "0%"},
      {99.99f, false, "100%"},  {42.5f, true, "42%"},   {std::numeric_limits<float>::quiet_NaN(), false, "0%"},
      {7, false, "7.0%"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    bar->SetWholePercent(c.Whole);
    bar->SetPercent(c.Value);
    EXPECT_EQ(Utf8Of(bar->DisplayText()), c.Text);
    EXPECT_FALSE(std::isnan(bar->Percent()));
    EXPECT_GE(bar->Percent(), 0);
    EXPECT_LE(bar->Percent(), 100);
  }
  // A fixed text replaces the percentage until it is cleared.
  bar->SetText(u"Waiting");
  EXPECT_EQ(Utf8Of(bar->DisplayText()), "Waiting");
  bar->SetText(u"");
  EXPECT_EQ(Utf8Of(bar->DisplayText()), "7.0%");

  // Event 1 on every change of the value, none for the same value.
  TLines log;
  auto logger = MakeRef<TEventLogger>(&log);
  logger->Follow(bar, {kCtlChanged});
  bar->SetPercent(7);
  bar->SetPercent(8);
  bar->SetPercent(300);
  bar->SetPercent(100);
  EXPECT_EQ(log.size(), 2u);
}

TEST(SmallProgress, FilledWidthInEighthsAndTheBoundaryColumn) {
  TControlWindow window;
  TFrameSmallProgress* bar = AddBar(window.Root.Get(), {0, 0, 202, 16});
  struct TCase {
    float Value;
    int32_t Eighths;
  };
  // Insets 1 and 1: the inner 200 pixels are 1600 eighths.
  for (const TCase c : {TCase{0, 0}, TCase{50, 808}, TCase{100, 202 * 8}, TCase{0.03f, 0}, TCase{0.04f, 9},
                        TCase{50.1875f, 811}, TCase{99.9f, 1606}, TCase{99.99f, 202 * 8}}) {
    SCOPED_TRACE(c.Value);
    bar->SetPercent(c.Value);
    EXPECT_EQ(bar->FilledWidth(), c.Eighths);
  }

  // 811 eighths: column 101 is the filled picture's with alpha x 3 / 8.
  bar->SetPercent(50.1875f);
  TSizedProgressPictures* pictures = bar->Pictures();
  ASSERT_TRUE(pictures && pictures->Filled && pictures->Empty);
  TImage* boundary = bar->BoundaryColumn();
  ASSERT_NE(boundary, nullptr);
  EXPECT_EQ(boundary->Params().Size.X, 1);
  EXPECT_EQ(boundary->Params().Size.Y, 16);
  for (int32_t y : {0, 1, 8, 15}) {
    const TColor source = PixelOf(pictures->Filled.Get(), 101, y);
    EXPECT_EQ(PixelOf(boundary, 0, y), (source & 0x00FFFFFFu) | (((source >> 24) * 3 >> 3) << 24)) << y;
  }
  // On a pixel boundary there is no column.
  bar->SetPercent(50);
  EXPECT_EQ(bar->BoundaryColumn(), nullptr);

  // Painted: the filled picture left of the fill, the empty one right of it.
  bar->SetPercent(50.1875f);
  auto surface = MakeRef<TRecordingDrawSurface>(202, 16);
  bar->Paint(surface.Get());
  EXPECT_EQ(surface->Pixel(50, 8), PixelOf(pictures->Filled.Get(), 50, 8));
  EXPECT_EQ(surface->Pixel(150, 8), PixelOf(pictures->Empty.Get(), 150, 8));
  EXPECT_NE(PixelOf(pictures->Filled.Get(), 50, 8), PixelOf(pictures->Empty.Get(), 50, 8));
  // The text is drawn three times: filled part, boundary column, empty part.
  EXPECT_EQ(surface->CallsOf("DrawTextElement").size(), 3u);

  // A bar narrower than its insets never fills; below a pixel no pictures.
  TFrameSmallProgress* narrow = AddBar(window.Root.Get(), {0, 20, 2, 36});
  narrow->SetPercent(100);
  EXPECT_EQ(narrow->FilledWidth(), 0);
  TFrameSmallProgress* empty = AddBar(window.Root.Get(), {0, 40, 0, 56});
  EXPECT_EQ(empty->Pictures(), nullptr);
  auto nothing = MakeRef<TRecordingDrawSurface>(4, 4);
  empty->Paint(nothing.Get());
  EXPECT_TRUE(nothing->Calls.empty());
}

// A new value repaints the bar only when what it shows changed: the fill
// by an eighth of a pixel or the text written across it. A bar 12 pixels
// wide has 80 eighths inside, 0.8 of them to a percent, so tenths and whole
// percents move without the fill.
TEST(SmallProgress, ANewValueRepaintsOnlyWhenTheFillOrTheTextChanges) {
  struct TCase {
    const char* Name;
    bool Whole;
    const char16_t* Text;  // fixed text, or empty for the percentage
    float From, To;
    bool Repainted;
  };
  const TCase cases[] = {
      {"tenths, same tenth and fill", false, u"", 42.3f, 42.31f, false},
      {"tenths, next tenth", false, u"", 42.3f, 42.4f, true},
      {"whole, next tenth", true, u"", 42.3f, 42.4f, false},
      {"whole, next percent", true, u"", 42.4f, 43.0f, true},
      {"whole, fill one eighth on", true, u"", 41.2f, 41.9f, true},
      {"fixed text, next tenth", false, u"Paused", 42.3f, 42.4f, false},
      {"fixed text, fill one eighth on", false, u"Paused", 41.2f, 41.9f, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TControlWindow window;
    TFrameSmallProgress* bar = AddBar(window.Root.Get(), {0, 0, 12, 16});
    bar->SetWholePercent(c.Whole);
    bar->SetText(c.Text);
    bar->SetPercent(c.From);
    const int32_t filled = bar->FilledWidth();
    const UString text = bar->DisplayText();
    window.Device->UpdateFrames(window.Root->Frame(), {0, 0}, {0, 0, 400, 300});
    ASSERT_FALSE(bar->Frame()->HasFlag(kFrameDirty));
    bar->SetPercent(c.To);
    ASSERT_EQ(filled != bar->FilledWidth() || text != bar->DisplayText(), c.Repainted) << "the case's own premise";
    EXPECT_EQ(bar->Frame()->HasFlag(kFrameDirty), c.Repainted);
  }
}

TEST(SmallProgress, BarsOfOneSizeSharePictures) {
  TControlWindow window;
  TFrameSmallProgress* a = AddBar(window.Root.Get(), {0, 0, 120, 16});
  TFrameSmallProgress* b = AddBar(window.Root.Get(), {0, 20, 120, 36});
  ASSERT_EQ(a->Theme(), b->Theme());
  TSmallProgressTheme* theme = a->Theme();
  EXPECT_EQ(theme, GetSmallProgressTheme(window.Root.Get()));
  TSizedProgressPictures* shared = a->Pictures();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(b->Pictures(), shared);
  EXPECT_EQ(shared->UseCount, 2);
  const int32_t id = shared->Id;

  // Freeing one bar keeps the pictures; resizing the last gives them back.
  window.Root->RemoveChildAt(a->IndexInParent()).Reset();
  ReleasePendingHandlers();
  EXPECT_EQ(theme->Entry(id)->UseCount, 1);
  EXPECT_TRUE(theme->Entry(id)->Filled);
  b->SetSize(150, 16);
  EXPECT_EQ(theme->Entry(id)->UseCount, 0);
  EXPECT_FALSE(theme->Entry(id)->Filled);
  EXPECT_FALSE(theme->Entry(id)->Empty);
  EXPECT_NE(b->Pictures()->Id, id);
  // The entry of the old size is used again.
  b->SetSize(120, 16);
  EXPECT_EQ(b->Pictures()->Id, id);
  EXPECT_EQ(theme->EntryCount(), 2);
  EXPECT_EQ(theme->GetSizedPictures(0, 16), nullptr);
}

TEST(SmallProgress, MouseTransparentBarsAreNeverHit) {
  TControlWindow window;
  TFrameSmallProgress* bar = AddBar(window.Root.Get(), {0, 0, 100, 16});
  EXPECT_TRUE(bar->ContainsPoint(10, 5));
  bar->MouseTransparent = 1;
  EXPECT_FALSE(bar->ContainsPoint(10, 5));
}

}  // namespace
}  // namespace tamrel
