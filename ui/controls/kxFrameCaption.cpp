/*
 * A caption control that lays out one line of text together with its visible child controls,
 * called glyphs, in a single row, aligned and placed according to reading direction. Text or font
 * changes go through RebuildText, which makes a new text element and then calls Layout; Layout
 * measures the glyphs, picks whole-text, ellipsis or no-text mode, and places the text and every
 * visible child. Paint, GetPaintRect and ContainsPoint then follow the chosen mode. Font parts
 * named in fInheritMask are copied from the parent on style changes, the others stay the caption's
 * own, and the caption follows its children's resize events so the row is laid out again.
 */
#include "ui/controls/kxFrameCaption.h"

#include <algorithm>

#include "text/bidi/kxBiDiUtils.h"
#include "text/elements/kxTextElement.h"
#include "ui/drawing/kxDrawSurface.h"

namespace tamrel {

namespace {

const UString kEllipsis = u"\u2026";

// Only the RGB channels of each colour and the flag are compared.
bool SameColors(const TFontColors& a, const TFontColors& b) noexcept {
  return a.Flag == b.Flag && a.Color1.R == b.Color1.R && a.Color1.G == b.Color1.G && a.Color1.B == b.Color1.B &&
         a.Color2.R == b.Color2.R && a.Color2.G == b.Color2.G && a.Color2.B == b.Color2.B;
}

// The parts that decide the glyphs' sizes.
bool SameShape(const TFontParams& a, const TFontParams& b) noexcept {
  return a.Name == b.Name && a.Size == b.Size && a.Style == b.Style;
}

// Shape and colours together decide whether a rebuilt text element would look different.
bool SameFont(const TFontParams& a, const TFontParams& b) noexcept {
  return SameShape(a, b) && SameColors(a.Colors, b.Colors);
}

// The parts of source selected by mask, copied into target.
void CopyFontParts(TFontParams& target, const TFontParams& source, TFontParamSet mask) {
  if (mask & FontParamBit(fp_Name)) target.Name = source.Name;
  if (mask & FontParamBit(fp_Size)) target.Size = source.Size;
  if (mask & FontParamBit(fp_Style)) target.Style = source.Style;
  if (mask & FontParamBit(fp_Color)) target.Colors = source.Colors;
}

}  // namespace

// Reading alignment becomes left or right by direction. For start 10, end 110 and width 40, centre
// gives 40 and right gives 70; content wider than the span starts before start.
int32_t AlignOffset(uint8_t alignment, bool rightToLeft, int32_t start, int32_t end, int32_t width) noexcept {
  if (alignment == kCaptionAlignReading) alignment = rightToLeft ? kCaptionAlignRight : kCaptionAlignLeft;
  switch (alignment) {
    case kCaptionAlignCentre:
      return start + (end - start - width) / 2;
    case kCaptionAlignRight:
      return end - width;
    default:
      return start;
  }
}

// "&File" becomes "File", "A&&B" becomes "A&B", and a lone "&" at the end is dropped.
UString RemoveAmpersands(const UString& text) {
  UString result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The character after a mark is kept unexamined: "&&" shows one "&".
    if (text[i] == u'&' && ++i == text.size()) break;
    result.push_back(text[i]);
  }
  return result;
}

// The starting font is the parent's, read through the base class because this class's
// GetFontParams returns fFont.
TFrameCaption::TFrameCaption(TDrawFrame* frame) : TFrameControl(frame) {
  TFrameControl::GetFontParams(fFont);
}

TFrameCaption* NewFrameCaption(TDrawFrame* frame, const TByteString& name) {
  auto* caption = new TFrameCaption(frame);
  caption->SetNameText(name);
  return caption;
}

void TFrameCaption::Cleanup() {
  fDestroying = 1;
  fTextElement.Reset();
  fPrefixElement.Reset();
  fEllipsisElement.Reset();
  TFrameControl::Cleanup();
}

// Skips the override so inherited parts come from the parent rather than from fFont.
void TFrameCaption::GetParentFontParams(TFontParams& font) { TFrameControl::GetFontParams(font); }

// Children asking for a font get the caption's font.
void TFrameCaption::GetFontParams(TFontParams& font) { font = fFont; }

// --- Text and font ---

