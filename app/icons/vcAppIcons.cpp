/*
 * Serves the converter's icons from the PNG data of AppIconData. Each picture is loaded into its
 * own shared slot on first use and handed out as a plain pointer until FinalizeAppIcons empties
 * the slots. Row icons are picked by size from the four sizes of each kind, whose entries must
 * follow the enum's order. On a dark theme a row icon is a colour-inverted copy.
 */
#include "app/icons/vcAppIcons.h"

#include <array>
#include <string_view>

#include "app/icons/AppIconData.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxColorTypes.h"
#include "ui/controls/kxFrameControlStyles.h"

namespace tamrel {

namespace {

// The row sizes, in the same order as the 16, 20, 24 and 32 entries of each kind in
// TAppIconPicture, which RowIconImage's index arithmetic relies on.
constexpr std::array<int32_t, 4> kRowIconSizes{16, 20, 24, 32};

// Read-only between the first use and the shut-down.
std::array<TRef<TImage>, kAppIconPictureCount> gIcons;

// An empty slot is loaded again on each call, so a picture that fails to decode is retried every
// time and yields null.
TImage* Icon(TAppIconPicture picture) {
  TRef<TImage>& slot = gIcons[static_cast<std::size_t>(picture)];
  if (!slot) {
    const auto data = AppIconPictureData(picture);
    slot = LoadImageFromData(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), UString());
  }
  return slot.Get();
}

// Without an image or a bitmap the input itself is shared back; otherwise every dark-theme request
// builds a fresh 32-bit copy and never touches the cached image.
TRef<TImage> Inverted(TImage* image) {
  TBitmap* source = image ? image->GetBitmap() : nullptr;
  if (!source) return TRef<TImage>::Share(image);
  auto copy = MakeRef<TDirectBitmap>(source->Width(), source->Height(), FormatA8R8G8B8);
  copy->CopyFromBitmap(source);
  for (int32_t y = 0; y < copy->Height(); ++y) {
    TFColorA* row = copy->Row32(y);
    for (int32_t x = 0; x < copy->Width(); ++x) row[x] = ColorToFColorA(InvertColor(FColorAToColor(row[x])));
  }
  return ImageFromBitmap(copy.Detach(), true, UString());
}

}  // namespace

int32_t RowIconSize(double backingScale) noexcept {
  if (backingScale >= 2.0) return kRowIconSizes[3];
  if (backingScale >= 1.5) return kRowIconSizes[2];
  if (backingScale >= 1.25) return kRowIconSizes[1];
  return kRowIconSizes[0];
}

TImage* RowIconImage(TRowIcon icon, int32_t size) {
  for (std::size_t i = 0; i < kRowIconSizes.size(); ++i) {
    if (kRowIconSizes[i] != size) continue;
    // Edit at 24 pixels gives i = 2, so Edit16 + 2 lands on Edit24; a size not in the list finds
    // no match and gives null.
    const int first = icon == TRowIcon::Delete ? static_cast<int>(TAppIconPicture::Delete16)
                                               : static_cast<int>(TAppIconPicture::Edit16);
    return Icon(static_cast<TAppIconPicture>(first + static_cast<int>(i)));
  }
  return nullptr;
}

TRef<TImage> RowIconForStyles(TRowIcon icon, TColorStyles* styles, double backingScale) {
  TImage* image = RowIconImage(icon, RowIconSize(backingScale));
  if (styles && styles->IsDarkTheme()) return Inverted(image);
  return TRef<TImage>::Share(image);
}

TImage* ProgramIconImage() { return Icon(TAppIconPicture::ProgramIcon256); }

void FinalizeAppIcons() {
  for (TRef<TImage>& icon : gIcons) icon.Reset();
}

}  // namespace tamrel
