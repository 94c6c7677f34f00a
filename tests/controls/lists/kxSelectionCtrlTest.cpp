/*
 * Tests the selection frames drawn over list items: the plain drawn frame, the themed frame that
 * colours shared mask pictures, and the rubber band. TSelectionFixture places an item and a frame
 * made by a factory over it, answers the frame's focused-item query, and paints into a recording
 * surface whose calls and pixels are compared. The themed tests also check the picture counters,
 * the coverage each state takes from the masks, the state naming in UpdateSelectionImage, and the
 * fallback to the list theme when the embedded pictures are gone.
 */
#include "controls/lists/kxSelectionCtrl.h"

#include <gtest/gtest.h>

#include "controls/lists/kxZylSelectionTheme.h"
#include "imaging/cache/kxImageCache.h"
#include "imaging/embedded/EmbeddedPictures.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/fakeplatform/RecordingDrawSurface.h"
#include "ui/controls/kxFrameControlStyles.h"

namespace tamrel {
namespace {

// An item of a list at (20, 20), 60 x 40, covered by a frame made through
// the given factory; the item answers the frame's questions.
struct TSelectionFixture {
  // The rect {20, 20, 80, 60} gives the item position (20, 20) and size 60 x 40, which the frame
  // copies. A factory may return null, so the focus query is bound only to a real frame.
  explicit TSelectionFixture(TSelectionFactoryProc factory) {
    Item = Window.Add(Window.Root.Get(), "item", false, {20, 20, 80, 60});
    Frame = factory(Window.Root->NewChildFrame(), Item->GetPosition(), {Item->Width(), Item->Height()});
    if (Frame) Frame->OnIsFocusedItem = TSelectionQuery::Bind<&TSelectionFixture::IsFocused>(this);
  }
  // The frame asks this whether it is the focused item; tests flip FocusedItem to change the
  // answer.
  bool IsFocused(TVirtualSelection*) { return FocusedItem; }
  TRef<TRecordingDrawSurface> Paint() {
    // The surface matches the frame's size, and Adopt takes ownership of the new object.
    auto surface = TRef<TRecordingDrawSurface>::Adopt(new TRecordingDrawSurface(Frame->Width(), Frame->Height()));
    Frame->Paint(surface.Get());
    return surface;
  }
  TControlStyles* Styles() { return Window.Root->Styles.Get(); }

