// A form component that saves its window's placement as it is torn down
// with its services, as the program's windows do: what it saves is what
// the window noted last.
#pragma once

#include "core/base/kpTypes.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

class TPlacementSaver : public TFormComponent {
public:
  TPlacementSaver(TFrameControl* owner, bool followOwner, UString* saved)
      : TFormComponent(owner, followOwner), fSaved(saved) {}
  void Cleanup() override {
    if (fSaved && FormServices()) *fSaved = FormPlacementToText(FormServices(), {0, 0}, {0, 0});
    fSaved = nullptr;
    TFormComponent::Cleanup();
  }

private:
  UString* fSaved;
};

}  // namespace tamrel
