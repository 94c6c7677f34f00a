// The message box and the input box run modally over a shown window of the
// fake platform; each run is driven by the fake application's modal-loop
// script, which finds the box in the window running over the owner.
#include "controls/dialogs/kxFrameMessageBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "controls/dialogs/kxFrameInputBox.h"
#include "controls/edit/kxFrameEdit.h"
#include "controls/edit/kxStdFrameEdit.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "tests/controls/dialogs/DialogLooks.h"
#include "tests/controls/popup/PopupTestKit.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "text/TextInit.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/input/kxInputTypes.h"

namespace tamrel {
namespace {

std::string EscapedText(const UString& text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\u" + std::to_string(static_cast<int>(c));
    }
  }
  return out;
}

template <class T>
class ModalBoxTest : public PopupWindowTest {
protected:
  void TearDown() override {
    // Clears the hook before the base teardown, so no step runs after its test is over.
    platform.App->OnProcessMessages = nullptr;
    PopupWindowTest::TearDown();
  }
  // The box in the window running modally over the owner.
  T* RunningBox() {
    // Any missing link (no modal child, no service form or no root) gives null, so the hook waits
    // for a later pass.
    TFormController* child = OwnerController()->ModalChild();
    auto* form = child ? dynamic_cast<TServiceForm*>(child->Form()) : nullptr;
    TFrameControl* root = form ? form->RootControl() : nullptr;
    for (int32_t i = 0; root && i < root->ChildCount(); ++i)
      if (auto* box = dynamic_cast<T*>(root->ChildAt(i))) return box;
    return nullptr;
  }
  // Used only from steps, while a box is running.
  TFakeFormController* BoxController() { return static_cast<TFakeFormController*>(OwnerController()->ModalChild()); }
  // Runs the step once, in the first pass of the modal loop that shows a box.
  void Script(std::function<void(T* box)> step) {
    fStep = std::move(step);
    platform.App->OnProcessMessages = [this] {
      T* box = fStep ? RunningBox() : nullptr;
      if (!box) return;
      // fStep is cleared before it runs, so a nested modal-loop pass inside the step finds no step
      // and does not run it again.
      const auto run = std::exchange(fStep, nullptr);
      run(box);
    };
  }
  // The key goes to the box's window controller, as a key pressed in that window would.
  void Press(uint16_t key) { BoxController()->Key(0, key, kKeyboardDown); }

private:
  std::function<void(T* box)> fStep;
};

using MessageBoxTest = ModalBoxTest<TFrameMessageBox>;

TEST_F(MessageBoxTest, WithoutButtonsOneOkIsDefaultAndCancel) {
  // Counting windows first shows that the box's window is freed again afterwards.
  const int32_t windows = FormServicesCount();
  std::string caption;
  bool isDefault = false;
  bool isCancel = false;
  Script([&](TFrameMessageBox* box) {
    ASSERT_EQ(box->ButtonCount(), 1);
    caption = EscapedText(box->GetButton(0)->GetCaption()->Text());
    isDefault = box->GetButton(0)->IsDefault();
    isCancel = box->GetButton(0)->IsCancel();
    box->GetButton(0)->Click();
  });
  // With no buttons given there is one Ok at index 0. Clicking it answers 0, the clicked index,
  // not the cancel index 5.
  EXPECT_EQ(ShowMessageBox(owner.Get(), u"Done.", u"Title", {}, 0, {}, 5), 0);
  EXPECT_EQ(caption, "Ok");
  EXPECT_TRUE(isDefault);
  EXPECT_TRUE(isCancel);
  EXPECT_EQ(owner->ModalCount(), 0);
  EXPECT_EQ(FormServicesCount(), windows) << "the box's window is released";
}

TEST_F(MessageBoxTest, ClosingTheWindowAnswersTheCancelIndexEvenOutsideTheButtons) {
  for (int32_t cancelIndex : {1, -1, 7}) {
    // Closing the window answers the cancel index as given, even -1 and 7, which name no button.
    Script([&](TFrameMessageBox*) { BoxController()->UserClose(); });
    EXPECT_EQ(ShowMessageBox(owner.Get(), u"Close me", u"", {u"Yes", u"No"}, 0, {}, cancelIndex), cancelIndex);
  }
}

