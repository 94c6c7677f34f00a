// A project's resources as the text images see them: shared pictures by
// name and read streams over stored resources. The project model implements
// it; the text layer only asks.
#pragma once

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "imaging/images/kxImage.h"

namespace tamrel {

class TStream;

class TFileAccessor : public TRefObject {
public:
  // The shared image of a resource name, loaded on first use (its store,
  // name and size in Store() and Params()); nil when the project cannot
  // provide it.
  virtual TRef<TImage> GetImage(const UString& name) = 0;
  // A new read stream over the resource, or nil when the project has none.
  virtual TRef<TStream> OpenStream(const UString& name) = 0;
};

}  // namespace tamrel
