// The converter's icons (the task rows' delete and edit buttons, the
// program's icon), read from their built-in PNG files on first use and held
// until FinalizeAppIcons.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"

namespace tamrel {

class TColorStyles;
class TImage;

enum class TRowIcon : uint8_t { Delete, Edit };

// The size of the row icons for a backing scale: 32 from 2.0, 24 from 1.5,
// 20 from 1.25, else 16.
int32_t RowIconSize(double backingScale) noexcept;
// The shared image of that size; nil when it cannot be read.
TImage* RowIconImage(TRowIcon icon, int32_t size);
// The image a row button shows: the size of the styles' backing scale, on a
// dark theme a copy with red, green and blue inverted (black becomes white).
TRef<TImage> RowIconForStyles(TRowIcon icon, TColorStyles* styles, double backingScale);
// The 256-pixel program icon.
TImage* ProgramIconImage();

void FinalizeAppIcons();

}  // namespace tamrel
