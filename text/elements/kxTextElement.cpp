/*
 * Measures a text element built from font parameters: whole and partial widths, the number of
 * characters that fit a width, the caret nearest an x position and the rectangles the text covers.
 * Runs that start at the first character or end at the last are cached by length. The raw
 * measurements come from GetTextSize, MeasureSubText and GetCaretPos, which this code only
 * combines. A font comparison by name, size, style and two colours follows, then a monitor-guarded
 * font thread whose readers wait until a font list is set or termination is asked.
 */
#include "text/elements/kxTextElement.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "core/text/kxStrings.h"

namespace tamrel {

TTextElement::TTextElement(const TFontParams& font, TRunDirectionOverride directionOverride)
    : fFont(font), fDirectionOverride(directionOverride) {}

void TTextElement::Cleanup() {
  fPrefixWidths = {};
  fSuffixWidths = {};
  TRefObject::Cleanup();
}

int32_t TTextElement::GetTextWidth() { return GetTextSize().Advance; }

int32_t TTextElement::GetSubTextWidth(int32_t start, int32_t len) {
  if (len <= 0) return 0;
  // The whole text skips the caches and uses GetTextWidth.
  if (start <= 1 && len == fCount) return GetTextWidth();
  // A start before the text counts from the first character, as fitting
  // does; the caches are indexed by the run's length from there.
  start = std::max(start, 1);
  len = static_cast<int32_t>(std::min<int64_t>(len, int64_t{fCount} - start + 1));
  if (fCount == 0 || len <= 0) return 0;
  // Both caches are made on the first partial measurement with one slot per possible length, -1
  // marking unmeasured; Cleanup empties them.
  if (fPrefixWidths.empty()) {
    fPrefixWidths.assign(static_cast<std::size_t>(fCount), -1);
    fSuffixWidths.assign(static_cast<std::size_t>(fCount), -1);
  }
  const auto slot = static_cast<std::size_t>(len - 1);
  const bool prefix = start == 1;
  // Example: with fCount 5, start 3 and len 3 the run is a suffix and uses suffix slot 2.
  const bool suffix = start + len - 1 == fCount;
  // A width of 0 is never taken from a cache: only measured values above 0
  // count as cached.
  if (prefix && fPrefixWidths[slot] > 0) return fPrefixWidths[slot];
  if (suffix && fSuffixWidths[slot] > 0) return fSuffixWidths[slot];
  const int32_t width = MeasureSubText(start, len);
  if (prefix) fPrefixWidths[slot] = width;
  if (suffix) fSuffixWidths[slot] = width;
  return width;
}

int32_t TTextElement::GetFitCount(int32_t start, int32_t maxWidth, TNextPos nextPos) {
  // A start past the end moves to the last character, so at most one character is tried.
  const int32_t s = start < 1 ? 1 : std::min(start, fCount);
  int32_t n = fCount - s + 1;
  if (n <= 0 || fCount == 0) return 0;
  // From the first character the whole width is tried first, skipping the loop when everything
  // fits.
  if (s == 1 && GetTextWidth() <= maxWidth) return n;
  while (n > 0 && GetSubTextWidth(s, n) > maxWidth) {
    // Without a callback, or with one that would not shorten the run, one
    // character less is the next candidate: the loop always ends.
    const int32_t next = nextPos ? nextPos(this, n, false) : n - 1;
    n = std::min(next, n - 1);
  }
  return n;
}

template <class Visit>
void TTextElement::ScanCarets(int32_t x, Visit&& take) {
  int64_t best = std::numeric_limits<int64_t>::max();
  // All fCount + 1 carets are tried by both edges; only a strictly smaller distance wins, so a tie
  // keeps the earlier caret, and take's last call is the nearest.
  for (int32_t i = 0; i <= fCount; ++i) {
    const TCaretPos caret = GetCaretPos(i);
    for (const int32_t at : {caret.Left, caret.Right}) {
      const int64_t distance = std::llabs(int64_t{x} - at);
      if (distance < best) {
        best = distance;
        take(i, caret);
      }
    }
  }
}

bool TTextElement::GetCaretIndexAt(int32_t x, int32_t& index) {
  index = 0;
  bool taken = false;
  ScanCarets(x, [&](int32_t i, const TCaretPos&) {
    index = i;
    taken = true;
  });
  return taken;
}

TCaretPos TTextElement::GetNearestCharExtent(int32_t x) {
  TCaretPos result = GetCaretPos(0);
  ScanCarets(x, [&](int32_t, const TCaretPos& caret) { result = caret; });
  return result;
}

TRect TTextElement::GetBoundsRect(int32_t x, int32_t y) {
  const kxTextElement::TFontSize font = GetFontSize();
  const TTextSize text = GetTextSize();
  TRect r{0, y, 0, y + font.Height};
  const bool lined = (fFont.Style & (FontStyleBit(fs_Underline) | FontStyleBit(fs_StrikeOut))) != 0;
  if (fFont.Colors.Flag != 0 && !lined) {
    // Only the ink shows on a transparent background.
    r.Left = x + text.LeftBearing;
    r.Right = r.Left + text.InkWidth;
  } else {
    r.Left = std::min(x, x + text.LeftBearing);
    r.Right = x + text.LeftBearing + text.InkWidth + std::max(text.RightBearing, 0);
  }
  // The right edge is widened by one in both cases.
  r.Right += 1;
  // With underline, the bottom reaches the lower edge of the underline, measured from the baseline
  // at y + Ascent, when that lies below the line height.
  if (fFont.Style & FontStyleBit(fs_Underline))
    r.Bottom = std::max(r.Bottom, y + font.Ascent - GetUnderlinePosition() + GetUnderlineThickness());
  return r;
}

TRect TTextElement::GetTextRect(int32_t x, int32_t y) {
  return TRect{x, y, x + GetTextWidth(), y + GetFontSize().Height};
}

bool SameFColor(const TFColor& a, const TFColor& b) noexcept { return a.B == b.B && a.G == b.G && a.R == b.R; }

bool SameFontAndColors(const TFontParams& a, const TFontParams& b) noexcept {
  // Only B, G and R of the two colours are compared; other colour fields, such as Flag, do not
  // count.
  return a.Name == b.Name && a.Size == b.Size && a.Style == b.Style && SameFColor(a.Colors.Color1, b.Colors.Color1) &&
         SameFColor(a.Colors.Color2, b.Colors.Color2);
}

// --- TFontThread ---

void TFontThread::Cleanup() {
  if (fFontList) {
    fFontList->ReleaseItemsAndObjects(true);
    fFontList.Reset();
  }
  TActiveMonitor::Cleanup();
}

TStringList* TFontThread::WaitFontListLocked() {
  while (!TerminateRequested() && !fFontList) Wait();
  return fFontList.Get();
}

TStringList* TFontThread::WaitFontList() {
  TMonitorGuard guard(*this);
  return WaitFontListLocked();
}

int32_t TFontThread::CopyFontNames(TStringList* target, bool onlyFirst, bool withSecond) {
  TMonitorGuard guard(*this);
  TStringList* list = WaitFontListLocked();
  if (!list || !target) return 0;
  int32_t copied = 0;
  for (int32_t i = 0; i < list->ItemCount(); ++i) {
    const auto* info = dynamic_cast<TFontInfo*>(static_cast<TRefObject*>(list->ObjectAt(i)));
    // An entry is kept when onlyFirst is off or it is First, and withSecond is on or it is not
    // Second; entries without font info are always copied.
    if (info && !((!onlyFirst || info->First) && (withSecond || !info->Second))) continue;
    target->AppendString(list->TextAt(i));
    ++copied;
  }
  return copied;
}

void TFontThread::Stop() {
  Terminate();
  WaitForThread();
}

void TFontThread::SetFontList(TRef<TStringList> list) {
  TMonitorGuard guard(*this);
  // A different list releases the old list's items and objects; setting the same list again keeps
  // them.
  if (fFontList && fFontList != list) fFontList->ReleaseItemsAndObjects(true);
  fFontList = std::move(list);
}

}  // namespace tamrel
