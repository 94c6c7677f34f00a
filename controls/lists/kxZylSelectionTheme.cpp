/*
 * Turns two embedded grey masks into five tinted state records and serves list selection frames
 * nine-patch pictures made from them. PrepareSelectionImages decodes the masks once and derives
 * the other states from them. UpdateSelectionImage maps an item's flags to a state, recolours that
 * state's record when the wanted tint differs, reuses the one shared picture when its name
 * matches, and gives the caller a clone. TZylSelection paints that clone, or uses a list theme
 * when the masks did not decode. All frames share gResources; ClearResources lets the next
 * preparation decode again.
 */
#include "controls/lists/kxZylSelectionTheme.h"

#include <algorithm>
#include <array>
#include <string>

#include "controls/lists/kxFrameListThemeEx.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/cache/kxImageCache.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/drawing/kxDrawSurface.h"
#include "ui/ninepatch/kxNinePatchUtils.h"

namespace tamrel {

namespace {

// Slot 0 for "nothing drawn" plus states 1 to 5.
constexpr int32_t kStateCount = 6;
// The border width, in pixels, on every side of each nine-patch record.
constexpr int32_t kMaskInset = 3;

// One look of the frame: the coverage picture and the colour it carries.
struct TSelectionState {
  TNinePatch Record;
  TColor Tint = 0;
};

// Tried is set by the first preparation, so a failed decode is not retried until ClearResources;
// Prepared turns true only once every state record is built.
struct TSelectionResources {
  bool Tried = false;
  bool Prepared = false;
  // Index 0 (nothing drawn) stays empty.
  std::array<TSelectionState, kStateCount> States;
  // Only one picture is shared at a time: a frame asking for another name replaces it.
  TRef<TImage> LastPicture;
  UString LastName;
  TSelectionImageCounts Counts;
};

TSelectionResources gResources;

// Light grey mask pixels become black coverage: alpha = 765 - (R + G + B).
void MaskToCoverage(TDirectBitmap* bitmap) {
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    TFColorA* row = bitmap->Row32(y);
    for (int32_t x = 0; x < bitmap->Width(); ++x) {
      const int32_t sum = row[x].R + row[x].G + row[x].B;
      row[x] = {0, 0, 0, static_cast<uint8_t>(std::clamp(765 - sum, 0, 255))};
    }
  }
}

// A copy of the source record whose alpha is scaled by factor / 256.
void ScaledCopy(TNinePatch& target, const TNinePatch& source, int32_t factor) {
  // The factor scales every alpha: 200 turns 255 into 199, 100 turns it into 99, and 256 leaves it
  // as it is.
  NinePatchAssign(target, source.Bitmap.Get(), kMaskInset, kMaskInset, kMaskInset, kMaskInset);
  TDirectBitmap* bitmap = target.Bitmap.Get();
  if (!bitmap) return;
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    TFColorA* row = bitmap->Row32(y);
    for (int32_t x = 0; x < bitmap->Width(); ++x) row[x].A = static_cast<uint8_t>(factor * row[x].A / 256);
  }
}

// Each pixel of target takes the larger alpha of itself and other.
void MaxAlpha(TNinePatch& target, const TNinePatch& other) {
  TDirectBitmap* a = target.Bitmap.Get();
  TDirectBitmap* b = other.Bitmap.Get();
  if (!a || !b) return;
  // Only the area that both bitmaps cover is compared.
  const int32_t width = std::min(a->Width(), b->Width()), height = std::min(a->Height(), b->Height());
  for (int32_t y = 0; y < height; ++y) {
    TFColorA* row = a->Row32(y);
    const TFColorA* with = b->Row32(y);
    for (int32_t x = 0; x < width; ++x) row[x].A = std::max(row[x].A, with[x].A);
  }
}

bool LoadMask(TNinePatch& record, const TByteString& bytes, const char16_t* name) {
  // Coverage is computed only when the picture decoded.
  if (!NinePatchAssignPicture(record, bytes, name, kMaskInset, kMaskInset, kMaskInset, kMaskInset)) return false;
  MaskToCoverage(record.Bitmap.Get());
  return true;
}

// Counts are kept, so they go on counting across a restart.
void ClearResources() {
  for (TSelectionState& state : gResources.States) {
    NinePatchClear(state.Record);
    state.Tint = 0;
  }
  gResources.LastPicture.Reset();
  gResources.LastName.clear();
  gResources.Prepared = false;
  gResources.Tried = false;
}

// Only RGB is rewritten; the coverage in alpha stays, so one record serves any tint.
void Recolour(TSelectionState& state, TColor color) {
  TDirectBitmap* bitmap = state.Record.Bitmap.Get();
  if (!bitmap) return;
  const uint8_t r = ColorRed(color), g = ColorGreen(color), b = ColorBlue(color);
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    TFColorA* row = bitmap->Row32(y);
    for (int32_t x = 0; x < bitmap->Width(); ++x) {
      row[x].R = r;
      row[x].G = g;
      row[x].B = b;
    }
  }
  state.Tint = color;
  ++gResources.Counts.Recolours;
}

// Example: width 40, height 20 and state 3 give "<colour>,40,20,3". The name keys the shared
// picture, and the caller's image is compared against it before anything is rebuilt.
UString PictureName(TColor color, int32_t width, int32_t height, int32_t state) {
  const std::string text = std::to_string(static_cast<int32_t>(color)) + "," + std::to_string(width) + "," +
                           std::to_string(height) + "," + std::to_string(state);
  return UString(text.begin(), text.end());
}

}  // namespace

