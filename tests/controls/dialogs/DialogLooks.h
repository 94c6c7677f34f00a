// The looks a dialog must show every control whole in: scales 1 and 1.5,
// each with the English texts and with Russian ones (longer for most
// captions). A fixture mixes the look into a window test: the text services
// measure with the pinned test fonts, the screen takes the look's scale
// before the owner window is made, and the Russian texts are installed for
// the test's length.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/standard/kxStdFrameControls.h"
#include "core/text/kxUTF8.h"
#include "tests/app/LayoutFaults.h"
#include "tests/app/ScopedTranslations.h"
#include "tests/fakeplatform/FakeFormController.h"
#include "ui/controls/kxFrameCaption.h"
#include "text/TextInit.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

struct TDialogLook {
  double Scale;
  bool Russian;
};

inline const TDialogLook kDialogLooks[] = {{1.0, false}, {1.5, false}, {1.0, true}, {1.5, true}};

inline std::string DialogLookName(const ::testing::TestParamInfo<TDialogLook>& info) {
  return std::string(info.param.Russian ? "Russian" : "English") + (info.param.Scale == 1.0 ? "At1" : "At1_5");
}

// The Russian texts of the shared dialogs: the language file's captions
// and those of the colour dialog.
inline ScopedTranslations::TTable RussianDialogTexts() {
  return {
      {u"Common/BtnOk", u"ОК"},
      {u"Common/BtnOK_nohotkey", u"ОК"},
      {u"Common/BtnCancel", u"Отмена"},
      {u"Common/BtnCancel_nohotkey", u"Отмена"},
      {u"Common/BtnClose", u"Закрыть"},
      {u"ColorForm/caption", u"Выбор цвета"},
      {u"ColorForm/colorid_rgb", u"Спектр"},
      {u"ColorForm/colorid_hsl", u"Яркость"},
      {u"ColorForm/colorid_preset", u"Готовые цвета"},
      {u"ColorForm/curcolor", u"Новый цвет:"},
      {u"ColorForm/oldcolor", u"Прежний цвет:"},
      {u"FormProgramSettings/ColorManEnable", u"Включить управление цветом"},
  };
}

// The faults of a dialog's window as it opens and after the window manager
// took its frame's edges (2 pixels across, 21 down) from the client area,
// as it does once it has mapped the window; and the buttons that do not
// lie whole inside the client area.
struct TDialogLayout {
  std::vector<std::string> Faults;
  std::vector<std::string> ButtonsOutside;

  // dialog: a control of the dialog's window, whose controller is the fake
  // platform's; skip: what the window cuts or scrolls by design.
  void Measure(TFrameControl* dialog, const std::vector<TFrameButton*>& buttons, const TLayoutSkip& skip = {}) {
    TFormServices* services = FormServicesOfControl(dialog);
    TFakeFormController* window = TFakeFormController::Of(ServicesForm(services));
    if (!window) {
      Faults = {"the dialog has no window of the fake platform"};
      return;
    }
    TFrameControl* root = services->RootControl();
    Faults = LayoutFaults(root, skip);
    const TRect frame = window->Form()->BoundsRect();
    window->UserResize(RectWidth(frame) - 2, RectHeight(frame) - 21);
    for (const std::string& fault : LayoutFaults(root, skip)) Faults.push_back("after the frame's edges: " + fault);
    const TPoint origin = TFrameControl::LocalToForm(root, 0, 0);
    for (TFrameButton* button : buttons) {
      const TPoint at = TFrameControl::LocalToForm(button, 0, 0);
      if (button->Width() <= 0 || button->Height() <= 0 || at.X < origin.X || at.Y < origin.Y ||
          at.X + button->Width() > origin.X + root->Width() || at.Y + button->Height() > origin.Y + root->Height())
        ButtonsOutside.push_back(Utf16ToUtf8(button->GetCaption()->Text()));
    }
  }
  void ExpectWhole(const std::string& when) const {
    EXPECT_TRUE(Faults.empty()) << when << ": " << ::testing::PrintToString(Faults);
    EXPECT_TRUE(ButtonsOutside.empty()) << when << ": " << ::testing::PrintToString(ButtonsOutside);
  }
};

// Base is a window test with a member "platform" and an owner made in its
// SetUp.
template <class Base>
class DialogLookFixture : public Base, public ::testing::WithParamInterface<TDialogLook> {
protected:
  void SetUp() override {
    InitializeText();
    UseScale(this->GetParam().Scale);
    if (this->GetParam().Russian) fTexts = std::make_unique<ScopedTranslations>(RussianDialogTexts());
    Base::SetUp();
  }
  void TearDown() override {
    Base::TearDown();
    fTexts.reset();
    UseScale(1.0);
    FinalizeText();
  }

private:
  // The shared styles keep the scale of the first window: they start again
  // for another.
  void UseScale(double scale) {
    this->platform.Screen->Scale = scale;
    FinalizeDrawFormServices();
    InitializeDrawFormServices();
  }

  std::unique_ptr<ScopedTranslations> fTexts;
};

}  // namespace tamrel
