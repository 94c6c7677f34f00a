/*
 * Keeps resources in a map keyed by section name and resource name, so Add replaces an earlier
 * entry under the same pair.
 */
#include "formats/packages/kxMemResSource.h"

namespace tamrel {

void TMemResSource::Add(const TResType& type, const UString& name, TByteArray bytes) {
  fResources[{type.SectionName(), name}] = std::move(bytes);
}

TRef<TResList> TMemResSource::GetResourceList(const TResType& type) {
  TRef<TResList> list = MakeRef<TResList>(type);
  const UString section = type.SectionName();
  // Starting from the empty name finds the section's first key, and the loop stops at the first
  // key of another section.
  for (auto it = fResources.lower_bound({section, UString()}); it != fResources.end() && it->first.first == section;
       ++it)
    list->Add(it->first.second);
  return list;
}

TByteArray TMemResSource::ReadResource(const TResType& type, const UString& name) {
  const auto it = fResources.find({type.SectionName(), name});
  return it == fResources.end() ? TByteArray() : it->second;
}

}  // namespace tamrel
