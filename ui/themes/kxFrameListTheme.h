// TListTheme: how list rows look in their states (row margins, the font
// and background of a selected, hot or disabled row, and the frame drawn
// around it). One theme per style sheet and theme kind serves every
// window: it lives in the attached list of the sheet's "list" style item.
// A later unit may install its own maker in ListThemeFactory.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "imaging/pixels/kxColorTypes.h"

namespace tamrel {

class TControlStyles;
class TDrawFrame;
class TDrawSurface;

// Item state bits.
inline constexpr uint8_t kItemSelected = 1;
inline constexpr uint8_t kItemHot = 2;

class TListTheme : public TRefObject {
public:
  // The styles are the window's and are not owned.
  explicit TListTheme(TControlStyles* styles);

  // False when the row has no background of its own.
  virtual bool GetItemFont(bool focused, bool enabled, uint8_t state, TFontParams& font);
  // Fills the row and frames it; joinFlags & 3 means the row continues the
  // selection of the row above (no top line).
  virtual void DrawItemBackground(bool focused, bool enabled, uint8_t state, uint8_t joinFlags,
                                  TDrawSurface* surface, const TRect& rect);

  bool GetItemColors(bool focused, bool enabled, uint8_t state, TFontParams& font, TColor& lineColor);
  // The row height for the item font; 0 without a draw frame.
  static int32_t GetItemHeight(TListTheme* theme, const TDrawFrame* frame);

  TControlStyles* Styles() const noexcept { return fStyles; }
  TRect Margins = {6, 3, 6, 3};
  TColor LineColor = 0;

private:
  TControlStyles* fStyles;
};

using TListThemeFactoryProc = TMethod<TRef<TListTheme>(TControlStyles* styles)>;
// Unset: plain TListTheme objects.
extern TListThemeFactoryProc ListThemeFactory;
TRef<TListTheme> NewListTheme(TControlStyles* styles);

// The list theme attached to the styles' "list" item, made on first use
// (and made again for other styles of the same store); nil without styles.
TListTheme* ListThemeOf(TControlStyles* styles);

}  // namespace tamrel