void TFrameCaption::SetText(const UString& text) {
  // The filter runs before the comparison, so a text that filters to the current one changes
  // nothing.
  UString shown = fTextFilter ? fTextFilter(text) : text;
  if (shown == fText) return;
  fText = std::move(shown);
  fRightToLeft = IsRightToLeftText(fText, 1, static_cast<int32_t>(fText.size())) ? 1 : 0;
  RebuildText(true, false, false);
}

// Bits in inheritMask name the parts taken from the parent; only the other parts are copied from
// font here. The inherited parts keep their current values until the next StyleChanged.
void TFrameCaption::SetFont(const TFontParams& font, TFontParamSet inheritMask) {
  fInheritMask = inheritMask & kAllFontParams;
  TFontParams next = fFont;
  CopyFontParts(next, font, static_cast<TFontParamSet>(kAllFontParams & ~fInheritMask));
  // An unchanged font skips the rebuild but still broadcasts, because the inheritance mask may
  // have changed for the children.
  if (!SameFont(next, fFont)) {
    fFont = std::move(next);
    RebuildText(true, true, true);
  } else {
    BroadcastStyleChange();
  }
}

void TFrameCaption::SetFontExcept(const TFontParams& font, TFontParamSet ownParts) {
  SetFont(font, static_cast<TFontParamSet>(kAllFontParams & ~ownParts));
}

// Marks every part inherited and keeps the current values; the parent's take over at the next
// style change.
void TFrameCaption::ResetFont() { SetFont(fFont, kAllFontParams); }

// Only the colour becomes the caption's own, so every other part is inherited from now on.
void TFrameCaption::SetTextColor(TColor color) {
  TFontParams font = fFont;
  font.Colors.Color1 = ColorToFColor(color);
  SetFontExcept(font, FontParamBit(fp_Color));
}

void TFrameCaption::SetTextBackColor(TColor color) {
  TFontParams font = fFont;
  font.Colors.Color2 = ColorToFColor(color);
  SetFontExcept(font, FontParamBit(fp_Color));
}

// Only shapes are compared, since colours do not change widths; lists of different length count as
// different. A shape change clears the cached width and reports the new size need.
void TFrameCaption::SetStateFonts(std::vector<TFontParams> fonts) {
  const bool same = std::equal(fonts.begin(), fonts.end(), fStateFonts.begin(), fStateFonts.end(), SameShape);
  fStateFonts = std::move(fonts);
  if (same) return;
  fStateTextWidth = -1;
  Changed(nullptr);
}

void TFrameCaption::SetAlignment(uint8_t value) {
  if (value == fAlignment) return;
  fAlignment = value;
  Layout();
}

void TFrameCaption::SetGlyphPlacement(uint8_t value) {
  if (value == fGlyphPlacement) return;
  fGlyphPlacement = value;
  Layout();
}

void TFrameCaption::SetSpacing(int32_t value) {
  if (value == fSpacing) return;
  fSpacing = value;
  Layout();
}

void TFrameCaption::SetShowEllipsis(bool on) {
  if (on == (fShowEllipsis != 0)) return;
  fShowEllipsis = on ? 1 : 0;
  Layout();
}

void TFrameCaption::ApplyInheritedFont() {
  TFontParams parent;
  GetParentFontParams(parent);
  CopyFontParts(fFont, parent, fInheritMask);
}

// The prefix and the cached state width depend on the text element and always go; the ellipsis
// depends only on the font, so it is kept unless the font changed.
void TFrameCaption::RebuildText(bool notifyChanged, bool fontChanged, bool broadcast) {
  RequestRedraw();
  fTextElement.Reset();
  fPrefixElement.Reset();
  fStateTextWidth = -1;
  if (fontChanged) fEllipsisElement.Reset();
  if (Frame() && !fText.empty())
    fTextElement = TDrawFrame::CreateTextElement(Frame(), fText, 1, static_cast<int32_t>(fText.size()), fFont, 0);
  Layout();
  if (fontChanged && broadcast) BroadcastStyleChange();
  if (notifyChanged) Changed(nullptr);
}

// --- Layout ---

