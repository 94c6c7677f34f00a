// TFrameCaption: the text label of every window and the caption inside
// buttons, tabs, list headers and tool buttons. One line of text, cut with an
// ellipsis when it does not fit, aligned left, right, centred or by reading
// direction, with optional glyphs (its child controls, typically an icon) in
// a row before or after the text, lined up on the text's baseline. The text
// is laid out by a text element of the window's device, so the caption never
// measures glyphs itself. Its font follows the parent's font part by part,
// unless the caption was given that part.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/kpTypes.h"
#include "ui/controls/kxFrameControls.h"

namespace tamrel {

class TTextElement;

// Caption alignments.
inline constexpr uint8_t kCaptionAlignReading = 0;  // right for right-to-left text, else left
inline constexpr uint8_t kCaptionAlignCentre = 1;
inline constexpr uint8_t kCaptionAlignLeft = 2;
inline constexpr uint8_t kCaptionAlignRight = 3;

// Glyph placements.
inline constexpr uint8_t kGlyphsWithText = 0;    // one block, glyphs first in reading order
inline constexpr uint8_t kGlyphsAtLeft = 1;      // glyphs at the left edge, text aligned in the rest
inline constexpr uint8_t kGlyphsAtRight = 2;     // glyphs at the right edge, text aligned in the rest
inline constexpr uint8_t kGlyphsAfterText = 3;   // one block, glyphs last in reading order

// Layout modes.
inline constexpr int32_t kCaptionNoText = 0;
inline constexpr int32_t kCaptionWholeText = 1;
inline constexpr int32_t kCaptionEllipsis = 2;

using TCaptionTextFilter = TMethod<UString(const UString& text)>;

class TFrameCaption : public TFrameControl {
public:
  explicit TFrameCaption(TDrawFrame* frame);
  void Cleanup() override;

  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void StyleChanged() override;
  void GetPaintRect(TRect& rect) override;
  void Paint(TDrawSurface* surface) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void Resized() override;
  void ChildAdded(TFrameControl* child) override;
  void ChildRemoved(TFrameControl* child) override;
  // The caption's font, so that glyphs inherit it.
  void GetFontParams(TFontParams& font) override;
  void ParentStyleChanged(bool& cont) override;
  bool ContainsPoint(int32_t x, int32_t y) override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;

  // Through the text filter; an unchanged result does nothing.
  void SetText(const UString& text);
  // The parts outside inheritMask come from font and become the caption's
  // own; those in it keep following the parent.
  void SetFont(const TFontParams& font, TFontParamSet inheritMask);
  void SetFontExcept(const TFontParams& font, TFontParamSet ownParts);
  // Every part follows the parent again from the next style change.
  void ResetFont();
  void SetTextColor(TColor color);
  void SetTextBackColor(TColor color);
  void SetAlignment(uint8_t value);
  void SetGlyphPlacement(uint8_t value);
  void SetSpacing(int32_t value);
  void SetShowEllipsis(bool on);
  // Other fonts the caption is drawn in by turns (a link's hot look): its
  // measured width and height are the largest over these and its own font,
  // so a caption sized to them shows its whole text in every look. Owners
  // following its change event measure again.
  void SetStateFonts(std::vector<TFontParams> fonts);
  const std::vector<TFontParams>& StateFonts() const noexcept { return fStateFonts; }
  void SetTextFilter(TCaptionTextFilter filter) { fTextFilter = filter; }
  const TCaptionTextFilter& TextFilter() const noexcept { return fTextFilter; }
  // The parent's font (what the caption inherits from).
  void GetParentFontParams(TFontParams& font);

  const UString& Text() const noexcept { return fText; }
  const TFontParams& Font() const noexcept { return fFont; }
  TFontParamSet InheritMask() const noexcept { return fInheritMask; }
  bool RightToLeft() const noexcept { return fRightToLeft != 0; }
  int32_t LayoutMode() const noexcept { return fLayoutMode; }
  TPoint TextPos() const noexcept { return fTextPos; }
  uint8_t Alignment() const noexcept { return fAlignment; }
  uint8_t GlyphPlacement() const noexcept { return fGlyphPlacement; }
  int32_t Spacing() const noexcept { return fSpacing; }
  bool ShowEllipsis() const noexcept { return fShowEllipsis != 0; }
  TTextElement* TextElement() const noexcept { return fTextElement.Get(); }
  TTextElement* PrefixElement() const noexcept { return fPrefixElement.Get(); }
  TTextElement* EllipsisElement() const noexcept { return fEllipsisElement.Get(); }

  // Controls that want clicks on the text clear it.
  bool MouseTransparent = true;

private:
  // The visible children measured as a row of glyphs.
  struct TGlyphMetrics {
    int32_t Width = 0;        // sum of the widths
    int32_t Ascent = 0;       // largest baseline of the children that have one
    int32_t Descent = 0;      // largest height below it
    int32_t Height = 0;       // the glyph row's height
    bool HasBaseline = false;
  };
  TGlyphMetrics MeasureGlyphs();
  // The widest the text is in the state fonts; 0 without any.
  int32_t StateTextWidth();
  void RebuildText(bool notifyChanged, bool fontChanged, bool broadcast);
  void Layout();
  void ApplyInheritedFont();
  void FollowChild(TFrameControl* child, bool follow);
  // Where the prefix and the ellipsis are drawn in ellipsis mode.
  TPoint PrefixPos();
  TPoint EllipsisPos();

  uint8_t fDestroying = 0;
  TFontParams fFont;
  TFontParamSet fInheritMask = kAllFontParams;
  UString fText;
  uint8_t fRightToLeft = 0;
  TRef<TTextElement> fTextElement;
  TRef<TTextElement> fPrefixElement;
  TRef<TTextElement> fEllipsisElement;
  TPoint fTextPos = kZeroPoint;
  int32_t fLayoutMode = kCaptionNoText;
  uint8_t fAlignment = kCaptionAlignReading;
  uint8_t fGlyphPlacement = kGlyphsWithText;
  int32_t fSpacing = 0;
  uint8_t fShowEllipsis = 1;
  TCaptionTextFilter fTextFilter;
  std::vector<TFontParams> fStateFonts;
  int32_t fStateTextWidth = -1;  // -1 until measured for the current text
};

TFrameCaption* NewFrameCaption(TDrawFrame* frame, const TByteString& name);

// The text filter of buttons: each "&" mark dropped; the character after
// a mark is kept as it is, so "&&" shows one "&".
UString RemoveAmpersands(const UString& text);

// Where text of the width lands between start and end under an alignment.
int32_t AlignOffset(uint8_t alignment, bool rightToLeft, int32_t start, int32_t end, int32_t width) noexcept;

}  // namespace tamrel
