/*
 * Tests the column header control through a helper window that builds a header, logs its Changed
 * and Click events as text lines, replays mouse input through the device and reads back pixels of
 * the header's painted picture. The tests cover theme sizes per DPI, inserting and deleting
 * columns and their width rules, hit testing of cells and grips, clicks, grip dragging, and the
 * colours of plain, hot and pressed cells. Mouse calls must come in their real order, because the
 * helper remembers between calls whether the left button is held.
 */
#include "controls/lists/kxFrameHeader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/kxImage.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "ui/controls/kxFrameCaption.h"

namespace tamrel {
namespace {

struct THeaderWindow {
  TControlWindow Window;
  TFrameHeader* Header = nullptr;
  TLines Log;
  TEventLogger Logger{&Log};

  // An empty width list leaves the header without columns; a DPI of 192 doubles every size the
  // theme gives at the default 96.
  explicit THeaderWindow(std::vector<int32_t> widths = {}, float dpi = 96) : Window(dpi) {
    Window.Root->SetSize(600, 200);
    Header = FrameHeaderFactory(Window.Root->NewChildFrame());
    TRefObject::DropReference(Header);
    Header->SetNameText(NameOf("header"));
    Header->SetBoundsRect(MakeRect(0, 0, 300, 50));
    for (int32_t width : widths) Header->AddColumn(width);
    Logger.Follow(Header, {kCtlChanged, kCtlClick});
    // Setup itself logs events, for example one Changed per AddColumn, so the log is cleared and
    // each test counts only its own lines.
    Log.clear();
  }
  int32_t Mouse(uint8_t kind, int32_t x, int32_t y) {
    // The left-button bit goes with a press and with every move while a press is in effect, so a
    // drag reaches the header as a held move; releases and free moves carry no buttons.
    const uint8_t held = kind == kxDrawFrameUtils::kMouseDown || (kind == kxDrawFrameUtils::kMouseMove && fHeld)
                             ? kMouseLeftBit
                             : 0;
    fHeld = held != 0 && kind != kxDrawFrameUtils::kMouseUp;
    // Returns the cursor the dispatch chose: the header's GripCursor over a grip, 0 (the window's
    // cursor) over a cell.
    return Window.Device->DispatchMouse(Window.Root->Frame(), TPoint{x, y}, TPoint{x, y}, held, kind,
                                        kind == kxDrawFrameUtils::kMouseMove ? 0 : kMouseButtonLeft, true);
  }
  // Counts exact matches, so "header: 1" does not also match lines with longer ids.
  int32_t Count(const std::string& line) const { return static_cast<int32_t>(std::count(Log.begin(), Log.end(), line)); }
  TColor Pixel(int32_t x, int32_t y) const {
    const TFColorA p = Header->Picture()->DirectBitmap()->Row32(y)[x];
    // Packs the picture's pixel as 0xAARRGGBB so it compares directly with the theme's TColor
    // values.
    return (TColor{p.A} << 24) | (TColor{p.R} << 16) | (TColor{p.G} << 8) | p.B;
  }

private:
  bool fHeld = false;
};

TEST(FrameHeader, TheFactoryMakesHeadersOfTheThemeHeight) {
  ASSERT_TRUE(FrameHeaderFactory);
  THeaderWindow w;
  // The bounds asked for 50 pixels of height, yet the header keeps the theme height of 20.
  EXPECT_EQ(w.Header->Height(), 20);
  EXPECT_EQ(w.Header->GripCursor, 1);
  EXPECT_EQ(w.Header->Theme()->GetDefaultSize(nullptr), (TPoint{100, 20}));
  // One theme per window styles of a sheet.
  TFrameHeader* second = FrameHeaderFactory(w.Window.Root->NewChildFrame());
  EXPECT_EQ(second->Theme(), w.Header->Theme());
  TRefObject::DropReference(second);
  // At 192 DPI the theme doubles: height 40 and a default size of 200 by 40.
  THeaderWindow large({}, 192);
  EXPECT_EQ(large.Header->Height(), 40);
  EXPECT_EQ(large.Header->Theme()->GetDefaultSize(large.Header->Frame()), (TPoint{200, 40}));
  // Nothing to paint without width.
  w.Header->SetSize(0, 20);
  EXPECT_EQ(w.Header->Picture(), nullptr);
}

TEST(FrameHeader, ColumnsInsertDeleteAndReadOnlyInsideTheirRange) {
  THeaderWindow w;
  // With no columns only index 0 is a valid insert position, so -1 and 1 fail and log nothing.
  EXPECT_EQ(w.Header->InsertColumn(-1, 50), nullptr);
  EXPECT_EQ(w.Header->InsertColumn(1, 50), nullptr);
  EXPECT_TRUE(w.Log.empty());
  TFrameCaption* name = w.Header->InsertColumn(0, 120);
  ASSERT_NE(name, nullptr);
  TFrameCaption* date = w.Header->AddColumn(90);
  TFrameCaption* size = w.Header->InsertColumn(1, 60);
  // Each of the three inserts reports Changed once.
  EXPECT_EQ(w.Count("header: 1"), 3);
  // Inserting at 1 puts the 60 between 120 and 90, shifting date to index 2.
  EXPECT_EQ(w.Header->GetWidths(), (std::vector<int32_t>{120, 60, 90}));
  EXPECT_EQ(w.Header->GetColumnCaption(1), size);
  EXPECT_EQ(w.Header->GetColumnCaption(2), date);
  EXPECT_EQ(w.Header->GetColumnCaption(3), nullptr);
  EXPECT_EQ(w.Header->GetColumnWidth(3), 0);
  EXPECT_EQ(w.Header->GetColumnWidth(-1), 0);
  // Captions sit 8 pixels inside their cells.
  EXPECT_TRUE(SameRect(size->GetBounds(), MakeRect(128, 1, 172, 18)));
  struct TWidthCase {
    int32_t N;
    int32_t Sum;
  };
  // ColumnsWidth(N) sums the first N widths and stops at the column count: N = 2 gives 120 + 60 =
  // 180, N = 9 gives all three, 270.
  for (const TWidthCase& c : std::vector<TWidthCase>{{0, 0}, {1, 120}, {2, 180}, {3, 270}, {9, 270}})
    EXPECT_EQ(w.Header->ColumnsWidth(c.N), c.Sum) << c.N;
  w.Log.clear();
  // Index 3 is out of range and column 1 already has width 60, so neither call logs Changed.
  w.Header->SetColumnWidth(3, 10);
  w.Header->SetColumnWidth(1, 60);
  EXPECT_TRUE(w.Log.empty());
  // A negative width is stored as 0 and still reports one Changed.
  w.Header->SetColumnWidth(1, -5);
  EXPECT_EQ(w.Header->GetColumnWidth(1), 0);
  EXPECT_EQ(w.Count("header: 1"), 1);
  const std::vector<int32_t> widths{10, 20, 30, 40};
  // Only as many widths as there are columns are taken; the fourth value is ignored.
  w.Header->SetWidths(widths);
  EXPECT_EQ(w.Header->GetWidths(), (std::vector<int32_t>{10, 20, 30}));

  EXPECT_FALSE(w.Header->DeleteColumn(3));
  EXPECT_FALSE(w.Header->DeleteColumn(-1));
  const int32_t children = w.Header->ChildCount();
  // Each column owns a caption child frame, so deleting column 0 removes one child and moves size
  // to index 0.
  EXPECT_TRUE(w.Header->DeleteColumn(0));
  EXPECT_EQ(w.Header->ChildCount(), children - 1);
  EXPECT_EQ(w.Header->GetColumnCaption(0), size);
  // Widths are now {20, 30}: index 1 removes date, then index 0 removes size.
  EXPECT_TRUE(w.Header->DeleteColumn(1));
  EXPECT_TRUE(w.Header->DeleteColumn(0));
  EXPECT_EQ(w.Header->Count(), 0);
  // Deleting the only column leaves one filler cell: no separator.
  THeaderTheme* theme = w.Header->Theme();
  ASSERT_NE(w.Header->Picture(), nullptr);
  // With no columns the whole width is filler, which has no separator at either end, but the
  // bottom shadow line still runs across it.
  EXPECT_EQ(w.Pixel(18, 5), theme->Background());
  EXPECT_EQ(w.Pixel(299, 5), theme->Background());
  EXPECT_EQ(w.Pixel(150, 19), BlendColor(theme->Shadow(), theme->Background(), 2, 5));
}

TEST(FrameHeader, HitColumnGivesCellsAndSixPixelGrips) {
  // Column 0 covers x 0 to 100, column 1 covers 100 to 180, and 180 to 300 is filler.
  THeaderWindow w({100, 80});
  struct TCase {
    int32_t X;
    int32_t Y;
    int32_t Column;
    bool Grip;
  };
  // Each grip covers 6 pixels on each side of a column's right edge: 94 to 105 around 100 and 174
  // to 185 around 180. x = 186 is filler, and y = -1 or 20 lies outside the 20-pixel height, so
  // all three hit nothing (-1).
  const std::vector<TCase> cases{
      {0, 0, 0, false},   {93, 5, 0, false},  {94, 5, 0, true},  {99, 5, 0, true},   {100, 5, 0, true},
      {105, 5, 0, true},  {106, 5, 1, false}, {173, 5, 1, false}, {174, 5, 1, true}, {185, 5, 1, true},
      {186, 5, -1, false}, {50, -1, -1, false}, {50, 20, -1, false},
  };
  for (const TCase& c : cases) {
    const THeaderHit hit = w.Header->HitColumn(c.X, c.Y);
    EXPECT_EQ(hit.Column, c.Column) << c.X << "," << c.Y;
    EXPECT_EQ(hit.OnGrip, c.Grip) << c.X << "," << c.Y;
  }
}

// Remembers the header's columns while its Click runs.
struct TClickProbe : TEventHandler {
  // Kept by value, it goes before the header it follows.
  ~TClickProbe() override { TEventHandler::Cleanup(); }
  // Set by the test before subscribing; read only inside HandleEvent.
  TFrameHeader* Header = nullptr;
  std::vector<TPoint> Clicks;  // (pressed, hot)
  void HandleEvent(TRefObject*, int32_t eventId, TRefObject*) override {
    if (eventId == kCtlClick) Clicks.push_back(TPoint{Header->PressedColumn(), Header->HotColumn()});
  }
};

TEST(FrameHeader, ClicksOnlyWhenPressAndReleaseShareACell) {
  THeaderWindow w({100, 80});
  TClickProbe probe;
  probe.Header = w.Header;
  // Subscribed directly, so the probe sees the pressed and hot columns at the moment Click fires,
  // before the release clears them.
  TFrameControl::GetEvents(w.Header)->Subscribe(kCtlClick, &probe);
  using namespace kxDrawFrameUtils;
  w.Mouse(kMouseDown, 50, 10);
  EXPECT_EQ(w.Header->PressedColumn(), 0);
  w.Mouse(kMouseUp, 50, 10);
  ASSERT_EQ(probe.Clicks.size(), 1u);
  // At click time column 0 is both pressed and hot.
  EXPECT_EQ(probe.Clicks[0], (TPoint{0, 0}));
  EXPECT_EQ(w.Header->PressedColumn(), -1);
  // Released over another cell, or pressed and released on a grip.
  w.Mouse(kMouseDown, 50, 10);
  w.Mouse(kMouseMove, 150, 10);
  w.Mouse(kMouseUp, 150, 10);
  // x = 97 lies in column 0's grip, so the press starts a resize and returns the grip cursor
  // instead of pressing a cell.
  EXPECT_EQ(w.Mouse(kMouseDown, 97, 10), w.Header->GripCursor);
  EXPECT_TRUE(w.Header->Resizing());
  w.Mouse(kMouseUp, 97, 10);
  EXPECT_EQ(probe.Clicks.size(), 1u);
  // A grip press and release without a move leaves every width as it was.
  EXPECT_EQ(w.Header->GetWidths(), (std::vector<int32_t>{100, 80}));
  // Over a cell the cursor is the window's.
  EXPECT_EQ(w.Mouse(kMouseMove, 50, 10), 0);
}

TEST(FrameHeader, DraggingGripsResizesNeverBelowZero) {
  THeaderWindow w({100, 80});
  using namespace kxDrawFrameUtils;
  // The 6 pixels right of the last column widen it.
  w.Mouse(kMouseDown, 183, 10);
  // x = 183 is the grip of column 1, whose edge is 180; each move sets the width from the press
  // point: 80 + (230 - 183) = 127.
  w.Mouse(kMouseMove, 200, 10);
  w.Mouse(kMouseMove, 230, 10);
  EXPECT_EQ(w.Header->GetColumnWidth(1), 127);
  // Two moves, two Changed lines.
  EXPECT_EQ(w.Count("header: 1"), 2);
  // Each move of a resize reports Changed, also one that keeps the width.
  w.Mouse(kMouseMove, 230, 12);
  EXPECT_EQ(w.Count("header: 1"), 3);
  w.Mouse(kMouseUp, 230, 10);
  // Dragged far left, the first column keeps 0.
  w.Mouse(kMouseDown, 98, 10);
  w.Mouse(kMouseMove, -500, 10);
  EXPECT_EQ(w.Header->GetColumnWidth(0), 0);
  w.Mouse(kMouseUp, -500, 10);
  // The resize of column 0 leaves column 1 at its earlier 127.
  EXPECT_EQ(w.Header->GetWidths(), (std::vector<int32_t>{0, 127}));
  EXPECT_EQ(w.Count("header: 13"), 0);
}

TEST(FrameHeader, CellColoursAndTheBottomShadow) {
  // Negative steps truncate toward zero: alpha 128 - 42, blue 48 - 10.
  struct TBlendCase {
    TColor C;
    TColor D;
    int32_t K;
    int32_t N;
    TColor Result;
  };
  // Black to white at step 2 of 5 gives 255 * 2 / 5 = 102 = 0x66 per channel; white to black gives
  // 255 - 102 = 153 = 0x99; equal colours stay as they are.
  for (const TBlendCase& c : std::vector<TBlendCase>{{0xFF000000, 0xFFFFFFFF, 2, 5, 0xFF666666},
                                                     {0xFFFFFFFF, 0xFF000000, 2, 5, 0xFF999999},
                                                     {0x80102030, 0x00302010, 1, 3, 0x561A2026},
                                                     {0xFF0A0A0A, 0xFF0A0A0A, 4, 5, 0xFF0A0A0A}})
    EXPECT_EQ(BlendColor(c.C, c.D, c.K, c.N), c.Result) << std::hex << c.C << " " << c.D;

  THeaderWindow w({100, 80});
  THeaderTheme* theme = w.Header->Theme();
  const TColor bg = theme->Background();
  const TColor hi = theme->HiLight();
  const TColor sh = theme->Shadow();
  struct TPixel {
    const char* Name;
    int32_t X;
    int32_t Y;
    TColor Color;
  };
  // The shadow fades over rows 19, 18 and 17 at steps 2, 3 and 4 of 5 toward the background;
  // column 0's separator sits at x 98 (dark) and 99 (light) and runs from row 3 to row 15.
  const std::vector<TPixel> plain{
      {"cell", 50, 5, bg},
      {"lowest line", 50, 19, BlendColor(sh, bg, 2, 5)},
      {"second line", 50, 18, BlendColor(sh, bg, 3, 5)},
      {"third line", 50, 17, BlendColor(sh, bg, 4, 5)},
      {"above the shadow", 50, 16, bg},
      {"separator dark", 98, 3, AverageColorsWithAlpha(sh, bg)},
      {"separator light", 99, 15, hi},
      {"above the separator", 98, 2, bg},
      {"below the separator", 99, 16, bg},
      {"filler", 250, 5, bg},
      {"no separator in the filler", 299, 5, bg},
  };
  for (const TPixel& p : plain) EXPECT_EQ(w.Pixel(p.X, p.Y), p.Color) << p.Name;

  using namespace kxDrawFrameUtils;
  // A move without a press makes column 1 hot.
  w.Mouse(kMouseMove, 150, 5);
  EXPECT_EQ(w.Header->HotColumn(), 1);
  // A hot cell hides its separator at 178 but keeps the bottom shadow.
  const std::vector<TPixel> hot{
      {"hot cell", 150, 5, AverageColorsWithAlpha(hi, bg)},
      {"no separator when hot", 178, 5, AverageColorsWithAlpha(hi, bg)},
      {"hot lowest line", 150, 19, BlendColor(sh, bg, 2, 5)},
  };
  for (const TPixel& p : hot) EXPECT_EQ(w.Pixel(p.X, p.Y), p.Color) << p.Name;

  // A pressed cell draws a one-pixel shadow frame around its cell instead of the shadow gradient.
  w.Mouse(kMouseDown, 50, 5);
  const std::vector<TPixel> pressed{
      {"pressed cell", 50, 5, AverageColorsWithAlpha(sh, hi)},
      {"pressed frame top left", 0, 0, sh},
      {"pressed frame bottom", 50, 19, sh},
      {"pressed frame right", 99, 10, sh},
      {"no shadow lines when pressed", 50, 18, AverageColorsWithAlpha(sh, hi)},
  };
  for (const TPixel& p : pressed) EXPECT_EQ(w.Pixel(p.X, p.Y), p.Color) << p.Name;
  // The unpressed caption of column 0 sits 8 in and 1 down, so pressing shifts it by one pixel
  // both ways.
  EXPECT_EQ(w.Header->GetColumnCaption(0)->GetPosition(), (TPoint{9, 2}));
  w.Mouse(kMouseUp, 50, 5);
  // Leaving clears the hot cell.
  w.Header->MouseLeave();
  EXPECT_EQ(w.Header->HotColumn(), -1);
  EXPECT_EQ(w.Pixel(50, 5), bg);
}

}  // namespace
}  // namespace tamrel