TFrameCaption::TGlyphMetrics TFrameCaption::MeasureGlyphs() {
  // Children without a baseline (-1) give only a height; the others are aligned on their
  // baselines. Heights 20 with baseline 15 and 10 with baseline 4 give ascent 15, descent 6,
  // height 21.
  TGlyphMetrics m;
  int32_t plainHeight = 0;
  for (int32_t i = 0; i < ChildCount(); ++i) {
    TFrameControl* child = ChildAt(i);
    if (!child->IsVisible()) continue;
    m.Width += child->Width();
    if (child->Baseline == -1) {
      plainHeight = std::max(plainHeight, child->Height());
    } else {
      m.HasBaseline = true;
      m.Ascent = std::max(m.Ascent, child->Baseline);
      m.Descent = std::max(m.Descent, child->Height() - child->Baseline);
    }
  }
  m.Height = m.HasBaseline ? std::max(plainHeight, m.Ascent + m.Descent) : plainHeight;
  return m;
}

void TFrameCaption::Layout() {
  if (!Frame()) return;
  RequestRedraw();
  const TGlyphMetrics glyphs = MeasureGlyphs();
  // Spacing between glyphs and text counts only when there are glyphs.
  const int32_t glyphSpan = glyphs.Width > 0 ? glyphs.Width + fSpacing : 0;

  int32_t ascent = glyphs.Ascent;
  int32_t descent = glyphs.Descent;
  kxTextElement::TFontSize textSize{};
  if (fTextElement) {
    textSize = fTextElement->GetFontSize();
    ascent = std::max(ascent, textSize.Ascent);
    descent = std::max(descent, textSize.Descent);
  } else {
    // Without text the font's metrics still give the caption a baseline for its children.
    TDrawFrame::GetFontMetrics(Frame(), textSize, fFont);
  }
  const int32_t blockHeight = std::max(ascent + descent, glyphs.Height);
  const int32_t textTop = (Height() - textSize.Height) / 2;
  // The text is centred on its own font height and defines the caption's Baseline.
  Baseline = textTop + textSize.Ascent;

  const int32_t available = Width() - glyphSpan;
  int32_t textWidth = 0;
  // Without text or free width beside the glyphs, only the glyphs are placed.
  if (!fTextElement || available <= 0) {
    fLayoutMode = kCaptionNoText;
    fPrefixElement.Reset();
  } else if (fShowEllipsis && fTextElement->GetTextWidth() > available) {
    fLayoutMode = kCaptionEllipsis;
    if (!fEllipsisElement) fEllipsisElement = TDrawFrame::CreateTextElement(Frame(), kEllipsis, 1, 1, fFont, 0);
    const int32_t ellipsisWidth = fEllipsisElement ? fEllipsisElement->GetTextWidth() : 0;
    if (ellipsisWidth < available) {
      // A prefix of the same length is reused instead of being made again.
      const int32_t count = fTextElement->GetFitCount(1, available - ellipsisWidth, {});
      if (count <= 0)
        fPrefixElement.Reset();
      else if (!fPrefixElement || fPrefixElement->Count() != count)
        fPrefixElement = fTextElement->CreateSubElement(1, count);
      textWidth = ellipsisWidth + (fPrefixElement ? fPrefixElement->GetTextWidth() : 0);
    } else {
      fPrefixElement.Reset();
      textWidth = available;
    }
  } else {
    fLayoutMode = kCaptionWholeText;
    fPrefixElement.Reset();
    textWidth = fTextElement->GetTextWidth();
  }

  const bool rtl = fRightToLeft != 0;
  int32_t textX;
  int32_t glyphX;
  // At left the text aligns within the space after the glyphs, at right within the space before
  // them, and glyphs sit flush with that edge.
  if (fGlyphPlacement == kGlyphsAtLeft) {
    textX = AlignOffset(fAlignment, rtl, glyphSpan, Width(), textWidth);
    glyphX = 0;
  } else if (fGlyphPlacement == kGlyphsAtRight) {
    textX = AlignOffset(fAlignment, rtl, 0, Width() - glyphSpan, textWidth);
    glyphX = Width() - glyphs.Width;
  } else {
    // Otherwise text and glyphs align as one block and the direction decides which comes first
    // inside it.
    const int32_t blockX = AlignOffset(fAlignment, rtl, 0, Width(), textWidth + glyphSpan);
    // Glyphs first in reading order puts them right of right-to-left text.
    if ((fGlyphPlacement == kGlyphsWithText) == rtl) {
      textX = blockX;
      glyphX = blockX + textWidth + fSpacing;
    } else {
      glyphX = blockX;
      textX = blockX + glyphSpan;
    }
  }
  fTextPos = {textX, textTop};

  for (int32_t i = 0; i < ChildCount(); ++i) {
    TFrameControl* child = ChildAt(i);
    if (!child->IsVisible()) continue;
    // Children without a baseline are centred in the glyph row, which is itself centred in the
    // control; the others are moved so their baseline meets the caption's Baseline, shifted by
    // half the height left over by the block.
    const int32_t y = child->Baseline == -1
                          ? (glyphs.Height - child->Height()) / 2 + (Height() - glyphs.Height) / 2
                          : (Height() - blockHeight) / 2 + Baseline - child->Baseline;
    child->SetPosition(glyphX, y);
    glyphX += child->Width();
  }
  RequestRedraw();
}

