// The colour chooser: the recent-colour cache and its settings section,
// the colour dialog run modally over a shown window of the fake platform
// (each run driven by the fake application's modal-loop script), and the
// swatch helper of a colour button.
#include "controls/color/kxFrameColorHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "controls/color/kxFrameColorEdits.h"
#include "controls/color/kxFrameColorPage.h"
#include "controls/color/kxFrameColorPanel.h"
#include "controls/color/kxFrameColorSamplePanel.h"
#include "controls/edit/kxFrameEdit.h"
#include "controls/standard/kxStdFrameControls.h"
#include "formats/objtext/kxIni.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/color/kxColorProfile.h"
#include "tests/controls/dialogs/DialogLooks.h"
#include "tests/controls/popup/PopupTestKit.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "text/TextInit.h"
#include "ui/input/kxInputTypes.h"
#include "ui/themes/kxStdTabControl.h"

namespace tamrel {
namespace {

constexpr TColor kOpaqueRed = 0xFFFF0000u;

// Colour pages pick by pixel: a colour set comes back within a step.
bool NearWithin(TColor a, TColor b, int tolerance) {
  for (int shift : {0, 8, 16, 24})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
      return false;
  return true;
}
bool Near(TColor a, TColor b) { return NearWithin(a, b, 2); }
// The HSL page picks hue by field pixel: one pixel is 360 / width degrees,
// a few steps of red or blue beside a saturated green.
bool NearHue(TColor a, TColor b) { return NearWithin(a, b, 6); }

std::string Value(TIniList* list, const char16_t* key) { return IniGetRawValue(IniFindItem(list, key)).ToAnsi(); }

// A cache of the process for one test; the previous one comes back.
struct TScopedCache {
  TRef<TColorCache> Previous = TRef<TColorCache>::Share(GetColorCache());
  TRef<TColorCache> Cache = MakeRef<TColorCache>();
  TScopedCache() { SetColorCache(Cache.Get()); }
  ~TScopedCache() { SetColorCache(Previous.Get()); }
};

// ---- the cache ----

TEST(ColorCache, AKnownColourMovesToTheFrontAndASeventeenthDropsTheOldest) {
  auto cache = MakeRef<TColorCache>();
  for (TColor c = 1; c <= 3; ++c) EXPECT_TRUE(cache->AddColor(0xFF000000u | c));
  EXPECT_FALSE(cache->AddColor(0xFF000001u));
  EXPECT_EQ(cache->Count(), 3);
  EXPECT_EQ(cache->GetColor(0), 0xFF000001u);
  EXPECT_EQ(cache->GetColor(1), 0xFF000003u);
  EXPECT_EQ(cache->GetColor(2), 0xFF000002u);

  for (TColor c = 4; c <= 17; ++c) cache->AddColor(0xFF000000u | c);
  ASSERT_EQ(cache->Count(), 16);
  EXPECT_EQ(cache->GetColor(0), 0xFF000011u);
  // The oldest (2) fell out; the previous last (3) is now the last.
  EXPECT_EQ(cache->GetColor(15), 0xFF000003u);
  EXPECT_TRUE(cache->AddColor(0xFF000012u));
  EXPECT_EQ(cache->Count(), 16);
  EXPECT_EQ(cache->GetColor(15), 0xFF000001u);
  // Only all 32 bits make a match: another alpha is another colour.
  EXPECT_TRUE(cache->AddColor(0x80000012u));
}

TEST(ColorCache, TheSectionHoldsCountAndUnsignedDecimalColours) {
  auto document = MakeRef<TIniFile>();
  TIniList* section = IniAddSection(document.Get(), u"ColorCache");
  auto cache = MakeRef<TColorCache>();
  cache->SetSection(section);
  EXPECT_FALSE(cache->OwnsSection());
  cache->AddColor(0xFF00FF00u);
  cache->AddColor(kOpaqueRed);
  EXPECT_EQ(Value(section, u"Count"), "2");
  EXPECT_EQ(Value(section, u"Color0"), "4294901760");
  EXPECT_EQ(Value(section, u"Color1"), "4278255360");

  // A second cache loads what the first wrote.
  auto reloaded = MakeRef<TColorCache>();
  reloaded->SetSection(section);
  ASSERT_EQ(reloaded->Count(), 2);
  EXPECT_EQ(reloaded->GetColor(0), kOpaqueRed);
  EXPECT_EQ(reloaded->GetColor(1), 0xFF00FF00u);

  reloaded->SetColor(1, 0x80123456u);
  EXPECT_EQ(Value(section, u"Color1"), std::to_string(0x80123456u));
  // Shrinking removes the keys beyond; growing adds zeros.
  for (TColor c : {1u, 2u, 3u}) cache->AddColor(c);
  cache->SetCount(2);
  EXPECT_EQ(Value(section, u"Count"), "2");
  EXPECT_EQ(IniFindItem(section, u"Color2"), nullptr);
  EXPECT_EQ(IniFindItem(section, u"Color4"), nullptr);
  EXPECT_EQ(cache->GetColor(2), 0u);
  cache->SetCount(3);
  EXPECT_EQ(Value(section, u"Color2"), "0");
  cache->SetCount(-4);
  EXPECT_EQ(cache->Count(), 0);
  EXPECT_EQ(Value(section, u"Count"), "0");
}

TEST(ColorCache, WithoutASectionColoursStayInMemory) {
  auto document = MakeRef<TIniFile>();
  IniAddSection(document.Get(), u"ColorCache");
  auto cache = MakeRef<TColorCache>();
  ASSERT_TRUE(cache->OwnsSection());
  cache->AddColor(kOpaqueRed);
  EXPECT_EQ(cache->GetColor(0), kOpaqueRed);
  EXPECT_EQ(IniFindItem(IniFindSection(document.Get(), u"ColorCache"), u"Count"), nullptr);
  // Dropping a lent section goes back to a list of the cache's own.
  cache->SetSection(IniFindSection(document.Get(), u"ColorCache"));
  cache->SetSection(nullptr);
  EXPECT_TRUE(cache->OwnsSection());
  EXPECT_EQ(cache->Count(), 0);
}

TEST(ColorCache, BadInputReadsAsZeroAndIsIgnored) {
  struct TCase {
    const char* Count;
    const char* Color0;
    int32_t ExpectCount;
    TColor ExpectColor0;
  };
  const TCase cases[] = {
      {nullptr, "4294901760", 0, 0},  // no "Count"
      {"two", "4294901760", 0, 0},    // malformed
      {"-3", "4294901760", 0, 0},     // below 0
      {"2", nullptr, 2, 0},           // a missing colour key
      {"1", "junk", 1, 0},            // a malformed colour
      {"1", "4294901760", 1, kOpaqueRed},
      {"2000000000", "7", 16, 7},     // never more than the cache keeps
  };
  for (const TCase& c : cases) {
    auto document = MakeRef<TIniFile>();
    TIniList* section = IniAddSection(document.Get(), u"ColorCache");
    if (c.Count) IniSetString(IniAddItem(section, u"Count"), UString(c.Count, c.Count + std::strlen(c.Count)));
    if (c.Color0) IniSetString(IniAddItem(section, u"Color0"), UString(c.Color0, c.Color0 + std::strlen(c.Color0)));
    auto cache = MakeRef<TColorCache>();
    cache->SetSection(section);
    EXPECT_EQ(cache->Count(), c.ExpectCount) << (c.Count ? c.Count : "none");
    EXPECT_EQ(cache->GetColor(0), c.ExpectColor0) << (c.Count ? c.Count : "none");
  }
  auto cache = MakeRef<TColorCache>();
  cache->AddColor(kOpaqueRed);
  EXPECT_EQ(cache->GetColor(-1), 0u);
  EXPECT_EQ(cache->GetColor(1), 0u);
  cache->SetColor(1, 0xFF00FF00u);
  cache->SetColor(-1, 0xFF00FF00u);
  EXPECT_EQ(cache->Count(), 1);
  EXPECT_EQ(IniFindItem(cache->Section(), u"Color1"), nullptr);
}

// ---- the dialog ----

class ColorDialogTest : public PopupWindowTest {
protected:
  void TearDown() override {
    platform.App->OnProcessMessages = nullptr;
    PopupWindowTest::TearDown();
  }
  // The dialog panel of the window running modally over the owner.
  TFrameColorDlgPanel* RunningPanel() {
    TFormController* child = OwnerController()->ModalChild();
    auto* form = child ? dynamic_cast<TServiceForm*>(child->Form()) : nullptr;
    TFrameControl* root = form ? form->RootControl() : nullptr;
    for (int32_t i = 0; root && i < root->ChildCount(); ++i)
      if (auto* panel = dynamic_cast<TFrameColorDlgPanel*>(root->ChildAt(i))) return panel;
    return nullptr;
  }
  TFakeFormController* DialogController() {
    return static_cast<TFakeFormController*>(OwnerController()->ModalChild());
  }
  // Runs the script once, in the first pass of the modal loop.
  void Script(std::function<void(TFrameColorDlgPanel* panel)> step) {
    fStep = std::move(step);
    platform.App->OnProcessMessages = [this] {
      TFrameColorDlgPanel* panel = fStep ? RunningPanel() : nullptr;
      if (!panel) return;
      const auto run = std::exchange(fStep, nullptr);
      run(panel);
    };
  }
  void Press(uint16_t key) { DialogController()->Key(0, key, kKeyboardDown); }
  void ShowPresets(TFrameColorDlgPanel* panel) { panel->TabControl()->SetActivePage(panel->TabControl()->GetPage(2)); }

