// The show overlay: placement in percent, the logo (options, halving,
// placing, the colour table), the choice of a navigation bar, the bar's
// automatic hiding, the dialogs with their fades, and frames drawn through
// the draw proxy with the engine's drawer and root on llvmpipe.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "engine/draw/kxDrawTree.h"
#include "engine/draw/kxRootItem.h"
#include "engine/overlay/ZylThirdSlide3.h"
#include "gpu/proxy/ConversionWrapper.h"
#include "gpu/proxy/DrawProxy.h"
#include "imaging/color/kxColorProfile.h"
#include "imaging/images/kxImage.h"
#include "slides/objects/ZylPointerRouting.h"
#include "slides/objects/kxZylObjects4.h"
#include "tests/engine/TestSlides.h"
#include "tests/engine/draw/DrawTestKit.h"
#include "tests/engine/overlay/OverlayTestKit.h"
#include "tests/kits/gl/GLHarness.h"

namespace tamrel {
namespace {

// --- Placement ---

TEST(OverlayPlacementTest, LogoPositionsMapToPlacesAndEverythingElseCentres) {
  // Logo positions 0 to 8 map to placement codes in a fixed order: 0 gives 7, the left edge; 5
  // gives 0, the top-left corner; 4 gives 8, the centre. Any value outside 0..8, such as -1, 9 or
  // 1000, also gives the centre code 8.
  const std::vector<std::pair<int32_t, int32_t>> cases{{0, 7}, {1, 1}, {2, 3}, {3, 5}, {4, 8},   {5, 0},
                                                       {6, 2}, {7, 4}, {8, 6}, {-1, 8}, {9, 8}, {1000, 8}};
  // The position is streamed into the failure message so a wrong case names itself.
  for (auto [pos, code] : cases) EXPECT_EQ(LogoPositionCode(pos), code) << pos;
}

// Bar position names use the same code space as the logo: "left-top" is 0, "right-bottom" 4,
// "bottom" 5 and "left" 7. Both "middle" and the empty name give the centre 8.
TEST(OverlayPlacementTest, BarPositionNamesIgnoreCaseAndUnknownOnesCentre) {
  EXPECT_EQ(NavPositionCode(u"left-top"), 0);
  EXPECT_EQ(NavPositionCode(u"Right-Bottom"), 4);
  EXPECT_EQ(NavPositionCode(u"BOTTOM"), 5);
  EXPECT_EQ(NavPositionCode(u"Left"), 7);
  EXPECT_EQ(NavPositionCode(u"Middle"), 8);
  EXPECT_EQ(NavPositionCode(u""), 8);
}

// AnchorForPosition gives one point on the show and one on the item, and PlaceInRect lines them
// up. The offset moves the anchor inwards by half its value, in percent of the show. So code 7
// with offset 50 puts the left edge at 25 % of 1920, which is 480, and the item stays vertically
// centred at (1080 − 108) / 2 = 486.
TEST(OverlayPlacementTest, AnItemLandsWithItsOwnPointOnTheAnchorMovedInwardsByTheOffset) {
  const TRect show{0, 0, 1920, 1080};
  struct TCase {
    int32_t code;
    float offset;
    TRect expected;
  };
  // With code 4 and offset 20, the right-bottom anchor is pulled in by 192 and 108, so the 144 ×
  // 108 item ends at 1728, 972. With offset 0 it touches the show's corner.
  const std::vector<TCase> cases{
      {0, 20, {192, 108, 336, 216}},    // 10 % inside the top-left corner
      {0, 0, {0, 0, 144, 108}},        {4, 0, {1776, 972, 1920, 1080}},
      {4, 20, {1584, 864, 1728, 972}}, {8, 20, {888, 486, 1032, 594}},  // the centre ignores the offset
      {5, 0, {888, 972, 1032, 1080}},  {7, 50, {480, 486, 624, 594}}};
  for (const TCase& c : cases) {
    const TAnchorPoints points = AnchorForPosition(c.code, c.offset);
    // Each case places the same 144 × 108 item on the full 1920 × 1080 show.
    const TRect r = PlaceInRect(show, {144, 108}, points.Anchor, points.Own);
    EXPECT_EQ(r.Left, c.expected.Left) << c.code << " " << c.offset;
    EXPECT_EQ(r.Top, c.expected.Top) << c.code << " " << c.offset;
    EXPECT_EQ(r.Right, c.expected.Right) << c.code;
    EXPECT_EQ(r.Bottom, c.expected.Bottom) << c.code;
  }
}

TEST(OverlayPlacementTest, PlacementRoundsHalvesToEven) {
  // Centre of 101 pixels: 50.5 rounds to 50; own half of 5: 2.5 rounds to 2.
  const TRect r = PlaceInRect({0, 0, 101, 101}, {5, 5}, {0, 0}, {0, 0});
  EXPECT_EQ(r.Left, 48);
  // Logo height 10.5 % of 100 rounds to 10; width 10 x 3 / 2 = 15.
  const TRect logo = LogoPlacement({0, 0, 200, 100}, {300, 200}, 10.5f, AnchorForPosition(0, 0));
  EXPECT_EQ(logo.Bottom - logo.Top, 10);
  EXPECT_EQ(logo.Right - logo.Left, 15);
}

// HalvedLogoSize halves both sides together until the picture is below twice the target. For 4000
// × 3000 against 144 × 108 that takes four halvings: the width reaches 250, under 288, and the
// height 187.5, which comes out as 188. A 200 × 100 picture is already below and is kept.
TEST(OverlayPlacementTest, HalvingStopsBelowTwiceTheTargetAndNeverLoopsOnATinyTarget) {
  const TPoint big = HalvedLogoSize({4000, 3000}, 144, 108);
  EXPECT_EQ(big.X, 250);
  EXPECT_EQ(big.Y, 188);
  const TPoint kept = HalvedLogoSize({200, 100}, 144, 108);
  EXPECT_EQ(kept.X, 200);
  // A target of 0 x 0: halving ends at 1 x 1 instead of running forever.
  const TPoint tiny = HalvedLogoSize({4000, 3000}, 0, 0);
  EXPECT_EQ(tiny.X, 1);
  EXPECT_EQ(tiny.Y, 1);
}

// --- Creation and the logo ---

class OverlayTest : public ::testing::Test {
 protected:
  // Every overlay in this fixture finds a 4000 × 3000 logo under "logo.png", red on the left and
  // blue on the right, large enough to be halved.
  OverlayTest() { fAccessor->Images[u"logo.png"] = TwoColourImage(4000, 3000, 0xFFFF0000u, 0xFF0000FFu); }

