// Written by tools/gen_speed_table.py; do not edit.
#pragma once

#include <cstdint>
#include <span>

namespace tamrel {

// The 101 x 101 speed table as a 24-bit BMP file.
std::span<const uint8_t> SpeedTableBitmapFile();

}  // namespace tamrel
