/*
 * Derives list row colours from the window styles and keeps one theme per styles object in the
 * "list" style item's attached list. GetItemColors chooses the font (text or selection) and
 * computes the background and frame line colours from the state. GetItemFont, DrawItemBackground
 * and GetItemHeight all go through it. ListThemeOf reuses the attached theme, or replaces it,
 * using ListThemeFactory when one is set.
 */
#include "ui/themes/kxFrameListTheme.h"

#include "core/containers/kxLists.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/drawing/kxDrawSurface.h"
#include "ui/frames/kxDrawFrames.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {

TListThemeFactoryProc ListThemeFactory;

namespace {

// Takes only the R, G and B channels of a font colour.
TColor FColorOf(const TFColor& c) noexcept { return MakeRGB(c.R, c.G, c.B); }
TColor Opaque(TColor c) noexcept { return SetColorAlpha(c, 255); }

}  // namespace

TRef<TListTheme> NewListTheme(TControlStyles* styles) { return MakeRef<TListTheme>(styles); }

TListTheme::TListTheme(TControlStyles* styles) : fStyles(styles) {
  // LineColor is a copy taken once, at construction.
  if (styles) LineColor = styles->TextFrameColor;
}

bool TListTheme::GetItemColors(bool focused, bool enabled, uint8_t state, TFontParams& font, TColor& lineColor) {
  if (!fStyles) return false;
  // A disabled row uses the text font with Light3D as Color1; its line equals its background, so
  // DrawItemBackground fills it and draws no frame.
  if (!enabled) {
    font = fStyles->TextFont;
    font.Colors.Color1 = ColorToFColor(fStyles->Light3D);
    lineColor = FColorOf(font.Colors.Color2);
    return true;
  }
  // A row that is neither selected nor hot has no background: false, plain text font.
  if (!(state & (kItemSelected | kItemHot))) {
    font = fStyles->TextFont;
    return false;
  }
  if (focused) {
    font = fStyles->SelectionFont;
  } else {
    font = fStyles->TextFont;
    // Without focus the background is taken halfway towards Shadow3D.
    font.Colors.Color2 = ColorToFColor(AverageColors(FColorOf(font.Colors.Color2), fStyles->Shadow3D));
  }
  if (!(state & kItemSelected))
    font.Colors.Color2 = ColorToFColor(AverageColors(FColorOf(font.Colors.Color2), fStyles->TextBackground));
  lineColor = MixColors(FColorOf(font.Colors.Color2), FColorOf(font.Colors.Color1), 64);
  return true;
}

bool TListTheme::GetItemFont(bool focused, bool enabled, uint8_t state, TFontParams& font) {
  TColor line = 0;
  return GetItemColors(focused, enabled, state, font, line);
}

void TListTheme::DrawItemBackground(bool focused, bool enabled, uint8_t state, uint8_t joinFlags,
                                    TDrawSurface* surface, const TRect& r) {
  TFontParams font;
  TColor line = 0;
  // Nothing is drawn without a surface or when the row has no background of its own.
  if (!surface || !GetItemColors(focused, enabled, state, font, line)) return;
  const TColor back = FColorOf(font.Colors.Color2);
  surface->FillRect({r.Left, r.Top}, {r.Right, r.Bottom}, Opaque(back));
  if (SameRGB(line, back)) return;
  const TColor pen = Opaque(line);
  // With r = (0, 0, 100, 20), the sides cover y 1..19 (0..19 when joined), the bottom line y
  // 19..20, and the top line y 0..1 unless joined.
  const bool joined = (joinFlags & 3) != 0;
  const int32_t sideTop = joined ? r.Top : r.Top + 1;
  surface->FillRect({r.Left, sideTop}, {r.Left + 1, r.Bottom - 1}, pen);
  surface->FillRect({r.Right - 1, sideTop}, {r.Right, r.Bottom - 1}, pen);
  surface->FillRect({r.Left, r.Bottom - 1}, {r.Right, r.Bottom}, pen);
  if (!joined) surface->FillRect({r.Left, r.Top}, {r.Right, r.Top + 1}, pen);
}

int32_t TListTheme::GetItemHeight(TListTheme* theme, const TDrawFrame* frame) {
  if (!theme || !frame) return 0;
  TFontParams font;
  // State 0 selects the plain text font, so the height ignores the selection font; with the
  // default margins this adds 3 + 3.
  theme->GetItemFont(true, true, 0, font);
  kxTextElement::TFontSize size{};
  TDrawFrame::GetFontMetrics(frame, size, font);
  return size.Height + theme->Margins.Top + theme->Margins.Bottom;
}

TListTheme* ListThemeOf(TControlStyles* styles) {
  if (!styles) return nullptr;
  TStyleItem* item = styles->GetStyleItem(u"list");
  if (!item) return nullptr;
  TList* attached = item->GetAttachedList();
  int32_t index = 0;
  if (attached->FindFirstOfClass<TListTheme>(index)) {
    auto* theme = static_cast<TListTheme*>(static_cast<TRefObject*>(attached->ItemAt(index)));
    if (theme->Styles() == styles) return theme;
    // The item is the store's and outlives the window styles the theme was
    // made for: styles made anew (the shared ones released, as for another
    // scale) get a theme of their own.
    attached->RemoveOfClass<TListTheme>();
  }
  // A factory that returns nil leaves nothing attached, and the next call tries again.
  TRef<TListTheme> theme = ListThemeFactory ? ListThemeFactory(styles) : NewListTheme(styles);
  if (!theme) return nullptr;
  TListTheme* result = theme.Get();
  // The attached list takes over the reference, and the caller gets a borrowed pointer.
  attached->Append(static_cast<TRefObject*>(theme.Detach()));
  return result;
}

}  // namespace tamrel
