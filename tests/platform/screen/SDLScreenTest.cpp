/*
 * Tests the SDL screen against a fake display source; each test sets the source's displays, work
 * areas, backing scales, pointer and screen pixel by hand. The screen builds its display list when
 * it is made and on Refresh. It turns display areas, given as origin and size in points, into
 * pixel rectangles by rounding the edges and multiplying by the scales, and answers display
 * choice, desktop and centring from that list. Colour picking and capture hand their bitmap to the
 * image factory hook, which a probe replaces to catch it. A few tests instead reset the process's
 * screen instance and run over SDL's off-screen driver.
 */
#include "platform/screen/SDLScreen.h"

#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <map>
#include <optional>

#include "formats/services/ImagingServices.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "platform/windows/SDLFormManager.h"

namespace tamrel {
namespace {

// Displays, scales, pointer and screen pixels as a test sets them.
class TFakeDisplaySource : public TDisplaySource {
public:
  std::vector<uint32_t> ActiveDisplays() override { return Active; }
  uint32_t MainDisplayId() override { return MainId; }
  // Looks the id up among all stored areas, not only the active ones, so a stored id can answer
  // while no display is listed.
  bool DisplayArea(uint32_t id, TDisplayArea& area) override {
    const auto found = Areas.find(id);
    if (found == Areas.end()) return false;
    area = found->second;
    return true;
  }
  bool UsableArea(uint32_t id, TDisplayArea& area) override {
    const auto found = Usable.find(id);
    if (found == Usable.end()) return false;
    area = found->second;
    return true;
  }
  double RefreshRate(uint32_t) override { return Refresh; }
  int32_t ColourBits(uint32_t) override { return Bits; }
  TBackingScales ViewScales() override { return Scales; }
  bool PointerPosition(TPoint& position) override {
    if (!Pointer) return false;
    position = *Pointer;
    return true;
  }
  bool ReadScreenPixel(double x, double y, TColor& colour) override {
    AskedX = x;
    AskedY = y;
    if (!Pixel) return false;
    colour = *Pixel;
    return true;
  }
  void PreventSleep(bool on) override { SleepCalls.push_back(on); }

  // Adds an active display.
  void Add(uint32_t id, TDisplayArea area) {
    Active.push_back(id);
    Areas[id] = area;
  }

