// Feeds arbitrary bytes to the resource container reader: opening, listing,
// reading every listed resource and loading and choosing from every icon
// group must stay inside the data.
#include <cstdint>
#include <string>

#include "fuzz/FuzzStart.h"
#include "core/base/SysObj.h"
#include "core/streams/kxStream.h"
#include "formats/packages/kxResUtils.h"

using namespace tamrel;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tamrel::StartFuzzing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  TRef<TKxResSource> source = MakeRef<TKxResSource>();
  try {
    if (!source->Open(MakeRef<TStringStream>(std::string(reinterpret_cast<const char*>(data), size)))) return 0;
  } catch (const EStreamError&) {
    return 0;
  }
  for (const TResType& type : {TResType::IconGroup(), TResType::Icon()}) {
    TRef<TResList> names = source->GetResourceList(type);
    for (int32_t i = 0; i < names->Count(); ++i) source->ReadResource(type, names->Name(i));
  }
  TRef<TResList> groups = source->GetResourceList(TResType::IconGroup());
  for (int32_t i = 0; i < groups->Count(); ++i) {
    TRef<TResIconGroup> group = MakeRef<TResIconGroup>(source);
    if (!group->Load(groups->Name(i))) continue;
    for (int32_t wanted : {1, 16, 48, 300}) group->SelectImage(wanted, wanted);
  }
  return 0;
}