TEST_F(MessageBoxTest, EnterPressesTheDefaultAndEscapeTheCancelButton) {
  struct TCase {
    uint16_t Key;
    int32_t Answer;
  };
  // Enter answers the default index 1, and Escape the cancel index 2.
  for (const TCase& c : {TCase{kKeyEnter, 1}, TCase{kKeyEscape, 2}}) {
    std::string title;
    Script([&](TFrameMessageBox* box) {
      EXPECT_TRUE(box->GetButton(1)->IsDefault());
      EXPECT_TRUE(box->GetButton(2)->IsCancel());
      EXPECT_FALSE(box->GetButton(0)->IsCancel());
      // The title is read from the box's window, not from the box.
      title = EscapedText(FormServicesOfControl(box)->GetCaption());
      Press(c.Key);
    });
    EXPECT_EQ(ShowMessageBox(owner.Get(), u"Save?", u"Question", {u"Yes", u"No", u"Cancel"}, 1, {}, 2), c.Answer);
    EXPECT_EQ(title, "Question");
  }
}

TEST_F(MessageBoxTest, ABoxWithoutATitleCarriesItsOwnersTitle) {
  // The owner's caption is what an empty title falls back to.
  owner->SetCaption(u"Encoder options");
  struct TCase {
    const char16_t* Title;
    const char* Shown;
  };
  for (const TCase& c : {TCase{u"", "Encoder options"}, TCase{u"Replace", "Replace"}}) {
    std::string title;
    Script([&](TFrameMessageBox* box) {
      title = EscapedText(FormServicesOfControl(box)->GetCaption());
      box->GetButton(0)->Click();
    });
    EXPECT_EQ(ShowMessageBox(owner.Get(), u"Replace it?", c.Title, {u"Yes"}, 0, {}, 0), 0);
    EXPECT_EQ(title, c.Shown);
  }
}

TEST_F(MessageBoxTest, TextIsCutAtCarriageReturnsOnly) {
  struct TCase {
    const char16_t* Text;
    std::vector<std::string> Lines;
  };
  // Only \r splits the text. A trailing \r gives an empty last line, \r\n leaves \n at the start
  // of the next line, and empty text is one empty line.
  const TCase cases[] = {
      {u"a\rb\r", {"a", "b", ""}},
      {u"w\r\nx", {"w", "\nx"}},
      {u"", {""}},
      {u"one line", {"one line"}},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> lines;
    Script([&](TFrameMessageBox* box) {
      for (int32_t i = 0; i < box->LineCount(); ++i) lines.push_back(EscapedText(box->Line(i)->Text()));
      box->GetButton(0)->Click();
    });
    ShowMessageBox(owner.Get(), c.Text, u"", {}, 0, {}, 0);
    EXPECT_EQ(lines, c.Lines) << EscapedText(c.Text);
  }
}

TEST_F(MessageBoxTest, AmpersandsAreDroppedFromCaptionsAndText) {
  std::string button;
  std::string line;
  Script([&](TFrameMessageBox* box) {
    button = EscapedText(box->GetButton(0)->GetCaption()->Text());
    line = EscapedText(box->Line(0)->Text());
    box->GetButton(0)->Click();
  });
  // "&Yes" shows as Yes; in "Tom & Jerry" the ampersand goes and both spaces stay.
  ShowMessageBox(owner.Get(), u"Tom & Jerry", u"", {u"&Yes"}, 0, {}, 0);
  EXPECT_EQ(button, "Yes");
  EXPECT_EQ(line, "Tom  Jerry") << "a literal ampersand is not shown";
}

TEST_F(MessageBoxTest, CheckBoxStateComesBack) {
  for (bool start : {false, true}) {
    bool state = start;
    const UString check = u"Do not ask again";
    Script([&](TFrameMessageBox* box) {
      // The check box is the one extra control.
      ASSERT_EQ(box->ExtraCount(), 1);
      TFrameCheckBox* checkBox = nullptr;
      // The check box is found among the content panel's children, not the box's.
      for (int32_t i = 0; i < box->ContentPanel()->ChildCount() && !checkBox; ++i)
        checkBox = dynamic_cast<TFrameCheckBox*>(box->ContentPanel()->ChildAt(i));
      ASSERT_NE(checkBox, nullptr);
      EXPECT_EQ(checkBox->IsChecked(), start);
      EXPECT_EQ(EscapedText(checkBox->GetCaption()->Text()), "Do not ask again");
      // Below the text, in the text column.
      EXPECT_GT(checkBox->GetPosition().Y, box->Line(0)->GetPosition().Y);
      EXPECT_EQ(checkBox->GetPosition().X, box->Line(0)->GetPosition().X);
      EXPECT_GT(checkBox->Width(), checkBox->Height()) << "the box is as wide as its caption";
      // Toggling, then clicking No at index 1, returns 1 and writes the flipped state through the
      // pointer.
      checkBox->Toggle();
      box->GetButton(1)->Click();
    });
    // The check caption and the state are passed by pointer; the default is 0 and the cancel index
    // is 1.
    EXPECT_EQ(ExecuteMessageBox(owner.Get(), u"Delete?", u"", &check, {u"Yes", u"No"}, &state, {}, 0, 1), 1);
    EXPECT_EQ(state, !start);
  }
}

