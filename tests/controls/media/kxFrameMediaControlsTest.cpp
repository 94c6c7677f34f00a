/*
 * Tests media buttons, which draw a background frame and a glyph frame from one picture strip, and
 * media trackers, which slide a thumb picture along a painted track. For buttons it checks frame
 * sizes, glyph choice, pressed, hover and disabled painting, scaling and recolouring under a dark
 * style. For trackers it checks thumb sizes by scale, tinting, clamping of positions, change
 * events while dragging and caching of the track image. Helpers create controls under the window
 * root and paint them onto a recording surface that logs draw calls and keeps pixels.
 * TChangeRecorder subscribes to a tracker's change events and notes each position and dragging
 * flag.
 */
#include "controls/media/kxFrameMediaControls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <vector>

#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/embedded/EmbeddedPictureData.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/fakeplatform/RecordingDrawSurface.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {

// Rectangles compare and print in these tests.
inline bool operator==(const TRect& a, const TRect& b) noexcept { return SameRect(a, b); }
// Lets gtest print rects as "left,top,right,bottom" in failure messages.
inline void PrintTo(const TRect& r, std::ostream* out) {
  *out << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom;
}

namespace {

// The file name given to the loader is only "p.bmp"; the data comes from the embedded picture
// bytes.
TRef<TImage> Picture(TEmbeddedPicture picture) {
  const auto data = EmbeddedPictureData(picture);
  return LoadImageFromData(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), u"p.bmp");
}

// Drops the creation reference and returns a plain pointer; the button is placed at (10, 10)
// unless told otherwise.
TFrameMediaButton* AddButton(TControlWindow& window, int32_t kind, int32_t x = 10, int32_t y = 10) {
  TFrameMediaButton* button = NewFrameMediaButton(window.Root->NewChildFrame(), kind);
  TRefObject::DropReference(button);
  button->SetPosition(x, y);
  return button;
}

TFrameMediaTracker* AddTracker(TControlWindow& window, TRect bounds, float sx = 1, float sy = 1) {
  TFrameMediaTracker* tracker = NewFrameMediaTracker(window.Root->NewChildFrame(), sx, sy);
  TRefObject::DropReference(tracker);
  tracker->SetBoundsRect(bounds);
  return tracker;
}

// The pixels a control paints on its own transparent surface.
TRef<TRecordingDrawSurface> PaintOf(TFrameControl* control) {
  // The surface is 2 px larger than the control on each axis, so paint that reaches beyond the
  // control's size, such as the pressed shift, is still kept.
  auto surface = MakeRef<TRecordingDrawSurface>(control->Width() + 2, control->Height() + 2);
  control->Paint(surface.Get());
  return surface;
}

// Compares over a's size, so b must be at least as large as a.
bool SamePixels(TRecordingDrawSurface* a, TRecordingDrawSurface* b) {
  for (int32_t y = 0; y < a->Target()->Height(); ++y)
    for (int32_t x = 0; x < a->Target()->Width(); ++x)
      if (a->Pixel(x, y) != b->Pixel(x, y)) return false;
  return true;
}

// Event 1 of a tracker with its Dragging flag at that moment.
class TChangeRecorder : public TEventHandler {
public:
  // Only kCtlChanged is recorded. A sender that is not a tracker is stored as not dragging with
  // position -1.
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject*) override {
    if (eventId != kCtlChanged) return;
    auto* tracker = dynamic_cast<TFrameMediaTracker*>(sender);
    DraggingAtChange.push_back(tracker && tracker->Dragging());
    Positions.push_back(tracker ? tracker->Position() : -1);
  }
  void Follow(TFrameControl* control) { TFrameControl::GetEvents(control)->Subscribe(kCtlChanged, this); }
  int32_t Count() const { return static_cast<int32_t>(DraggingAtChange.size()); }
  std::vector<bool> DraggingAtChange;
  std::vector<float> Positions;
};

