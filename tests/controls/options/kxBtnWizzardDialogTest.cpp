// The button wizard dialog over a shown window of the fake platform: the
// editor's lines per state, the own-value switches, the fill drop-down,
// the preview's fit, the texts and modal runs driven by the fake
// application's modal-loop script.
#include "controls/options/kxBtnWizzard.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "controls/color/kxFrameColorHelper.h"
#include "controls/options/kxFrameOptionsList.h"
#include "controls/options/kxFrameOptionsProps.h"
#include "controls/options/kxTabOptionsList.h"
#include "controls/popup/kxFrameComboBox.h"
#include "controls/standard/kxStdFrameControls.h"
#include "formats/json/kxJSON.h"
#include "formats/local/kxLocal.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/kxImage.h"
#include "tests/controls/popup/PopupTestKit.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/input/kxInputTypes.h"
#include "tests/controls/standard/StdControlsTestKit.h"

namespace tamrel {
namespace {

// Drives the button wizard dialog built over the fixture's owner window and checks what its editor
// shows and stores. Each test finds the editor's option lines by name and changes them through
// their controls or helpers. It then compares the generator's stored state records, the preview's
// pixels and the style text. The state tabs select which record the lines edit; on states other
// than 0, switches decide per value whether the record has its own value or follows state 0. Modal
// runs use Script, which hooks the fake application's message pump so a step such as a key press
// runs once the dialog is the owner's modal child.
TColor PixelAt(TImage* image, int32_t x, int32_t y) {
  const TFColorA p = image->DirectBitmap()->Row32(y)[x];
  return MakeColor(p.R, p.G, p.B, p.A);
}

// The style text the generator writes for a text it read.
UString Normalised(const UString& styleText) {
  // A fresh generator parses and re-saves the text, so comparisons do not depend on how the source
  // text is laid out; a parse failure is flagged through EXPECT_TRUE without stopping the test.
  auto generator = MakeRef<TButtonGenerator>();
  EXPECT_TRUE(generator->LoadFromText(styleText));
  return generator->SaveToText();
}

// Fixture that builds one wizard dialog per test over the popup kit's owner window and offers
// lookups of the editor's option controls by their names.
class ButtonWizardTest : public PopupWindowTest {
protected:
  void SetUp() override {
    PopupWindowTest::SetUp();
    dialog = MakeRef<TButtonGenerationDialog>(owner.Get());
    // Every helper below goes through Editor(), so a missing editor stops the test here rather
    // than failing later in a helper.
    ASSERT_NE(dialog->Editor(), nullptr);
  }
  void TearDown() override {
    // The script hook captures this fixture, so it is cleared before the dialog and the popup kit
    // are torn down.
    platform.App->OnProcessMessages = nullptr;
    dialog.Reset();
    PopupWindowTest::TearDown();
  }

