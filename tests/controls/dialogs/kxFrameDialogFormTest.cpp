// The dialog form in a 400 x 300 test window with fake form services: the
// row of buttons, the panels' layout and the ends of the modal run.
#include "controls/dialogs/kxFrameDialogForm.h"

#include <gtest/gtest.h>

#include "controls/edit/kxStdFrameEdit.h"
#include "formats/local/kxLocal.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/fakeplatform/FakeFormServices.h"
#include "tests/fakeplatform/FakePlatform.h"

namespace tamrel {
namespace {

// The members are built in order: platform, then the window at the given DPI, then services, then
// form. Their destruction runs in reverse.
struct TDialogWindow {
  TFakePlatform Platform;
  TControlWindow Window;
  TRef<TFakeFormServices> Services = MakeRef<TFakeFormServices>();
  TRef<TFrameDialogForm> Form;

  // The services get the window's root before the form is created on it.
  explicit TDialogWindow(float dpi = 96) : Window(dpi) {
    Services->SetRootControl(Window.Root.Get());
    Form = TFormComponent::Create<TFrameDialogForm>(Window.Root.Get(), true, false, false);
  }
  // The form goes first while the services still hold the root; the root is then detached before
  // the window itself is destroyed.
  ~TDialogWindow() {
    Form.Reset();
    Services->SetRootControl(nullptr);
  }
  // Sends a key-down record to the root, the same path a key from the window takes.
  void Key(uint16_t key) {
    auto record = KeyRecord(kKeyboardDown, key);
    DeliverKey(Window.Root.Get(), record.Get());
  }
};

TEST(FrameDialogForm, ButtonsStandRightAlignedInTheOrderAdded) {
  TDialogWindow w;
  TButtonsPanel* panel = w.Form->GetButtonsPanel();
  TFrameButton* a = panel->AddButton(u"A", NameOf("a"), nullptr);
  TFrameButton* b = panel->AddButton(u"B", NameOf("b"), nullptr);
  TFrameButton* c = panel->AddButton(u"C", NameOf("c"), nullptr);
  ASSERT_TRUE(a && b && c);
  // Worked layout at 96 DPI: margin 10, buttons 85 wide, spacing 8. So c stands at 400-10-85=305,
  // b at 305-8-85=212, and a at 212-8-85=119.
  ASSERT_EQ(panel->Width(), 400);
  EXPECT_EQ(a->GetPosition().X, 119);
  EXPECT_EQ(b->GetPosition().X, 212);
  EXPECT_EQ(c->GetPosition().X, 305);
  EXPECT_EQ(a->GetPosition().Y, 13);
  // The preferred width adds both margins, three buttons and two gaps: 10+255+16+10=291.
  EXPECT_EQ(panel->GetWidth(), 10 + 85 * 3 + 8 * 2 + 10);
  // The button's Y of 13 is the top margin; the same 13 below gives the extra 26.
  EXPECT_EQ(panel->GetHeight(), a->Height() + 26);
  EXPECT_EQ(panel->GetButton(1), b);
  // Indexes outside 0..2 give null rather than a button.
  EXPECT_EQ(panel->GetButton(3), nullptr);
  EXPECT_EQ(panel->GetButton(-1), nullptr);

  // The panel sits at the bottom; the content panel fills the rest.
  TFramePanel* client = w.Form->GetClientPanel();
  EXPECT_EQ(RectText(panel->GetBounds()), RectText(MakeRect(0, 300 - panel->Height(), 400, 300)));
  EXPECT_EQ(RectText(client->GetBounds()), RectText(MakeRect(0, 0, 400, 300 - panel->Height())));
  // Resizing the window lays both out again.
  w.Window.Root->SetSize(500, 200);
  EXPECT_EQ(c->GetPosition().X, 405);
  EXPECT_EQ(RectText(client->GetBounds()), RectText(MakeRect(0, 0, 500, 200 - panel->Height())));
}

TEST(FrameDialogForm, MarginsAndSpacingFollowTheScale) {
  // At 192 DPI the scale is 2, so margins, spacing and button width all double.
  TDialogWindow w(192);
  w.Window.Root->SetSize(800, 600);
  TButtonsPanel* panel = w.Form->GetButtonsPanel();
  EXPECT_EQ(RectText(panel->Margins), "20,26,20,26");
  EXPECT_EQ(panel->Spacing, 16);
  TFrameButton* a = panel->AddButton(u"A", NameOf("a"), nullptr);
  TFrameButton* b = panel->AddButton(u"B", NameOf("b"), nullptr);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(b->Width(), 170);
  // b ends 20 from the 800 edge, at 610; a stands a 16 gap and 170 further left, at 424.
  EXPECT_EQ(b->GetPosition().X, 800 - 20 - 170);
  EXPECT_EQ(a->GetPosition().X, 800 - 20 - 170 - 16 - 170);
}

TEST(FrameDialogForm, WithoutButtonsTheContentFillsTheDialog) {
  TDialogWindow w;
  TButtonsPanel* panel = w.Form->GetButtonsPanel();
  // With no buttons the panel's preferred size is zero, so the client panel gets the whole 400 x
  // 300.
  EXPECT_EQ(panel->GetWidth(), 0);
  EXPECT_EQ(panel->GetHeight(), 0);
  EXPECT_EQ(RectText(w.Form->GetClientPanel()->GetBounds()), RectText(MakeRect(0, 0, 400, 300)));
}

TEST(FrameDialogForm, SetClientSizeLeavesRoomForTheButtons) {
  TDialogWindow w;
  w.Form->SetFollowOwner(false);
  w.Form->AddOkButton();
  // The size given is the client panel's; the form grows by the button row's height.
  w.Form->SetClientSize(300, 120);
  const int32_t buttons = w.Form->ButtonsPanel()->Height();
  // More than the 26 pixels of vertical margins, so the OK button is counted in it.
  EXPECT_GT(buttons, 26);
  EXPECT_EQ(w.Form->Height(), 120 + buttons);
  EXPECT_EQ(w.Form->GetClientPanel()->Height(), 120);
}

TEST(FrameDialogForm, OkAndCancelEndTheModalRunWithOneAndZero) {
  TDialogWindow w;
  TFrameButton* ok = w.Form->AddOkButton();
  TFrameButton* cancel = w.Form->AddCancelButton();
  TFrameButton* other = w.Form->GetButtonsPanel()->AddButton(u"More", NameOf("more"), w.Form.Get());
  ASSERT_TRUE(ok && cancel && other);
  EXPECT_TRUE(ok->IsDefault());
  EXPECT_TRUE(cancel->IsCancel());

  // Modal runs inside ExecuteModal, so the click ends the very run whose result is checked.
  w.Services->Modal = [&] { ok->Click(); };
  EXPECT_EQ(w.Services->ExecuteModal(nullptr), 1);
  w.Services->Modal = [&] { cancel->Click(); };
  EXPECT_EQ(w.Services->ExecuteModal(nullptr), 0);
  // Ended records that the form ended the run, not that Modal merely returned.
  EXPECT_TRUE(w.Services->Ended);

  // Enter clicks the default button, Escape the cancel button.
  w.Services->Modal = [&] { w.Key(kKeyEnter); };
  EXPECT_EQ(w.Services->ExecuteModal(nullptr), 1);
  EXPECT_TRUE(w.Services->Ended);
  // The preset 7 shows that Escape writes 0 rather than keeping an earlier result.
  w.Services->ModalResult = 7;
  w.Services->Modal = [&] { w.Key(kKeyEscape); };
  EXPECT_EQ(w.Services->ExecuteModal(nullptr), 0);
  EXPECT_TRUE(w.Services->Ended);

  // Any other button leaves the dialog open.
  w.Services->Modal = [&] { other->Click(); };
  w.Services->ExecuteModal(nullptr);
  // The run returns without being ended, so the result from this run is not checked.
  EXPECT_FALSE(w.Services->Ended);
}

TEST(FrameDialogForm, EnterAndEscapeReachTheButtonsPastAFocusedEdit) {
  TDialogWindow w;
  w.Form->AddOkButton();
  w.Form->AddCancelButton();
  TFramePanel* client = w.Form->GetClientPanel();
  TFrameEditText* edit = NewFrameEditText(client->NewChildFrame(), NameOf("name"));
  // From here the test holds only a raw pointer to the edit.
  TRefObject::DropReference(edit);
  edit->SetBoundsRect({10, 10, 200, 30});
  // With the edit focused, the 'x' lands in it while Enter still reaches the default button.
  edit->TakeFocus();

  w.Services->Modal = [&] {
    auto typed = KeyRecord(kKeyboardChar, 'x');
    DeliverKey(w.Window.Root.Get(), typed.Get());
    w.Key(kKeyEnter);
  };
  EXPECT_EQ(w.Services->ExecuteModal(nullptr), 1);
  EXPECT_EQ(Utf8Of(edit->GetText()), "x");
  w.Services->Modal = [&] { w.Key(kKeyEscape); };
  EXPECT_EQ(w.Services->ExecuteModal(nullptr), 0);
  EXPECT_TRUE(w.Services->Ended);
}

class TOkayTranslator {
public:
  // Only the key BtnOk is translated; every other key gets its default text back.
  void Translate(UString& result, const UString&, const UString& key, const UString& defaultText) {
    result = key == u"BtnOk" ? UString(u"Okay") : defaultText;
  }
};

TEST(FrameDialogForm, CaptionsComeFromTheLanguageOrTheDefaults) {
  TDialogWindow w;
  TFrameButton* ok = w.Form->AddOkButton();
  TFrameButton* cancel = w.Form->AddCancelButton();
  EXPECT_EQ(Utf8Of(ok->GetCaption()->Text()), "Ok");
  EXPECT_EQ(Utf8Of(cancel->GetCaption()->Text()), "Cancel");
  // Each button has a fixed name that does not depend on its caption.
  EXPECT_EQ(Utf8Of(ok->Name().ToText()), "{BCE04BDD-5BD4-4F17-84A8-57933FAF6C5A}");
  EXPECT_EQ(Utf8Of(cancel->Name().ToText()), "{11B26CFF-2F32-4603-BE9D-78D2CAFB49BB}");

  TOkayTranslator translator;
  // The previous translator is restored right after the two buttons are added, so other tests see
  // the default captions.
  TTranslateProc previous = InstallTranslator(TTranslateProc::Bind<&TOkayTranslator::Translate>(&translator));
  TFrameButton* translated = w.Form->GetButtonsPanel()->AddOkButton(NameOf("ok2"), nullptr);
  // A caption passed in by the caller is used as given, not looked up.
  TFrameButton* captioned = w.Form->GetButtonsPanel()->AddCancelButton(NameOf("c2"), nullptr, u"Close");
  InstallTranslator(previous);
  EXPECT_EQ(Utf8Of(translated->GetCaption()->Text()), "Okay");
  EXPECT_EQ(Utf8Of(captioned->GetCaption()->Text()), "Close");
}

}  // namespace
}  // namespace tamrel
