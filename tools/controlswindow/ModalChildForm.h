// The pages that open a modal dialog find it through the window they sit in.
#pragma once

#include <cstdio>

#include "core/events/kxApplication.h"
#include "ui/forms/kxForms.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

// The form running modally over the window that shows control; nil while
// none is up.
inline TServiceForm* ModalChildForm(TFrameControl* control) {
  TServiceForm* owner = ServicesForm(FormServicesOfControl(control));
  TFormController* child = owner && owner->Controller() ? owner->Controller()->ModalChild() : nullptr;
  return child ? dynamic_cast<TServiceForm*>(child->Form()) : nullptr;
}

// Paints the modal form over the page's window and prints
// "tamrel-controls-window: <what> painted" for the screenshot; while the form
// is not up yet, posts retry (the caller's paint call) for the next pass of
// its loop into pending.
inline void PaintModalChildWhenUp(TFrameControl* page, const char* what, TCallProc retry,
                                  TRef<TCallHandle>& pending) {
  TServiceForm* form = ModalChildForm(page);
  if (!form || !form->Services()) {
    if (TApplication* application = Application.load()) pending = application->PostCall(retry, nullptr, 0);
    return;
  }
  // A posted call is no dispatch of the window: paint it now.
  if (TServiceForm* painted = ServicesForm(form->Services())) painted->Paint();
  std::printf("tamrel-controls-window: %s painted\n", what);
  std::fflush(stdout);
}

}  // namespace tamrel
