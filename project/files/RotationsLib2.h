// How a picture file is turned before it is shown. A folder information
// file beside the picture may record a rotation for it; otherwise a JPEG's
// EXIF orientation counts. At start-up the unit installs the loader
// registry's DefaultLoadFilter (turning only) and the image-load hook of the
// default accessor's file source (turning, and filling the colour of fully
// transparent pixels so that scaled pictures get no dark fringes).
//
// Orientations follow the EXIF tag: 1 as stored, 3 turned by 180 degrees,
// 6 needs a quarter turn clockwise, 8 one counter-clockwise; other values
// count as 1.
//
// Folder information files ("TamrelFolderInfo2.ini", the older
// "TamrelFolderInfo.ini" read only when the newer one is missing) hold one
// section per picture, named by its lower-cased file name with '[' as '<'
// and ']' as '>', and its "RotationAngle" (-1 or missing: none). Every read
// and write of them runs under one process-wide mutex, since the hooks run
// on loader threads.
#pragma once

#include <cstdint>

#include "core/base/kpTypes.h"

namespace tamrel {

inline constexpr char16_t kFolderInfoFileName[] = u"TamrelFolderInfo2.ini";
inline constexpr char16_t kOldFolderInfoFileName[] = u"TamrelFolderInfo.ini";

// The orientation to apply (1, 3, 6 or 8) and the raw recorded angle (1
// when nothing, or nothing above 0, is recorded).
int32_t GetImageOrientation(const UString& fileName, int32_t& angle);
// True when the folder information file records a rotation for the file;
// orientation is set only for a recorded 1, 3, 6 or 8. An unreadable file
// records nothing.
bool ReadFolderRotation(const UString& fileName, int32_t& angle, int32_t& orientation);
// Records the angle for an existing file in its folder's
// "TamrelFolderInfo2.ini"; failures are ignored.
void WriteFolderRotation(const UString& fileName, int32_t angle);
// The EXIF orientation 3, 6 or 8 (also as angle); 1 for anything else,
// a file without EXIF or one that cannot be read.
int32_t GetExifOrientation(const UString& fileName, int32_t& angle);

// ".jpg", ".jpe", ".jpeg", ".jfif", any case; false without an extension.
bool IsJpegFile(const UString& fileName);
// The JPEG extensions, ".gif", ".bmp" and ".dib".
bool IsSimplePictureFile(const UString& fileName);
// The test on a lower-case extension with its dot.
bool IsJpegExtension(const UString& extension);

// Installs DefaultLoadFilter and the default accessor's image-load hook
// (after InitializeZylFileAccessor2); the finaliser puts back what was
// there before.
void InitializeRotationsLib2();
void FinalizeRotationsLib2();

}  // namespace tamrel
