// Drives a modal dialog of the application over a shown owner window of the
// fake platform: the script runs once, in the first pass of the modal loop
// that shows a dialog of class T. A run the script leaves open is ended
// after a few hundred passes (with result 0) and the test fails, so that a
// dialog that ignores its closing keys cannot hang the suite.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "tests/controls/popup/PopupTestKit.h"
#include "tests/fakeplatform/FakeFormController.h"
#include "ui/frames/kxDrawFrameUtils.h"

namespace tamrel {

template <class T>
class ModalDialogTest : public PopupWindowTest {
protected:
  static constexpr int kMostPasses = 300;

  void TearDown() override {
    platform.App->OnProcessMessages = nullptr;
    PopupWindowTest::TearDown();
  }
  TFormController* DialogController() { return OwnerController()->ModalChild(); }
  T* RunningDialog() {
    TFormController* child = DialogController();
    auto* form = child ? dynamic_cast<TServiceForm*>(child->Form()) : nullptr;
    TFrameControl* root = form ? form->RootControl() : nullptr;
    for (int32_t i = 0; root && i < root->ChildCount(); ++i)
      if (auto* dialog = dynamic_cast<T*>(root->ChildAt(i))) return dialog;
    return nullptr;
  }
  // A key pressed in the dialog's window.
  void PressKey(uint16_t key) {
    if (TFormController* child = DialogController())
      if (auto* fake = dynamic_cast<TFakeFormController*>(child)) fake->Key(0, key, kKeyboardDown);
  }
  void Script(std::function<void(T* dialog)> step) {
    fStep = std::move(step);
    fPasses = 0;
    Shown = false;
    LeftOpen = false;
    platform.App->OnProcessMessages = [this] {
      T* dialog = RunningDialog();
      if (!dialog) return;
      if (fStep) {
        Shown = true;
        const auto run = std::exchange(fStep, nullptr);
        run(dialog);
      } else if (++fPasses > kMostPasses) {
        LeftOpen = true;
        if (auto* services = FormServicesOfControl(dialog)) services->EndModal(0);
      }
    };
  }

  bool Shown = false;
  bool LeftOpen = false;

private:
  std::function<void(T* dialog)> fStep;
  int fPasses = 0;
};

}  // namespace tamrel