  TScopedCache cache;

private:
  std::function<void(TFrameColorDlgPanel* panel)> fStep;
};

TEST_F(ColorDialogTest, APaletteCellAndEnterGiveTheCellWithTheCurrentAlpha) {
  TColor color = 0x80123456u;
  const int32_t windows = FormServicesCount();
  bool hadBox = true;
  Script([&](TFrameColorDlgPanel* panel) {
    hadBox = panel->ColorManagedBox() != nullptr;
    EXPECT_EQ(panel->Color(), 0x80123456u);
    EXPECT_EQ(panel->Sample()->GetOldColor(), 0x80123456u);
    ShowPresets(panel);
    TColorPanel* cell = panel->Presets()->Cell(0);
    ASSERT_NE(cell, nullptr);
    cell->Click();
    EXPECT_EQ(panel->Color(), 0x80FF8080u);
    EXPECT_EQ(panel->Sample()->GetNewColor(), 0x80FF8080u);
    Press(kKeyEnter);
  });
  EXPECT_TRUE(ShowColorDialog(owner.Get(), color, true));
  EXPECT_EQ(color, 0x80FF8080u);
  EXPECT_FALSE(hadBox) << "no colour-management box while the output profile is sRGB";
  ASSERT_EQ(GetColorCache()->Count(), 1);
  EXPECT_EQ(GetColorCache()->GetColor(0), 0x80FF8080u);
  EXPECT_EQ(owner->ModalCount(), 0);
  EXPECT_EQ(FormServicesCount(), windows) << "the dialog's window is released";
}

// Looking through the pages moves nothing: a page's pick is the nearest
// point of its picture, a level off for many colours (black came back as
// 010101, FF8040 as FF7F40), and is taken only when the page was moved.
TEST_F(ColorDialogTest, LookingThroughThePagesKeepsTheColourExactly) {
  for (const TColor start : {0xFF000000u, 0xFFFF8040u, 0xFF3366CCu, 0xFF808080u}) {
    SCOPED_TRACE(start);
    TColor color = start;
    Script([&](TFrameColorDlgPanel* panel) {
      TFrameTabControl* tabs = panel->TabControl();
      for (const int32_t page : {1, 2, 0, 1, 0, 2, 0}) {
        tabs->SetActivePage(tabs->GetPage(page));
        EXPECT_EQ(panel->Color(), start) << "after page " << page;
      }
      panel->ModalHelper()->OkButton()->Click();
    });
    EXPECT_TRUE(ShowColorDialog(owner.Get(), color, true));
    EXPECT_EQ(color, start);
  }
}

TEST_F(ColorDialogTest, CancelLeavesColourAndCache) {
  GetColorCache()->AddColor(kOpaqueRed);
  TColor color = 0xFF204060u;
  for (bool escape : {false, true}) {
    Script([&](TFrameColorDlgPanel* panel) {
      ShowPresets(panel);
      panel->Presets()->Cell(9)->Click();
      if (escape) Press(kKeyEscape);
      else panel->ModalHelper()->CancelButton()->Click();
    });
    EXPECT_FALSE(ShowColorDialog(owner.Get(), color, true));
    EXPECT_EQ(color, 0xFF204060u);
    EXPECT_EQ(GetColorCache()->Count(), 1);
  }
}

TEST_F(ColorDialogTest, WithoutAlphaOnlyOpaqueRecentColoursAndAnOpaqueResult) {
  GetColorCache()->AddColor(0xFF00FF00u);
  GetColorCache()->AddColor(0x80FF0000u);
  GetColorCache()->AddColor(0xFF0000FFu);
  TColor color = 0x40123456u;
  std::vector<TColor> listed;
  Script([&](TFrameColorDlgPanel* panel) {
    for (int32_t i = 0; i < panel->RecentColors()->SwatchCount(); ++i)
      listed.push_back(panel->RecentColors()->Swatch(i)->GetColor());
    panel->ModalHelper()->OkButton()->Click();
  });
  EXPECT_TRUE(ShowColorDialog(owner.Get(), color, false));
  EXPECT_EQ(listed, (std::vector<TColor>{0xFF0000FFu, 0xFF00FF00u}));
  EXPECT_EQ(color, 0xFF123456u);

  // With alpha every cached colour is listed, newest first.
  Script([&](TFrameColorDlgPanel* panel) {
    EXPECT_EQ(panel->RecentColors()->SwatchCount(), 4);
    EXPECT_EQ(panel->RecentColors()->Swatch(0)->GetColor(), 0xFF123456u);
    EXPECT_EQ(panel->RecentColors()->Swatch(2)->GetColor(), 0x80FF0000u);
    // A recent colour taken keeps its own alpha.
    panel->RecentColors()->Swatch(2)->Click();
    EXPECT_EQ(panel->Color(), 0x80FF0000u);
    Press(kKeyEnter);
  });
  EXPECT_TRUE(ShowColorDialog(owner.Get(), color, true));
  EXPECT_EQ(color, 0x80FF0000u);
}

TEST_F(ColorDialogTest, ControlsFollowEachOtherWithoutWritingBackToTheSender) {
  TColor color = 0xFF3366CCu;
  TColor picked = 0;
  std::vector<TColor> changes;
  struct TChanges {
    std::vector<TColor>* Seen;
    void Changed(TFrameColorDlgPanel* panel) { Seen->push_back(panel->Color()); }
  } recorder{&changes};
  Script([&](TFrameColorDlgPanel* panel) {
    EXPECT_PRED2(Near, panel->RGBPage()->GetColor(), 0xFF3366CCu);
    // A palette cell moves both pages, the sample and the callback.
    ShowPresets(panel);
    changes.clear();
    panel->Presets()->Cell(8)->Click();
    EXPECT_PRED2(Near, panel->RGBPage()->GetColor(), kOpaqueRed);
    EXPECT_PRED2(Near, panel->HSLPage()->GetColor(), kOpaqueRed);
    EXPECT_EQ(changes, (std::vector<TColor>{kOpaqueRed}));
    // The old colour of the sample takes the start colour back.
    panel->Sample()->OldSwatch()->ColorPanel()->Click();
    EXPECT_EQ(panel->Color(), 0xFF3366CCu);
    EXPECT_PRED2(Near, panel->RGBPage()->GetColor(), 0xFF3366CCu);
    // Leaving a colour page makes its pick current.
    panel->TabControl()->SetActivePage(panel->TabControl()->GetPage(0));
    panel->RGBPage()->SetColor(0x00FF00);
    picked = panel->RGBPage()->GetColor();
    EXPECT_EQ(panel->Color(), 0xFF3366CCu) << "a page set from outside reports nothing";
    panel->TabControl()->SetActivePage(panel->TabControl()->GetPage(1));
    EXPECT_EQ(panel->Color(), picked);
    EXPECT_PRED2(NearHue, panel->HSLPage()->GetColor(), 0xFF00FF00u);
    EXPECT_EQ(panel->Sample()->GetNewColor(), picked);
    // Leaving the HSL page unmoved keeps the colour (its own pick may be a
    // level off); leaving the palette changes nothing.
    ShowPresets(panel);
    EXPECT_EQ(panel->Color(), picked);
    panel->TabControl()->SetActivePage(panel->TabControl()->GetPage(0));
    EXPECT_EQ(panel->Color(), picked);
    panel->ModalHelper()->OkButton()->Click();
  });
  EXPECT_TRUE(ShowColorDialog(owner.Get(), color, true, TColorChangeProc::Bind<&TChanges::Changed>(&recorder)));
  EXPECT_EQ(color, picked);
  EXPECT_PRED2(NearHue, color, 0xFF00FF00u);
}

TEST_F(ColorDialogTest, TheNumericEditsFollowTheColourAndSetIt) {
  for (bool useAlpha : {true, false}) {
    TColor color = 0x80336699u;
    bool alphaShown = !useAlpha;
    std::vector<TColor> seen;
    Script([&](TFrameColorDlgPanel* panel) {
      TFrameColorPanel_Edits* edits = panel->Edits();
      ASSERT_NE(edits, nullptr);
      alphaShown = edits->IsAlphaEnabled();
      seen.push_back(edits->GetColor());
      // A palette cell reaches the edits.
      ShowPresets(panel);
      panel->Presets()->Cell(8)->Click();
      seen.push_back(edits->GetColor());
      // Typed digits reach the pages, the sample and the result.
      panel->TabControl()->SetActivePage(panel->TabControl()->GetPage(0));
      edits->HexEdit()->SetText(u"10E020");
      seen.push_back(panel->Color());
      EXPECT_PRED2(Near, panel->RGBPage()->GetColor(), 0xFF10E020u);
      EXPECT_EQ(panel->Sample()->GetNewColor(), panel->Color());
      if (useAlpha) {
        edits->AlphaEdit()->SetText(u"64");
        EXPECT_EQ(panel->Color(), 0x4010E020u);
      }
      // A pick on a colour page reaches the edits.
      const TColor before = panel->Color();
      panel->RGBPage()->Bar()->SetValue(0.5);
      EXPECT_NE(panel->Color(), before);
      EXPECT_EQ(edits->GetColor(), panel->Color() & 0xFFFFFFu);
      panel->ModalHelper()->OkButton()->Click();
    });
    EXPECT_TRUE(ShowColorDialog(owner.Get(), color, useAlpha));
    EXPECT_EQ(alphaShown, useAlpha);
    const TColor alpha = useAlpha ? 0x80000000u : 0xFF000000u;
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], 0x336699u);
    EXPECT_EQ(seen[1], 0xFF0000u);
    EXPECT_EQ(seen[2], alpha | 0x10E020u);
    EXPECT_EQ(color >> 24, useAlpha ? 0x40u : 0xFFu);
  }
}

