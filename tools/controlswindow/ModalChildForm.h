// The pages that open a modal dialog find it through the window they sit in.
#pragma once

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

}  // namespace tamrel
