#include "app/tasks/VCTaskFrame.h"

#include "app/data/vcProgramData.h"
#include "core/base/Hooks.h"

namespace tamrel {

UString TEncoderProgData::GetDataFolder() { return ProgramData()->DataFolder; }
UString TEncoderProgData::GetVersionFolder() { return ProgramData()->VersionFolder; }
UString TEncoderProgData::GetResourcesFolder() { return ProgramData()->ResourcesFolder; }

namespace {

TProgInfoFactory gPreviousFactory;

TRef<TProgDummy> MakeEncoderProgData() { return MakeRef<TEncoderProgData>(); }

}  // namespace

void InitializeVCTaskFrame() {
  gPreviousFactory = InstallHook(ProgInfoFactory, TProgInfoFactory::Of<&MakeEncoderProgData>());
}

void FinalizeVCTaskFrame() {
  ProgInfoFactory = gPreviousFactory;
  gPreviousFactory = TProgInfoFactory();
}

}  // namespace tamrel