  // Builds the project from the given values and an overlay for a 1920 × 1080 window, with show
  // length and volume at 0. Setting noNavigation gives the overlay that gets no bar, as the
  // encoder case shows. The project stays referenced in fProject for the rest of the case.
  TRef<TThirdSlide> Create(std::initializer_list<std::pair<const char16_t*, UString>> values,
                           bool noNavigation = false) {
    fProject = ProjectWith(values);
    return CreateShowOverlay(fAccessor.Get(), fProject.Get(), {1920, 1080}, {}, noNavigation, 0, 0, false, nullptr,
                             nullptr);
  }

  TRef<TSlidesTestAccessor> fAccessor = MakeRef<TSlidesTestAccessor>();
  TRef<TIniFile> fProject;
};

// A logo needs opt_logo on, a file name that opens and a size above zero. Each case breaks one of
// these and must leave no logo object, no image record and LogoImage at -1.
TEST_F(OverlayTest, ALogoNeedsItsSwitchAFileThatOpensAndAPositiveSize) {
  struct TCase {
    const char* name;
    UString on, file, size;
  };
  const std::vector<TCase> cases{{"empty file name", u"1", u"", u"10"},
                                 {"switched off", u"0", u"logo.png", u"10"},
                                 {"missing file", u"1", u"nothing.png", u"10"},
                                 {"size 0", u"1", u"logo.png", u"0"},
                                 {"size -5", u"1", u"logo.png", u"-5"}};
  for (const TCase& c : cases) {
    TRef<TThirdSlide> overlay = Create({{u"opt_logo", c.on}, {u"opt_logo_fn", c.file}, {u"opt_logo_size", c.size}});
    EXPECT_EQ(overlay->LogoImage, -1) << c.name;
    EXPECT_TRUE(overlay->Images().empty()) << c.name;
    EXPECT_FALSE(overlay->Logo) << c.name;
  }
}

// With no size option the drawn height is 108, 10 % of 1080, and the 4:3 picture makes it 144
// wide. The stored bitmap is the halved 250 × 188, so the record's scale carries the rest: SX =
// 144 / 250 = 0.576.
TEST_F(OverlayTest, ALargeLogoIsHalvedAndPlacedAtItsSizeOnTheShow) {
  TRef<TThirdSlide> overlay =
      Create({{u"opt_logo", u"1"}, {u"opt_logo_fn", u"logo.png"}, {u"opt_logo_opacity", u"60"}});
  ASSERT_TRUE(overlay->Logo);
  EXPECT_EQ(overlay->Logo->Params().Size.X, 250);
  EXPECT_EQ(overlay->Logo->Params().Size.Y, 188);
  ASSERT_EQ(overlay->LogoImage, 0);
  const TOverlayImage& record = overlay->Images()[0];
  // Position 0 is the left edge, vertically centred; drawn 144 x 108.
  EXPECT_EQ(record.X, 0);
  // 486 is (1080 − 108) / 2.
  EXPECT_EQ(record.Y, 486);
  EXPECT_NEAR(record.SX * 250, 144, 1e-3);
  EXPECT_NEAR(record.SY * 188, 108, 1e-3);
  // The opacity option reaches the record's draw parameters unchanged.
  EXPECT_EQ(record.Params.Opacity, 60);
  // The stretch kept the picture: red on the left, blue on the right.
  TSysBitmap* bitmap = overlay->Logo->GetSysBitmap(true, false, false);
  ASSERT_TRUE(bitmap);
  // Row 90 lies mid-height in the 188-row bitmap. Column 10 near the left must still be fully red
  // and column 240 near the right fully blue, so halving did not blend the two colours there.
  EXPECT_EQ(bitmap->Row32(90)[10].R, 255);
  EXPECT_EQ(bitmap->Row32(90)[240].B, 255);
}

// Both overlays get the same values and differ only in the noNavigation flag. So the missing
// panel, the kNoImage indices and a factory never asked for a bar (Last stays null) come from that
// flag alone, while the logo still takes record 0.
TEST_F(OverlayTest, TheEncodersOverlayShowsTheLogoButNeverABar) {
  TTestBarFactory factory;
  fAccessor->Streams[u"/nav.ini"] = DesignBytes("Exit");
  const std::initializer_list<std::pair<const char16_t*, UString>> values{
      {u"opt_logo", u"1"}, {u"opt_logo_fn", u"logo.png"}, {u"opt_fcp", u"1"}, {u"opt_nav_inifile", u"/nav.ini"}};
  TRef<TThirdSlide> encoder = Create(values, true);
  EXPECT_EQ(encoder->LogoImage, 0);
  EXPECT_FALSE(encoder->NavPanel);
  EXPECT_EQ(encoder->NavImage1, TThirdSlide::kNoImage);
  EXPECT_EQ(encoder->NavImage2, TThirdSlide::kNoImage);
  EXPECT_EQ(factory.Last, nullptr);

  TRef<TThirdSlide> preview = Create(values);
  ASSERT_TRUE(preview->NavPanel);
  EXPECT_TRUE(preview->NavPanel->Bar);
}

// Among these cases the panel appears only with opt_fcp at 1 and opt_hidecursor at 2 or 0. A
// hide-cursor value of 1 removes it, and opt_fcp 0 removes it whatever the cursor setting.
TEST_F(OverlayTest, ABarIsSetUpOnlyWhenAskedForAndTheCursorIsNotHidden) {
  struct TCase {
    UString fcp, hideCursor;
    bool panel;
  };
  for (const TCase& c : {TCase{u"1", u"2", true}, {u"1", u"1", false}, {u"0", u"2", false}, {u"1", u"0", true}}) {
    TRef<TThirdSlide> overlay = Create({{u"opt_fcp", c.fcp}, {u"opt_hidecursor", c.hideCursor}});
    // UString is printed by its first character's code, so a failure shows which values were in
    // play.
    EXPECT_EQ(static_cast<bool>(overlay->NavPanel), c.panel)
        << "fcp " << static_cast<int>(c.fcp[0]) << " hide " << static_cast<int>(c.hideCursor[0]);
  }
}

// Without options the bar does not hide itself and stays at full opacity. It fades out over 1000
// ms and in over 500 ms, sits at the window bottom, and the show covers the whole 1920 × 1080
// window.
TEST_F(OverlayTest, BarOptionsAndTheirDefaults) {
  TRef<TThirdSlide> defaults = Create({{u"opt_fcp", u"1"}});
  EXPECT_FALSE(defaults->AutoHideNav);
  EXPECT_EQ(defaults->NavOpacity, 100);
  EXPECT_EQ(defaults->NavFadeOut, 1000);
  EXPECT_EQ(defaults->NavFadeIn, 500);
  EXPECT_TRUE(defaults->NavAtWindowBottom);
  EXPECT_EQ(defaults->ShowRect.Right, 1920);
  EXPECT_EQ(defaults->ShowRect.Bottom, 1080);

  // With auto-hide the bar starts hidden at opacity 0, and the hide interval given in seconds
  // becomes 3000 ms for the mouse detector. opt_scr_width and opt_scr_height set the show
  // rectangle instead of the window size.
  TRef<TThirdSlide> hiding = Create({{u"opt_fcp", u"1"},
                                     {u"opt_hidenavbar", u"1"},
                                     {u"opt_nav_hideinterval", u"3"},
                                     {u"opt_scr_width", u"800"},
                                     {u"opt_scr_height", u"600"}});
  EXPECT_TRUE(hiding->AutoHideNav);
  EXPECT_TRUE(hiding->NavHidden);
  EXPECT_EQ(hiding->NavOpacity, 0);
  EXPECT_EQ(hiding->MouseDetector->Interval, 3000u);
  EXPECT_TRUE(hiding->MouseDetector->IsIdle());  // made idle at once
  EXPECT_EQ(hiding->ShowRect.Right, 800);
}

// AddImageRecord stores the drawn size over the image size as the scale (20 / 10 = 2 and 40 / 10 =
// 4) and answers the new record's index.
TEST_F(OverlayTest, ImageRecordsIgnoreIndicesOutsideTheirArray) {
  TRef<TThirdSlide> overlay = Create({});
  TRef<TImage> image = TwoColourImage(10, 10, 0xFFFFFFFFu, 0xFFFFFFFFu);
  const int32_t index = overlay->AddImageRecord(image.Get(), {0, 0}, {20, 40}, {});
  EXPECT_EQ(index, 0);
  EXPECT_FLOAT_EQ(overlay->Images()[0].SX, 2);
  EXPECT_FLOAT_EQ(overlay->Images()[0].SY, 4);
  // Indices below 0 or at or past the array's end are ignored by both update and clear, so the
  // single record keeps its image.
  for (int32_t bad : {-1, 1, 999}) {
    overlay->UpdateImageRecord(bad, nullptr, {0, 0}, {1, 1}, {});
    overlay->ClearImageRecord(bad);
  }
  ASSERT_EQ(overlay->Images().size(), 1u);
  EXPECT_TRUE(overlay->Images()[0].Image);
  // Clearing drops the image but keeps the record in place at index 0.
  overlay->ClearImageRecord(0);
  EXPECT_FALSE(overlay->Images()[0].Image);
}

// --- The bar's automatic hiding ---

TEST_F(OverlayTest, AFadeOutReversedMidwayContinuesFromTheSameOpacity) {
  TTestBarFactory factory;
  fAccessor->Streams[u"/nav.ini"] = DesignBytes("Exit");
  TFakeTick tick;
  TRef<TThirdSlide> overlay = Create({{u"opt_fcp", u"1"},
                                      {u"opt_nav_inifile", u"/nav.ini"},
                                      {u"opt_newnavbuttons_count", u"1"},
                                      {u"opt_newnavbutton1", u"exit"},
                                      {u"opt_hidenavbar", u"1"},
                                      {u"opt_nav_hideinterval", u"1"}});
  // SetTicks installs the fake clock, so each Update reads tick.Now and the fades advance only
  // when tick.Now is moved.
  overlay->SetTicks(tick.Source());
  ASSERT_EQ(overlay->NavImage1, 0);
  auto barOpacity = [&] { return overlay->Images()[0].Params.Opacity; };
  EXPECT_EQ(barOpacity(), 0);

  TZylActionInfo action;
  TZylObject* object = nullptr;
  // The moves themselves draw nothing. The following Update starts the fade-in, and the 1 s hide
  // interval is counted from these moves.
  overlay->MouseEvent(0, 10, 10, 1, kPointerMove, action, object);
  overlay->MouseEvent(0, 40, 10, 1, kPointerMove, action, object);
  overlay->Update(0);  // the movement starts the fade-in
  EXPECT_FALSE(overlay->NavHidden);
  tick.Now += 250;
  overlay->Update(0);
  // 250 of the 500 ms fade-in gives half of full opacity: 50.
  EXPECT_NEAR(barOpacity(), 50, 1e-3);
  tick.Now += 250;
  overlay->Update(0);
  EXPECT_NEAR(barOpacity(), 100, 1e-3);

  tick.Now += 501;  // 1001 ms after the movement: idle
  overlay->Update(0);
  EXPECT_TRUE(overlay->NavHidden);
  tick.Now += 500;  // half of the 1000 ms fade-out
  overlay->Update(0);
  // 500 of the 1000 ms fade-out takes 100 down to 50, and the overlay reports itself changed while
  // the fade runs.
  EXPECT_NEAR(barOpacity(), 50, 1e-3);
  EXPECT_TRUE(overlay->IsChanged());

  overlay->MouseEvent(0, 80, 10, 1, kPointerMove, action, object);
  overlay->Update(0);  // reversal: no jump
  EXPECT_FALSE(overlay->NavHidden);
  // The first Update after the move switches direction. The next one, at the same tick, still
  // reads 50, so the new fade-in begins at the opacity the fade-out had reached.
  overlay->Update(0);
  EXPECT_NEAR(barOpacity(), 50, 1e-3);
  // From 50 the fade-in keeps its rate of 100 per 500 ms: 125 ms add 25 for 75, and 250 ms reach
  // 100.
  tick.Now += 125;
  overlay->Update(0);
  EXPECT_NEAR(barOpacity(), 75, 1e-3);
  tick.Now += 125;  // within half the fade-in time
  overlay->Update(0);
  EXPECT_NEAR(barOpacity(), 100, 1e-3);
}

// --- Dialogs ---

TRef<TZylDialog> Dialog(const UString& name, TFloatSize size = {640, 360}) {
  // A bare dialog carrying only a name and a source size, 640 × 360 unless given.
  auto dialog = MakeRef<TZylDialog>(nullptr, 0, nullptr);
  dialog->DialogName = name;
  dialog->SetSourceSize(size);
  return dialog;
}

class OverlayDialogTest : public OverlayTest {
 protected:
  // Every dialog case starts from an overlay without options, driven by the fake ticks.
  OverlayDialogTest() {
    fOverlay = Create({});
    fOverlay->SetTicks(fTick.Source());
  }
  // The frames the engine would draw: each dialog drawn, then updated.
  void Frame(uint32_t advance) {
    // The clock moves before marking and updating, so one call stands for one frame of the given
    // length, and Frame(0) is a second frame at the same time.
    fTick.Now += advance;
    for (const auto& dialog : fOverlay->Dialogs()) dialog->Drawn = true;
    fOverlay->Update(0);
  }