TEST(MediaPictures, StripsAndThumbsHaveTheirSizes) {
  struct TCase {
    TEmbeddedPicture Picture;
    int32_t Width, Height;
  };
  const TCase cases[] = {{TEmbeddedPicture::MediaStripSmall, 114, 17}, {TEmbeddedPicture::MediaStripLarge, 308, 20},
                         {TEmbeddedPicture::TrackerThumb100, 10, 16},  {TEmbeddedPicture::TrackerThumb125, 12, 20},
                         {TEmbeddedPicture::TrackerThumb150, 14, 24}};
  for (const TCase& c : cases) {
    TRef<TImage> image = Picture(c.Picture);
    ASSERT_TRUE(image);
    EXPECT_EQ(ImageSizeOf(image.Get()), (TPoint{c.Width, c.Height}));
    // 32-bit with alpha: the corners of the rounded shapes are transparent.
    EXPECT_EQ(ColorAlpha(PixelOf(image.Get(), 0, 0)), 0);
  }
}

// The small strip is 114 wide with 6 frames, so each frame is 114 / 6 = 19 wide; the large one is
// 308 / 14 = 22 wide.
TEST(MediaButton, KindsTakeTheirStripAndOneFrameSize) {
  TControlWindow window;
  TFrameMediaButton* small = AddButton(window, kMediaButtonSmall);
  TFrameMediaButton* large = AddButton(window, kMediaButtonLarge, 40);
  EXPECT_EQ(small->FrameCount(), 6);
  EXPECT_EQ(large->FrameCount(), 14);
  EXPECT_EQ(small->Width(), 19);
  EXPECT_EQ(small->Height(), 17);
  // Whatever is asked.
  large->SetSize(100, 3);
  EXPECT_EQ(large->Width(), 22);
  EXPECT_EQ(large->Height(), 20);
  // Without a strip the size is free and nothing is painted.
  small->SetImage(nullptr, false, 6);
  small->SetSize(30, 30);
  EXPECT_EQ(small->Width(), 30);
  EXPECT_TRUE(PaintOf(small)->Calls.empty());
}

TEST(MediaButton, GlyphIndexesClampToTheStrip) {
  TControlWindow window;
  TFrameMediaButton* button = AddButton(window, kMediaButtonSmall);
  // Frame 5 is the last of the six; kMediaGlyphFullScreen lies past the strip and must paint the
  // same as frame 5.
  button->SetGlyph(5);
  EXPECT_EQ(button->GlyphFrame(), 5);
  TRef<TRecordingDrawSurface> clamped = PaintOf(button);
  button->SetGlyph(kMediaGlyphFullScreen);
  TRef<TRecordingDrawSurface> fullScreen = PaintOf(button);
  EXPECT_TRUE(SamePixels(clamped.Get(), fullScreen.Get()));
  // The glyph is drawn from its frame: the strip shifted left by frame x 19.
  EXPECT_EQ(clamped->Calls.back(), "DrawImage 0,0 19,17 at -95,0");
  button->SetGlyph(kMediaGlyphPlay);
  EXPECT_FALSE(SamePixels(PaintOf(button).Get(), fullScreen.Get()));
  button->SetGlyph(-9);
  EXPECT_EQ(button->GlyphFrame(), 0);
}

TEST(MediaButton, PressedDrawsThePressedFrameAndShiftsTheGlyph) {
  TControlWindow window;
  TFrameMediaButton* button = AddButton(window, kMediaButtonSmall);
  button->SetGlyph(kMediaGlyphPlay);
  // The press at (15, 15) lands inside the 19 x 17 button at (10, 10).
  TMouseDriver mouse{window};
  mouse.Press(15, 15);
  ASSERT_TRUE(button->Pressed());
  TRect paint = kZeroRect;
  button->GetPaintRect(paint);
  // The paint rect grows by one pixel on each axis, to 20 x 18, to hold the glyph shifted while
  // pressed.
  EXPECT_EQ(paint.Right, 20);
  EXPECT_EQ(paint.Bottom, 18);
  // The pressed background is frame 1, at -19. The play glyph is frame 3, at -57, moved one pixel
  // right and down to -56,1.
  EXPECT_EQ(PaintOf(button)->Calls,
            (std::vector<std::string>{"DrawImage 0,0 19,17 at -19,0", "DrawImage 1,1 20,18 at -56,1"}));
  button->NoPressShift = 1;
  EXPECT_EQ(PaintOf(button)->Calls.back(), "DrawImage 0,0 19,17 at -57,0");
  mouse.Release(15, 15);
  // After release the background is frame 0 again.
  EXPECT_EQ(PaintOf(button)->Calls.front(), "DrawImage 0,0 19,17 at 0,0");
}

