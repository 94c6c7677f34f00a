// Filter texts of the open and save dialogs, built from the program's
// extension lists (imaging/thumbs/kxFileTypes): a translated caption, '|',
// and a mask list such as "*.icc;*.icm".
#pragma once

#include <cstdint>
#include <span>

#include "core/base/kpTypes.h"

namespace tamrel {

// Dialog filter kinds; any other number gives the "All Files" filter.
enum TDialogFilterKind : int32_t {
  dfk_AllFiles = 0,
  dfk_Images = 1,
  dfk_Audio = 2,
  dfk_Video = 3,
  dfk_ImagesAndVideo = 4,
  dfk_Effects = 5,
  dfk_Zip = 6,
  dfk_EffectPackages = 7,
  dfk_EffectArchives = 8,
  dfk_Applications = 9,
  dfk_Projects = 10,
  dfk_ScreenSavers = 11,
  dfk_ColorProfiles = 12,
  dfk_Shows = 13,
};

// "*." before each extension of the list, ';' between them; empty for an
// empty list.
UString ExtensionMaskList(const UString& list);
// The caption (section "Messages") and the masks of one kind.
UString OpenDialogFilter(int32_t kind);
// The filters of the kinds joined by '|', in order; the "All Files" filter
// when that gives nothing.
UString OpenDialogFilters(std::span<const int32_t> kinds);

}  // namespace tamrel
