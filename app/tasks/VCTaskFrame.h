// The task list's unit. For now it holds the program's information provider:
// the encoder pipeline asks it for the program's folders, and it answers
// from the converter's own program data, so rendering a project never
// starts the slideshow suite's settings (with their import from earlier
// versions) inside the converter.
#pragma once

#include "core/base/kpTypes.h"
#include "formats/services/ProgData.h"

namespace tamrel {

class TEncoderProgData : public TProgDummy {
public:
  UString GetDataFolder() override;
  UString GetVersionFolder() override;
  UString GetResourcesFolder() override;
};

// Makes TEncoderProgData the provider that ProgInfo hands out (the last
// provider installed wins); finalisation puts the previous factory back.
void InitializeVCTaskFrame();
void FinalizeVCTaskFrame();

}  // namespace tamrel