// ---- layout, measured on a box in a window of its own ----

// The text services measure the lines with the pinned test fonts.
class MessageBoxLayoutTest : public PopupWindowTest {
protected:
  // Text is initialised before the base setup and finalised after the base teardown, so every
  // measure runs with the text services up.
  void SetUp() override {
    InitializeText();
    PopupWindowTest::SetUp();
    parts = NewMessageBox();
    ASSERT_TRUE(parts.Box);
  }
  void TearDown() override {
    // Box and window are released before the base teardown, the box first.
    parts.Box.Reset();
    parts.Window.Reset();
    PopupWindowTest::TearDown();
    FinalizeText();
  }
  TFrameMessageBox* Box() { return parts.Box.Get(); }
  TPoint ClientSize() { return {parts.Box->Width(), parts.Box->Height()}; }

  TMessageBoxWindow parts;
};

TEST_F(MessageBoxLayoutTest, AShortTextWithoutIconIsTheMinimumWidthAndEverySizeIsEven) {
  Box()->AddButton(u"Ok");
  Box()->AddTextLine(u"Hi", Box()->ScaleWidth(kMessageBoxLineWidth));
  // A short text without an icon leaves the content at the minimum width of 250, with the text 16
  // from the left.
  EXPECT_EQ(Box()->ContentPanel()->Width(), 250);
  EXPECT_EQ(Box()->Line(0)->GetPosition().X, 16);
  EXPECT_EQ(Box()->ContentPanel()->Height() % 2, 0);
  EXPECT_EQ(Box()->ButtonStrip()->Height() % 2, 0);
  EXPECT_EQ(Box()->ButtonStrip()->GetPosition().Y, Box()->ContentPanel()->Height());
  // The window's client area is the box.
  EXPECT_EQ(Box()->Width(), 250);
  EXPECT_EQ(Box()->Height(), Box()->ContentPanel()->Height() + Box()->ButtonStrip()->Height());
  // The one button stands S(10) from the right edge, centred in the strip.
  TFrameButton* ok = Box()->GetButton(0);
  // The button ends at 250-10=240.
  EXPECT_EQ(ok->GetPosition().X + ok->Width(), 240);
  // The button is centred vertically in the strip.
  EXPECT_EQ(ok->GetPosition().Y, (Box()->ButtonStrip()->Height() - ok->Height()) / 2);

  // Odd text heights and widths still give even sizes.
  for (int32_t i = 0; i < 5; ++i) {
    Box()->AddTextLine(u"A line of the message that is longer than the minimum width of the box, wrapped",
                       Box()->ScaleWidth(kMessageBoxLineWidth));
    // Each wrapped long line must still leave even sizes.
    EXPECT_EQ(Box()->ContentPanel()->Width() % 2, 0);
    EXPECT_EQ(Box()->ContentPanel()->Height() % 2, 0);
    EXPECT_EQ(Box()->Width() % 2, 0);
  }
}

TEST_F(MessageBoxLayoutTest, ButtonsStandRightToLeftInTheOrderGiven) {
  TFrameButton* a = Box()->AddButton(u"A");
  TFrameButton* b = Box()->AddButton(u"B");
  TFrameButton* c = Box()->AddButton(u"A much longer caption than the default width");
  ASSERT_TRUE(a && b && c);
  EXPECT_GT(c->Width(), a->Width()) << "a button fits its caption";
  // The last button given stands 10 from the right edge, and each earlier one ends 8 left of the
  // next.
  EXPECT_EQ(c->GetPosition().X + c->Width(), Box()->Width() - 10);
  EXPECT_EQ(b->GetPosition().X + b->Width(), c->GetPosition().X - 8);
  EXPECT_EQ(a->GetPosition().X + a->Width(), b->GetPosition().X - 8);
  // The buttons decide the minimum width.
  EXPECT_GE(Box()->Width(), 10 + a->Width() + 8 + b->Width() + 8 + c->Width() + 10);
}

