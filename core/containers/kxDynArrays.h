// The dynamic arrays of booleans and rectangles that dialogs and layouts
// pass around: resized to a count and indexed from 0.
#pragma once

#include <vector>

#include "core/base/kpTypes.h"

namespace tamrel {

using TBooleanArray = std::vector<bool>;
using TRectArray = std::vector<TRect>;

}  // namespace tamrel
