// The list theme of light style sheets and the bilinear rectangle blits.
//
// TMyListTheme draws list rows and the fallback look of selection frames:
// a soft blue vertical gradient under selected rows and a thin blue frame
// with cut corners around selected or focused rows, greyed while the list
// is inactive; every colour passes through the sheet's colour ramp. Its
// factory sits in front of the one installed before it, which dark sheets
// ask first.
//
// The blits stretch a source rectangle onto a target rectangle with
// bilinear weights in 16.16 fixed point; they read and write only inside
// both bitmaps, whatever the rectangles say.
//
// Main thread only for the theme; the blits work on bitmaps the caller owns.
#pragma once

#include <array>
#include <cstdint>

#include "imaging/images/kxImage.h"
#include "ui/themes/kxFrameListTheme.h"

namespace tamrel {

class TBitmap;

// The second state bit of the list theme marks the row that carries the
// focus (the base names it "hot"): it gets the frame.
inline constexpr uint8_t kItemFocusedItem = kItemHot;
// joinFlags: the low two bits are the top-edge mode (0 and 2 draw the top
// line), this bit joins the row to the one below (no bottom line).
inline constexpr uint8_t kItemJoinedBelow = 4;

class TMyListTheme : public TListTheme {
public:
  using TListTheme::TListTheme;
  void Cleanup() override;

  // Disabled rows take the "3DShadow" colour and answer true; enabled rows
  // keep the font and answer false.
  bool GetItemFont(bool listActive, bool enabled, uint8_t state, TFontParams& font) override;
  void DrawItemBackground(bool listActive, bool enabled, uint8_t state, uint8_t joinFlags, TDrawSurface* surface,
                          const TRect& rect) override;

  // The cached gradient of (focused item, list active); nil until drawn.
  TImage* Background(bool focusedItem, bool listActive) const noexcept {
    return fBackgrounds[BackgroundIndex(focusedItem, listActive)].Get();
  }

private:
  static constexpr size_t BackgroundIndex(bool focusedItem, bool listActive) noexcept {
    return (focusedItem ? 2u : 0u) + (listActive ? 1u : 0u);
  }
  // A row colour: alpha 255 for the focused row, else 128; greyed with
  // half the alpha while the list is inactive; then through the ramp.
  TColor ThemeColor(uint8_t red, uint8_t green, uint8_t blue, bool focusedItem, bool listActive) const;
  TImage* GetBackground(bool focusedItem, bool listActive, int32_t height);

  // 64 pixels wide, as tall as the row they were made for.
  std::array<TRef<TImage>, 4> fBackgrounds;
};

// The installed factory: on a dark sheet the factory installed before is
// asked first; otherwise, and when it makes nothing, a TMyListTheme.
TRef<TListTheme> NewMyListTheme(TControlStyles* styles);

// --- Blits: target first, then source; rectangles are (left, top, right,
// bottom) with right and bottom exclusive. An empty rectangle draws
// nothing; false when a bitmap is missing or of the wrong depth. ---
// 24-bit onto 24-bit, copied.
bool StretchRect24(TBitmap* target, TBitmap* source, const TRect& targetRect, const TRect& sourceRect);
// 32-bit onto 32-bit, all four channels copied.
bool StretchRect32(TBitmap* target, TBitmap* source, const TRect& targetRect, const TRect& sourceRect);
// As StretchRect32; a result of alpha 0 is replaced by fill.
bool StretchRect32Fill(TBitmap* target, TBitmap* source, const TRect& targetRect, const TRect& sourceRect,
                       TColor fill);
// 32-bit composited source-over onto 32-bit.
bool StretchRect32Over(TBitmap* target, TBitmap* source, const TRect& targetRect, const TRect& sourceRect);
// 32-bit onto 24-bit: alpha 255 copies, otherwise d + alpha (s - d) div 256.
bool StretchRect32Onto24(TBitmap* target, TBitmap* source, const TRect& targetRect, const TRect& sourceRect);

void InitializeFrameListThemeEx();
void FinalizeFrameListThemeEx();

}  // namespace tamrel