  TBtnWizardPanel* Editor() { return dialog->Editor(); }
  TFrameControl* Option(const char16_t* name) { return Editor()->FindOption(name); }
  // The casts yield null when the name is unknown or names a control of another kind, which the
  // tests use to check that a line or switch is absent.
  TOptionsLine* Line(const char16_t* name) { return dynamic_cast<TOptionsLine*>(Option(name)); }
  TFrameCheckBox* Box(const char16_t* name) { return dynamic_cast<TFrameCheckBox*>(Option(name)); }
  // The value editor (third cell) of a value line.
  TOptionsProp* Value(const char16_t* line) { return Line(line) ? Line(line)->Prop(2) : nullptr; }
  // Yields 0 when the option is missing, is not a colour editor or has no colour helper.
  TColor ColorOf(const char16_t* name) {
    auto* prop = dynamic_cast<TOptionsProp_Color*>(Option(name));
    return prop && prop->ColorHelper() ? prop->ColorHelper()->Color() : 0;
  }
  TFrameButton* FillButton() { return dynamic_cast<TFrameButton*>(Option(u"BTNSettings_ColorFillType")); }
  // A choice of the drop-down, as its list hands it over.
  void ChooseFill(const UString& text) {
    TFrameButton* button = FillButton();
    ASSERT_NE(button, nullptr);
    // The drop-down's behaviour sits in the combo helper attached to the button, so a choice is
    // made through its OnSelect callback with the button's caption and the chosen text.
    TComboHelper* combo = GetComboHelper(button);
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(combo->OnSelect);
    combo->OnSelect(combo, button->GetCaption(), text, true);
  }
  // Runs the script once, in the first pass of the modal loop.
  void Script(std::function<void()> step) {
    fStep = std::move(step);
    // The hook is called on every pass of the fake application's message pump; it waits until the
    // dialog is the owner's modal child, so a step acts on the running dialog and not before
    // Execute has shown it.
    platform.App->OnProcessMessages = [this] {
      if (!fStep || !OwnerController()->ModalChild()) return;
      // std::exchange empties fStep before the call, so a pump pass re-entered while the step runs
      // does not run it a second time.
      std::exchange(fStep, nullptr)();
    };
  }
  void Press(uint16_t key) {
    // Used only inside script steps, where the hook has just seen a modal child; the key goes to
    // that window's fake controller as a key-down.
    static_cast<TFakeFormController*>(OwnerController()->ModalChild())->Key(0, key, kKeyboardDown);
  }

