// Modal boxes answered in turn by a fixture on the fake platform: each step
// gets the root of the window running modally over the owner and answers
// false until its box is there. Mixed into fixtures that name the
// application and the owner.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>

#include "controls/dialogs/kxFrameInputBox.h"
#include "controls/dialogs/kxFrameMessageBox.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/fakeplatform/FakeApplication.h"
#include "ui/forms/kxForms.h"
#include "ui/services/kxDrawFormServices.h"

namespace tamrel {

class TModalBoxAnswers {
protected:
  virtual ~TModalBoxAnswers() = default;
  // The application whose modal loops run the steps, and the controller the
  // boxes run over (nil while there is none).
  virtual TFakeApplication* AnswersApplication() = 0;
  virtual TFormController* AnswersOwner() = 0;

  void Answer(std::function<bool(TFrameControl* root)> step) {
    steps.push_back(std::move(step));
    AnswersApplication()->OnProcessMessages = [this] {
      TFormController* owner = AnswersOwner();
      TFormController* child = owner ? owner->ModalChild() : nullptr;
      auto* form = child ? dynamic_cast<TServiceForm*>(child->Form()) : nullptr;
      TFrameControl* root = form ? form->RootControl() : nullptr;
      if (!root || steps.empty() || !steps.front()(root)) return;
      steps.pop_front();
    };
  }
  template <class T>
  static T* Box(TFrameControl* root) {
    for (int32_t i = 0; i < root->ChildCount(); ++i)
      if (auto* box = dynamic_cast<T*>(root->ChildAt(i))) return box;
    return nullptr;
  }
  // Keeps the input box's proposal in proposed, then types name and presses OK.
  void AnswerName(const UString& name) {
    Answer([this, name](TFrameControl* root) {
      auto* box = Box<TInputBoxFrame>(root);
      if (!box) return false;
      proposed = Utf8Of(box->Edit()->GetText());
      box->Edit()->SetText(name);
      box->OkButton()->Click();
      return true;
    });
  }
  // Counts the question in questions and presses the button.
  void AnswerQuestion(int32_t button) {
    Answer([this, button](TFrameControl* root) {
      auto* box = Box<TFrameMessageBox>(root);
      if (!box) return false;
      ++questions;
      box->GetButton(button)->Click();
      return true;
    });
  }

  std::deque<std::function<bool(TFrameControl*)>> steps;
  std::string proposed;
  int questions = 0;
};

}  // namespace tamrel