TEST_F(MessageBoxLayoutTest, LongTextWrapsByWordsAndALongWordKeepsItsLine) {
  // The line limit is scaled the same way the box scales it.
  const int32_t maxWidth = Box()->ScaleWidth(kMessageBoxLineWidth);
  UString text;
  // Forty words, each with a trailing space, force several breaks.
  for (int32_t i = 0; i < 40; ++i) text += u"word" + IntegerToText(i) + u" ";
  Box()->AddTextLine(text, maxWidth);
  ASSERT_GT(Box()->LineCount(), 1);
  UString joined;
  for (int32_t i = 0; i < Box()->LineCount(); ++i) {
    EXPECT_LE(Box()->Line(i)->Width(), maxWidth);
    joined += Box()->Line(i)->Text();
  }
  // Spaces are kept at the breaks, so the lines join back to the exact text.
  EXPECT_EQ(EscapedText(joined), EscapedText(text)) << "no character is lost at the breaks";

  // With no break point in 200 W, the word stays on one line wider than the limit, and the box
  // widens to 16+width+16.
  const UString longWord(200, u'W');
  Box()->AddTextLine(longWord, maxWidth);
  TFrameCaption* last = Box()->Line(Box()->LineCount() - 1);
  EXPECT_EQ(last->Text(), longWord);
  EXPECT_GT(last->Width(), maxWidth);
  EXPECT_GE(Box()->Width(), 16 + last->Width() + 16);
}

TEST_F(MessageBoxLayoutTest, TheIconStandsLeftOfTheTextAtTheSizeGiven) {
  auto bitmap = MakeRef<TDirectBitmap>(32, 32, FormatA8R8G8B8);
  // A 32-pixel bitmap is shown at the 48 x 48 given in the record.
  TIconRecord icon{ImageFromBitmap(bitmap.Detach(), true, u"icon"), 48, 48};
  Box()->SetIcon(icon);
  Box()->AddTextLine(u"Hi", Box()->ScaleWidth(kMessageBoxLineWidth));
  EXPECT_EQ(Box()->Icon()->Width(), 48);
  EXPECT_EQ(Box()->Icon()->Height(), 48);
  // The icon stands at 24,24; the text starts after it at 24+48+16=88.
  EXPECT_EQ(Box()->Icon()->GetPosition().X, 24);
  EXPECT_EQ(Box()->Icon()->GetPosition().Y, 24);
  EXPECT_EQ(Box()->Line(0)->GetPosition().X, 24 + 48 + 16);
  // The line is centred on the icon.
  const int32_t lineHeight = Box()->Line(0)->Height();
  // A single line is centred on the icon's height.
  EXPECT_EQ(Box()->Line(0)->GetPosition().Y, 24 + (48 - lineHeight) / 2);
  // The content height is the 48 icon plus 24 above and 24 below.
  EXPECT_EQ(Box()->ContentPanel()->Height(), 48 + 48);
}

TEST(MessageBoxIconTest, KindsOutsideTheTableGiveNoImage) {
  // Kinds outside the table, 0, 7 and -1, give no image.
  for (int32_t kind : {0, 7, -1}) EXPECT_FALSE(MessageBoxIcon(kind).Image) << kind;
  // Every ampersand is dropped, doubled ones included, so "&&a&b&" becomes "ab".
  EXPECT_EQ(StripHotkeyMarks(u"&&a&b&"), u"ab");
}

// ---- the input box ----

using InputBoxTest = ModalBoxTest<TInputBoxFrame>;

TEST_F(InputBoxTest, OkAnswersTheEditedTextAndCancelKeepsTheValue) {
  struct TCase {
    bool Confirm;
    bool Result;
    const char* Value;
  };
  // OK writes back the edited "Holiday 2"; Cancel leaves "Holiday" as it was.
  for (const TCase& c : {TCase{true, true, "Holiday 2"}, TCase{false, false, "Holiday"}}) {
    UString value = u"Holiday";
    std::string shown;
    std::string prompt;
    int32_t caret = -1;
    Script([&](TInputBoxFrame* box) {
      TFrameEdit* edit = box->Edit();
      ASSERT_NE(edit, nullptr);
      shown = EscapedText(edit->GetText());
      // Caret 7 is the length of "Holiday", the end of the text.
      caret = edit->Text()->Caret();
      // The prompt is the caption of the first prop on the options list's first line.
      prompt = EscapedText(box->OptionsList()->Line(0)->Prop(0)->GetCaption());
      edit->SetText(u"Holiday 2");
      if (c.Confirm) box->OkButton()->Click();
      else box->CancelButton()->Click();
    });
    EXPECT_EQ(InputBox(owner.Get(), value, u"Name:", u"Rename"), c.Result);
    EXPECT_EQ(EscapedText(value), c.Value);
    EXPECT_EQ(shown, "Holiday");
    EXPECT_EQ(prompt, "Name:");
    EXPECT_EQ(caret, 7) << "the caret stands at the end";
  }
}