TEST_F(ColorDialogTest, TheWindowIsSizedByTheLayoutAndCentredOnTheOwner) {
  TColor color = kOpaqueRed;
  TRect bounds{};
  TPoint size{};
  std::string windowCaption;
  TRect tabs{}, okBounds{}, sampleBounds{}, editsBounds{};
  int32_t column = 0;
  std::string pageCaption;
  Script([&](TFrameColorDlgPanel* panel) {
    TFormController* child = OwnerController()->ModalChild();
    bounds = child->Form()->BoundsRect();
    size = panel->GetLayoutSize();
    windowCaption = Utf8Of(static_cast<TServiceForm*>(child->Form())->Services()->GetCaption());
    tabs = panel->TabControl()->GetBounds();
    okBounds = panel->ModalHelper()->OkButton()->GetBounds();
    OffsetRect(okBounds, panel->ButtonsPanel()->GetPosition().X, panel->ButtonsPanel()->GetPosition().Y);
    pageCaption = Utf8Of(panel->TabControl()->GetPage(2)->GetCaption()->Text());
    sampleBounds = panel->Sample()->GetBounds();
    editsBounds = panel->Edits()->GetBounds();
    column = std::max(panel->Sample()->GetHeight() + panel->Edits()->GetHeight(), 256 + 25);
    panel->ModalHelper()->CancelButton()->Click();
  });
  EXPECT_FALSE(ShowColorDialog(owner.Get(), color, true));
  // The column is the taller of sample plus edits and 256 + 25; the tabs
  // 2 m + column + 2 x 2 wide; the right column m beside them holds the
  // sample over the edits; the width is at least the preferred one.
  EXPECT_EQ(RectText(tabs), RectText(MakeRect(10, 10, 10 + 20 + column + 4, 10 + column)));
  EXPECT_EQ(sampleBounds.Left, tabs.Right + 10);
  EXPECT_EQ(sampleBounds.Top, 10);
  EXPECT_EQ(editsBounds.Left, sampleBounds.Left);
  EXPECT_EQ(editsBounds.Top, sampleBounds.Bottom);
  EXPECT_GT(RectHeight(editsBounds), 0);
  EXPECT_EQ(size.X, std::max(RectWidth(tabs) + std::max(28, RectWidth(editsBounds)) + 30, 569));
  EXPECT_LE(editsBounds.Right + 10, size.X);
  EXPECT_EQ(RectWidth(bounds), size.X);
  EXPECT_EQ(RectHeight(bounds), size.Y);
  const TRect ownerBounds = owner->GetBounds();
  EXPECT_NEAR(bounds.Left + RectWidth(bounds) / 2, ownerBounds.Left + RectWidth(ownerBounds) / 2, 1);
  EXPECT_EQ(windowCaption, "Color Dialog");
  EXPECT_EQ(pageCaption, "Presets");
  EXPECT_GE(okBounds.Left, tabs.Right);
}