  TControlWindow Window;
  TFrameControl* Item = nullptr;
  TRef<TVirtualSelection> Frame;
  bool FocusedItem = false;
};

// Used as OnIsInView, this makes a frame treat itself as out of view.
bool OutOfView(TVirtualSelection*) { return false; }

TSelectionFactoryProc Plain() { return TSelectionFactoryProc::Of<&NewDrawSelection>(); }
TSelectionFactoryProc Themed() { return TSelectionFactoryProc::Of<&NewZylSelection>(); }

// After start-up the default factory, and NewSelection through it, make themed frames;
// NewMouseSelection makes the band class instead.
TEST(SelectionFrames, StartUpInstallsTheThemedFactory) {
  TSelectionFixture f(SelectionFactory);
  EXPECT_NE(dynamic_cast<TZylSelection*>(f.Frame.Get()), nullptr);
  EXPECT_NE(dynamic_cast<TZylSelection*>(NewSelection(f.Window.Root->NewChildFrame(), {0, 0}, {5, 5}).Get()),
            nullptr);
  EXPECT_NE(dynamic_cast<TMouseDrawSelection*>(
                NewMouseSelection(f.Window.Root->NewChildFrame(), {0, 0}, {5, 5}).Get()),
            nullptr);
}

TEST(SelectionFrames, AFrameThatIsNeitherSelectedNorFocusedDrawsNothing) {
  for (TSelectionFactoryProc factory : {Plain(), Themed()}) {
    TSelectionFixture f(factory);
    ASSERT_TRUE(f.Frame);
    EXPECT_EQ(f.Frame->GetPosition(), (TPoint{20, 20}));
    EXPECT_EQ(f.Frame->Width(), 60);
    f.Frame->SetViewFocused(true);
    // View focus alone, with neither selection nor a focused item, paints nothing for both frame
    // kinds.
    EXPECT_TRUE(f.Paint()->Calls.empty());
  }
}

TEST(SelectionFrames, ThePlainFrameFillsTheSelectionAndOutlinesTheFocusedItem) {
  TSelectionFixture f(Plain());
  f.Frame->SetViewFocused(true);
  f.Frame->SetSelected(true);
  const TColor selection = f.Styles()->SelectionBackground;
  auto filled = f.Paint();
  ASSERT_EQ(filled->CallsOf("FillRect").size(), 1u);
  // The selection is filled with the selection colour at alpha 0x40.
  EXPECT_EQ(filled->Pixel(30, 20), SetColorAlpha(selection, 0x40));

  f.FocusedItem = true;
  auto framed = f.Paint();
  // The recording surface names colours as eight hex digits after '#', so the expected call
  // strings are built the same way.
  char fill[16], line[16];
  std::snprintf(fill, sizeof fill, "#%08X", SetColorAlpha(selection, 0x40));
  std::snprintf(line, sizeof line, "#%08X", selection);
  // The fill, the bottom row, the top row, then the sides between them.
  EXPECT_EQ(framed->Calls, (std::vector<std::string>{
                               std::string("FillRect 0,0 60,40 ") + fill, std::string("FillRect 0,39 60,40 ") + line,
                               std::string("FillRect 0,0 60,1 ") + line, std::string("FillRect 0,1 1,39 ") + line,
                               std::string("FillRect 59,1 60,39 ") + line}));
  // All four corners belong to the outline, which is drawn over the fill.
  for (TPoint p : {TPoint{30, 39}, TPoint{30, 0}, TPoint{0, 20}, TPoint{59, 20}, TPoint{0, 0}, TPoint{59, 39}})
    EXPECT_EQ(framed->Pixel(p.X, p.Y), selection) << p.X << "," << p.Y;
  // Just inside the outline, the fill shows through.
  EXPECT_EQ(framed->Pixel(1, 1), SetColorAlpha(selection, 0x40));

  // Unfocused views use "3DShadow"; an unselectable frame or one out of view draws nothing.
  f.Frame->SetViewFocused(false);
  EXPECT_EQ(f.Paint()->Pixel(30, 0), f.Styles()->Shadow3D);
  f.Frame->OnIsInView = TSelectionQuery::Of<&OutOfView>();
  EXPECT_TRUE(f.Paint()->Calls.empty());
  // Clearing OnIsInView restores the default in-view answer before the selectable check.
  f.Frame->OnIsInView = {};
  f.Frame->SetSelectable(false);
  EXPECT_TRUE(f.Paint()->Calls.empty());
}

// The band paints its four-rect outline even though it is neither selected nor the focused item.
TEST(SelectionFrames, TheRubberBandIsAlwaysOutlined) {
  TSelectionFixture f(TSelectionFactoryProc::Of<&NewMouseSelection>());
  f.Frame->SetViewFocused(true);
  auto surface = f.Paint();
  EXPECT_EQ(surface->CallsOf("FillRect").size(), 4u);
  EXPECT_EQ(surface->Pixel(0, 0), f.Styles()->SelectionBackground);
}

TEST(SelectionFrames, SelectingFiresTheChangeOnceAndTheFrameFollowsItsItem) {
  TSelectionFixture f(Plain());
  TLines log;
  auto logger = MakeRef<TEventLogger>(&log);
  logger->Follow(f.Frame.Get(), {kCtlChanged});
  f.Frame->SetSelected(true);
  // Selecting twice fires once; with the later deselect the log holds two changes.
  f.Frame->SetSelected(true);
  f.Frame->SetSelected(false);
  EXPECT_EQ(log.size(), 2u);

  // Subscribed to its item's resize and move, the frame copies the new size and position.
  TFrameControl::GetEvents(f.Item)->Subscribe(kCtlResized, f.Frame.Get());
  TFrameControl::GetEvents(f.Item)->Subscribe(kCtlMoved, f.Frame.Get());
  f.Item->SetSize(90, 30);
  f.Item->SetPosition(5, 7);
  EXPECT_EQ(f.Frame->Width(), 90);
  EXPECT_EQ(f.Frame->Height(), 30);
  EXPECT_EQ(f.Frame->GetPosition(), (TPoint{5, 7}));
}

TEST(SelectionFrames, APressOnAFrameReachesTheItemBelow) {
  for (TSelectionFactoryProc factory : {Plain(), Themed()}) {
    TSelectionFixture f(factory);
    TLines log;
    auto logger = MakeRef<TEventLogger>(&log);
    logger->Follow(f.Item, {kCtlMouseEvent});
    // (40, 30) lies inside both the item and the frame over it; the item still gets the press and
    // the release.
    TMouseDriver mouse{f.Window};
    mouse.Press(40, 30);
    mouse.Release(40, 30);
    EXPECT_EQ(log, (TLines{"item: 11", "item: 11"}));
  }
}

// --- The themed frame ---

TColor RgbOf(TImage* image, int32_t x, int32_t y) { return StripColorAlpha(PixelOf(image, x, y)); }

TEST(ThemedSelection, TheFocusedSelectedItemIsTintedFromTheViewFocus) {
  TSelectionFixture f(Themed());
  auto* frame = dynamic_cast<TZylSelection*>(f.Frame.Get());
  ASSERT_NE(frame, nullptr);
  f.FocusedItem = true;
  f.Frame->SetSelected(true);
  f.Frame->SetViewFocused(true);
  auto surface = f.Paint();
  ASSERT_NE(frame->Image(), nullptr);
  EXPECT_EQ(surface->CallsOf("DrawImage").at(0), "DrawImage 0,0 60,40 at 0,0");
  // The focused, selected item in a focused view is tinted with the selection background mixed
  // with DkShadow3D at 64. The picture name joins that tint, the size and state 3.
  const TColor tint = MixColorsWithAlpha(f.Styles()->SelectionBackground, f.Styles()->DkShadow3D, 64);
  EXPECT_EQ(RgbOf(frame->Image(), 0, 20), StripColorAlpha(tint));
  // State 3 and its size are in the picture's name.
  EXPECT_EQ(frame->Image()->Params().Name,
            UString(u"") + [&] {
              const std::string text = std::to_string(static_cast<int32_t>(tint)) + ",60,40,3";
              return UString(text.begin(), text.end());
            }());

  f.Frame->SetViewFocused(false);
  f.Paint();
  // Losing the view focus switches the tint to Shadow3D.
  EXPECT_EQ(RgbOf(frame->Image(), 0, 20), StripColorAlpha(f.Styles()->Shadow3D));
}

TEST(ThemedSelection, EqualFramesShareOnePictureAndRecolourOnlyOnATintChange) {
  TControlWindow window;
  std::vector<TRef<TVirtualSelection>> frames;
  for (int32_t i = 0; i < 10; ++i) {
    // Ten equal 71 x 37 frames, all selected in a focused view, share one picture made once and
    // recoloured at most once.
    frames.push_back(NewZylSelection(window.Root->NewChildFrame(), {0, i * 37}, {71, 37}));
    frames.back()->SetSelected(true);
    frames.back()->SetViewFocused(true);
  }
  auto paintAll = [&] {
    auto surface = TRef<TRecordingDrawSurface>::Adopt(new TRecordingDrawSurface(71, 37));
    for (auto& frame : frames) frame->Paint(surface.Get());
  };
  const TSelectionImageCounts before = SelectionImageCounts();
  paintAll();
  TSelectionImageCounts after = SelectionImageCounts();
  EXPECT_EQ(after.PicturesMade - before.PicturesMade, 1);
  EXPECT_LE(after.Recolours - before.Recolours, 1);
  for (auto& frame : frames) EXPECT_NE(static_cast<TZylSelection*>(frame.Get())->Image(), nullptr);

  // Painting again changes nothing; toggling the view focus recolours once.
  paintAll();
  EXPECT_EQ(SelectionImageCounts().PicturesMade, after.PicturesMade);
  for (auto& frame : frames) frame->SetViewFocused(false);
  paintAll();
  // Unfocusing the view changes the tint, which means one new picture and one recolour shared by
  // all ten frames.
  EXPECT_EQ(SelectionImageCounts().Recolours - after.Recolours, 1);
  EXPECT_EQ(SelectionImageCounts().PicturesMade - after.PicturesMade, 1);
}

TEST(ThemedSelection, MasksBecomeCoverageAndTheStatesScaleIt) {
  ASSERT_TRUE(PrepareSelectionImages());
  const TByteString bytes = SelectionShadeRight();
  TRef<TImage> mask = LoadImageFromData(
      std::string_view(reinterpret_cast<const char*>(bytes.Data()), static_cast<size_t>(bytes.ByteCount())),
      u"mask.bmp");
  ASSERT_TRUE(mask);
  for (TPoint p : {TPoint{0, 0}, TPoint{6, 0}, TPoint{3, 128}, TPoint{0, 255}, TPoint{6, 255}}) {
    const TColor pixel = PixelOf(mask.Get(), p.X, p.Y);
    // Coverage is 765 minus the pixel's red, green and blue sum. State 3 uses it as it is, state 2
    // scales it by 200/256, state 4 by 100/256, and state 5 takes the larger of states 1 and 4.
    const int32_t coverage = 765 - (ColorRed(pixel) + ColorGreen(pixel) + ColorBlue(pixel));
    EXPECT_EQ(SelectionStateAlpha(3, p.X, p.Y), coverage);
    EXPECT_EQ(SelectionStateAlpha(2, p.X, p.Y), 200 * coverage / 256);
    EXPECT_EQ(SelectionStateAlpha(4, p.X, p.Y), 100 * coverage / 256);
    EXPECT_EQ(SelectionStateAlpha(5, p.X, p.Y),
              std::max(SelectionStateAlpha(1, p.X, p.Y), SelectionStateAlpha(4, p.X, p.Y)));
  }
  // State 0, and x 7 just past the columns sampled above, both answer -1.
  EXPECT_EQ(SelectionStateAlpha(0, 0, 0), -1);
  EXPECT_EQ(SelectionStateAlpha(3, 7, 0), -1);
}

TEST(ThemedSelection, MarkedFramesTakeTheirOwnStates) {
  TControlWindow window;
  TControlStyles* styles = window.Root->Styles.Get();
  TRef<TImage> image;
  // A true return means the picture changed; the state is the suffix after the last comma.
  // Repeating the same arguments returns false, and each flag set afterwards picks state 5 or 3.
  EXPECT_TRUE(UpdateSelectionImage(image, 30, 20, true, true, false, false, styles));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Params().Name.substr(image->Params().Name.size() - 2), u",4");
  EXPECT_FALSE(UpdateSelectionImage(image, 30, 20, true, true, false, false, styles));
  EXPECT_TRUE(UpdateSelectionImage(image, 30, 20, true, true, true, false, styles));
  EXPECT_EQ(image->Params().Name.substr(image->Params().Name.size() - 2), u",5");
  EXPECT_TRUE(UpdateSelectionImage(image, 30, 20, true, true, false, true, styles));
  EXPECT_EQ(image->Params().Name.substr(image->Params().Name.size() - 2), u",3");
  // State 0 releases the picture.
  EXPECT_TRUE(UpdateSelectionImage(image, 30, 20, true, false, false, false, styles));
  EXPECT_FALSE(image);
  EXPECT_FALSE(UpdateSelectionImage(image, 30, 20, true, false, false, false, styles));
}

TEST(ThemedSelection, AnEmptyFrameReleasesItsPictureAndOutOfViewFillsWhite) {
  TSelectionFixture f(Themed());
  auto* frame = static_cast<TZylSelection*>(f.Frame.Get());
  f.Frame->SetSelected(true);
  f.Paint();
  ASSERT_NE(frame->Image(), nullptr);
  // A zero width releases the picture on the next paint, and a negative width is clamped to 0.
  f.Frame->SetSize(0, 40);
  f.Frame->Paint(TRef<TRecordingDrawSurface>::Adopt(new TRecordingDrawSurface(10, 10)).Get());
  EXPECT_EQ(frame->Image(), nullptr);
  f.Frame->SetSize(-5, 40);
  EXPECT_EQ(f.Frame->Width(), 0);

  f.Frame->SetSize(60, 40);
  f.Frame->OnIsInView = TSelectionQuery::Of<&OutOfView>();
  auto surface = f.Paint();
  // Out of view, the themed frame fills its whole rect with opaque white.
  EXPECT_EQ(surface->Calls, (std::vector<std::string>{"FillRect 0,0 60,40 #FFFFFFFF"}));
}

TEST(ThemedSelection, WithoutTheMasksTheListThemeDrawsTheItem) {
  TSelectionFixture f(Themed());
  f.FocusedItem = true;
  f.Frame->SetSelected(true);
  f.Frame->SetViewFocused(true);
  // No embedded pictures: the masks cannot be decoded.
  FinalizeZylSelectionTheme();
  FinalizeEmbeddedPictures();
  auto surface = f.Paint();
  const bool prepared = PrepareSelectionImages();
  InitializeEmbeddedPictures();
  FinalizeZylSelectionTheme();
  InitializeZylSelectionTheme();
  EXPECT_FALSE(prepared);
  EXPECT_EQ(static_cast<TZylSelection*>(f.Frame.Get())->Image(), nullptr);
  // The light list theme inside (1, 2, width - 1, height - 2).
  EXPECT_EQ(surface->CallsOf("DrawTiled").at(0), "DrawTiled 2,2 58,38 origin 2,2");
  EXPECT_EQ(surface->CallsOf("FillRect").size(), 8u);
  // With the pictures restored, the masks decode again.
  EXPECT_TRUE(PrepareSelectionImages());
}

}  // namespace
}  // namespace tamrel