TEST_F(InputBoxTest, EnterConfirmsAndClosingCancels) {
  UString value = u"a";
  Script([&](TInputBoxFrame* box) {
    box->Edit()->SetText(u"b");
    // Enter confirms, so the typed "b" becomes the value.
    Press(kKeyEnter);
  });
  EXPECT_TRUE(InputBox(owner.Get(), value, u"Name:", u"Rename"));
  EXPECT_EQ(EscapedText(value), "b");
  Script([&](TInputBoxFrame* box) {
    box->Edit()->SetText(u"c");
    // Closing the window cancels, so "c" is dropped and "b" stays.
    BoxController()->UserClose();
  });
  EXPECT_FALSE(InputBox(owner.Get(), value, u"Name:", u"Rename"));
  EXPECT_EQ(EscapedText(value), "b");
}

TEST_F(InputBoxTest, CaptionsPasswordAndSize) {
  UString value;
  std::string ok;
  std::string cancel;
  char16_t mask = 0;
  int32_t width = 0;
  bool focused = false;
  Script([&](TInputBoxFrame* box) {
    ok = EscapedText(box->OkButton()->GetCaption()->Text());
    cancel = EscapedText(box->CancelButton()->GetCaption()->Text());
    mask = box->Edit()->Text()->PasswordChar();
    focused = box->Edit()->Text()->Focused();
    width = box->Width();
    box->CancelButton()->Click();
  });
  // nullopt keeps the shared OK caption, "Stop" replaces Cancel's, and true masks the edit.
  EXPECT_FALSE(InputBox(owner.Get(), value, u"Password:", u"Log in", std::nullopt, u"Stop", true));
  EXPECT_EQ(ok, "Ok");
  EXPECT_EQ(cancel, "Stop");
  EXPECT_EQ(mask, u'\u25CF');
  EXPECT_TRUE(focused);
  EXPECT_EQ(width, 350);
}

TEST_F(InputBoxTest, OkFollowsTheValueAndTheChangeCallbackRuns) {
  // The box is built without being run; parts owns both box and window until the end of the test.
  TInputBoxWindow parts = NewInputBox(u"Rename", u"Name:");
  ASSERT_TRUE(parts.Box);
  struct TChanges {
    int32_t Count = 0;
    // Each change counts and lets the box enable or disable OK for the new text.
    void Changed(TInputBoxFrame* box) {
      ++Count;
      box->UpdateOkButton();
    }
  } changes;
  parts.Box->OnChange = TInputBoxChangeProc::Bind<&TChanges::Changed>(&changes);
  const int32_t before = parts.Box->Height();
  // An added prop line makes the box taller.
  EXPECT_NE(parts.Box->AddPropLine(&NewLabelProp), nullptr);
  EXPECT_GT(parts.Box->Height(), before);
  // An empty value leaves OK disabled once the button is updated.
  parts.Box->SetValue(u"");
  parts.Box->UpdateOkButton();
  EXPECT_FALSE(parts.Box->OkButton()->IsEnabled());
  // Typing fires OnChange, whose update enables OK again.
  parts.Box->Edit()->SetText(u"x");
  EXPECT_GE(changes.Count, 1);
  EXPECT_TRUE(parts.Box->OkButton()->IsEnabled());

  // An unchanged value calls the callback once before the run.
  UString value = u"x";
  changes.Count = 0;
  Script([&](TInputBoxFrame* box) { box->CancelButton()->Click(); });
  EXPECT_FALSE(parts.Box->Execute(owner.Get(), value, true));
  EXPECT_EQ(changes.Count, 1);
  // The callback is cleared before the box is released, since changes is a local; the box goes
  // before its window.
  parts.Box->OnChange = {};
  parts.Box.Reset();
  parts.Window.Reset();
}

// ---- every control whole ----