TEST_F(ColorDialogTest, ColourManagementBoxOnlyForAnotherOutputProfile) {
  SetOutputColorProfile(ProfileAdobeRGB, false);
  TColor color = kOpaqueRed;
  bool hadBox = false, boxChecked = false, pipetteManaged = false;
  Script([&](TFrameColorDlgPanel* panel) {
    TFrameCheckBox* box = panel->ColorManagedBox();
    hadBox = box != nullptr;
    if (!box) return panel->ModalHelper()->CancelButton()->Click();
    boxChecked = box->IsChecked();
    pipetteManaged = panel->RecentColors()->IsColorManaged();
    box->SetChecked(false);
    EXPECT_FALSE(panel->RecentColors()->IsColorManaged());
    panel->ModalHelper()->CancelButton()->Click();
  });
  ShowColorDialog(owner.Get(), color, true);
  EXPECT_TRUE(hadBox);
  EXPECT_TRUE(boxChecked);
  EXPECT_TRUE(pipetteManaged);
  // The box's state is kept for the next dialog.
  EXPECT_FALSE(ColorDialogColorManaged);
  ColorDialogColorManaged = true;
  ColorManagementEnabled = false;
  Script([&](TFrameColorDlgPanel* panel) {
    hadBox = panel->ColorManagedBox() != nullptr;
    panel->ModalHelper()->CancelButton()->Click();
  });
  ShowColorDialog(owner.Get(), color, true);
  ColorManagementEnabled = true;
  SetOutputColorProfile(nullptr, false);
  EXPECT_FALSE(hadBox) << "colour management switched off";
}