  TFakeTick fTick;
  TRef<TThirdSlide> fOverlay;
};

// The fade-in takes 200 ms: a first frame at 0 leaves opacity 0, 100 ms later it is 50, and after
// 200 ms it is 100.
TEST_F(OverlayDialogTest, HelpOpenedTwiceFadesInThenFadesOutAndIsRemoved) {
  fOverlay->OpenDialog(Dialog(u"help"));
  ASSERT_EQ(fOverlay->Dialogs().size(), 1u);
  TZylDialog* help = fOverlay->TopDialog();
  EXPECT_EQ(help->Opacity, 0);
  Frame(0);
  EXPECT_EQ(help->Opacity, 0);
  Frame(100);
  EXPECT_NEAR(help->Opacity, 50, 1e-3);
  Frame(100);
  EXPECT_NEAR(help->Opacity, 100, 1e-3);
  EXPECT_TRUE(fOverlay->AnyDialogVisible());

  // Opening a second dialog named "help" adds nothing and starts closing the open one instead.
  fOverlay->OpenDialog(Dialog(u"help"));
  EXPECT_EQ(fOverlay->Dialogs().size(), 1u);
  EXPECT_TRUE(fOverlay->Closing);
  Frame(0);
  EXPECT_NEAR(help->Opacity, 100, 1e-3);
  // The fade-out also takes 200 ms: 150 ms in, 100 has dropped by 75 to 25. At 200 ms the dialog
  // leaves the list and Closing clears.
  Frame(150);
  EXPECT_NEAR(help->Opacity, 25, 1e-3);
  Frame(50);
  EXPECT_TRUE(fOverlay->Dialogs().empty());
  EXPECT_FALSE(fOverlay->Closing);
  EXPECT_FALSE(fOverlay->AnyDialogVisible());
}

// After 200 ms the first dialog is fully shown, and CloseDialog(-1) fades it out. An open during
// that fade-out is not queued: the list keeps one entry, FindDialog misses "second" and sets the
// index to -1.
TEST_F(OverlayDialogTest, AnOpenDuringAFadeOutIsDropped) {
  fOverlay->OpenDialog(Dialog(u"first"));
  Frame(200);
  fOverlay->CloseDialog(-1);
  TRef<TZylDialog> second = Dialog(u"second");
  TZylDialog* raw = second.Get();
  fOverlay->OpenDialog(std::move(second));
  ASSERT_EQ(fOverlay->Dialogs().size(), 1u);
  int32_t index = 5;
  EXPECT_EQ(fOverlay->FindDialog(u"second", index), nullptr);
  EXPECT_EQ(index, -1);
  EXPECT_NE(fOverlay->TopDialog(), raw);
}

// An index past the list's end closes the last dialog, so 7 targets "b" at index 1, and Current
// records the dialog being faded.
TEST_F(OverlayDialogTest, CloseDialogBeyondTheListFadesTheLastOne) {
  fOverlay->OpenDialog(Dialog(u"a"));
  fOverlay->OpenDialog(Dialog(u"b"));
  Frame(200);
  fOverlay->CloseDialog(7);
  EXPECT_TRUE(fOverlay->Closing);
  EXPECT_EQ(fOverlay->Current, 1);
  // A frame at the same time and one 200 ms later remove "b", leaving "a" on top.
  Frame(0);
  Frame(200);
  ASSERT_EQ(fOverlay->Dialogs().size(), 1u);
  EXPECT_EQ(fOverlay->TopDialog()->DialogName, u"a");
  // While a fade-out runs a second close is ignored.
  fOverlay->CloseDialog(0);
  // The second close comes while the fade-out of "a" runs and changes nothing, so Current stays 0.
  fOverlay->CloseDialog(0);
  EXPECT_EQ(fOverlay->Current, 0);
}

// "c" is the topmost visible dialog because "d" was hidden. CloseAllDialogs drops everything below
// "c", keeps "d" above it and fades "c", which Current 0 names in the shortened list.
TEST_F(OverlayDialogTest, CloseAllKeepsOnlyTheTopmostVisibleDialogAndFadesIt) {
  for (const char16_t* name : {u"a", u"b", u"c", u"d"}) fOverlay->OpenDialog(Dialog(name));
  fOverlay->Dialogs()[3]->Visible = false;
  fOverlay->CloseAllDialogs();
  ASSERT_EQ(fOverlay->Dialogs().size(), 2u);
  EXPECT_EQ(fOverlay->Dialogs()[0]->DialogName, u"c");
  EXPECT_EQ(fOverlay->Dialogs()[1]->DialogName, u"d");
  EXPECT_TRUE(fOverlay->Closing);
  EXPECT_EQ(fOverlay->Current, 0);
  // RemoveDialog(-1) removes the last entry at once, with no frame in between.
  fOverlay->RemoveDialog(-1);
  ASSERT_EQ(fOverlay->Dialogs().size(), 1u);
  EXPECT_EQ(fOverlay->TopDialog()->DialogName, u"c");
  fOverlay->RemoveDialog(3);  // out of range
  EXPECT_EQ(fOverlay->Dialogs().size(), 1u);
}

// Without opt_fcp no panel exists and the hover state is 0. A press on an empty dialog at the
// show's centre finds no object and no action, so the event stays unhandled and the action at that
// point is the empty string.
TEST_F(OverlayDialogTest, WithoutAPanelTheHoverStateIsZeroAndEventsOverNothingAreUnhandled) {
  EXPECT_EQ(fOverlay->NavHoverState(), 0);
  fOverlay->OpenDialog(Dialog(u"empty"));
  TZylActionInfo action;
  TZylObject* object = nullptr;
  EXPECT_FALSE(fOverlay->MouseEvent(0, 960, 540, 1, kPointerPress, action, object));
  EXPECT_EQ(object, nullptr);
  EXPECT_FALSE(action.HasAction());
  EXPECT_EQ(fOverlay->ActionAtPoint(960, 540, object), u"");
}

// --- Frames ---



// An identity transform that still counts as one, so the logo gets a
// colour table.
class TIdentityTransform : public TColorTransform {
 public:
  TIdentityTransform(TColorProfile* source, TColorProfile* destination) : TColorTransform(source, destination) {}
  // Apply changes no pixel, so any difference between frames with and without the table comes from
  // the table path itself.
  void Apply(TBitmap*) override {}
};
// Has the hook's signature so it can be installed through TGetColorTransformFunc::Of.
TRef<TColorTransform> MakeIdentityTransform(TColorProfile* source, TColorProfile* destination) {
  return MakeRef<TIdentityTransform>(source, destination);
}

class OverlayFrameTest : public GLTest {
 protected:
  // Frames are rendered offscreen through a draw proxy whose root must be a TRootItem, because the
  // cases set its border colour and hand it to the overlay.
  void SetUp() override {
    GLTest::SetUp();
    fProxy = MakeOffscreenDrawProxy();
    fRoot = dynamic_cast<TRootItem*>(fProxy->Root());
    ASSERT_NE(fRoot, nullptr);
  }
  void TearDown() override {
    // The proxy is released first, while the GL harness is still set up.
    fProxy.Reset();
    GLTest::TearDown();
  }
  // Resizes the proxy to the target, then points the device wrapper at a fresh A8R8G8B8 frame with
  // frame read-back. Each Render therefore leaves its pixels in fFrame for the checks.
  void Resize(const TDrawState& state, int32_t width, int32_t height) {
    ASSERT_TRUE(fProxy->Resize({0, 0}, {width, height}, state));
    fFrame = NewSysDirectWrapper(width, height, FormatA8R8G8B8);
    TDeviceWrapper* wrapper = fProxy->Wrapper();
    wrapper->Setup({width, height}, false, false, false, false, false);
    wrapper->SetReadBack(TCustom3DDrawer::kReadBackFrame);
    wrapper->SetTargetBitmap(fFrame.Get());
    wrapper->SetPass(TDeviceWrapper::kPassFrame);
  }
  bool Render(TDrawContainer* container, TThirdSlide* overlay) {
    TRefObject* list[] = {container};
    return fProxy->Render(std::span<TRefObject* const>(list), overlay);
  }
  // A container showing a green slide of the given size, with the test clock set to 100 for the
  // frame.
  TRef<TDrawContainer> Show(TFloatSize size) {
    auto container = MakeRef<TDrawContainer>(fClock.Get());
    container->SetSlide(MakeRef<TColourSlide>(kGreen, size));
    container->Timing = {0, 5000, 0, 0};
    fClock->Time = 100;
    return container;
  }