  std::vector<uint32_t> Active;
  std::map<uint32_t, TDisplayArea> Areas;
  // The work areas the system tells; a display without one has none.
  std::map<uint32_t, TDisplayArea> Usable;
  // The id that MainDisplayId reports. Zero matches the first display that most tests add.
  uint32_t MainId = 0;
  double Refresh = 60;
  int32_t Bits = 24;
  TBackingScales Scales{1, 1};
  std::optional<TPoint> Pointer;
  std::optional<TColor> Pixel;
  // Where ReadScreenPixel was last asked, in points; -1 until it is called.
  double AskedX = -1;
  double AskedY = -1;
  // Each PreventSleep argument in call order, so tests can see repeated requests collapse.
  std::vector<bool> SleepCalls;
};

bool SameRect(const TRect& a, const TRect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}
std::string RectText(const TRect& r) {
  return "(" + std::to_string(r.Left) + ", " + std::to_string(r.Top) + ", " + std::to_string(r.Right) + ", " +
         std::to_string(r.Bottom) + ")";
}
// Compares all four edges through SameRect and prints the actual rectangle on failure. The
// trailing arguments build the expected TRect as Left, Top, Right, Bottom.
#define EXPECT_RECT(actual, ...) EXPECT_PRED2(SameRect, actual, (TRect{__VA_ARGS__})) << RectText(actual)

// A factory that hands out the given screen itself through a shared reference, so the process
// instance becomes the test's screen.
TRef<TScreen> ShareScreen(TSDLScreen* screen) { return TRef<TScreen>::Share(screen); }

// Two 1000 x 800 displays side by side, in x, y, width, height order, so the second spans x 1000
// to 2000.
TRef<TFakeDisplaySource> TwoDisplays() {
  TRef<TFakeDisplaySource> source = MakeRef<TFakeDisplaySource>();
  source->Add(0, {0, 0, 1000, 800});
  source->Add(1, {1000, 0, 1000, 800});
  return source;
}

TEST(SDLScreen, DisplayFromRectPicksTheLargestShare) {
  TRef<TSDLScreen> screen = MakeRef<TSDLScreen>(TwoDisplays());
  ASSERT_EQ(screen->DisplayCount(), 2);
  // Against {900, 0, 1150, 100}, the first display overlaps 100 wide and the second 150, so 150 of
  // 250 lies on the second. For {900..1100} both overlap 100, and the tie keeps the lower index.
  EXPECT_EQ(screen->DisplayFromRect({900, 0, 1150, 100})->Index(), 1);  // 60 % on the second
  EXPECT_EQ(screen->DisplayFromRect({900, 0, 1100, 100})->Index(), 0);  // equal shares: the first
  EXPECT_EQ(screen->DisplayFromRect({1500, 100, 1600, 200})->Index(), 1);
  // Nothing overlaps, or the rectangle is empty: the first display.
  EXPECT_EQ(LargestOverlapIndex(*screen, {5000, 0, 5100, 100}), -1);
  EXPECT_EQ(screen->DisplayFromRect({5000, 0, 5100, 100})->Index(), 0);
  // Zero width, or a right edge left of the left edge, counts as empty and overlaps nothing.
  EXPECT_EQ(LargestOverlapIndex(*screen, {1100, 0, 1100, 100}), -1);
  EXPECT_EQ(LargestOverlapIndex(*screen, {1200, 50, 1100, 100}), -1);
  EXPECT_EQ(screen->DisplayFromRect({1200, 50, 1100, 100})->Index(), 0);
  // Areas beyond 32 bits still compare.
  EXPECT_EQ(LargestOverlapIndex(*screen, {-100000, -100000, 100000, 100000}), 0);
}

TEST(SDLScreen, NoDisplays) {
  TRef<TFakeDisplaySource> source = MakeRef<TFakeDisplaySource>();
  // Id 0 has an area but is not active. The list is empty, while PixelSize still reads the stored
  // main display's 800 x 600. The desktop, built from listed displays, is empty.
  source->Areas[0] = {0, 0, 800, 600};  // the stored main display still answers
  TRef<TSDLScreen> screen = MakeRef<TSDLScreen>(source);
  EXPECT_EQ(screen->DisplayCount(), 0);
  EXPECT_EQ(screen->DisplayAt(0), nullptr);
  EXPECT_EQ(screen->DisplayFromRect({0, 0, 10, 10}), nullptr);
  EXPECT_EQ(screen->PixelSize().X, 800);
  EXPECT_EQ(screen->PixelSize().Y, 600);
  EXPECT_RECT(screen->DesktopRect(), 0, 0, 0, 0);
  // With no area left for the main display either, the pixel rectangle falls to zero.
  source->Areas.clear();
  EXPECT_RECT(screen->PixelRect(), 0, 0, 0, 0);
}

TEST(SDLScreen, RetinaSizesAndDpi) {
  TRef<TFakeDisplaySource> source = MakeRef<TFakeDisplaySource>();
  source->Add(0, {0, 0, 1440, 900});
  source->Add(1, {1440, -100, 1280, 800});
  source->Scales = {2, 2};
  TRef<TSDLScreen> screen = MakeRef<TSDLScreen>(source);
  // 1440 x 900 points at scale 2 give 2880 x 1800 pixels.
  EXPECT_EQ(screen->PixelSize().X, 2880);
  EXPECT_EQ(screen->PixelSize().Y, 1800);
  EXPECT_RECT(screen->PixelRect(), 0, 0, 2880, 1800);
  EXPECT_EQ(screen->BackingScale(), 2.0);
  // The second display spans x 1440..2720 and y -100..700 in points, doubled to 2880..5440 and
  // -200..1400. Without a work area, its available bounds equal these.
  EXPECT_RECT(screen->SDLDisplayAt(1)->PixelBounds(), 2880, -200, 5440, 1400);
  EXPECT_RECT(screen->SDLDisplayAt(1)->AvailableBounds(), 2880, -200, 5440, 1400);

  // The process's screen answers DisplayDpi through the factory.
  const TScreenFactory previous = ScreenFactory;
  // The factory and instance are swapped in and restored at the end, so later tests get the
  // process's own screen again.
  ScreenFactory = TScreenFactory::Of<&ShareScreen>(screen.Get());
  ResetScreenInstance();
  EXPECT_EQ(SDLScreenInstance(), screen.Get());
  // Scale 2 over a base of 96 gives 192, as 1.5 gives 144 in the pointer test.
  EXPECT_EQ(DisplayDpi().X, 192);
  EXPECT_EQ(DisplayDpi().Y, 192);
  ScreenFactory = previous;
  ResetScreenInstance();
}

// Windows keep to the work area: the display without the desktop's panels,
// in pixels as the display's bounds; a display without a work area, or
// with one that misses it, offers the whole display.
TEST(SDLScreen, AvailableBoundsAreTheWorkAreaWithinTheDisplay) {
  TRef<TFakeDisplaySource> source = MakeRef<TFakeDisplaySource>();
  source->Add(0, {0, 0, 1440, 900});
  source->Add(1, {1440, -100, 1280, 800});
  source->Add(2, {-1000, 0, 1000, 700});
  source->Add(3, {0, 900, 800, 600});
  source->Scales = {2, 2};
  // A top panel of 25.4 points (edges round to whole points first).
  source->Usable[0] = {0, 25.4, 1440, 874.6};
  // A work area reaching past the display is held within it.
  source->Usable[1] = {1400, -100, 1320, 780};
  // Beside the display: none of it is usable, so the whole is offered.
  source->Usable[2] = {0, 0, 1440, 900};
  TRef<TSDLScreen> screen = MakeRef<TSDLScreen>(source);
  // Display 0: top 25.4 rounds to 25 and bottom 25.4 + 874.6 = 900, doubled to 50 and 1800.
  EXPECT_RECT(screen->SDLDisplayAt(0)->AvailableBounds(), 0, 50, 2880, 1800);
  // Display 1: left 1400 is held to the display's 1440, right 1400 + 1320 = 2720 matches, and
  // bottom -100 + 780 = 680. Doubled, these are 2880, 5440 and 1360.
  EXPECT_RECT(screen->SDLDisplayAt(1)->AvailableBounds(), 2880, -200, 5440, 1360);
  // Display 2 covers -1000..0 by 0..700 and only touches its work area at x 0, so the whole
  // display doubles to -2000..0 by 0..1400.
  EXPECT_RECT(screen->SDLDisplayAt(2)->AvailableBounds(), -2000, 0, 0, 1400);
  // Display 3 has no work area entry and is offered whole: 0..800 by 900..1500 doubled.
  EXPECT_RECT(screen->SDLDisplayAt(3)->AvailableBounds(), 0, 1800, 1600, 3000);
}

TEST(SDLScreen, PixelBoundsRoundEdgesThenScale) {
  struct Case {
    TDisplayArea area;
    TBackingScales scales;
    TRect expected;
  };
  // Edges round half to even before scaling. In the first case left 0.5 goes to 0, top 1.5 to 2,
  // right 100.5 to 100 and bottom 101.5 to 102. A scale of 0 is read as 1.
  const Case cases[] = {
      {{0.5, 1.5, 100, 100}, {1, 1}, {0, 2, 100, 102}},       // halves go to even
      {{0.4, 0, 10.2, 10}, {1.5, 1.5}, {0, 0, 16, 15}},       // 11 * 1.5 = 16.5 -> 16
      {{-3, -1, 3, 1}, {1.25, 1}, {-4, -1, 0, 0}},            // -3.75 -> -4
      {{10, 10, 100, 50}, {0, 0}, {10, 10, 110, 60}},         // no view: points
      {{10, 10, 100, 50}, {2, 3}, {20, 30, 220, 180}},
  };
  // Each case gets its own source and screen, because the display list is read when the screen is
  // made.
  for (const Case& c : cases) {
    TRef<TFakeDisplaySource> source = MakeRef<TFakeDisplaySource>();
    source->Add(0, c.area);
    source->Scales = c.scales;
    TRef<TSDLScreen> screen = MakeRef<TSDLScreen>(source);
    EXPECT_RECT(screen->SDLDisplayAt(0)->PixelBounds(), c.expected.Left, c.expected.Top, c.expected.Right,
                c.expected.Bottom);
  }
}

TEST(SDLScreen, AWindowWithoutAViewCountsAsScaleOne) {
  TRef<TFakeDisplaySource> source = MakeRef<TFakeDisplaySource>();
  source->Add(0, {0, 0, 1024, 768});
  // Zero scales mean no view, so the backing scale and the pixel size fall back to points.
  source->Scales = {0, 0};
  TRef<TSDLScreen> screen = MakeRef<TSDLScreen>(source);
  EXPECT_EQ(screen->BackingScale(), 1.0);
  EXPECT_EQ(screen->PixelSize().X, 1024);
}

TEST(SDLScreen, RefreshRateBitsAndMainDisplay) {
  TRef<TFakeDisplaySource> source = TwoDisplays();
  TRef<TSDLScreen> screen = MakeRef<TSDLScreen>(source);
  struct Case {
    double reported;
    int32_t expected;
  };
  // The reported rate is rounded to a whole number, half to even, so 120.5 gives 120. Zero or a
  // negative rate gives 0.
  for (const Case& c : {Case{0, 0}, Case{60, 60}, Case{59.94, 60}, Case{120.5, 120}, Case{-1, 0}}) {
    source->Refresh = c.reported;
    EXPECT_EQ(screen->RefreshRate(), c.expected) << c.reported;
  }
  source->Bits = 30;
  EXPECT_EQ(screen->DisplayBitsPerPixel(), 30);
  EXPECT_TRUE(screen->SDLDisplayAt(0)->IsMain());
  EXPECT_FALSE(screen->SDLDisplayAt(1)->IsMain());
  // IsMain asks the system now; the screen's own main display is fixed.
  source->MainId = 1;
  EXPECT_TRUE(screen->SDLDisplayAt(1)->IsMain());
  EXPECT_EQ(screen->MainDisplayId(), 0u);
}

TEST(SDLScreen, RefreshMakesTheListAgain) {
  TRef<TFakeDisplaySource> source = TwoDisplays();
  TRef<TSDLScreen> screen = MakeRef<TSDLScreen>(source);
  // The added display is not seen until Refresh rebuilds the list. It then takes index 2 and keeps
  // its own id 7.
  source->Add(7, {0, 800, 640, 480});
  EXPECT_EQ(screen->DisplayCount(), 2);
  screen->Refresh();
  ASSERT_EQ(screen->DisplayCount(), 3);
  EXPECT_EQ(screen->SDLDisplayAt(2)->Id(), 7u);
  EXPECT_EQ(screen->SDLDisplayAt(2)->Index(), 2);
}

TEST(SDLScreen, DesktopRect) {
  struct Case {
    const char* name;
    std::vector<TDisplayArea> areas;
    TRect expected;
  };
  // The desktop is the union of the non-empty display rectangles. For left and above it is left
  // -1280, top -200, right 1000, bottom -200 + 1024 = 824. With every display empty it is
  // kEmptyResultRect.
  const Case cases[] = {
      {"one", {{0, 0, 1920, 1080}}, {0, 0, 1920, 1080}},
      {"side by side", {{0, 0, 1000, 800}, {1000, 0, 1000, 800}}, {0, 0, 2000, 800}},
      {"left and above", {{0, 0, 1000, 800}, {-1280, -200, 1280, 1024}}, {-1280, -200, 1000, 824}},
      {"an empty one adds nothing", {{0, 0, 0, 0}, {100, 100, 50, 50}}, {100, 100, 150, 150}},
      {"all empty", {{0, 0, 0, 0}, {5, 5, 0, 10}}, kEmptyResultRect},
  };
  for (const Case& c : cases) {
    TRef<TFakeDisplaySource> source = MakeRef<TFakeDisplaySource>();
    for (std::size_t i = 0; i < c.areas.size(); ++i) source->Add(static_cast<uint32_t>(i), c.areas[i]);
    TRef<TSDLScreen> screen = MakeRef<TSDLScreen>(source);
    EXPECT_RECT(screen->DesktopRect(), c.expected.Left, c.expected.Top, c.expected.Right, c.expected.Bottom)
        << c.name;
  }
}

TEST(SDLScreen, CentredRect) {
  TRef<TFakeDisplaySource> source = MakeRef<TFakeDisplaySource>();
  source->Add(0, {0, 0, 1920, 1080});
  TRef<TSDLScreen> screen = MakeRef<TSDLScreen>(source);
  // Centred on 1920 x 1080 with integer halves: (1920 - 100) / 2 = 910 and (1080 - 51) / 2 = 514,
  // giving 910..1010 by 514..565. A size larger than the display gives negative offsets.
  EXPECT_RECT(screen->CentredRect(100, 51), 910, 514, 1010, 565);
  EXPECT_RECT(screen->CentredRect(2000, 1100), -40, -10, 1960, 1090);
  EXPECT_RECT(screen->CentredRect(1921, 1081), 0, 0, 1921, 1081);  // -1 div 2 truncates to 0
  EXPECT_RECT(screen->CentredRect(0, 0), 960, 540, 960, 540);
}

TEST(SDLScreen, PointerPositionScalesThroughTheDpi) {
  TRef<TFakeDisplaySource> source = TwoDisplays();
  TRef<TSDLScreen> screen = MakeRef<TSDLScreen>(source);
  // Without a pointer reading, the position is (0, 0).
  EXPECT_EQ(screen->PointerPosition().X, 0);
  EXPECT_EQ(screen->PointerPosition().Y, 0);
  source->Pointer = TPoint{100, -30};
  source->Scales = {1.5, 1.5};  // 144 DPI
  // Points times the scale: 100 x 1.5 = 150 and -30 x 1.5 = -45.
  EXPECT_EQ(screen->PointerPosition().X, 150);
  EXPECT_EQ(screen->PointerPosition().Y, -45);
  source->Pointer = TPoint{3, 1};  // 4.5 and 1.5: halves go to even
  EXPECT_EQ(screen->PointerPosition().X, 4);
  EXPECT_EQ(screen->PointerPosition().Y, 2);
}

TEST(SDLScreen, MousePositionFollowsRoutedEvents) {
  // The SDL screen of the process, over the off-screen driver.
  ResetScreenInstance();
  ASSERT_NE(SDLScreenInstance(), nullptr);
  ResetLastPointerPosition();
  EXPECT_EQ(MousePosition().X, 0);
  EXPECT_EQ(MousePosition().Y, 0);

  // The motion is given relative to the window, so the expected position adds the window's own
  // origin as SDL reports it.
  TViewWrapper* form = CreateFormWindow({}, {}, {}, {}, true);
  int x = 0;
  int y = 0;
  SDL_GetWindowPosition(form->Window(), &x, &y);
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.windowID = form->WindowId();
  motion.motion.x = 12;
  motion.motion.y = 34;
  ASSERT_TRUE(RouteWindowEvent(motion));
  EXPECT_EQ(MousePosition().X, x + 12);  // scale 1, main display at (0, 0)
  EXPECT_EQ(MousePosition().Y, y + 34);
  form->ReleaseWindow();
}

TEST(SDLScreen, TheOffscreenDriversDisplay) {
  // Built fresh over the off-screen driver, the instance is expected to list a main display at
  // left 0 with 24 bits per pixel.
  ResetScreenInstance();
  TSDLScreen* screen = SDLScreenInstance();
  ASSERT_NE(screen, nullptr);
  ASSERT_GE(screen->DisplayCount(), 1);
  EXPECT_TRUE(screen->SDLDisplayAt(0)->IsMain());
  EXPECT_EQ(screen->SDLDisplayAt(0)->PixelBounds().Left, 0);
  EXPECT_GT(screen->PixelSize().X, 0);
  EXPECT_EQ(screen->DisplayBitsPerPixel(), 24);
  EXPECT_GE(screen->RefreshRate(), 0);
}

TEST(SDLScreen, SleepPreventionBeginsOnce) {
  TRef<TFakeDisplaySource> source = TwoDisplays();
  TRef<TSDLScreen> screen = MakeRef<TSDLScreen>(source);
  // A second request for the same state no longer reaches the source; only changes pass through,
  // and a null screen is ignored.
  SetSleepPrevention(screen.Get(), true);
  SetSleepPrevention(screen.Get(), true);
  EXPECT_EQ(source->SleepCalls, std::vector<bool>{true});
  SetSleepPrevention(screen.Get(), false);
  SetSleepPrevention(screen.Get(), false);
  EXPECT_EQ(source->SleepCalls, (std::vector<bool>{true, false}));
  SetSleepPrevention(nullptr, true);  // no screen: nothing
}

TEST(SDLScreen, SleepPreventionThroughSDL) {
  ResetScreenInstance();
  TSDLScreen* screen = SDLScreenInstance();
  ASSERT_NE(screen, nullptr);
  // The program lets the computer sleep until asked otherwise.
  EXPECT_TRUE(SDL_IsScreenSaverEnabled());
  // Turning prevention on disables SDL's screen saver, and turning it off enables it again.
  SetSleepPrevention(screen, true);
  EXPECT_FALSE(SDL_IsScreenSaverEnabled());
  SetSleepPrevention(screen, false);
  EXPECT_TRUE(SDL_IsScreenSaverEnabled());
}

// Records the bitmap that the image factory is handed.
class TImageFactoryProbe {
public:
  // Installs Make as the image factory hook and keeps the previous hook, which the destructor puts
  // back, so the probe's lifetime bounds the swap.
  TImageFactoryProbe() { fPrevious = InstallHook(ImageFromBitmapHook, TImageFromBitmapHook::Of<&Make>(this)); }
  ~TImageFactoryProbe() { ImageFromBitmapHook = fPrevious; }