// In right-to-left text the ellipsis comes first on the left and the prefix follows it; in
// left-to-right text the prefix starts at the text position.
TPoint TFrameCaption::PrefixPos() {
  if (!fRightToLeft) return fTextPos;
  const int32_t ellipsisWidth = fEllipsisElement ? fEllipsisElement->GetTextWidth() : 0;
  return {fTextPos.X + ellipsisWidth, fTextPos.Y};
}

TPoint TFrameCaption::EllipsisPos() {
  if (fRightToLeft) return fTextPos;
  const int32_t prefixWidth = fPrefixElement ? fPrefixElement->GetTextWidth() : 0;
  return {fTextPos.X + prefixWidth, fTextPos.Y};
}

// --- Painting and the mouse ---

void TFrameCaption::GetPaintRect(TRect& rect) {
  if (fLayoutMode == kCaptionWholeText) {
    if (fTextElement) rect = fTextElement->GetBoundsRect(fTextPos.X, fTextPos.Y);
  } else if (fLayoutMode == kCaptionEllipsis) {
    rect = MakeRect(0, 0, Width(), Height());
  }
}

// Ellipsis mode draws clipped to the control; the ellipsis goes left of the prefix for
// right-to-left text and right of it otherwise.
void TFrameCaption::Paint(TDrawSurface* surface) {
  if (!surface) return;
  if (fLayoutMode == kCaptionWholeText && fTextElement) {
    const TRect bounds = fTextElement->GetBoundsRect(fTextPos.X, fTextPos.Y);
    surface->DrawTextElement(fTextElement.Get(), fTextPos, {bounds.Left, bounds.Top}, {bounds.Right, bounds.Bottom});
  } else if (fLayoutMode == kCaptionEllipsis) {
    const TPoint topLeft{0, 0};
    const TPoint bottomRight{Width(), Height()};
    if (fRightToLeft && fEllipsisElement)
      surface->DrawTextElement(fEllipsisElement.Get(), EllipsisPos(), topLeft, bottomRight);
    if (fPrefixElement) surface->DrawTextElement(fPrefixElement.Get(), PrefixPos(), topLeft, bottomRight);
    if (!fRightToLeft && fEllipsisElement)
      surface->DrawTextElement(fEllipsisElement.Get(), EllipsisPos(), topLeft, bottomRight);
  }
}

// Only the drawn text counts as a hit, not the glyph children or empty space.
bool TFrameCaption::ContainsPoint(int32_t x, int32_t y) {
  if (MouseTransparent) return false;
  const TPoint p{x, y};
  if (fLayoutMode == kCaptionWholeText && fTextElement)
    return PointInRect(fTextElement->GetTextRect(fTextPos.X, fTextPos.Y), p);
  if (fLayoutMode != kCaptionEllipsis) return false;
  if (fPrefixElement) {
    const TPoint at = PrefixPos();
    if (PointInRect(fPrefixElement->GetTextRect(at.X, at.Y), p)) return true;
  }
  if (fEllipsisElement) {
    const TPoint at = EllipsisPos();
    if (PointInRect(fEllipsisElement->GetTextRect(at.X, at.Y), p)) return true;
  }
  return false;
}