TEST(MediaButton, ClickOnlyWhenReleasedOverTheButton) {
  TControlWindow window;
  TFrameMediaButton* button = AddButton(window, kMediaButtonSmall);
  auto counter = MakeRef<TClickCounter>();
  counter->Follow(button);
  TMouseDriver mouse{window};

  // Moving off the button cancels the press, and releasing away from it gives no click.
  mouse.Press(15, 15);
  mouse.Move(100, 100);
  EXPECT_FALSE(button->Pressed());
  mouse.Release(100, 100);
  EXPECT_EQ(counter->Clicks, 0);

  // Moving back over the button while it is still held brings the press back, so the release
  // counts as a click.
  mouse.Press(15, 15);
  mouse.Move(100, 100);
  mouse.Move(16, 16);
  EXPECT_TRUE(button->Pressed());
  mouse.Release(16, 16);
  EXPECT_EQ(counter->Clicks, 1);
  EXPECT_FALSE(button->Pressed());

  // Disabling cancels a press; a disabled button ignores the mouse.
  mouse.Press(15, 15);
  button->SetEnabled(false);
  EXPECT_FALSE(button->Pressed());
  mouse.Release(15, 15);
  mouse.Press(15, 15);
  mouse.Release(15, 15);
  EXPECT_EQ(counter->Clicks, 1);
}

TEST(MediaButton, HoverFrameShowsTheBackgroundOnlyUnderThePointer) {
  TControlWindow window;
  TFrameMediaButton* button = AddButton(window, kMediaButtonSmall);
  button->SetHoverFrame(true);
  // With a hover frame only the glyph is drawn until the pointer is over the button; then the
  // background is drawn as well.
  EXPECT_EQ(PaintOf(button)->Calls.size(), 1u);
  TMouseDriver mouse{window};
  mouse.Move(15, 15);
  EXPECT_TRUE(button->Hover());
  EXPECT_EQ(PaintOf(button)->Calls.size(), 2u);
  mouse.Move(200, 200);
  EXPECT_FALSE(button->Hover());
}

TEST(MediaButton, DisabledGlyphHasHalfTheAlpha) {
  TControlWindow window;
  TFrameMediaButton* button = AddButton(window, kMediaButtonSmall);
  button->SetGlyph(kMediaGlyphStop);
  // No background: the glyph's own alpha shows.
  button->SetHoverFrame(true);
  const TColor enabled = PaintOf(button)->Pixel(9, 8);
  button->SetEnabled(false);
  const TColor disabled = PaintOf(button)->Pixel(9, 8);
  EXPECT_EQ(ColorAlpha(enabled), 255);
  // Half of 255 rounds down to 127, while the colour without alpha stays the same.
  EXPECT_EQ(ColorAlpha(disabled), 127);
  EXPECT_EQ(StripColorAlpha(enabled), StripColorAlpha(disabled));
}

TEST(MediaButton, OtherScalesStretchEachFrame) {
  // 1.5: round(19 x 1.5) = 28 and round(17 x 1.5) = 26, ties to even.
  TControlWindow window(144);
  TFrameMediaButton* button = AddButton(window, kMediaButtonSmall);
  EXPECT_EQ(ImageSizeOf(button->Image()), (TPoint{6 * 28, 26}));
  EXPECT_EQ(button->Width(), 28);
  EXPECT_EQ(button->Height(), 26);
  // The corners stay as drawn (nine-patch insets of 3): frame 2's top-left
  // corner pixel equals the source's.
  TRef<TImage> source = Picture(TEmbeddedPicture::MediaStripSmall);
  // Frame 2 starts at 2 x 28 = 56 in the scaled strip and at 2 x 19 = 38 in the source. (27, 25)
  // is frame 0's last scaled pixel, and it matches the source's last pixel (18, 16).
  EXPECT_EQ(PixelOf(button->Image(), 56 + 1, 1), PixelOf(source.Get(), 38 + 1, 1));
  EXPECT_EQ(PixelOf(button->Image(), 27, 25), PixelOf(source.Get(), 18, 16));
}

TEST(MediaButton, DarkSheetsRecolourTheStrip) {
  TControlWindow window;
  // The window keeps the dark store alive.
  window.Store = BuiltInStore(1);
  window.Root->Styles = MakeRef<TControlStyles>(window.Store.Get(), window.Device.Get());
  TRef<TImage> source = Picture(TEmbeddedPicture::MediaStripSmall);
  TFrameMediaButton* button = AddButton(window, kMediaButtonSmall);
  ASSERT_TRUE(button->Image());
  EXPECT_NE(button->Image(), source.Get());
  // The light face of the normal background becomes dark.
  const TColor face = PixelOf(button->Image(), 9, 8);
  // The sum of the channels must fall below the mid-grey sum of 384.
  EXPECT_LT(ColorRed(face) + ColorGreen(face) + ColorBlue(face), 3 * 128);
}

