// The group panel on the control tests' window (every glyph 10 pixels
// wide) and the info-icon hint: its icons by state, scale and theme, and
// its information box run modally over a shown window of the fake
// platform.
#include "controls/dialogs/kxFrameGroupPanel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/dialogs/kxFrameIconHint.h"
#include "controls/dialogs/kxFrameMessageBox.h"
#include "tests/controls/popup/PopupTestKit.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/fakeplatform/RecordingDrawSurface.h"
#include "tests/ui/styles/StyleTestHelpers.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/frames/kxDrawFrameUtils.h"

namespace tamrel {
namespace {

// Creates the panel in a new child frame of parent and drops the creation reference. The test then
// works through a raw pointer.
TFrameGroupPanel* AddGroupPanel(TFrameControl* parent, TRect bounds) {
  TFrameGroupPanel* panel = NewFrameGroupPanel(parent->NewChildFrame());
  TRefObject::DropReference(panel);
  panel->SetBoundsRect(bounds);
  return panel;
}

// The header line's fill calls of a paint.
std::vector<std::string> LineFills(TFrameGroupPanel* panel) {
  // The recording surface is exactly the panel's size, and only its FillRect calls are returned,
  // in paint order.
  auto surface = MakeRef<TRecordingDrawSurface>(panel->Width(), panel->Height());
  panel->Paint(surface.Get());
  return surface->CallsOf("FillRect");
}

TEST(FrameGroupPanel, TheLineRunsFromTheBorderOrFromAfterTheCaptionText) {
  struct TCase {
    float Dpi;
    const char16_t* Caption;
    int32_t Left;
    int32_t Right;
  };
  // B = trunc(13 x scale): 13 at 96 DPI, 16 at 120 DPI.
  const TCase cases[] = {
      {96, u"", 13, 287},
      {96, u"Video", 13 + 50 + 13, 287},
      {120, u"", 16, 284},
      {120, u"Audio", 16 + 50 + 16, 284},
  };
  for (const TCase& c : cases) {
    TControlWindow w(c.Dpi);
    TFrameGroupPanel* panel = AddGroupPanel(w.Root.Get(), {0, 0, 300, 30});
    panel->SetCaption(c.Caption);
    int32_t left = 0;
    int32_t right = 0;
    // Both values are outputs; the zero starts are overwritten.
    panel->GetLineSpan(left, right);
    EXPECT_EQ(left, c.Left) << c.Dpi << " " << Utf8Of(c.Caption);
    EXPECT_EQ(right, c.Right) << c.Dpi << " " << Utf8Of(c.Caption);
    // The caption starts at the border: 13 at 96 DPI and 16 at 120 DPI. A right end of 287 occurs
    // only in the 96 DPI cases.
    EXPECT_EQ(panel->Caption()->GetPosition().X, right == 287 ? 13 : 16);
    // The caption spans the panel between the borders, for example 300-26=274 at 96 DPI.
    EXPECT_EQ(panel->Caption()->Width(), 300 - 2 * panel->ScaledBorder());
    // One opaque pixel row at half the caption's height plus one.
    const int32_t top = panel->GetCaptionHeight() / 2 + 1;
    const std::vector<std::string> fills = LineFills(panel);
    ASSERT_EQ(fills.size(), 1u) << "no fill while the fill colour is transparent";
    // The line is one pixel high, from left at top to right at top+1, drawn in the line colour.
    EXPECT_EQ(fills[0], "FillRect " + std::to_string(c.Left) + "," + std::to_string(top) + " " +
                            std::to_string(c.Right) + "," + std::to_string(top + 1) + " #FFD5DFE5");
  }
}

TEST(FrameGroupPanel, ALongCaptionNeverTurnsTheLineAround) {
  TControlWindow w;
  // At 120 wide the caption's right edge lies past the usual line end. The end is then kept no
  // lower than the start, so the span is empty and nothing is filled.
  TFrameGroupPanel* panel = AddGroupPanel(w.Root.Get(), {0, 0, 120, 30});
  panel->SetCaption(u"A caption far wider than the panel");
  int32_t left = 0;
  int32_t right = 0;
  panel->GetLineSpan(left, right);
  EXPECT_GE(right, left);
  EXPECT_EQ(left, 13 + panel->Caption()->Width() + 13) << "the caption's right edge bounds the start";
  EXPECT_TRUE(LineFills(panel).empty());
}

TEST(FrameGroupPanel, FillColourBorderWidthAndFont) {
  TControlWindow w;
  TFrameGroupPanel* panel = AddGroupPanel(w.Root.Get(), {0, 0, 200, 30});
  // With an opaque fill colour the whole panel is filled before the line, which makes two fills.
  panel->SetFillColour(0xFF112233u);
  EXPECT_EQ(panel->GetFillColour(), 0xFF112233u);
  const std::vector<std::string> fills = LineFills(panel);
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_EQ(fills[0], "FillRect 0,0 200,30 #FF112233");
  // A border of 20 moves the caption to x 20 and narrows it to 200-40=160.
  panel->SetBorderWidth(20);
  EXPECT_EQ(panel->Caption()->GetPosition().X, 20);
  EXPECT_EQ(panel->Caption()->Width(), 160);
  TFontParams font = panel->GetFont();
  font.Size += 4;
  panel->SetFont(font);
  EXPECT_EQ(panel->GetFont().Size, font.Size);
}

TEST(FrameGroupPanel, AClickReachesTheControlBeneath) {
  TControlWindow w;
  // The control beneath covers the panel's whole area, so a press at 20,10 is over both.
  auto* beneath = w.Add(w.Root.Get(), "beneath", false, {0, 0, 300, 100});
  TFrameGroupPanel* panel = AddGroupPanel(w.Root.Get(), {0, 0, 300, 40});
  panel->SetCaption(u"Section");
  TLines log;
  TEventLogger logger(&log);
  logger.Follow(beneath, {kCtlMouseEvent});
  EXPECT_TRUE(panel->IsMouseTransparent());
  // The transparent panel does not claim the point, so the mouse falls through to the control
  // beneath.
  EXPECT_FALSE(panel->ContainsPoint(20, 10));
  TMouseDriver mouse{w};
  mouse.Press(20, 10);
  mouse.Release(20, 10);
  EXPECT_FALSE(log.empty()) << "the control beneath the panel takes the mouse";
}

// ---- the info-icon hint ----

TEST(IconHint, ScaleChoosesTheSizeLevel) {
  // Level is the icon size step, and Size the icon's pixel width at that level.
  struct TCase {
    float Dpi;
    int32_t Level;
    int32_t Size;
  };
  // 1.25, 1.5 and 2.0 take the next larger icon.
  const TCase cases[] = {{96, 0, 16}, {119, 0, 16}, {120, 1, 20}, {144, 2, 24}, {191, 2, 24}, {192, 3, 32}};
  for (const TCase& c : cases) {
    TControlWindow w(c.Dpi);
    auto* host = w.Add(w.Root.Get(), "host", false, {10, 10, 40, 40});
    // The first call creates the helper, and later calls return that same one.
    TPopupHintHelper* helper = GetPopupHint(host);
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(GetPopupHint(host), helper) << "one helper per control";
    EXPECT_EQ(helper->IconLevel(), c.Level) << c.Dpi;
    ASSERT_NE(helper->IconImage(), nullptr);
    EXPECT_EQ(Utf8Of(helper->IconImage()->Name().ToText()), "IconImage");
    EXPECT_EQ(helper->IconImage()->Width(), c.Size) << c.Dpi;
    // A new helper shows the normal-state icon of its own level.
    EXPECT_EQ(helper->IconImage()->Image(), GetIcon(helper, kHintIconNormal, c.Level));
  }
  EXPECT_EQ(HintIconLevel(1.2499), 0);
  EXPECT_EQ(HintIconLevel(1.25), 1);
  EXPECT_EQ(HintIconLevel(1.5), 2);
  EXPECT_EQ(HintIconLevel(2.0), 3);
}

TEST(IconHint, TheMouseTurnsTheIconHotAndLeavingNormal) {
  TControlWindow w;
  auto* host = w.Add(w.Root.Get(), "host", false, {10, 10, 40, 40});
  TPopupHintHelper* helper = GetPopupHint(host);
  // A default mouse record counts as a move with no button held, which is what turns the icon hot.
  auto move = MakeRef<kxDrawFrameUtils::TMouseData>();
  host->NotifyEvent(kCtlMouseEvent, move.Get());
  EXPECT_EQ(helper->ShownState(), kHintIconHot);
  EXPECT_EQ(helper->IconImage()->Image(), GetIcon(helper, kHintIconHot, 0));
  // Leaving always returns the icon to normal.
  host->NotifyEvent(kCtlMouseLeave, nullptr);
  EXPECT_EQ(helper->ShownState(), kHintIconNormal);
  // A press, or a move with a button held, leaves the icon as it is.
  auto press = MakeRef<kxDrawFrameUtils::TMouseData>();
  // A press is not a plain move, so the state stays normal.
  press->Kind = kxDrawFrameUtils::kMouseDown;
  host->NotifyEvent(kCtlMouseEvent, press.Get());
  auto drag = MakeRef<kxDrawFrameUtils::TMouseData>();
  // A move with the left button held is not a plain move either.
  drag->Shift = kMouseLeftBit;
  host->NotifyEvent(kCtlMouseEvent, drag.Get());
  EXPECT_EQ(helper->ShownState(), kHintIconNormal);
  // An inactive hint does not follow the mouse.
  host->SetEnabled(false);
  host->NotifyEvent(kCtlMouseEvent, move.Get());
  EXPECT_EQ(helper->ShownState(), kHintIconNormal);
}

TEST(IconHint, IconsDifferByStateAndInvertInDarkMode) {
  TControlWindow light;
  TControlWindow dark;
  // Store 1 is the built-in store that the next line asserts is dark.
  dark.Store = BuiltInStore(1);
  ASSERT_TRUE(dark.Store->IsDark());
  // The dark styles must sit on the root before the hint is created, so its icons are built dark.
  dark.Root->Styles = MakeRef<TControlStyles>(dark.Store.Get(), dark.Device.Get());
  TPopupHintHelper* lightHelper = GetPopupHint(light.Add(light.Root.Get(), "host"));
  TPopupHintHelper* darkHelper = GetPopupHint(dark.Add(dark.Root.Get(), "host"));
  for (int32_t state : {kHintIconNormal, kHintIconHot, kHintIconPressed}) {
    // Level 3 icons are 32 x 32, which the loops below walk pixel by pixel.
    TImage* plain = lightHelper->GetIcon(state, 3);
    TImage* inverted = darkHelper->GetIcon(state, 3);
    ASSERT_TRUE(plain && inverted);
    EXPECT_EQ(lightHelper->GetIcon(state, 3), plain) << "cached";
    int32_t compared = 0;
    for (int32_t y = 0; y < 32; ++y)
      for (int32_t x = 0; x < 32; ++x) {
        const TColor p = PixelOf(plain, x, y);
        // Only fully opaque pixels are compared; partly transparent edges are skipped.
        if ((p >> 24) != 255) continue;
        EXPECT_EQ(PixelOf(inverted, x, y), InvertColor(p)) << x << "," << y;
        ++compared;
      }
    // At least one opaque pixel must have been compared, so an empty icon cannot pass.
    EXPECT_GT(compared, 0);
  }
  // Normal grey, hot darker, pressed blue: the states are told apart.
  EXPECT_NE(PixelOf(lightHelper->GetIcon(0, 3), 16, 2), PixelOf(lightHelper->GetIcon(2, 3), 16, 2));
  // State 3 is past the three states, so there is no icon.
  EXPECT_EQ(lightHelper->GetIcon(3, 0), nullptr);
  // Level 9 is clamped to the top level, 3, and returns the same cached image.
  EXPECT_EQ(lightHelper->GetIcon(kHintIconNormal, 9), lightHelper->GetIcon(kHintIconNormal, 3)) << "level clamped";
}

TEST(IconHint, SetIconReplacesTheCachedPicture) {
  TControlWindow w;
  TPopupHintHelper* helper = GetPopupHint(w.Add(w.Root.Get(), "host"));
  auto bitmap = MakeRef<TDirectBitmap>(16, 16, FormatA8R8G8B8);
  TRef<TImage> image = ImageFromBitmap(bitmap.Detach(), true, u"mine");
  // The temporary TRef adds one reference and hands it to SetIcon; image keeps its own for the
  // comparison.
  SetIcon(helper, kHintIconHot, 0, TRef<TImage>(image).Detach());
  EXPECT_EQ(GetIcon(helper, kHintIconHot, 0), image.Get());
  // The hint text is built from the hint lines.
  GetHintLines(helper)->AppendString(u"line");
  EXPECT_EQ(Utf8Of(helper->HintText()), "line");
}

TEST(IconHint, InvertedImageKeepsAlpha) {
  // Pixels are written as B, G, R, A, matching the fields read back below.
  auto bitmap = MakeRef<TDirectBitmap>(2, 1, FormatA8R8G8B8);
  bitmap->Row32(0)[0] = {10, 20, 30, 40};
  bitmap->Row32(0)[1] = {255, 0, 128, 255};
  TRef<TImage> inverted = InvertedImage(bitmap.Get());
  ASSERT_TRUE(inverted);
  const TFColorA* row = inverted->DirectBitmap()->Row32(0);
  // Each colour channel becomes 255 minus itself, 10 to 245, while alpha stays 40.
  EXPECT_EQ(row[0].B, 245);
  EXPECT_EQ(row[0].G, 235);
  EXPECT_EQ(row[0].R, 225);
  EXPECT_EQ(row[0].A, 40);
  EXPECT_EQ(row[1].B, 0);
  // The second pixel's red of 128 becomes 127, and its blue of 255 becomes 0.
  EXPECT_EQ(row[1].R, 127);
  // A null bitmap yields an empty reference.
  EXPECT_FALSE(InvertedImage(nullptr));
}

class IconHintBoxTest : public PopupWindowTest {
protected:
  void TearDown() override {
    // Clearing the hook before the base teardown keeps a lambda from running after the locals it
    // captured are gone.
    platform.App->OnProcessMessages = nullptr;
    PopupWindowTest::TearDown();
  }
  // Follows the owner's modal child to its service form's root and returns the first message box
  // among the root's children. Null comes back when any step is missing.
  TFrameMessageBox* RunningBox() {
    TFormController* child = OwnerController()->ModalChild();
    auto* form = child ? dynamic_cast<TServiceForm*>(child->Form()) : nullptr;
    TFrameControl* root = form ? form->RootControl() : nullptr;
    for (int32_t i = 0; root && i < root->ChildCount(); ++i)
      if (auto* box = dynamic_cast<TFrameMessageBox*>(root->ChildAt(i))) return box;
    return nullptr;
  }
  // State stays -1 until the box has been seen, which also marks that the reading is done.
  struct TSeen {
    std::vector<std::string> Lines;
    std::string Title;
    std::string Button;
    int32_t Buttons = 0;
    int32_t State = -1;
  };
  // Clicks the host and reads the box while it runs.
  TSeen ClickHost(TFrameControl* host, TPopupHintHelper* helper) {
    TSeen seen;
    // The hook runs on every pass of the modal loop. It reads the box only on the first pass that
    // finds one, then clicks its only button, which ends the run so host->Click returns.
    platform.App->OnProcessMessages = [&] {
      TFrameMessageBox* box = RunningBox();
      if (!box || seen.State >= 0) return;
      seen.State = helper->ShownState();
      for (int32_t i = 0; i < box->LineCount(); ++i) seen.Lines.push_back(Utf8Of(box->Line(i)->Text()));
      seen.Title = Utf8Of(FormServicesOfControl(box)->GetCaption());
      seen.Buttons = box->ButtonCount();
      seen.Button = Utf8Of(box->GetButton(0)->GetCaption()->Text());
      box->GetButton(0)->Click();
    };
    host->Click();
    // The hook captures seen by reference, so it is cleared before seen is returned.
    platform.App->OnProcessMessages = nullptr;
    return seen;
  }
};

TEST_F(IconHintBoxTest, AClickShowsTheLinesAndLeavesTheHotIcon) {
  TFrameControl* host = Panel({20, 20, 60, 40});
  TPopupHintHelper* helper = GetPopupHint(host);
  GetHintLines(helper)->AppendString(u"First");
  GetHintLines(helper)->AppendString(u"Second");
  const TSeen seen = ClickHost(host, helper);
  // While the box runs the icon shows pressed; after the box closes it shows hot.
  EXPECT_EQ(seen.State, kHintIconPressed);
  // Joined with CR LF and cut at the carriage returns.
  EXPECT_EQ(seen.Lines, (std::vector<std::string>{"First", "\nSecond"}));
  EXPECT_EQ(seen.Title, "Information?");
  EXPECT_EQ(seen.Buttons, 1);
  EXPECT_EQ(seen.Button, "Close");
  EXPECT_EQ(helper->ShownState(), kHintIconHot);
  // No modal run is left over the owner.
  EXPECT_EQ(owner->ModalCount(), 0);
}

// A panel that clicks on a press opens its hint under a real press of the
// window's mouse; disabled, neither a press nor a click opens it.
TEST_F(IconHintBoxTest, APressOnAClickingPanelOpensTheHintOnlyWhileActive) {
  // A click-mode panel turns a real press and release on it into a click, which opens the hint.
  auto* host = new TFramePanel(owner->RootControl()->NewChildFrame());
  TRefObject::DropReference(host);
  host->SetBoundsRect({20, 20, 40, 40});
  host->HitMode = kPanelHitClick;
  TPopupHintHelper* helper = GetPopupHint(host);
  GetHintLines(helper)->AppendString(u"Only");
  for (const bool active : {true, false}) {
    SCOPED_TRACE(active ? "active" : "inactive");
    host->SetEnabled(active);
    std::vector<std::string> seen;
    platform.App->OnProcessMessages = [&] {
      TFrameMessageBox* box = RunningBox();
      if (!box) return;
      seen.push_back(Utf8Of(box->Line(0)->Text()));
      box->GetButton(0)->Click();
    };
    // The host's point 10,10 is turned into form coordinates, then made relative to the owner
    // root's origin, as the controller's mouse expects.
    const TPoint at = TFrameControl::LocalToForm(host, 10, 10);
    const TPoint origin = TFrameControl::LocalToForm(owner->RootControl(), 0, 0);
    OwnerController()->Mouse(kMouseLeftBit, at.X - origin.X, at.Y - origin.Y, kMouseButtonLeft, kMouseEventDown);
    OwnerController()->Mouse(0, at.X - origin.X, at.Y - origin.Y, kMouseButtonLeft, kMouseEventUp);
    // Active, the press and release open one box with "Only"; inactive, no box runs.
    EXPECT_EQ(seen, active ? std::vector<std::string>{"Only"} : std::vector<std::string>{});
    seen.clear();
    // A direct click follows the same rule as the mouse.
    host->Click();
    EXPECT_EQ(seen, active ? std::vector<std::string>{"Only"} : std::vector<std::string>{});
    platform.App->OnProcessMessages = nullptr;
  }
}

TEST_F(IconHintBoxTest, AHintWithoutLinesShowsAnEmptyText) {
  TFrameControl* host = Panel({20, 20, 60, 40});
  TPopupHintHelper* helper = GetPopupHint(host);
  const TSeen seen = ClickHost(host, helper);
  // With no lines the box still shows one line, an empty one.
  EXPECT_EQ(seen.Lines, (std::vector<std::string>{""}));
}

}  // namespace
}  // namespace tamrel