bool PrepareSelectionImages() {
  if (gResources.Tried) return gResources.Prepared;
  gResources.Tried = true;
  auto& s = gResources.States;
  // Both masks are needed; otherwise every record is cleared and Prepared stays false.
  if (!LoadMask(s[1].Record, SelectionShadeLeft(), u"SelectionShadeLeft.bmp") ||
      !LoadMask(s[3].Record, SelectionShadeRight(), u"SelectionShadeRight.bmp")) {
    for (TSelectionState& state : s) NinePatchClear(state.Record);
    return false;
  }
  // Selected is the right mask at 200/256, marked alone is it at 100/256, and marked with the
  // focused item is the left mask joined with that faint right one.
  ScaledCopy(s[2].Record, s[3].Record, 200);
  ScaledCopy(s[4].Record, s[3].Record, 100);
  ScaledCopy(s[5].Record, s[1].Record, 256);
  MaxAlpha(s[5].Record, s[4].Record);
  gResources.Prepared = true;
  return true;
}

bool UpdateSelectionImage(TRef<TImage>& image, int32_t width, int32_t height, bool viewFocused, bool marked,
                          bool focusedItem, bool selected, TControlStyles* styles) {
  PrepareSelectionImages();
  // Example: focused and selected give 3; marked turns 0 into 4 and 1 into 5, and turns 2 or 3
  // into 3.
  int32_t state = (focusedItem ? 1 : 0) + (selected ? 2 : 0);
  if (marked) state = state == 0 ? 4 : state == 1 ? 5 : 3;
  // Answers true only when there was an image to release.
  if (!gResources.Prepared || !styles || state == 0 || width <= 0 || height <= 0 ||
      !gResources.States[static_cast<size_t>(state)].Record.Bitmap) {
    const bool had = static_cast<bool>(image);
    image.Reset();
    return had;
  }
  const TColor color = viewFocused ? MixColorsWithAlpha(styles->SelectionBackground, styles->DkShadow3D, 64)
                                   : styles->Shadow3D;
  const UString name = PictureName(color, width, height, state);
  // The caller already holds this exact picture, so nothing changes.
  if (image && image->Params().Name == name) return false;
  image.Reset();
  TSelectionState& record = gResources.States[static_cast<size_t>(state)];
  if (!SameRGB(record.Tint, color)) Recolour(record, color);
  // A new picture is built only when the shared one is missing or of another name; otherwise the
  // one made last is cloned again.
  if (!gResources.LastPicture || gResources.LastName != name) {
    gResources.LastPicture = MakeNinePatchImage(width, height, std::span(&record.Record, 1), 1, name);
    gResources.LastName = name;
    ++gResources.Counts.PicturesMade;
  }
  // When building failed, the image stays released, yet true is answered.
  if (gResources.LastPicture) image = gResources.LastPicture->Clone();
  return true;
}

TSelectionImageCounts SelectionImageCounts() { return gResources.Counts; }

int32_t SelectionStateAlpha(int32_t state, int32_t x, int32_t y) {
  // State 0 has no record, hence -1.
  if (state < 1 || state >= kStateCount) return -1;
  const TDirectBitmap* bitmap = gResources.States[static_cast<size_t>(state)].Record.Bitmap.Get();
  if (!bitmap || x < 0 || y < 0 || x >= bitmap->Width() || y >= bitmap->Height()) return -1;
  return bitmap->Row32(y)[x].A;
}

// --- TZylSelection ---

void TZylSelection::Cleanup() {
  fImage.Reset();
  fListTheme.Reset();
  TVirtualSelection::Cleanup();
}

void TZylSelection::Paint(TDrawSurface* surface) {
  if (!surface) return;
  const int32_t width = Width(), height = Height();
  // Outside the view, plain white is painted and no picture is made.
  if (!IsInView()) {
    surface->FillRect({0, 0}, {width, height}, 0xFFFFFFFFu);
    return;
  }
  TControlStyles* styles = GetStyles();
  if (PrepareSelectionImages()) {
    // Paint never passes marked, so a frame drawn here shows only states 1 to 3.
    UpdateSelectionImage(fImage, width, height, ViewFocused(), false, IsFocusedItem(), Selected(), styles);
    if (fImage) surface->DrawImage(fImage.Get(), {0, 0}, {width, height}, 0, 0);
    return;
  }
  // The fallback theme is made only on first need, from the installed factory when there is one.
  if (!fListTheme) fListTheme = ListThemeFactory ? ListThemeFactory(styles) : NewListTheme(styles);
  if (!fListTheme) return;
  const uint8_t state = (Selected() ? kItemSelected : 0) | (IsFocusedItem() ? kItemFocusedItem : 0);
  fListTheme->DrawItemBackground(ViewFocused(), true, state, 0, surface, MakeRect(1, 2, width - 1, height - 2));
}

// The tint depends on whether the view is focused, so the frame must be drawn again.
void TZylSelection::SetViewFocused(bool focused) {
  TVirtualSelection::SetViewFocused(focused);
  RequestRedraw();
}

TRef<TVirtualSelection> NewZylSelection(TDrawFrame* frame, TPoint position, TPoint size) {
  // Masks are prepared even when no frame is given.
  PrepareSelectionImages();
  if (!frame) return nullptr;
  auto selection = TRef<TVirtualSelection>::Adopt(new TZylSelection(frame));
  selection->SetPositionPoint(position);
  selection->SetSizePoint(size);
  return selection;
}

void InitializeZylSelectionTheme() { SelectionFactory = TSelectionFactoryProc::Of<&NewZylSelection>(); }

void FinalizeZylSelectionTheme() {
  // The default factory is restored only if this unit's factory is still installed.
  if (SelectionFactory == TSelectionFactoryProc::Of<&NewZylSelection>())
    SelectionFactory = TSelectionFactoryProc::Of<&NewDrawSelection>();
  ClearResources();
}

}  // namespace tamrel
