// The one tab-control theme of the system: classic three-dimensional tabs,
// arrow buttons and a page frame drawn with one-pixel lines in the window
// styles' "3D" colours. InitializeSimpleTabControlTheme makes it the
// TabThemeClass.
//
// Main thread only.
#pragma once

#include "controls/tabs/kxThemedTabControl.h"

namespace tamrel {

class TColorStyles;

// The theme's fixed lengths.
inline constexpr int32_t kTabCaptionMarginX = 7;
inline constexpr int32_t kTabCaptionMarginY = 2;
inline constexpr int32_t kActiveTabGrowth = 2;
inline constexpr int32_t kDefaultTabHeight = 22;
inline constexpr int32_t kTabStripExtra = 2;

class TSimpleTabControlTheme : public TFrameTabControlTheme {
public:
  int32_t GetDefaultAlignment() override { return kTabAlignLeft; }
  TFontParams GetFont() override;
  int32_t GetTabHeight(TDrawFrame* frame) override;
  TRect GetCaptionRect(TPoint tabSize) override;
  TPoint GetCaptionOffset(uint8_t flags) override;
  TRect GetPageRect(TPoint size, bool atBottom) override;
  TRect GetArrowRect(TDrawFrame* frame, TPoint size, int32_t index, bool atBottom) override;
  TRect GetTabStripRect(TDrawFrame* frame, TPoint size, bool arrowsShown, bool atBottom) override;
  int32_t GetTabWidth(int32_t captionWidth) override { return captionWidth + 2 * kTabCaptionMarginX; }
  // "b" at the bottom, "s" active or pressed, "h" hot.
  UString GetImageKey(uint8_t flags, bool atBottom) override;
  TRef<TImage> MakeBackgroundImage(const UString& key, int32_t stripHeight, TPoint size) override;
  TRef<TImage> MakeArrowImage(const UString& key, int32_t index, TPoint size) override;
  TRef<TImage> MakeTabImage(const UString& key, uint8_t edgeKind, uint8_t cutFlags, TPoint size,
                            TPoint& offset) override;

private:
  // The window's styles, or the theme kind's colours without them.
  TColorStyles* Colors() const;
};

void InitializeSimpleTabControlTheme();
void FinalizeSimpleTabControlTheme();

}  // namespace tamrel
