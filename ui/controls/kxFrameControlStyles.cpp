/*
 * Fills TColorStyles from a styles store: it looks up the default, text, selection, hint and
 * dialog states at one scale and takes fonts, backgrounds and frame colours from them, with colour
 * 0 or the store's default font when a state is missing. It then derives the contrast colours by
 * whether the theme is dark, reads the four relief colours from the colour section, and recolours
 * copies of the default font into the muted fonts. TControlStyles adds the device's scale factors,
 * state lookups at its X scale, and an extra object and dither pattern that it owns and releases
 * on Cleanup.
 */
#include "ui/controls/kxFrameControlStyles.h"

#include <utility>

#include "formats/objtext/kxIni.h"
#include "imaging/images/kxImage.h"
#include "ui/frames/kxDrawFrames.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {

namespace {

// How far the muted text colour and the light contrast colour move.
constexpr int32_t kMutedMix = 96;

// A missing state yields colour 0 for both the background and the frame colour.
TColor BackgroundOf(const TStyleState* state) { return state ? state->Background() : 0; }
TColor FrameColorOf(const TStyleState* state) { return state ? state->FrameColor() : 0; }
// Only keys of the colour section count: the store would read a missing
// key as a colour text, and "3DLight" starts like a ramp position.
TColor ReliefColor(const TStylesStore* store, const UString& key, TColor defaultColor) {
  return IniFindItem(store->ColorSection(), key) ? store->GetColor(key, defaultColor) : defaultColor;
}

// A missing state falls back to the store's default font.
TFontParams FontOf(const TStyleState* state, const TStylesStore* store) {
  return state ? state->Font() : store->DefaultFont();
}

}  // namespace

TColorStyles::TColorStyles(TStylesStore* store, float scale) : fStore(store) { Load(scale); }

void TColorStyles::Load(float scale) {
  // Without a store every field keeps its initial value.
  if (!fStore) return;
  DefaultState = fStore->GetState(u"default", u"def", scale);
  TextState = fStore->GetState(u"txt", u"def", scale);
  SelectionState = fStore->GetState(u"txt", u"sel", scale);
  HintState = fStore->GetState(u"default", u"info", scale);

  DefaultFont = FontOf(DefaultState, fStore);
  TextFont = FontOf(TextState, fStore);
  SelectionFont = FontOf(SelectionState, fStore);
  // Both start as copies of DefaultFont, so it must be set first; only their colours change at the
  // end.
  DialogFont = DefaultFont;
  MutedFont = DefaultFont;

  DefaultBackground = BackgroundOf(DefaultState);
  TextBackground = BackgroundOf(TextState);
  SelectionBackground = BackgroundOf(SelectionState);
  DefaultFrameColor = FrameColorOf(DefaultState);
  TextFrameColor = FrameColorOf(TextState);
  SelectionFrameColor = FrameColorOf(SelectionState);
  HintBackground = BackgroundOf(HintState);

  DialogBackground = BackgroundOf(fStore->GetState(u"default", u"dlg", scale));

  // The light theme's light contrast colour depends on the two backgrounds read above, so this
  // block must follow them.
  if (fStore->IsDark()) {
    DarkContrastColor = fStore->RampColor(-0.2f);
    LightContrastColor = fStore->RampColor(0.5f);
  } else {
    DarkContrastColor = fStore->RampColor(0.2f);
    LightContrastColor = MixColorsWithAlpha(SelectionBackground, DefaultBackground, kMutedMix);
  }

  Light3D = ReliefColor(fStore, u"3DLight", DefaultFrameColor);
  HiLight3D = ReliefColor(fStore, u"3DHiLight", DefaultFrameColor);
  Shadow3D = ReliefColor(fStore, u"3DShadow", DefaultFrameColor);
  DkShadow3D = ReliefColor(fStore, u"3DDkShadow", DefaultFrameColor);

  // The muted colour depends on SelectionBackground and DefaultFrameColor, so it is computed after
  // both are loaded.
  const TFColor muted = ColorToFColor(MixColors(SelectionBackground, DefaultFrameColor, kMutedMix));
  DialogFont.Colors.Color1 = muted;
  MutedFont.Colors.Color1 = muted;
  DialogFont.Colors.Color2 = ColorToFColor(DialogBackground);
}

TRef<TImage> TColorStyles::GetVectorIcon(const UString& name, int32_t width, int32_t height, TColor color,
                                         int32_t angle) {
  return fStore ? fStore->GetVectorIcon(name, width, height, color, angle) : nullptr;
}

bool TColorStyles::IsDarkTheme() const noexcept { return fStore && fStore->IsDark(); }

TControlStyles::TControlStyles(TStylesStore* store, TFrameDevice* device) : TColorStyles(store, 0) {
  const double dpiX = device ? device->DpiX() : 96.0;
  const double dpiY = device ? device->DpiY() : 96.0;
  // For example, 144 DPI gives a scale of 1.5. Only ScaleX is passed to Load.
  ScaleX = dpiX * (1.0 / 96.0);
  ScaleY = dpiY * (1.0 / 96.0);
  Load(static_cast<float>(ScaleX));
}

void TControlStyles::Cleanup() {
  SetExtra(nullptr);
  // The field is cleared before the image is dropped, so it never points at a released image.
  if (TImage* pattern = std::exchange(DitherPattern, nullptr)) TRefObject::DropReference(pattern);
  TColorStyles::Cleanup();
}

TStyleItem* TControlStyles::GetStyleItem(const UString& name) {
  return Store() ? Store()->GetStyleItem(name) : nullptr;
}

TStyleState* TControlStyles::GetState(const UString& sectionName, const UString& stateName) {
  // States are always fetched at the X scale.
  return Store() ? Store()->GetState(sectionName, stateName, static_cast<float>(ScaleX)) : nullptr;
}

void TControlStyles::SetExtra(TRefObject* extra) {
  // Storing the same object again does nothing; a new one is taken over without adding a
  // reference.
  if (extra == fExtra) return;
  TRefObject* old = fExtra;
  fExtra = extra;
  // The old object is dropped only after the field holds the new one.
  if (old) TRefObject::DropReference(old);
}

}  // namespace tamrel
