// Small helpers several project suites share: native names for paths and
// reading one value of an ini list.
#pragma once

#include <string>

#include "core/files/kpFileUtils.h"
#include "formats/objtext/kxIni.h"

namespace tamrel::testing {

inline std::string Utf8(const UString& text) { return ToFileSystemName(text); }

inline UString Read(const TIniList* list, const UString& key) { return IniGetString(IniFindItem(list, key)); }

}  // namespace tamrel::testing
