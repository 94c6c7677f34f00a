// The picture sets that the effect-property editors show in button tables
// and beside their options: PNG files built into the program, decoded on
// first use and kept until the unit's finalisation. Most pictures come in
// groups of four scale variants (for a scale of 1, 1.25, 1.5 and 2).
//
//   EffectControlPictures  44: two groups of 19 x 22 .. 38 x 44, nine square
//                          groups of 27 .. 54
//   EditorIconPictures     16: 16 x 16, three groups of 21 .. 42, three 64 x 64
//   EditorGlyphPictures    64: sixteen groups of 20 .. 40
//   EditorAtlasPictures    10: the 4 x 1 atlas at 160 x 60 .. 320 x 120, then
//                          40 x 40 three times, 60 x 30 twice and 60 x 60
//   PositionStripPictures   4: the position strip of 8 x 3 icons at 160 x 60
//                          .. 320 x 120
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/SysObj.h"
#include "imaging/embedded/EmbeddedPictureData.h"
#include "imaging/images/kxImage.h"

namespace tamrel {

// The atlas of the editors' button tables is cut into this grid.
inline constexpr int32_t kEditorAtlasColumns = 4;
inline constexpr int32_t kEditorAtlasRows = 1;
inline constexpr int32_t kScaleVariantCount = 4;

// The variant of a group of four for a display scale: 0 below 1.25, 1 below
// 1.5, 2 below 2, else 3.
int32_t ScaleVariantIndex(double scale) noexcept;

int32_t EffectPictureCount(TEmbeddedPictureSet set) noexcept;
// Borrowed; nil outside the set, when it cannot be decoded, or outside
// start-up and shut-down.
TImage* EffectPicture(TEmbeddedPictureSet set, int32_t index);
// The variant for the scale of the group of four that starts at first.
TImage* ScaledEffectPicture(TEmbeddedPictureSet set, int32_t first, double scale);
// The four scale variants of the editors' atlas, each with a reference for
// the caller, ready for TFrameButtonTable::SetImages.
std::vector<TRef<TImage>> EditorAtlases();
// The four scale variants of the position grids' strip (8 x 3 icons).
std::vector<TRef<TImage>> PositionStrips();

void InitializeEffectPictures();
// Releases every decoded picture.
void FinalizeEffectPictures();

}  // namespace tamrel
