// Projects saved on Windows name their files with drive paths. When such a
// file is missing here, a file of the same name beside the project stands
// in for it, so a project copied together with its media still renders.
#pragma once

#include "core/base/SysObj.h"

namespace tamrel {

class TIniFile;

// For a project whose "minorversion" of [Main] is above 9: every value of
// the form "X:\...\name" that names no existing file becomes
// "<project folder>/name" when that file exists. Blocks whose name contains
// "keypoint" are left alone. Answers how many values changed.
int32_t RelinkMissingFiles(TIniFile* project, const UString& projectFile);

}  // namespace tamrel