  TRef<TButtonGenerationDialog> dialog;

private:
  // The pending step; empty once it has run or when no script is set.
  std::function<void()> fStep;
};

TEST_F(ButtonWizardTest, ANewDialogShowsStateZeroAndHotFollowsItWithItsSwitchesOff) {
  // State 0 has no own-value switches, so CheckBox_FillType is absent here and every value editor
  // is live.
  EXPECT_EQ(Editor()->CurrentState(), 0);
  TOptionsLine* header = Editor()->OptionsList()->Line(0);
  ASSERT_NE(header, nullptr);
  ASSERT_NE(header->Prop(0)->Caption(), nullptr);
  EXPECT_EQ(Utf8Of(header->Prop(0)->Caption()->Text()), "Button color settings?");
  EXPECT_EQ(Box(u"CheckBox_FillType"), nullptr);
  // The three-part fill: top, middle and bottom colours.
  EXPECT_EQ(ColorOf(u"BTNSettings_Color1"), 0xFFFF0000u);
  EXPECT_EQ(ColorOf(u"BTNSettings_Color3"), 0xFFFFA1A1u);
  EXPECT_EQ(ColorOf(u"BTNSettings_Color2"), 0xFF670000u);
  EXPECT_EQ(ColorOf(u"BTNSettings_ColorBorder"), 0xFFFFBA01u);
  EXPECT_EQ(Utf8Of(Value(u"LineID_Radius")->GetValue()), "20");
  EXPECT_TRUE(Value(u"LineID_Radius")->Control()->IsEnabled());

  // On Hot each switch starts off, so the value editors and the fill lines are disabled, yet they
  // display state 0's values.
  Editor()->SelectState(kButtonStateHot);
  ASSERT_EQ(Editor()->CurrentState(), 1);
  for (const char16_t* name : {u"CheckBox_FillType", u"CheckBox_Radius", u"CheckBox_BorderWidth", u"CheckBox_BorderColor"}) {
    ASSERT_NE(Box(name), nullptr) << Utf8Of(name);
    EXPECT_FALSE(Box(name)->IsChecked()) << Utf8Of(name);
  }
  EXPECT_EQ(Utf8Of(Box(u"CheckBox_FillType")->GetCaption()->Text()), "Use self fill colors?");
  EXPECT_EQ(Utf8Of(Box(u"CheckBox_BorderColor")->GetCaption()->Text()), "Border color?");
  for (const char16_t* line : {u"LineID_Radius", u"LineID_BorderWidth", u"LineID_BorderColor"})
    EXPECT_FALSE(Value(line)->Control()->IsEnabled()) << Utf8Of(line);
  for (const char16_t* line : {u"LineID_FillType", u"LineID_FillColor"}) EXPECT_FALSE(Line(line)->IsEnabled()) << Utf8Of(line);
  // State 0's values are shown.
  EXPECT_EQ(Utf8Of(Value(u"LineID_Radius")->GetValue()), "20");
  EXPECT_EQ(Utf8Of(Value(u"LineID_BorderWidth")->GetValue()), "10");
  EXPECT_EQ(ColorOf(u"BTNSettings_Color3"), 0xFFFFA1A1u);
  EXPECT_EQ(ColorOf(u"BTNSettings_ColorBorder"), 0xFFFFBA01u);
}

TEST_F(ButtonWizardTest, AnOwnRadiusOnHotStartsAtStateZerosAndChangesOnlyHot) {
  Editor()->SelectState(kButtonStateHot);
  // Checking the switch enables only the radius editor, seeded with state 0's value.
  Box(u"CheckBox_Radius")->SetChecked(true);
  TOptionsProp* radius = Value(u"LineID_Radius");
  EXPECT_TRUE(radius->Control()->IsEnabled());
  EXPECT_EQ(Utf8Of(radius->GetValue()), "20");
  // The other editors stay off.
  EXPECT_FALSE(Value(u"LineID_BorderWidth")->Control()->IsEnabled());

  // SetValue alone does not reach the generator; Changed runs the editor's change handling that
  // writes Hot's record. The slider shows the radius in hundredths: 50 stores 0.5, and state 0's
  // 20 is 0.2.
  radius->SetValue(u"50");
  radius->Control()->Changed(nullptr);
  TButtonGenerator* generator = Editor()->Generator();
  EXPECT_DOUBLE_EQ(generator->StoredState(kButtonStateHot).Radius, 0.5);
  EXPECT_TRUE(generator->StoredState(kButtonStateHot).OwnRadius);
  EXPECT_DOUBLE_EQ(generator->StoredState(kButtonStateNone).Radius, 0.2);
  // The preview's corner: inside the face at 0.2 (40 pixels of the base
  // size), outside it at 0.5.
  EXPECT_EQ(ColorAlpha(PixelAt(Editor()->PreviewImage()->Image(), 20, 20)), 0);

  // The expected text is the starting style with only Hot's radius and own flag changed, so any
  // other field the edit touched shows up as a difference.
  auto expected = MakeRef<TButtonGenerator>();
  expected->LoadFromText(kButtonWizardStartingStyle);
  expected->StoredState(kButtonStateHot).Radius = 0.5;
  expected->StoredState(kButtonStateHot).OwnRadius = true;
  EXPECT_EQ(Utf8Of(dialog->GetStyleText()), Utf8Of(expected->SaveToText()));

  // Back on state 0 the slider shows its own radius.
  Editor()->SelectState(kButtonStateNone);
  EXPECT_EQ(Utf8Of(Value(u"LineID_Radius")->GetValue()), "20");
}

TEST_F(ButtonWizardTest, SingleColourLeavesOneColourButtonAndAFlatPreview) {
  // Choosing the single colour sets state 0's fill type and removes the middle and bottom colour
  // editors, leaving only the top one.
  ChooseFill(u"Single color?");
  EXPECT_EQ(Editor()->Generator()->StoredState(0).FillType, kButtonFillSolid);
  ASSERT_NE(Line(u"LineID_FillColor"), nullptr);
  EXPECT_NE(Option(u"BTNSettings_Color1"), nullptr);
  EXPECT_EQ(Option(u"BTNSettings_Color2"), nullptr);
  EXPECT_EQ(Option(u"BTNSettings_Color3"), nullptr);
  // The line stays where the fill colours stood, below the drop-down.
  int32_t typeIndex = -1, colorIndex = -1;
  // Finds the positions of both lines by pointer in the list's current order.
  for (int32_t i = 0; i < Editor()->OptionsList()->LineCount(); ++i) {
    if (Editor()->OptionsList()->Line(i) == Line(u"LineID_FillType")) typeIndex = i;
    if (Editor()->OptionsList()->Line(i) == Line(u"LineID_FillColor")) colorIndex = i;
  }
  EXPECT_EQ(colorIndex, typeIndex + 1);

  TImage* preview = Editor()->PreviewImage()->Image();
  ASSERT_NE(preview, nullptr);
  // A flat fill gives the same pixel near the top and near the bottom of one preview column.
  const int32_t x = 600;
  EXPECT_EQ(PixelAt(preview, x, 60), PixelAt(preview, x, 340));
  EXPECT_EQ(PixelAt(preview, x, 60), 0xFFFF0000u);

  // Back to a gradient: the fill colours come back with the stored ones.
  ChooseFill(u"Vertical gradient?");
  EXPECT_NE(Option(u"BTNSettings_Color2"), nullptr);
  // With a gradient the same two pixels differ.
  EXPECT_NE(PixelAt(Editor()->PreviewImage()->Image(), x, 60), PixelAt(Editor()->PreviewImage()->Image(), x, 340));
  // A key step of the drop-down applies at once: from the vertical
  // gradient one up is the single colour.
  FillButton()->TakeFocus();
  // Step -1 moves one entry up in the drop-down's list and applies it without a separate
  // confirmation.
  GetComboHelper(FillButton())->Step(FillButton(), -1);
  EXPECT_EQ(Utf8Of(FillButton()->GetCaption()->Text()), "Single color?");
  EXPECT_EQ(Option(u"BTNSettings_Color2"), nullptr);
  // A caption outside the five texts reads as a single colour.
  ChooseFill(u"Plaid?");
  EXPECT_EQ(Editor()->Generator()->StoredState(0).FillType, kButtonFillSolid);
  // The caption lookup maps the three-part gradient captions, including this spelling of the
  // vertical one, to their types.
  EXPECT_EQ(ButtonFillTypeOfCaption(u"Vertiacal 3 part gradient?"), kButtonFillVertical3);
  EXPECT_EQ(ButtonFillTypeOfCaption(u"Horizontal 3 part gradient?"), kButtonFillHorizontal3);
}

TEST_F(ButtonWizardTest, ThePreviewFitsThreeToOneBelowTheTabs) {
  struct TCase {
    int32_t Width, Height;
  };
  // Width-bound, height-bound and narrow panels.
  const TCase cases[] = {{400, 240}, {400, 100}, {100, 240}};
  TFramePanel* panel = Editor()->PreviewPanel();
  for (const TCase& c : cases) {
    panel->SetBoundsRect(MakeRect(0, 0, c.Width, c.Height));
    // The tab list keeps a minimum height of its own above 25.
    const int32_t tabBottom = Editor()->StateTabs()->GetBounds().Bottom;
    ASSERT_GE(tabBottom, 25);
    // Expected size: 10 pixels of margin on each side leave l wide and h high below the tabs, and
    // the picture is the largest 3 to 1 box inside. For 400x240 l is 380; whenever 3h exceeds 380
    // the width binds, giving 380 by 380 div 3 = 126.
    const int32_t l = c.Width - 20, h = c.Height - tabBottom - 20;
    const int32_t shownWidth = l < 3 * h ? l : 3 * h, shownHeight = l < 3 * h ? l / 3 : h;
    if (c.Width == 400 && c.Height == 240) {
      EXPECT_EQ(shownWidth, 380);
      EXPECT_EQ(shownHeight, 126);
    }
    TFrameImage* image = Editor()->PreviewImage();
    ASSERT_TRUE(image->IsVisible());
    const TRect shown = image->ImageRect();
    // A tolerance of 1 allows for rounding of the fitted size and of the centre.
    EXPECT_NEAR(RectWidth(shown), shownWidth, 1) << c.Width << "x" << c.Height;
    EXPECT_NEAR(RectHeight(shown), shownHeight, 1) << c.Width << "x" << c.Height;
    // Centred horizontally in the panel, vertically below the tabs.
    const TPoint centre =
        TFrameControl::LocalToForm(image, (shown.Left + shown.Right) / 2, (shown.Top + shown.Bottom) / 2);
    const TPoint panelOrigin = TFrameControl::LocalToForm(panel, 0, 0);
    EXPECT_NEAR(centre.X - panelOrigin.X, c.Width / 2, 1);
    EXPECT_NEAR(centre.Y - panelOrigin.Y, tabBottom + (c.Height - tabBottom) / 2, 1);
  }
  // Too small for a picture: none shows.
  panel->SetBoundsRect(MakeRect(0, 0, 15, 40));
  EXPECT_FALSE(Editor()->PreviewImage()->IsVisible());
}

TEST_F(ButtonWizardTest, TheWindowTheBarAndTheCaptions) {
  // The caption read here is Button Dialog?, while during Execute the same window reads Button
  // Wizard?, as the modal test checks.
  TFormServices* window = dialog->Window();
  EXPECT_EQ(window->Kind(), kWindowKindDialog);
  // Kept after a close even as a process's first window.
  EXPECT_FALSE(window->FreeOnClose());
  EXPECT_EQ(Utf8Of(window->GetCaption()), "Button Dialog?");
  const TFrameControl* root = window->RootControl();
  // 560 by 280 is the base for the sizes below: the content panel is 280 - 45 = 235 high, and the
  // editor's left column takes half of 560.
  EXPECT_EQ(root->Width(), 560);
  EXPECT_EQ(root->Height(), 280);
  // The bar: 40 + 10 div 2 high at the bottom; the content above it.
  EXPECT_EQ(dialog->BottomPanel()->GetBounds().Top, 280 - 45);
  EXPECT_EQ(dialog->ContentPanel()->Height(), 235);
  EXPECT_EQ(Editor()->Width(), 560);
  EXPECT_EQ(Editor()->LeftColumn()->Width(), 280);
  EXPECT_EQ(Editor()->PreviewPanel()->Height(), 235);

  TBTNWizardModalHelper* bar = dialog->ModalHelper();
  ASSERT_NE(bar->PresetButton(), nullptr);
  EXPECT_EQ(Utf8Of(bar->PresetButton()->GetCaption()->Text()), "Manage Preset?");
  EXPECT_EQ(bar->PresetButton()->Width(), 200);
  // The link follows the 200-wide button at X 10 with a 10 pixel gap: 10 + 200 + 10 = 220.
  EXPECT_EQ(bar->PresetButton()->GetPosition().X, 10);
  ASSERT_NE(bar->AddPresetLink(), nullptr);
  EXPECT_EQ(Utf8Of(bar->AddPresetLink()->Text()), "BTNList_AddPreset");
  EXPECT_EQ(bar->AddPresetLink()->GetPosition().X, 220);
  EXPECT_EQ(Utf8Of(bar->OkButton()->GetCaption()->Text()), "Ok");

  const TRect tabs = Editor()->StateTabs()->GetBounds();
  EXPECT_EQ(tabs.Top, 0);
  // The tabs run across the top of the preview panel over its whole width.
  EXPECT_EQ(RectWidth(tabs), Editor()->PreviewPanel()->Width());
  std::string tabTexts;
  for (int32_t i = 0; i < 3; ++i) tabTexts += Utf8Of(Editor()->StateTabs()->GetTab(i)->Caption()->Text()) + "|";
  EXPECT_EQ(tabTexts, "None?|Hot?|Pressed?|");
}

TEST_F(ButtonWizardTest, ConfirmedWithoutChangesGivesTheStartingStyleAndRunsAgain) {
  // The step runs inside Execute's modal loop; Enter confirms, so Execute returns true with the Ok
  // result.
  Script([&] {
    EXPECT_EQ(Utf8Of(dialog->Window()->GetCaption()), "Button Wizard?");
    Press(kKeyEnter);
  });
  EXPECT_TRUE(dialog->Execute());
  EXPECT_EQ(dialog->ModalResult(), kModalResultOk);
  // Without edits the result equals the starting style after one pass through a generator, hence
  // Normalised.
  EXPECT_EQ(Utf8Of(dialog->GetStyleText()), Utf8Of(Normalised(kButtonWizardStartingStyle)));

  // A second run, cancelled.
  Script([&] { Press(kKeyEscape); });
  EXPECT_FALSE(dialog->Execute());
  EXPECT_EQ(dialog->ModalResult(), kModalResultCancel);
}

TEST_F(ButtonWizardTest, ColoursGoIntoTheCurrentStateAndAStateShownTakesStateZerosValues) {
  TButtonGenerator* generator = Editor()->Generator();
  // Before Pressed is shown its record follows state 0 only by its flags.
  generator->StoredState(kButtonStatePressed).Color1 = 0xFF123456u;
  auto* border = dynamic_cast<TOptionsProp_Color*>(Option(u"BTNSettings_ColorBorder"));
  ASSERT_NE(border, nullptr);
  border->ColorHelper()->SetColor(0xFF00FF00u);
  // As with the slider, Changed is what writes the colour into state 0's record.
  border->ColorHelper()->Changed(nullptr);
  EXPECT_EQ(generator->StoredState(kButtonStateNone).BorderColor, 0xFF00FF00u);

  Editor()->SelectState(kButtonStatePressed);
  // Shown: the values that follow state 0 are written into the record.
  EXPECT_EQ(generator->StoredState(kButtonStatePressed).Color1, 0xFFFF0000u);
  EXPECT_EQ(generator->StoredState(kButtonStatePressed).BorderColor, 0xFF00FF00u);
  EXPECT_EQ(ColorOf(u"BTNSettings_ColorBorder"), 0xFF00FF00u);

  // An own fill on Pressed: the drop-down and the colours come alive and
  // edit Pressed alone.
  Box(u"CheckBox_FillType")->SetChecked(true);
  EXPECT_TRUE(Line(u"LineID_FillType")->IsEnabled());
  EXPECT_TRUE(Line(u"LineID_FillColor")->IsEnabled());
  auto* top = dynamic_cast<TOptionsProp_Color*>(Option(u"BTNSettings_Color1"));
  ASSERT_NE(top, nullptr);
  top->ColorHelper()->SetColor(0xFF0000FFu);
  // With the switch on, the top colour edits Pressed alone and sets its own flag, while state 0
  // keeps its colour.
  top->ColorHelper()->Changed(nullptr);
  EXPECT_EQ(generator->StoredState(kButtonStatePressed).Color1, 0xFF0000FFu);
  EXPECT_TRUE(generator->StoredState(kButtonStatePressed).OwnColor1);
  EXPECT_EQ(generator->StoredState(kButtonStateNone).Color1, 0xFFFF0000u);
  // The preview shows the current state, so it matches the dialog's image for index 2, Pressed.
  EXPECT_EQ(PixelAt(Editor()->PreviewImage()->Image(), 600, 30), PixelAt(dialog->GetImage(2).Get(), 600, 30));
  // Switched off again, the lines fall back to state 0's look.
  Box(u"CheckBox_FillType")->SetChecked(false);
  EXPECT_FALSE(Line(u"LineID_FillColor")->IsEnabled());
  EXPECT_EQ(ColorOf(u"BTNSettings_Color1"), 0xFFFF0000u);
}

// Translator that answers three section and key pairs with fixed texts and gives the default text
// for every other lookup; the comparisons are exact, so the key's case matters.
class TWizardTranslator {
public:
  void Translate(UString& result, const UString& section, const UString& key, const UString& defaultText) {
    if (section == kButtonWizardSection && key == u"Caption") result = u"Knopf-Assistent";
    else if (section == u"Common" && key == u"BtnCancel_nohotkey") result = u"Abbrechen";
    else if (section == kButtonWizardSection && key == u"BtnOK_nohotkey") result = u"Fertig";
    else result = defaultText;
  }
};

TEST_F(ButtonWizardTest, TextsComeFromTheWizardsSectionThenFromCommon) {
  TWizardTranslator translator;
  // The previous translator is kept for reinstalling at the end; the dialog is built after the
  // install so its button captions come from this translator.
  TTranslateProc previous = InstallTranslator(TTranslateProc::Bind<&TWizardTranslator::Translate>(&translator));
  auto translated = MakeRef<TButtonGenerationDialog>(owner.Get());
  EXPECT_EQ(Utf8Of(translated->GetText(u"Caption", u"Button Wizard?")), "Knopf-Assistent");
  // BtnCancel_nohotkey is answered only under Common, so this result shows the fallback from the
  // wizard's section to Common.
  EXPECT_EQ(Utf8Of(translated->GetText(u"BtnCancel_nohotkey", u"Cancel")), "Abbrechen");
  EXPECT_EQ(Utf8Of(translated->ModalHelper()->OkButton()->GetCaption()->Text()), "Fertig");
  EXPECT_EQ(Utf8Of(translated->ModalHelper()->CancelButton()->GetCaption()->Text()), "Abbrechen");
  // A lowercase caption key matches no pair and yields the default.
  EXPECT_EQ(Utf8Of(translated->GetText(u"caption", u"Button Dialog?")), "Button Dialog?");
  InstallTranslator(previous);
}

TEST_F(ButtonWizardTest, StyleTextsInAndOut) {
  const UString blue =
      uR"({"None":{"FillColor":{"FillType":0,"Color1":"FFFF0000"},"Border":{"Radius":0.5,"Width":0,"Color":"FF000000"}}})";
  // The colour text maps to TColor with the three bytes after alpha in reverse order, so FFFF0000
  // reads back as 0xFF0000FF. FillType 0 is the single colour, so no second colour editor exists,
  // and radius 0.5 shows as 50.
  dialog->SetStyleText(blue);
  EXPECT_EQ(ColorOf(u"BTNSettings_Color1"), 0xFF0000FFu);
  EXPECT_EQ(Option(u"BTNSettings_Color2"), nullptr);
  EXPECT_EQ(Utf8Of(Value(u"LineID_Radius")->GetValue()), "50");
  const UString before = dialog->GetStyleText();
  // A text that does not parse changes nothing.
  dialog->SetStyleText(u"{not a style");
  EXPECT_EQ(Utf8Of(dialog->GetStyleText()), Utf8Of(before));

  // SetName renames the current style; GetStyleJSON hands out an object that a fresh generator
  // reads back with that name and colour.
  dialog->SetName(u"Blue");
  ASSERT_NE(dialog->CurrentStyle(), nullptr);
  TRef<TJSONObject> style = dialog->GetStyleJSON();
  auto reread = MakeRef<TButtonGenerator>();
  reread->LoadFromJSON(style.Get());
  EXPECT_EQ(Utf8Of(reread->Name()), "Blue");
  EXPECT_EQ(reread->StoredState(0).Color1, 0xFF0000FFu);
  // Resetting to the starting style first shows that SetStyleJSON loads the object, and
  // CurrentStyle then returns that same object by pointer.
  dialog->SetStyleText(kButtonWizardStartingStyle);
  dialog->SetStyleJSON(style.Get());
  EXPECT_EQ(ColorOf(u"BTNSettings_Color1"), 0xFF0000FFu);
  EXPECT_EQ(dialog->CurrentStyle(), style.Get());
  // GetImage(0) is drawn from state 0, so it shows the loaded colour.
  EXPECT_EQ(PixelAt(dialog->GetImage(0).Get(), 600, 200), 0xFF0000FFu);

  // The preview colour is stored and returned unchanged.
  dialog->SetPreviewColor(0xFF202020u);
  EXPECT_EQ(dialog->GetPreviewColor(), 0xFF202020u);
}

}  // namespace
}  // namespace tamrel