TEST_F(ColorDialogTest, WithoutOwnerServicesNothingIsShown) {
  TColor color = kOpaqueRed;
  const int32_t windows = FormServicesCount();
  EXPECT_FALSE(ShowColorDialog(nullptr, color, true));
  EXPECT_FALSE(ShowColorDialog(owner->RootControl(), color, true));
  EXPECT_EQ(FormServicesCount(), windows);
  EXPECT_EQ(color, kOpaqueRed);
}

// ---- every control whole ----

// The window as it opens, at its fixed size, and after the window manager
// took its frame's edges from the client area (it tells them only once it
// has mapped the window): no control outside the client area and no
// caption cut, OK and Cancel among them, with a full row of recent colours,
// with and without the colour-management box.
class ColorDialogLookTest : public DialogLookFixture<ColorDialogTest> {};

TEST_P(ColorDialogLookTest, EveryControlShowsWhole) {
  for (TColor c = 1; c <= TColorCache::kColorCacheSize; ++c) GetColorCache()->AddColor(0xFF000000u | (c * 0x0F0F0Fu));
  for (bool managed : {false, true}) {
    SetOutputColorProfile(managed ? ProfileAdobeRGB : nullptr, false);
    TColor color = kOpaqueRed;
    TDialogLayout layout;
    TRect ok{}, recent{};
    bool hadBox = false;
    Script([&](TFrameColorDlgPanel* panel) {
      TColorModalHelper* buttons = panel->ModalHelper();
      layout.Measure(panel, {buttons->OkButton(), buttons->CancelButton()});
      const auto onForm = [](TFrameControl* control) {
        const TPoint at = TFrameControl::LocalToForm(control, 0, 0);
        return MakeRect(at.X, at.Y, at.X + control->Width(), at.Y + control->Height());
      };
      ok = onForm(buttons->OkButton());
      recent = onForm(panel->RecentColors());
      hadBox = panel->ColorManagedBox() != nullptr;
      buttons->CancelButton()->Click();
    });
    EXPECT_FALSE(ShowColorDialog(owner.Get(), color, true));
    SetOutputColorProfile(nullptr, false);
    EXPECT_EQ(hadBox, managed);
    layout.ExpectWhole(managed ? "with the colour-management box" : "without the colour-management box");
    EXPECT_LE(recent.Right, ok.Left) << "the recent colours stop before OK";
  }
}

