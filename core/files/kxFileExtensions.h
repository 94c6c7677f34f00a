// Which kind of file a name is, by its extension: the position of the
// extension in a list such as "avi mpg mp4", the one test that the media
// lists of the loaders, the launcher and the converter all use.
#pragma once

#include <cstdint>

#include "core/base/kpTypes.h"

namespace tamrel {

// The 0-based position, in the list, of the name's extension: the text after
// the last '.' that follows the last '/', without the dot. The words of the
// list are separated by blanks or control characters (any number of them,
// also before the first and after the last word) and compared after simple
// case folding. -1 when the name has no extension (no dot, or nothing after
// it) or the list does not hold it.
int32_t IndexOfFileExtension(const UString& fileName, const UString& extensionList);

}  // namespace tamrel