TEST(MediaTracker, ThumbPictureByScale) {
  struct TCase {
    double Scale;
    float Sx, Sy;
    TPoint Size;
  };
  // Sx and Sy multiply the scaled size on their own axis: 2 x 10 = 20 wide and 0.5 x 16 = 8 high.
  const TCase cases[] = {
      {1.0, 1, 1, {10, 16}},  {1.1, 1, 1, {11, 17}},  {1.25, 1, 1, {12, 20}}, {1.4, 1, 1, {13, 22}},
      {1.5, 1, 1, {14, 24}},  {2.0, 1, 1, {18, 32}},  {1.0, 2, 1, {20, 16}},  {1.0, 1, 0.5f, {10, 8}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Scale);
    EXPECT_EQ(ImageSizeOf(MakeTrackerThumb(c.Scale, c.Sx, c.Sy).Get()), c.Size);
  }
  // At 1.0 the picture itself.
  TRef<TImage> plain = MakeTrackerThumb(1.0, 1, 1);
  TRef<TImage> source = Picture(TEmbeddedPicture::TrackerThumb100);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 10; ++x) ASSERT_EQ(PixelOf(plain.Get(), x, y), PixelOf(source.Get(), x, y));
}

TEST(MediaTracker, TheThumbTakesTheSelectionColour) {
  TControlWindow window;
  TFrameMediaTracker* tracker = AddTracker(window, {0, 0, 110, 16});
  const TColor selection = window.Root->Styles->SelectionBackground;
  // The most coloured pixel of the tinted thumb is the selection colour.
  TImage* thumb = tracker->Thumb();
  ASSERT_TRUE(thumb);
  int32_t best = -1;
  TColor bestColor = 0;
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      const TColor c = PixelOf(thumb, x, y);
      if (ColorAlpha(c) < 255) continue;
      const int32_t spread = std::max({ColorRed(c), ColorGreen(c), ColorBlue(c)}) -
                             std::min({ColorRed(c), ColorGreen(c), ColorBlue(c)});
      if (spread > best) best = spread, bestColor = c;
    }
  EXPECT_LE(std::abs(ColorRed(bestColor) - ColorRed(selection)), 3);
  EXPECT_LE(std::abs(ColorGreen(bestColor) - ColorGreen(selection)), 3);
  EXPECT_LE(std::abs(ColorBlue(bestColor) - ColorBlue(selection)), 3);
}

TEST(MediaTracker, TrackersTakeTheThumbOfTheWindowScale) {
  // 1.1: round(10 x 110) div 100 by round(16 x 110) div 100.
  TControlWindow window(105.6f);
  TFrameMediaTracker* tracker = AddTracker(window, {0, 0, 100, 10});
  EXPECT_EQ(ImageSizeOf(tracker->Thumb()), (TPoint{11, 17}));
  EXPECT_EQ(tracker->Height(), 17);
  // A horizontal factor of 2 doubles the scaled width from 11 to 22.
  TFrameMediaTracker* wide = AddTracker(window, {0, 0, 100, 10}, 2, 1);
  EXPECT_EQ(ImageSizeOf(wide->Thumb()), (TPoint{22, 17}));
}

TEST(MediaTracker, SizesFollowTheThumb) {
  TControlWindow window;
  // Bounds of 2 x 2 are raised to the 10 x 16 thumb. Without a thumb, the width is 0 and the
  // height is 6.
  TFrameMediaTracker* tracker = AddTracker(window, {0, 0, 2, 2});
  EXPECT_EQ(tracker->Width(), 10);
  EXPECT_EQ(tracker->Height(), 16);
  EXPECT_EQ(tracker->GetWidth(), 10);
  EXPECT_EQ(tracker->GetHeight(), 16);
  tracker->SetThumb(nullptr, false);
  EXPECT_EQ(tracker->GetWidth(), 0);
  EXPECT_EQ(tracker->GetHeight(), 6);
}