INSTANTIATE_TEST_SUITE_P(Looks, ColorDialogLookTest, ::testing::ValuesIn(kDialogLooks), DialogLookName);

// Translations longer than the places the layout fixes (the sample's
// captions, OK and Cancel, the colour-management box) widen the window:
// every caption whole, OK and Cancel side by side right of the recent
// colours.
TEST_F(ColorDialogTest, LongTranslationsWidenTheWindow) {
  InitializeText();
  struct TTextStop {
    ~TTextStop() { FinalizeText(); }
  } stop;
  ScopedTranslations texts({
      {u"Common/BtnOK_nohotkey", u"Применить выбранный цвет"},
      {u"Common/BtnCancel_nohotkey", u"Закрыть без изменений"},
      {u"ColorForm/curcolor", u"Цвет, выбранный сейчас в окне:"},
      {u"ColorForm/oldcolor", u"Цвет до открытия этого окна:"},
      {u"FormProgramSettings/ColorManEnable",
       u"Включить управление цветом по профилю монитора для всех цветов этого окна и его палитры"},
  });
  SetOutputColorProfile(ProfileAdobeRGB, false);
  TColor color = kOpaqueRed;
  TDialogLayout layout;
  TRect ok{}, cancel{}, recent{};
  Script([&](TFrameColorDlgPanel* panel) {
    TColorModalHelper* buttons = panel->ModalHelper();
    layout.Measure(panel, {buttons->OkButton(), buttons->CancelButton()});
    ok = buttons->OkButton()->GetBounds();
    cancel = buttons->CancelButton()->GetBounds();
    const TPoint strip = panel->ButtonsPanel()->GetPosition();
    OffsetRect(ok, strip.X, strip.Y);
    OffsetRect(cancel, strip.X, strip.Y);
    recent = panel->RecentColors()->GetBounds();
    buttons->CancelButton()->Click();
  });
  ShowColorDialog(owner.Get(), color, true);
  SetOutputColorProfile(nullptr, false);
  layout.ExpectWhole("long translations");
  EXPECT_GE(ok.Left, recent.Right);
  EXPECT_LE(ok.Right, cancel.Left);
}

