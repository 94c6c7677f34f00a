// Keys and small accessors that the slide walkers share when they read and
// write a slide's objects.
#pragma once

#include <cstdint>

#include "formats/objtext/kxIni.h"

namespace tamrel::slideini {

inline constexpr char16_t kGUIDKey[] = u"GUID";
inline constexpr char16_t kImageNameKey[] = u"ImageName";
inline constexpr char16_t kFileNameKey[] = u"FileName";
inline constexpr char16_t kClipGUIDKey[] = u"ClipGUID";
inline constexpr char16_t kImageIndexKey[] = u"ImageIndex";
inline constexpr char16_t kDurationKey[] = u"Duration";
inline constexpr char16_t kStartVideoTimeKey[] = u"StartVideoTime";

// Values that name pictures the program generates, not files.
inline constexpr char16_t kPresetedMaskPrefix[] = u"PresetedMask:";
inline constexpr char16_t kTextWithSizePrefix[] = u"TextWithSize:";

inline UString ReadText(const TIniList* list, const char16_t* key) { return IniGetString(IniFindItem(list, key)); }

inline void WriteInteger(TIniList* list, const char16_t* key, int32_t value) {
  IniSetInteger(IniAddItem(list, key), value);
}

}  // namespace tamrel::slideini
