// Written by tools/gen_app_icons.py; do not edit.
// The converter's icons, as the PNG files they are read from.
#pragma once

#include <cstdint>
#include <span>

namespace tamrel {

enum class TAppIconPicture {
  Delete16,  // 16 x 16 PNG: a waste bin
  Delete20,  // 20 x 20 PNG: a waste bin
  Delete24,  // 24 x 24 PNG: a waste bin
  Delete32,  // 32 x 32 PNG: a waste bin
  Edit16,  // 16 x 16 PNG: a pencil
  Edit20,  // 20 x 20 PNG: a pencil
  Edit24,  // 24 x 24 PNG: a pencil
  Edit32,  // 32 x 32 PNG: a pencil
  ProgramIcon256,  // 256 x 256 PNG: the program's icon
};
inline constexpr int kAppIconPictureCount = 9;

std::span<const uint8_t> AppIconPictureData(TAppIconPicture picture);

}  // namespace tamrel