// ---- the swatch helper ----

struct TRunStates : TEventHandler {
  std::vector<std::string> Seen;
  TColorDlgHelper* Helper = nullptr;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject*) override {
    if (eventId != kCtlChanged) return;
    Seen.push_back((sender == Helper ? "helper " : "button ") + std::to_string(Helper->RunState()));
  }
};

class ColorButtonTest : public ColorDialogTest {
protected:
  void SetUp() override {
    ColorDialogTest::SetUp();
    button = NewButton(owner->RootControl()->NewChildFrame(), TByteString());
    TRefObject::DropReference(button);
    button->SetWidthMode(0);
    button->SetHeightMode(0);
    button->SetBoundsRect(MakeRect(20, 20, 120, 50));
    helper = GetColorDlgHelper(button);
    states->Helper = helper;
    for (TFrameControl* control : {static_cast<TFrameControl*>(button), static_cast<TFrameControl*>(helper)})
      TFrameControl::GetEvents(control)->Subscribe(kCtlChanged, states.Get());
  }
  TFrameButton* button = nullptr;
  TColorDlgHelper* helper = nullptr;
  TRef<TRunStates> states = MakeRef<TRunStates>();
};

TEST_F(ColorButtonTest, TheHelperSitsInsideTheButtonAndLetsClicksThrough) {
  EXPECT_EQ(GetColorDlgHelper(button), helper);
  EXPECT_EQ(RectText(helper->GetBounds()), RectText(MakeRect(5, 5, 95, 25)));
  button->SetSize(60, 40);
  EXPECT_EQ(RectText(helper->GetBounds()), RectText(MakeRect(5, 5, 55, 35)));
  EXPECT_FALSE(helper->ContainsPoint(10, 10));
  EXPECT_EQ(GetColorDlgHelper(nullptr), nullptr);
}