  // Keeps the bitmap and the name and returns an empty image, so nothing is built from the
  // capture.
  static TRef<TImageRoot> Make(TImageFactoryProbe* probe, TRef<TBitmapRoot> bitmap, const UString& name) {
    probe->Bitmap = std::move(bitmap);
    probe->Name = name;
    return {};
  }

  TRef<TBitmapRoot> Bitmap;
  UString Name;

private:
  TImageFromBitmapHook fPrevious;
};

// Packs a 32-bit pixel as alpha, red, green, blue from the top byte down. A bitmap that is not a
// TDirectBitmap reads as 0.
TColor PixelAt(TBitmapRoot* root, int32_t x, int32_t y) {
  auto* bitmap = dynamic_cast<TDirectBitmap*>(root);
  if (!bitmap) return 0;
  const TFColorA pixel = bitmap->Row32(y)[x];
  return (TColor{pixel.A} << 24) | (TColor{pixel.R} << 16) | (TColor{pixel.G} << 8) | pixel.B;
}

TEST(SDLScreen, PickScreenColorFillsAnImageOfTheRectangle) {
  TRef<TFakeDisplaySource> source = TwoDisplays();
  source->Scales = {2, 2};
  source->Pixel = 0x00336699;  // the reader's alpha does not count
  TRef<TSDLScreen> screen = MakeRef<TSDLScreen>(source);
  TImageFactoryProbe probe;
  // At scale 2, the corner (10, 21) is read at (5, 10.5) points. The 21 x 20 pixels become 10 x 10
  // points after truncation, and every pixel holds the read colour with full alpha.
  screen->PickScreenColor({10, 21, 31, 41});
  EXPECT_EQ(source->AskedX, 5.0);  // the top-left corner in points
  EXPECT_EQ(source->AskedY, 10.5);
  ASSERT_TRUE(probe.Bitmap);
  EXPECT_EQ(probe.Name, u"CocoaScreenShot");
  EXPECT_EQ(probe.Bitmap->Width(), 10);  // 21 / 2 points, truncated
  EXPECT_EQ(probe.Bitmap->Height(), 10);
  EXPECT_EQ(PixelAt(probe.Bitmap.Get(), 0, 0), 0xFF336699u);
  EXPECT_EQ(PixelAt(probe.Bitmap.Get(), 9, 9), 0xFF336699u);

  // Rectangles smaller than 2 x 2 points, or upside down, capture 2 x 2; a
  // screen that cannot be read gives opaque black.
  source->Pixel.reset();
  // Width 1 and height -5 fall below the floor and capture 2 x 2. With no pixel read, the fill is
  // opaque black.
  screen->PickScreenColor({10, 10, 11, 5});
  ASSERT_TRUE(probe.Bitmap);
  EXPECT_EQ(probe.Bitmap->Width(), 2);
  EXPECT_EQ(probe.Bitmap->Height(), 2);
  EXPECT_EQ(PixelAt(probe.Bitmap.Get(), 1, 1), 0xFF000000u);
}

TEST(SDLScreen, CaptureScreenColorFillsAnRGBImageOfTheRectanglesPixels) {
  TRef<TFakeDisplaySource> source = TwoDisplays();
  source->Scales = {2, 2};
  source->Pixel = 0x00336699;
  TRef<TSDLScreen> screen = MakeRef<TSDLScreen>(source);
  TImageFactoryProbe probe;
  // Capture keeps pixel sizes: the 3 x 1 rectangle stays 3 x 1 in an RGB bitmap, while the colour
  // is still read at the corner in points.
  screen->CaptureScreenColor({10, 21, 13, 22});
  EXPECT_EQ(source->AskedX, 5.0);
  EXPECT_EQ(source->AskedY, 10.5);
  ASSERT_TRUE(probe.Bitmap);
  EXPECT_EQ(probe.Name, u"CocoaScreenShot");
  auto* bitmap = dynamic_cast<TDirectBitmap*>(probe.Bitmap.Get());
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->PixelFormat(), FormatR8G8B8);
  // The rectangle's own size in pixels, also below 2 x 2.
  EXPECT_EQ(bitmap->Width(), 3);
  EXPECT_EQ(bitmap->Height(), 1);
  const TFColor pixel = bitmap->Row24(0)[2];
  EXPECT_EQ((TColor{pixel.R} << 16) | (TColor{pixel.G} << 8) | pixel.B, 0x336699u);

  // An unreadable screen gives black; an empty rectangle nothing.
  source->Pixel.reset();
  probe.Bitmap.Reset();
  screen->CaptureScreenColor({0, 0, 1, 1});
  ASSERT_TRUE(probe.Bitmap);
  const TFColor black = dynamic_cast<TDirectBitmap*>(probe.Bitmap.Get())->Row24(0)[0];
  EXPECT_EQ(black.R + black.G + black.B, 0);
  probe.Bitmap.Reset();
  // A zero-width rectangle returns false, and no bitmap reaches the factory.
  EXPECT_FALSE(screen->CaptureScreenColor({5, 5, 5, 9}));
  EXPECT_FALSE(probe.Bitmap);
}

TEST(SDLScreen, PickScreenColorUnderTheOffscreenDriverIsBlack) {
  ResetScreenInstance();
  TImageFactoryProbe probe;
  // The free function works through the process's screen, which over the off-screen driver is
  // expected to give opaque black.
  PickScreenColor({0, 0, 4, 4});
  ASSERT_TRUE(probe.Bitmap);
  EXPECT_EQ(PixelAt(probe.Bitmap.Get(), 0, 0), 0xFF000000u);
}

}  // namespace
}  // namespace tamrel