  TRef<TDrawProxy> fProxy;
  TRootItem* fRoot = nullptr;
  TRef<TSysBitmap> fFrame;
  TRef<TTestClock> fClock = MakeRef<TTestClock>();
  TRef<TSlidesTestAccessor> fAccessor = MakeRef<TSlidesTestAccessor>();
};

// The show fills the 48 × 28 viewport from (8, 4) to (56, 32) of the 64 × 36 target. With no panel
// the root paints the rest in HiderColor, blue here, so points just past each edge are blue and
// points inside are green.
TEST_F(OverlayFrameTest, WithoutAPanelTheRootsBorderFillIsDrawnAroundTheShow) {
  TDrawState state = PixelState(48, 28);
  state.Viewport = {8, 4, 56, 32};
  Resize(state, 64, 36);
  fRoot->HiderColor = 0x0000FF;
  TRef<TIniFile> project = ProjectWith({{u"opt_scr_width", u"48"}, {u"opt_scr_height", u"28"}});
  TRef<TThirdSlide> overlay =
      CreateShowOverlay(fAccessor.Get(), project.Get(), {64, 36}, {}, true, 0, 0, false, fRoot, nullptr);
  TRef<TDrawContainer> show = Show({48, 28});
  ASSERT_TRUE(Render(show.Get(), overlay.Get()));
  EXPECT_TRUE(PixelNear(fFrame.Get(), 30, 18, kGreen, 0));
  EXPECT_TRUE(PixelNear(fFrame.Get(), 8, 4, kGreen, 0));
  for (auto [x, y] : {std::pair{7, 3}, {30, 3}, {56, 18}, {30, 32}, {56, 32}})
    EXPECT_TRUE(PixelNear(fFrame.Get(), x, y, kBlue, 0)) << x << ", " << y;
  // IsChanged stays false after a frame with no fades running.
  EXPECT_FALSE(overlay->IsChanged());
}

// Size 50 is half of the 36-pixel height, so 18, the picture's own height, and position 5 gives
// code 0. The picture carries an Adobe RGB profile.
TEST_F(OverlayFrameTest, AnIdentityColourTableLeavesTheLogoUnchanged) {
  Resize(PixelState(64, 36), 64, 36);
  TRef<TImage> logo = TwoColourImage(32, 18, kRed, kBlue);
  logo->Store()->SetColorProfile(TRef<TColorProfile>::Share(ProfileAdobeRGB).Detach());
  fAccessor->Images[u"logo.png"] = logo;
  TRef<TIniFile> project = ProjectWith({{u"opt_scr_width", u"64"},
                                        {u"opt_scr_height", u"36"},
                                        {u"opt_logo", u"1"},
                                        {u"opt_logo_fn", u"logo.png"},
                                        {u"opt_logo_size", u"50"},
                                        {u"opt_logo_pos", u"5"}});
  TRef<TDrawContainer> show = Show({64, 36});

  auto frameWith = [&](bool table) {
    // The hook is swapped only around creation and restored at once, so only this overlay's logo
    // sees the identity transform and later overlays keep the default.
    const TGetColorTransformFunc saved = GetColorTransformHook;
    if (table) GetColorTransformHook = TGetColorTransformFunc::Of<&MakeIdentityTransform>();
    TRef<TThirdSlide> overlay =
        CreateShowOverlay(fAccessor.Get(), project.Get(), {64, 36}, {}, true, 0, 0, false, fRoot, nullptr);
    GetColorTransformHook = saved;
    EXPECT_EQ(static_cast<bool>(overlay->LogoColorTable), table);
    EXPECT_TRUE(Render(show.Get(), overlay.Get()));
    // The frame is copied out because the next render writes into the same fFrame.
    TRef<TSysBitmap> copy = NewSysBitmap(64, 36, FormatA8R8G8B8);
    copy->CopyFromBitmap(fFrame.Get());
    return copy;
  };
  TRef<TSysBitmap> plain = frameWith(false);
  // The logo: 32 x 18 at the top left, red then blue, over the green show.
  EXPECT_TRUE(PixelNear(plain.Get(), 4, 4, kRed, 1));
  EXPECT_TRUE(PixelNear(plain.Get(), 28, 14, kBlue, 1));
  EXPECT_TRUE(PixelNear(plain.Get(), 40, 24, kGreen, 0));
  TRef<TSysBitmap> graded = frameWith(true);
  EXPECT_TRUE(BitmapsNear(graded.Get(), plain.Get(), 2));
}

TEST_F(OverlayFrameTest, HideLogoLeavesTheLogoUndrawn) {
  Resize(PixelState(64, 36), 64, 36);
  fAccessor->Images[u"logo.png"] = TwoColourImage(32, 18, kRed, kRed);
  TRef<TIniFile> project = ProjectWith({{u"opt_scr_width", u"64"},
                                        {u"opt_scr_height", u"36"},
                                        {u"opt_logo", u"1"},
                                        {u"opt_logo_fn", u"logo.png"},
                                        {u"opt_logo_size", u"50"},
                                        {u"opt_logo_pos", u"5"}});
  TRef<TThirdSlide> overlay =
      CreateShowOverlay(fAccessor.Get(), project.Get(), {64, 36}, {}, true, 0, 0, false, fRoot, nullptr);
  // Setting HideLogo after creation is enough: the frame shows the green show where the logo would
  // be.
  overlay->HideLogo = true;
  TRef<TDrawContainer> show = Show({64, 36});
  ASSERT_TRUE(Render(show.Get(), overlay.Get()));
  EXPECT_TRUE(PixelNear(fFrame.Get(), 4, 4, kGreen, 0));
}

// opt_nav_viewscale 50 makes the bar 18 high, half of 36, and scales the 20 × 10 bitmap by 1.8 to
// 36 wide. Centred at the bottom, that gives left (64 − 36) / 2 = 14 and top 36 − 18 = 18.
TEST_F(OverlayFrameTest, TheBarIsDrawnAboveTheShowUnlessHideNavIsSet) {
  Resize(PixelState(64, 36), 64, 36);
  TTestBarFactory factory;
  fAccessor->Streams[u"/nav.ini"] = DesignBytes("Exit");
  TRef<TIniFile> project = ProjectWith({{u"opt_scr_width", u"64"},
                                        {u"opt_scr_height", u"36"},
                                        {u"opt_fcp", u"1"},
                                        {u"opt_nav_inifile", u"/nav.ini"},
                                        {u"opt_nav_usevideoscale", u"1"},
                                        {u"opt_nav_viewscale", u"50"},
                                        {u"opt_cp", u"Bottom"},
                                        {u"opt_newnavbuttons_count", u"1"},
                                        {u"opt_newnavbutton1", u"exit"}});
  TRef<TThirdSlide> overlay =
      CreateShowOverlay(fAccessor.Get(), project.Get(), {64, 36}, {}, false, 0, 0, false, fRoot, nullptr);
  ASSERT_TRUE(factory.Last);
  // A 20 x 10 bitmap drawn 36 x 18 at the bottom centre: (14, 18)-(50, 36).
  const TRect& bar = overlay->NavPanel->BarRect;
  ASSERT_EQ(bar.Left, 14);
  ASSERT_EQ(bar.Top, 18);
  TRef<TDrawContainer> show = Show({64, 36});
  ASSERT_TRUE(Render(show.Get(), overlay.Get()));
  // Inside the bar the factory's bar colour shows; left of the bar and above it the green show
  // remains.
  EXPECT_TRUE(PixelNear(fFrame.Get(), 30, 28, factory.Last->BarColour, 1));
  EXPECT_TRUE(PixelNear(fFrame.Get(), 10, 28, kGreen, 0));
  EXPECT_TRUE(PixelNear(fFrame.Get(), 30, 10, kGreen, 0));

  // Setting HideNav between renders removes the bar from the next frame without rebuilding the
  // overlay.
  overlay->HideNav = true;
  ASSERT_TRUE(Render(show.Get(), overlay.Get()));
  EXPECT_TRUE(PixelNear(fFrame.Get(), 30, 28, kGreen, 0));
}

}  // namespace
}  // namespace tamrel