// Long texts of both languages: a question that wraps, a check box and
// four buttons, an input prompt and button captions.
struct TLongTexts {
  // One question, check caption and four buttons for the message box, and a prompt with two button
  // captions for the input box.
  const char16_t* Question;
  const char16_t* Check;
  std::vector<UString> Buttons;
  const char16_t* Prompt;
  const char16_t* Save;
  const char16_t* Discard;
};

// Both sets are built once, on the first call, and returned by reference.
const TLongTexts& LongTexts(bool inRussian) {
  static const TLongTexts english{
      u"The file \"Holiday at the sea 2025.mp4\" already exists in the output folder. Replace it with the new "
      u"file, or keep both files under different names?",
      u"Do not ask again for the other files of this task",
      {u"Replace the file", u"Keep both files", u"Skip this file", u"Cancel"},
      u"Enter a new name for the preset of the chosen files and press Save:",
      u"Save under the new name",
      u"Discard the changes",
  };
  static const TLongTexts russian{
      u"Файл «Отпуск на море 2025.mp4» уже существует в папке назначения. Заменить его новым файлом или "
      u"сохранить оба файла под разными именами?",
      u"Больше не спрашивать для остальных файлов этого задания",
      {u"Заменить файл", u"Сохранить оба файла", u"Пропустить этот файл", u"Отмена"},
      u"Введите новое имя набора настроек для выбранных файлов и нажмите «Сохранить»:",
      u"Сохранить под новым именем",
      u"Отменить изменения",
  };
  return inRussian ? russian : english;
}

// Runs with each look in kDialogLooks as its parameter.
class MessageBoxLookTest : public DialogLookFixture<MessageBoxTest> {};

TEST_P(MessageBoxLookTest, EveryControlShowsWhole) {
  // The look's Russian flag picks which language's long texts are shown.
  const TLongTexts& texts = LongTexts(GetParam().Russian);
  for (bool withIcon : {false, true}) {
    TDialogLayout layout;
    // All four buttons are measured before the last, index 3, is clicked; 3 is also the cancel
    // index, so the answer is 3 either way.
    Script([&](TFrameMessageBox* box) {
      std::vector<TFrameButton*> buttons;
      for (int32_t i = 0; i < box->ButtonCount(); ++i) buttons.push_back(box->GetButton(i));
      layout.Measure(box, buttons);
      box->GetButton(3)->Click();
    });
    bool check = false;
    const UString checkText = texts.Check;
    // Icon kind 2 is taken from the table; an empty record shows no icon.
    EXPECT_EQ(ExecuteMessageBox(owner.Get(), texts.Question, u"Converter", &checkText, texts.Buttons, &check,
                                withIcon ? MessageBoxIcon(2) : TIconRecord{}, 0, 3),
              3);
    // The label names the round that failed.
    layout.ExpectWhole(withIcon ? "with an icon" : "without an icon");
  }
}

// One run per entry of kDialogLooks, each named by DialogLookName.
INSTANTIATE_TEST_SUITE_P(Looks, MessageBoxLookTest, ::testing::ValuesIn(kDialogLooks), DialogLookName);

class InputBoxLookTest : public DialogLookFixture<InputBoxTest> {};

TEST_P(InputBoxLookTest, EveryControlShowsWhole) {
  const TLongTexts& texts = LongTexts(GetParam().Russian);
  // The shared captions, then long ones of the caller's.
  for (bool ownCaptions : {false, true}) {
    TDialogLayout layout;
    // Only OK and Cancel are measured, and Cancel ends the run, so InputBox returns false.
    Script([&](TInputBoxFrame* box) {
      layout.Measure(box, {box->OkButton(), box->CancelButton()});
      box->CancelButton()->Click();
    });
    UString value = u"Holiday";
    // nullopt keeps the shared captions; the long ones replace them only in the second round.
    const std::optional<UString> save = ownCaptions ? std::optional<UString>(texts.Save) : std::nullopt;
    const std::optional<UString> discard = ownCaptions ? std::optional<UString>(texts.Discard) : std::nullopt;
    EXPECT_FALSE(InputBox(owner.Get(), value, texts.Prompt, u"Preset", save, discard));
    layout.ExpectWhole(ownCaptions ? "the caller's captions" : "the shared captions");
  }
}

INSTANTIATE_TEST_SUITE_P(Looks, InputBoxLookTest, ::testing::ValuesIn(kDialogLooks), DialogLookName);

}  // namespace
}  // namespace tamrel
