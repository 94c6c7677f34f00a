/*
 * Two byte strings count as the same when they share a data address or are both empty, without
 * comparing their bytes.
 */
#include "core/text/kxByteStringRefs.h"

namespace tamrel {

bool SameByteStringRef(const TByteString& a, const TByteString& b) noexcept {
  if (a.IsEmpty() || b.IsEmpty()) return a.IsEmpty() && b.IsEmpty();
  return a.Data() == b.Data();
}

}  // namespace tamrel