TEST_F(ColorButtonTest, TheSwatchShowsCheckerboardOutlineOrNothing) {
  button->SetSize(30, 30);  // a 20 x 20 swatch
  auto pixel = [&](int32_t x, int32_t y) {
    TBitmap* bitmap = helper->Swatch()->GetBitmap();
    TFColorA p{};
    if (!bitmap || bitmap->ReadRow32(std::span<TFColorA>(&p, 1), 0, x, y, 1) != 1) return TColor{0x12345678u};
    return (TColor(p.A) << 24) | (TColor(p.R) << 16) | (TColor(p.G) << 8) | p.B;
  };
  helper->UseAlpha = 1;
  helper->SetColor(0x80FF0000u);
  ASSERT_TRUE(helper->Swatch());
  const TColor overWhite = pixel(2, 2), overGrey = pixel(8, 2);
  EXPECT_EQ(overWhite >> 24, 0xFFu);
  EXPECT_GT((overWhite >> 8) & 0xFF, (overGrey >> 8) & 0xFF) << "white and grey squares under the colour";
  EXPECT_EQ((overWhite >> 16) & 0xFF, 0xFFu);
  EXPECT_LT((pixel(0, 10) >> 16) & 0xFF, (pixel(1, 10) >> 16) & 0xFF) << "the darker outline";

  helper->UseAlpha = 0;
  helper->SetColor(0x80FF0000u);
  EXPECT_EQ(helper->Color(), kOpaqueRed);
  EXPECT_EQ(pixel(2, 2), kOpaqueRed);
  EXPECT_EQ(pixel(8, 2), kOpaqueRed);

  helper->SetMixed(true);
  EXPECT_EQ(pixel(10, 10) >> 24, 0u) << "a mixed swatch shows no colour";
  helper->SetColor(kOpaqueRed);
  EXPECT_FALSE(helper->Mixed());
}

TEST_F(ColorButtonTest, AConfirmedColourFiresChangedInRunStateTwo) {
  helper->SetColor(0xFF0000FFu);
  uint8_t during = 0;
  Script([&](TFrameColorDlgPanel* panel) {
    during = helper->RunState();
    EXPECT_EQ(helper->OwnerWindow(), owner.Get());
    EXPECT_EQ(panel->Color(), 0xFF0000FFu);
    panel->SetColor(0x80FF8080u);
    panel->ModalHelper()->OkButton()->Click();
  });
  button->Click();
  EXPECT_EQ(during, kColorRunRunning);
  // Without use-alpha the chosen colour comes back opaque.
  EXPECT_EQ(helper->Color(), 0xFFFF8080u);
  EXPECT_EQ(helper->RunState(), kColorRunIdle);
  EXPECT_EQ(helper->OwnerWindow(), nullptr);
  EXPECT_EQ(states->Seen, (std::vector<std::string>{"button 2", "helper 2"}));
}

TEST_F(ColorButtonTest, AMixedHelperOpensOnWhite) {
  helper->SetColor(0xFF0000FFu);
  helper->SetMixed(true);
  TColor start = 0;
  Script([&](TFrameColorDlgPanel* panel) {
    start = panel->Color();
    panel->ModalHelper()->CancelButton()->Click();
  });
  button->Click();
  EXPECT_EQ(start, 0xFFFFFFFFu);
  EXPECT_TRUE(helper->Mixed()) << "a cancelled run changes nothing";
  EXPECT_TRUE(states->Seen.empty());
}

TEST_F(ColorButtonTest, LivePreviewFollowsTheDialogAndCancelRestoresTheColour) {
  helper->LivePreview = 1;
  helper->SetColor(0xFF0000FFu);
  TColor previewed = 0;
  Script([&](TFrameColorDlgPanel* panel) {
    ShowPresets(panel);
    states->Seen.clear();
    panel->Presets()->Cell(8)->Click();
    previewed = helper->Color();
    Press(kKeyEscape);
  });
  button->Click();
  EXPECT_EQ(previewed, kOpaqueRed);
  EXPECT_EQ(helper->Color(), 0xFF0000FFu);
  EXPECT_EQ(helper->RunState(), kColorRunIdle);
  // The preview's own event, then the restore seen in run state 3.
  EXPECT_EQ(states->Seen, (std::vector<std::string>{"helper 1", "button 3", "helper 3"}));
  EXPECT_EQ(GetColorCache()->Count(), 0) << "a cancelled run adds nothing";
}

TEST_F(ColorButtonTest, TheOwnerCallbackChoosesTheWindowAndNoneFallsBack) {
  struct TOwners {
    TRefObject* Answer;
    TRefObject* Owner(TColorDlgHelper*) { return Answer; }
  } owners{button};  // not a window: the button's own window is taken
  helper->OnGetOwner = TColorOwnerProc::Bind<&TOwners::Owner>(&owners);
  TFormServices* seen = nullptr;
  Script([&](TFrameColorDlgPanel* panel) {
    seen = helper->OwnerWindow();
    panel->ModalHelper()->CancelButton()->Click();
  });
  button->Click();
  EXPECT_EQ(seen, owner.Get());
}

}  // namespace
}  // namespace tamrel