TEST(MediaTracker, SetPositionClampsAndSkipsInvisibleChanges) {
  TControlWindow window;
  // Travel 100 pixels.
  TFrameMediaTracker* tracker = AddTracker(window, {0, 0, 110, 16});
  auto changes = MakeRef<TChangeRecorder>();
  changes->Follow(tracker);

  // 1.5 is clamped to 1 and raises one change event.
  EXPECT_TRUE(tracker->SetPositionQuiet(1.5f));
  EXPECT_EQ(tracker->Position(), 1.0f);
  EXPECT_EQ(changes->Count(), 1);
  EXPECT_FALSE(tracker->SetPositionQuiet(1.0f - 5e-8f));
  EXPECT_EQ(tracker->Position(), 1.0f);

  EXPECT_TRUE(tracker->SetPositionQuiet(0.5f));
  // 0.5 of 100 px puts the thumb at step 50.
  EXPECT_EQ(tracker->ThumbStep(), 50);
  // Same pixel: stored, no event.
  EXPECT_FALSE(tracker->SetPositionQuiet(0.502f));
  EXPECT_EQ(tracker->Position(), 0.502f);
  EXPECT_EQ(changes->Count(), 2);
  EXPECT_TRUE(tracker->SetPositionQuiet(-3));
  EXPECT_EQ(tracker->Position(), 0.0f);
  EXPECT_EQ(changes->Count(), 3);

  // Not a number counts as 0.
  tracker->SetPositionQuiet(0.5f);
  tracker->SetPositionQuiet(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(tracker->Position(), 0.0f);
  // Both 0.5 and NaN moved the thumb, so the count rises by two, to 5.
  EXPECT_EQ(changes->Count(), 5);

  // With subdivisions the thumb moves by quarter pixels.
  tracker->SetSubdivisions(4);
  // With 4 subdivisions, 0.0025 x 100 x 4 = 1 quarter-pixel step.
  EXPECT_TRUE(tracker->SetPositionQuiet(0.0025f));
  EXPECT_EQ(tracker->ThumbStep(), 1);
  tracker->SetSubdivisions(-2);
  // A negative count is clamped to 0.
  EXPECT_EQ(tracker->Subdivisions(), 0);
}

TEST(MediaTracker, AFinalSetPositionOutsideADragReportsTwice) {
  TControlWindow window;
  TFrameMediaTracker* tracker = AddTracker(window, {0, 0, 110, 16});
  auto changes = MakeRef<TChangeRecorder>();
  changes->Follow(tracker);
  // A final position outside a drag reports first as dragging and then once more as the final,
  // non-dragging change.
  EXPECT_TRUE(tracker->SetPosition(true, 0.3f));
  EXPECT_EQ(changes->DraggingAtChange, (std::vector<bool>{true, false}));
  EXPECT_FALSE(tracker->Dragging());
  // Nothing moved: still the final one.
  EXPECT_FALSE(tracker->SetPosition(true, 0.3f));
  EXPECT_EQ(changes->DraggingAtChange, (std::vector<bool>{true, false, false}));
}

TEST(MediaTracker, DraggingMovesTheThumbUnderThePointer) {
  TControlWindow window;
  TFrameMediaTracker* tracker = AddTracker(window, {0, 0, 110, 16});
  auto changes = MakeRef<TChangeRecorder>();
  changes->Follow(tracker);
  TMouseDriver mouse{window};

  // A click on the thumb where it is: one change on press, one on release.
  mouse.Press(5, 8);
  EXPECT_TRUE(tracker->Dragging());
  mouse.Release(5, 8);
  EXPECT_EQ(changes->DraggingAtChange, (std::vector<bool>{true, false}));
  EXPECT_EQ(tracker->Position(), 0.0f);

  // The pointer holds the thumb's middle: x 55 is position 0.5.
  mouse.Press(55, 8);
  EXPECT_FLOAT_EQ(tracker->Position(), 0.5f);
  // x 205 is past the track, so the position clamps to 1.
  mouse.Move(205, 8);
  EXPECT_EQ(tracker->Position(), 1.0f);
  // (25 - 5) / 100 = 0.2. y 50 is outside the tracker, but the drag still follows x.
  mouse.Move(25, 50);
  EXPECT_FLOAT_EQ(tracker->Position(), 0.2f);
  mouse.Release(25, 50);
  EXPECT_FALSE(tracker->Dragging());
  EXPECT_EQ(changes->DraggingAtChange, (std::vector<bool>{true, false, true, true, true, false}));
  // Moves without the button do nothing.
  mouse.Move(90, 8);
  EXPECT_FLOAT_EQ(tracker->Position(), 0.2f);
}

TEST(MediaTracker, EdgeCasesOfTheMouse) {
  TControlWindow window;
  // As wide as its thumb: every click takes position 0.
  TFrameMediaTracker* narrow = AddTracker(window, {0, 0, 10, 16});
  narrow->SetPositionQuiet(0.7f);
  TMouseDriver mouse{window};
  mouse.Press(9, 8);
  mouse.Release(9, 8);
  EXPECT_EQ(narrow->Position(), 0.0f);

  // Disabling during a drag ends it with the final change.
  TFrameMediaTracker* tracker = AddTracker(window, {0, 100, 110, 116});
  auto changes = MakeRef<TChangeRecorder>();
  changes->Follow(tracker);
  mouse.Press(55, 108);
  tracker->SetEnabled(false);
  EXPECT_FALSE(tracker->Dragging());
  EXPECT_EQ(changes->DraggingAtChange, (std::vector<bool>{true, false}));
  // The release after the drag was ended by disabling adds no change.
  mouse.Release(80, 108);
  EXPECT_EQ(changes->Count(), 2);

  // Without a thumb the mouse is ignored.
  tracker->SetEnabled(true);
  tracker->SetThumb(nullptr, false);
  mouse.Press(30, 108);
  mouse.Release(30, 108);
  EXPECT_EQ(changes->Count(), 2);
  EXPECT_FALSE(tracker->Dragging());
}

TEST(MediaTracker, PaintsTheCachedTrackAndTheThumb) {
  TControlWindow window;
  TFrameMediaTracker* tracker = AddTracker(window, {0, 0, 110, 20});
  tracker->SetPositionQuiet(0.5f);
  // The track is 6 px high, centred in the 20 px height (7..13), and runs from x 1 to 109.
  EXPECT_EQ(tracker->TrackRect(), (MakeRect(1, 7, 109, 13)));
  TRef<TRecordingDrawSurface> surface = PaintOf(tracker);
  // The thumb at 0.5 is drawn at 50 = 0.5 x 100.
  EXPECT_EQ(surface->Calls,
            (std::vector<std::string>{"DrawImage 1,7 109,13 at 1,7", "DrawImage 50,0 60,16 at 50,0"}));
  TImage* track = tracker->TrackImage();
  ASSERT_TRUE(track);
  // The track's middle has the sheet's "ScrollDef" colour.
  TStylesStore* store = window.Store.Get();
  EXPECT_EQ(StripColorAlpha(surface->Pixel(20, 10)),
            StripColorAlpha(store->GetColor(u"ScrollDef", store->RampColor(0.3f))));
  // Cached while its size stays.
  PaintOf(tracker);
  EXPECT_EQ(tracker->TrackImage(), track);
  TRect paint = kZeroRect;
  tracker->GetPaintRect(paint);
  EXPECT_EQ(paint, (MakeRect(0, 0, 110, 20)));

  tracker->InsetTrack = 1;
  // InsetTrack narrows the track by 3 more pixels on each side.
  EXPECT_EQ(tracker->TrackRect(), (MakeRect(4, 7, 106, 13)));
  tracker->NoTrack = 1;
  // With NoTrack only the thumb is drawn.
  EXPECT_EQ(PaintOf(tracker)->Calls.size(), 1u);
  tracker->NoTrack = 0;

  // Disabled: the track only.
  tracker->SetEnabled(false);
  EXPECT_EQ(PaintOf(tracker)->Calls.size(), 1u);
  // A disabled tracker has an empty thumb rect and draws only its track.
  EXPECT_EQ(tracker->ThumbRect(), kZeroRect);
  tracker->SetEnabled(true);

  // Subdivisions: the thumb at its fractional offset.
  tracker->SetSubdivisions(4);
  tracker->SetPositionQuiet(0.5025f);
  // 0.5025 x 100 = 50.25 px: the thumb rect grows one pixel wider, to 50..61, to cover the
  // fractional offset.
  EXPECT_EQ(tracker->ThumbRect(), (MakeRect(50, 0, 61, 16)));
  EXPECT_EQ(PaintOf(tracker)->Calls.back().rfind("DrawImageEx 50,0 61,16 kind 0 offset 50.25,0", 0), 0u);
}

}  // namespace
}  // namespace tamrel