// A left press that is not captured clicks the caption; the base class still receives the event.
void TFrameCaption::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  if (mouse && mouse->Kind == kxDrawFrameUtils::kMouseDown && mouse->Button == kMouseButtonLeft && !mouse->Captured)
    Click();
  TFrameControl::MouseEvent(mouse);
}

// --- Sizes ---

int32_t TFrameCaption::GetWidth() {
  // Takes the widest of the current and state fonts, so a caption sized to this fits its text in
  // every state.
  const TGlyphMetrics glyphs = MeasureGlyphs();
  // The spacing counts as the layout subtracts it: a caption sized to this
  // width shows its whole text.
  const int32_t glyphSpan = glyphs.Width > 0 ? glyphs.Width + fSpacing : 0;
  return glyphSpan + (fTextElement ? std::max(fTextElement->GetTextWidth(), StateTextWidth()) : 0);
}

// Cached until the text or state fonts change; -1 marks it stale. Each state font gets a temporary
// element just for measuring.
int32_t TFrameCaption::StateTextWidth() {
  if (fStateTextWidth >= 0) return fStateTextWidth;
  int32_t width = 0;
  if (Frame() && !fText.empty())
    for (const TFontParams& font : fStateFonts)
      if (TRef<TTextElement> element =
              TDrawFrame::CreateTextElement(Frame(), fText, 1, static_cast<int32_t>(fText.size()), font, 0))
        width = std::max(width, element->GetTextWidth());
  fStateTextWidth = width;
  return width;
}

// The tallest of the current font, every state font and the glyph row.
int32_t TFrameCaption::GetHeight() {
  if (!Frame()) return 0;
  const TGlyphMetrics glyphs = MeasureGlyphs();
  kxTextElement::TFontSize size{};
  TDrawFrame::GetFontMetrics(Frame(), size, fFont);
  int32_t height = std::max(size.Height, glyphs.Height);
  for (const TFontParams& font : fStateFonts) {
    kxTextElement::TFontSize stateSize{};
    TDrawFrame::GetFontMetrics(Frame(), stateSize, font);
    height = std::max(height, stateSize.Height);
  }
  if (glyphs.HasBaseline) height = std::max(height, glyphs.Ascent + glyphs.Descent);
  return height;
}

// --- Reactions ---

void TFrameCaption::StyleChanged() {
  // A caption that inherits nothing ignores style changes.
  if (fInheritMask == 0) return;
  ApplyInheritedFont();
  RebuildText(false, true, true);
}

// cont tells the broadcast whether to go on into this caption's children.
void TFrameCaption::ParentStyleChanged(bool& cont) {
  if (fInheritMask == 0) {
    // A caption with its own font keeps its glyphs' fonts unchanged.
    cont = false;
    return;
  }
  ApplyInheritedFont();
  // The broadcast that called us goes on into the glyphs.
  RebuildText(false, true, false);
  cont = true;
}

// Layout comes first so the clip and the base class see the new positions.
void TFrameCaption::Resized() {
  Layout();
  TDrawFrame::SetClipRect(Frame(), MakeRect(0, 0, Width(), Height()));
  TFrameControl::Resized();
}

// During Cleanup, fDestroying stops the subscription changes and layouts that removing children
// would cause.
void TFrameCaption::FollowChild(TFrameControl* child, bool follow) {
  if (fDestroying || !child) return;
  TEventsWithTags* events = TFrameControl::GetEvents(child);
  if (follow)
    events->Subscribe(kCtlResized, this);
  else
    events->Unsubscribe(kCtlResized, this);
  Layout();
  Changed(nullptr);
}

void TFrameCaption::ChildAdded(TFrameControl* child) {
  TFrameControl::ChildAdded(child);
  FollowChild(child, true);
}

void TFrameCaption::ChildRemoved(TFrameControl* child) {
  TFrameControl::ChildRemoved(child);
  FollowChild(child, false);
}

// Only resize events from direct children lead to a new layout and a report of the changed size.
void TFrameCaption::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameControl::HandleEvent(sender, eventId, data);
  if (eventId != kCtlResized || fDestroying) return;
  auto* child = dynamic_cast<TFrameControl*>(sender);
  if (child && child->Parent() == this) {
    Layout();
    Changed(nullptr);
  }
}

}  // namespace tamrel
