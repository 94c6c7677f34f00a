// Resources held in memory: what the container writer copies from when a
// program makes a container of its own, and the private copy of the few
// resources one reader needs when it decodes them away from the container.
#pragma once

#include <map>
#include <utility>

#include "formats/packages/kxResUtils.h"

namespace tamrel {

class TMemResSource : public TResSource {
public:
  // Stores the bytes under the type and name, replacing earlier ones.
  void Add(const TResType& type, const UString& name, TByteArray bytes);

  // The names of the type in the order of their texts.
  TRef<TResList> GetResourceList(const TResType& type) override;
  TByteArray ReadResource(const TResType& type, const UString& name) override;

private:
  using TKey = std::pair<UString, UString>;  // section name, resource name
  std::map<TKey, TByteArray> fResources;
};

}  // namespace tamrel
