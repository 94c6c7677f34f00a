/*
 * Implements a multi-paragraph text memo on draw frames. TFrameMultiline holds one paragraph: it
 * splits the text into bidi runs with one text element each, wraps them into lines, maps 1-based
 * positions to caret rectangles and points back to positions, and paints them with the selection.
 * TFrameMemo keeps one TFrameMultiline per paragraph inside a scroll box's content, addresses text
 * as (paragraph, char) positions or as flat offsets that count each break as one, and sends every
 * edit through ReplaceSelection, which feeds TMemoUndo, resyncs the input client and lays out only
 * the paragraphs marked dirty. TFrameMemoCaret listens to the memo's events to draw the blinking
 * bar, turn keys and mouse actions into caret moves and edits, and report the caret to the form's
 * input service. TTextMemoInputClient bridges that service in flat offsets, and its SetSelection
 * is the path most caret moves take back into the memo.
 */
#include "controls/edit/kxFrameMemo.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "controls/bevels/kxFrameBevel.h"
#include "core/text/kxUnicodeCharInfo.h"
#include "core/time/kxClock.h"
#include "ui/clipboard/kxClipbrd.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/controls/kxFrameScrollBox.h"
#include "ui/drawing/kxDrawSurface.h"
#include "ui/forms/kxForms.h"
#include "ui/menus/kxMenuServices.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

namespace {

// Margin in pixels kept around the caret when it is scrolled into view by ScrollToPosition and
// PlaceCaret.
constexpr int32_t kScrollMargin = 5;

bool IsHighSurrogate(char16_t c) noexcept { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) noexcept { return c >= 0xDC00 && c <= 0xDFFF; }
// A pair at index i (high then low).
bool PairAt(const UString& text, int32_t i) noexcept {
  // The bounds check makes the test false at negative or last indices, so callers can pass Char -
  // 2 or a run end without checking first.
  return i >= 0 && i + 1 < static_cast<int32_t>(text.size()) && IsHighSurrogate(text[static_cast<std::size_t>(i)]) &&
         IsLowSurrogate(text[static_cast<std::size_t>(i + 1)]);
}

// The caret colour is the background's inverse with alpha forced to 255, so the bar shows even
// over a translucent background.
TColor OpaqueInverse(TColor color) noexcept { return SetColorAlpha(InvertColor(color), 255); }

int32_t Len(const UString& text) noexcept { return static_cast<int32_t>(text.size()); }

// Keeps a flag set for a scope, so that a throwing handler leaves it clear.
struct TFlagScope {
  bool& Flag;
  bool Old;
  // The previous value is saved and restored, so nested scopes on one flag keep it set until the
  // outermost scope ends.
  explicit TFlagScope(bool& flag) : Flag(flag), Old(flag) { Flag = true; }
  ~TFlagScope() { Flag = Old; }
};

}  // namespace

// ===================== TFrameMultiline =====================

TFrameMultiline::TFrameMultiline(TDrawFrame* frame) : TFrameControl(frame) {
  // Without control styles the paragraph keeps the default TFontParams.
  if (TControlStyles* styles = GetStyles()) fFont = styles->TextFont;
}

void TFrameMultiline::Cleanup() {
  fElements.clear();
  fLines.clear();
  fRuns.clear();
  TFrameControl::Cleanup();
}

// Callback of BidiSplitRuns: start is 1-based, so start - 1 indexes the string, and the run's
// category is that of its first character. The bidi data goes into fBidi as well, because
// BidiResolveLevels works on that array and BuildRuns copies the resolved levels back.
void TFrameMultiline::OnRun(int32_t start, int32_t count, TRun run) {
  TRunRecord record;
  record.Bidi = run;
  record.Start = start;
  record.Length = count;
  record.Category = CharInfo(fText[static_cast<std::size_t>(start - 1)]).Category;
  fRuns.push_back(record);
  fBidi.push_back(run);
}

// Rebuilds all runs from scratch; empty text leaves no runs, so Wrap then makes no lines. Levels
// are resolved with the paragraph direction from fRightToLeft, each run gets its own text element
// laid out once, and its full width is cached; a run without an element counts as width 0.
void TFrameMultiline::BuildRuns() {
  fElements.clear();
  fRuns.clear();
  fBidi.clear();
  if (fText.empty()) return;
  BidiSplitRuns(fText, 1, Len(fText), TOnRun::Bind<&TFrameMultiline::OnRun>(this));
  BidiResolveLevels(fBidi, 0, static_cast<int32_t>(fBidi.size()), fRightToLeft ? rdeR2L : rdeL2R);
  fElements.reserve(fRuns.size());
  for (std::size_t i = 0; i < fRuns.size(); ++i) {
    TRunRecord& run = fRuns[i];
    run.Bidi = fBidi[i];
    TRef<TTextElement> element =
        TDrawFrame::CreateTextElement(Frame(), fText, run.Start, run.Length, fFont, RunDirectionOverride(fBidi[i]));
    run.Width = element ? element->GetTextWidth() : 0;
    fElements.push_back(std::move(element));
  }
}

// Width of the run's characters from offset from up to offset to (0-based, half-open), as a
// difference of prefix widths. A prefix of the whole run uses the cached Width, so no sub-width
// call is made; for a run of 5 characters, from 2 to 5 gives Width - GetSubTextWidth(1, 2).
int32_t TFrameMultiline::PartWidth(int32_t run, int32_t from, int32_t to) {
  const TRunRecord& record = fRuns[static_cast<std::size_t>(run)];
  TTextElement* element = RunElement(run);
  const auto prefix = [&](int32_t k) {
    if (k <= 0) return 0;
    if (k >= record.Length) return record.Width;
    return element ? element->GetSubTextWidth(1, k) : 0;
  };
  return prefix(to) - prefix(from);
}

int32_t TFrameMultiline::FitCount(int32_t run, int32_t from, int32_t room) {
  // Widths grow with the count: the largest count that fits by bisection.
  int32_t low = 0;
  int32_t high = fRuns[static_cast<std::size_t>(run)].Length - from;
  while (low < high) {
    // Rounding mid up means low = mid always moves, so the loop ends; for 10 characters left it
    // probes 5, then 8 or 2, and so on.
    const int32_t mid = low + (high - low + 1) / 2;
    if (PartWidth(run, from, from + mid) <= room) low = mid;
    else high = mid - 1;
  }
  return low;
}

// Returns the spot where the next line starts and sets width to the line's width. {RunCount(), 0}
// means the rest of the text fits. Without word wrap the whole rest is one line.
TFrameMultiline::TSpot TFrameMultiline::FindLineBreak(TSpot start, int32_t available, int32_t& width) {
  const int32_t n = RunCount();
  int32_t s = 0;
  if (!fWordWrap) {
    for (int32_t r = start.Run; r < n; ++r) s += PartWidth(r, r == start.Run ? start.Offset : 0, fRuns[r].Length);
    width = s;
    return {n, 0};
  }
  int32_t breakRun = -1;
  int32_t breakWidth = 0;
  int32_t overflow = -1;
  for (int32_t r = start.Run; r < n; ++r) {
    const int32_t from = r == start.Run ? start.Offset : 0;
    // The check for a space run comes before the overflow test, so a space run that crosses the
    // limit still becomes the break point, and breakWidth leaves that space out of the line's
    // width.
    const int32_t w = PartWidth(r, from, fRuns[static_cast<std::size_t>(r)].Length);
    // Spaces may overhang the line: the break goes after them.
    if (fRuns[static_cast<std::size_t>(r)].Category == kCharSpaceSeparator) {
      breakRun = r + 1;
      breakWidth = s;
    }
    if (s + w > available) {
      overflow = r;
      break;
    }
    s += w;
  }
  if (overflow < 0) {
    width = s;
    return {n, 0};
  }
  // A space seen before the overflow wins over cutting a word: the line ends after the last such
  // space run.
  if (breakRun >= 0) {
    width = breakWidth;
    return {breakRun, 0};
  }
  const int32_t r = overflow;
  const int32_t from = r == start.Run ? start.Offset : 0;
  const int32_t length = fRuns[static_cast<std::size_t>(r)].Length;
  // No space to break at: the overflowing run is cut at the largest count that fits in what is
  // left, and the line is reported as filling the whole width.
  int32_t k = FitCount(r, from, available - s);
  width = available;
  if (k == 0) {
    // Nothing of a later run fits: the line ends before that run.
    if (r != start.Run) return {r, 0};
    // Not even one character fits at the line's start: it takes one anyway.
    k = PairAt(fText, fRuns[static_cast<std::size_t>(r)].Start - 1 + from) ? 2 : 1;
    k = std::min(k, length - from);
    width = 0;
  } else if (k < length - from && k > 1 && PairAt(fText, fRuns[static_cast<std::size_t>(r)].Start - 1 + from + k - 1)) {
    --k;  // a surrogate pair stays on one line
  }
  // Taking all the rest of the run continues at the next run rather than at an offset equal to its
  // length.
  if (from + k >= length) return {r + 1, 0};
  return {r, from + k};
}

// Rewraps at the current width and records that width so Resized and GetHeight can tell whether
// the lines are current. A zero width or an empty paragraph gives no lines.
void TFrameMultiline::Wrap() {
  ++fWrapCount;
  fWrappedWidth = Width();
  fLineCount = 0;
  const int32_t n = RunCount();
  if (Width() <= 0 || n == 0) return;
  TSpot at{0, 0};
  while (at.Run < n) {
    int32_t width = 0;
    TSpot end = FindLineBreak(at, Width(), width);
    // A break at or before the line start would loop forever; the next run is forced instead.
    if (end.Run < at.Run || (end.Run == at.Run && end.Offset <= at.Offset)) end = {at.Run + 1, 0};  // always progress
    // Line records beyond fLineCount stay allocated and are reused on the next wrap.
    if (static_cast<std::size_t>(fLineCount) >= fLines.size()) fLines.emplace_back();
    TLineRecord& line = fLines[static_cast<std::size_t>(fLineCount++)];
    // Line Start is the 1-based text position of the line's first character.
    line.Start = fRuns[static_cast<std::size_t>(at.Run)].Start + at.Offset;
    line.Run = at.Run;
    line.Offset = at.Offset;
    line.Width = width;
    line.PieceWidths.clear();
    // A break at offset 0 of a run means the line ends with the previous run. PieceWidths holds
    // one width per run touched, in logical order from line.Run.
    const int32_t last = end.Offset > 0 ? end.Run : end.Run - 1;
    for (int32_t r = at.Run; r <= last; ++r) {
      const int32_t from = r == at.Run ? at.Offset : 0;
      const int32_t to = r == end.Run ? end.Offset : fRuns[static_cast<std::size_t>(r)].Length;
      line.PieceWidths.push_back(PartWidth(r, from, to));
    }
    at = end;
  }
}

// The spot where the next line begins, or one past the last run for the last line.
TFrameMultiline::TSpot TFrameMultiline::LineEndSpot(int32_t line) const {
  if (line + 1 < fLineCount) {
    const TLineRecord& next = fLines[static_cast<std::size_t>(line + 1)];
    return {next.Run, next.Offset};
  }
  return {RunCount(), 0};
}

int32_t TFrameMultiline::LineEnd(int32_t line) const {
  // The next line's 1-based Start minus one is the last 1-based position on this line.
  if (line + 1 < fLineCount) return fLines[static_cast<std::size_t>(line + 1)].Start - 1;
  return GetTextLength();
}

// The line's pieces in display order: runs are reordered by their bidi levels and X accumulates
// from 0 in that order, before any alignment offset. Each width comes from PieceWidths, indexed by
// the run's logical place in the line.
std::vector<TFrameMultiline::TPiece> TFrameMultiline::VisualPieces(int32_t line) {
  std::vector<TPiece> pieces;
  if (line < 0 || line >= fLineCount) return pieces;
  const TLineRecord& record = fLines[static_cast<std::size_t>(line)];
  const TSpot end = LineEndSpot(line);
  const int32_t last = end.Offset > 0 ? end.Run : end.Run - 1;
  std::vector<int32_t> order;
  BidiReorderByLevels(fBidi, record.Run, last - record.Run + 1, order);
  int32_t x = 0;
  for (int32_t r : order) {
    TPiece piece;
    piece.Run = r;
    piece.From = r == record.Run ? record.Offset : 0;
    piece.To = r == end.Run ? end.Offset : fRuns[static_cast<std::size_t>(r)].Length;
    piece.X = x;
    piece.Width = record.PieceWidths[static_cast<std::size_t>(r - record.Run)];
    x += piece.Width;
    pieces.push_back(piece);
  }
  return pieces;
}

// Alignment offset of a line; a line wider than the control gives a negative offset for right and
// centre alignment.
int32_t TFrameMultiline::LineStartX(int32_t lineWidth) const {
  switch (fAlignment) {
    case kMemoAlignRight:
      return Width() - lineWidth;
    case kMemoAlignCentre:
      return (Width() - lineWidth) / 2;
    default:
      return 0;
  }
}

void TFrameMultiline::Resized() {
  // Only a width change moves line breaks; a height change alone keeps the lines.
  if (Width() != fWrappedWidth) {
    Wrap();
    RequestRedraw();
  }
  TFrameControl::Resized();
}

// The unwrapped width, the sum of all run widths; the memo sizes paragraphs with it when word wrap
// is off.
int32_t TFrameMultiline::GetWidth() {
  int32_t sum = 0;
  for (const TRunRecord& run : fRuns) sum += run.Width;
  return sum;
}

int32_t TFrameMultiline::GetLineHeight() {
  // A negative fLineHeight means not yet measured; SetFont resets it. Without a frame the height
  // is 0.
  if (fLineHeight < 0) {
    kxTextElement::TFontSize size{};
    if (Frame()) TDrawFrame::GetFontMetrics(Frame(), size, fFont);
    fLineHeight = std::max(size.Height, 0);
  }
  return fLineHeight;
}

int32_t TFrameMultiline::GetHeight(int32_t width) {
  const int32_t lineHeight = GetLineHeight();
  if (!fWordWrap) return lineHeight;
  int32_t count = 0;
  // Asking for the width already wrapped reuses fLineCount; any other width is wrapped in a dry
  // run that counts lines without storing them.
  if (width == Width() && width == fWrappedWidth) {
    count = fLineCount;
  } else if (width > 0) {
    TSpot at{0, 0};
    while (at.Run < RunCount()) {
      int32_t lineWidth = 0;
      TSpot end = FindLineBreak(at, width, lineWidth);
      if (end.Run < at.Run || (end.Run == at.Run && end.Offset <= at.Offset)) end = {at.Run + 1, 0};
      at = end;
      ++count;
    }
  }
  // An empty paragraph counts zero lines but still gets one line's height.
  return lineHeight * std::max(1, count);
}

void TFrameMultiline::SetText(const UString& text) {
  fText = text;
  TextChanged();
}

void TFrameMultiline::TextChanged() {
  BuildRuns();
  Wrap();
  // Positions are 1-based and length + 1 stands after the last character, so selection ends are
  // clamped to that.
  SetSelectionEnds(std::min(fSelStart, GetTextLength() + 1), std::min(fSelEnd, GetTextLength() + 1));
  RequestRedraw();
}

void TFrameMultiline::SetSelection(int32_t start, int32_t count) {
  const int32_t s = std::clamp(start, 1, GetTextLength() + 1);
  // The end is summed in 64 bits so a huge count cannot overflow, then clamped to the text end;
  // the max keeps a negative count from going below position 1.
  const int64_t end = std::min<int64_t>(GetTextLength() + 1, int64_t{s} + count);
  SetSelectionEnds(s, static_cast<int32_t>(std::max<int64_t>(end, 1)));
}

void TFrameMultiline::SetSelectionEnds(int32_t start, int32_t end) {
  // An unchanged selection skips the redraw.
  if (start == fSelStart && end == fSelEnd) return;
  fSelStart = start;
  fSelEnd = end;
  RequestRedraw();
}

// The selection may run in either direction; both ends are clamped to the text, and the 1-based
// low end becomes the substring's 0-based start.
UString TFrameMultiline::GetSelectedText() const {
  const int32_t low = std::clamp(std::min(fSelStart, fSelEnd), 1, GetTextLength() + 1);
  const int32_t high = std::clamp(std::max(fSelStart, fSelEnd), 1, GetTextLength() + 1);
  return fText.substr(static_cast<std::size_t>(low - 1), static_cast<std::size_t>(high - low));
}

// Replaces the selected text and puts both selection ends just after the inserted text; the runs
// and lines are rebuilt directly.
UString TFrameMultiline::ReplaceSelection(const UString& text) {
  const int32_t low = std::clamp(std::min(fSelStart, fSelEnd), 1, GetTextLength() + 1);
  UString replaced = GetSelectedText();
  fText.replace(static_cast<std::size_t>(low - 1), replaced.size(), text);
  BuildRuns();
  Wrap();
  fSelStart = fSelEnd = low + Len(text);
  RequestRedraw();
  return replaced;
}

// 0-based and half-open; from0 and to0 are clamped so that from0 <= to0 <= length. When nothing is
// removed or inserted the runs are not rebuilt. Returns the removed text.
UString TFrameMultiline::ReplaceText(int32_t from0, int32_t to0, const UString& text) {
  from0 = std::clamp(from0, 0, GetTextLength());
  to0 = std::clamp(to0, from0, GetTextLength());
  UString removed = fText.substr(static_cast<std::size_t>(from0), static_cast<std::size_t>(to0 - from0));
  if (removed.empty() && text.empty()) return removed;
  fText.replace(static_cast<std::size_t>(from0), removed.size(), text);
  TextChanged();
  return removed;
}

// Text widths depend on the font, so the runs and lines are rebuilt and the line height is
// measured again on next use.
void TFrameMultiline::SetFont(const TFontParams& font) {
  fFont = font;
  fLineHeight = -1;
  BuildRuns();
  Wrap();
  RequestRedraw();
}

// Word wrap moves only the line breaks; the runs stay.
void TFrameMultiline::SetWordWrap(bool flag) {
  if (flag == fWordWrap) return;
  fWordWrap = flag;
  Wrap();
  RequestRedraw();
}

// The paragraph direction changes the resolved bidi levels, so the runs are rebuilt.
void TFrameMultiline::SetRightToLeft(bool flag) {
  if (flag == fRightToLeft) return;
  fRightToLeft = flag;
  BuildRuns();
  Wrap();
  RequestRedraw();
}

// Alignment only shifts lines when hit testing, so sizes and lines stay.
void TFrameMultiline::SetAlignment(uint8_t code) {
  fAlignment = code;
  RequestRedraw();
}

bool TFrameMultiline::FindRun(int32_t position1, int32_t& run) const {
  // The run whose start is the last at or before the position.
  const auto it = std::upper_bound(fRuns.begin(), fRuns.end(), position1,
                                   [](int32_t p, const TRunRecord& r) { return p < r.Start; });
  // Before the first run's start, or with no runs, there is no run.
  if (it == fRuns.begin()) return false;
  const auto index = static_cast<int32_t>(it - fRuns.begin()) - 1;
  const TRunRecord& record = fRuns[static_cast<std::size_t>(index)];
  // Past the found run's end, for example at length + 1, the position lies in no run. With runs
  // starting at 1 (length 3) and 4 (length 2), position 5 finds run 1 because 5 < 6.
  if (position1 >= record.Start + record.Length) return false;
  run = index;
  return true;
}

int32_t TFrameMultiline::RunAfter(int32_t position1) const {
  int32_t run = 0;
  // -1 when the position is in no run or in the last run.
  if (!FindRun(position1, run) || run + 1 >= RunCount()) return -1;
  return run + 1;
}

int32_t TFrameMultiline::RunBefore(int32_t position1) const {
  int32_t run = 0;
  // At the text end the last run comes before the position. At a run's first position the previous
  // run is meant, which is -1 for the first run.
  if (!FindRun(position1, run)) return position1 == GetTextLength() + 1 ? RunCount() - 1 : -1;
  return position1 == fRuns[static_cast<std::size_t>(run)].Start ? run - 1 : run;
}

int32_t TFrameMultiline::LineOfPosition(int32_t position0) const {
  // Takes a 0-based position; at or past the text end it returns fLineCount, one past the last
  // line.
  if (position0 >= GetTextLength()) return fLineCount;
  const auto begin = fLines.begin();
  // The +1 turns the 0-based position into the 1-based scale of line Start.
  const auto it = std::upper_bound(begin, begin + fLineCount, position0 + 1,
                                   [](int32_t p, const TLineRecord& line) { return p < line.Start; });
  return std::max(0, static_cast<int32_t>(it - begin) - 1);
}

bool TFrameMultiline::IsRightToLeftRun(int32_t run) const {
  // An odd bidi level means a right-to-left run.
  return run >= 0 && run < RunCount() && IsOdd(fRuns[static_cast<std::size_t>(run)].Bidi.Level);
}

// Caret rectangle of a 1-based position in paragraph coordinates, one line high. A paragraph
// without lines, such as an empty one, and positions outside 1..length + 1 give the empty
// rectangle.
TRect TFrameMultiline::GetCaretRect(int32_t position1) {
  const int32_t length = GetTextLength();
  if (fLineCount == 0 || position1 < 1 || position1 > length + 1) return {0, 0, 0, 0};
  const auto begin = fLines.begin();
  const auto it = std::upper_bound(begin, begin + fLineCount, position1,
                                   [](int32_t p, const TLineRecord& line) { return p < line.Start; });
  // A position equal to a line's Start belongs to that line, so the spot at a wrap shows at the
  // start of the next line.
  const int32_t line = std::max(0, static_cast<int32_t>(it - begin) - 1);
  const int32_t lineHeight = GetLineHeight();
  const int32_t y0 = line * lineHeight;
  bool found = false;
  int32_t x0 = 0;
  int32_t x1 = 0;
  const std::vector<TPiece> pieces = VisualPieces(line);
  for (const TPiece& piece : pieces) {
    const TRunRecord& run = fRuns[static_cast<std::size_t>(piece.Run)];
    const int32_t first = run.Start + piece.From;
    const int32_t last = run.Start + piece.To - 1;
    if (position1 < first || position1 > last) continue;
    TTextElement* element = RunElement(piece.Run);
    const TCaretPos caret = element ? element->GetCaretPos(position1 - run.Start + 1) : TCaretPos{0, 0};
    // The element spans the whole run, so its caret X is shifted back by the width of the run's
    // characters before the piece.
    const int32_t base = PartWidth(piece.Run, 0, piece.From);
    x0 = piece.X + caret.Left - base;
    x1 = piece.X + caret.Right - base;
    found = true;
    break;
  }
  if (!found) {
    // Only the text end can miss every piece. The caret goes after the piece of the highest
    // logical run, which holds the last character even when bidi reordering puts that piece in the
    // middle.
    if (position1 != length + 1 || pieces.empty()) return {0, 0, 0, 0};
    // The text end: after the piece that holds the last character.
    const auto last = std::max_element(pieces.begin(), pieces.end(),
                                       [](const TPiece& a, const TPiece& b) { return a.Run < b.Run; });
    x0 = x1 = last->X + last->Width;
  }
  // With word wrap the caret is kept inside the control, so a trailing space that overhangs the
  // line does not push it out.
  if (fWordWrap) {
    x0 = std::clamp(x0, 0, std::max(Width(), 0));
    x1 = std::clamp(x1, 0, std::max(Width(), 0));
  }
  return {x0, y0, x1, y0 + lineHeight};
}

// Maps a window point to a 0-based position in the paragraph; Found is always set. Points above or
// below are clamped to the first or last line.
TFrameMultiline::THit TFrameMultiline::PositionAtPoint(TPoint windowPoint) {
  THit hit;
  hit.Found = true;
  if (fLineCount == 0) return hit;
  const TPoint local = FormToLocalPoint(windowPoint);
  const int32_t lineHeight = std::max(GetLineHeight(), 1);
  const int32_t y = std::clamp(local.Y, 0, std::max(Height() - 1, 0));
  const int32_t line = std::min(y / lineHeight, fLineCount - 1);
  const TLineRecord& record = fLines[static_cast<std::size_t>(line)];
  const std::vector<TPiece> pieces = VisualPieces(line);
  // A line without pieces answers its own start as a 0-based position.
  if (pieces.empty()) {
    hit.Position = record.Start - 1;
    return hit;
  }
  const int32_t x = local.X - LineStartX(record.Width);
  std::size_t chosen = pieces.size();
  for (std::size_t i = 0; i < pieces.size(); ++i)
    if (x >= pieces[i].X && x < pieces[i].X + pieces[i].Width) {
      chosen = i;
      break;
    }
  // A point in no piece, such as past a line's end, takes the piece with the nearest left or right
  // edge.
  if (chosen == pieces.size()) {
    int32_t best = INT32_MAX;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const int32_t d = std::min(std::abs(x - pieces[i].X), std::abs(x - pieces[i].X - pieces[i].Width));
      if (d < best) {
        best = d;
        chosen = i;
      }
    }
  }
  const TPiece& piece = pieces[chosen];
  const TRunRecord& run = fRuns[static_cast<std::size_t>(piece.Run)];
  int32_t index = piece.From;
  if (TTextElement* element = RunElement(piece.Run))
    element->GetCaretIndexAt(x - piece.X + PartWidth(piece.Run, 0, piece.From), index);
  index = std::clamp(index, piece.From, piece.To);
  hit.Position = run.Start - 1 + index;
  // AtWrap marks the end of the last displayed piece on a line that is not the text end, a
  // position equal to the next line's start; callers step one character left so the caret stays on
  // the clicked line.
  hit.AtWrap = chosen + 1 == pieces.size() && index == piece.To && hit.Position < GetTextLength();
  return hit;
}

// The paint area is the whole control.
void TFrameMultiline::GetPaintRect(TRect& rect) { ExtendRect(rect, MakeRect(0, 0, Width(), Height())); }

// Draws one piece by drawing the run's whole element under a clip that covers only the piece. The
// selected part is drawn in three clipped passes: unselected left and right parts in the paragraph
// colours, then the selection background and text in the selection colours.
void TFrameMultiline::DrawPiece(TDrawSurface* surface, const TPiece& piece, int32_t top, int32_t height) {
  TTextElement* element = RunElement(piece.Run);
  if (!element || piece.Width <= 0) return;
  const TRunRecord& run = fRuns[static_cast<std::size_t>(piece.Run)];
  const int32_t base = PartWidth(piece.Run, 0, piece.From);
  // The whole run's element is drawn under the piece's clip: no new layout.
  const TPoint origin{piece.X - base, top};
  const auto draw = [&](int32_t left, int32_t right) {
    if (right > left) surface->DrawTextElement(element, origin, {left, top}, {right, top + height});
  };
  // Elements keep their colour in their font, so the paragraph colours are set first and restored
  // after the selected part.
  element->Font().Colors = fFont.Colors;
  // low and high are the 1-based ends of the part of the selection that falls inside this piece.
  const int32_t low = std::max(std::min(fSelStart, fSelEnd), run.Start + piece.From);
  const int32_t high = std::min(std::max(fSelStart, fSelEnd), run.Start + piece.To);
  TControlStyles* styles = GetStyles();
  if (low >= high || !styles) {
    draw(piece.X, piece.X + piece.Width);
    return;
  }
  const TCaretPos a = element->GetCaretPos(low - run.Start + 1);
  // high - 1 is the last selected character; the selection spans from the left edge of the first
  // selected caret to the right edge of the last, which in a right-to-left run can be reversed,
  // hence the min and max.
  const TCaretPos b = element->GetCaretPos(high - 1 - run.Start + 1);
  const int32_t s0 = std::clamp(std::min(a.Left, b.Right) - base, 0, piece.Width);
  const int32_t s1 = std::clamp(std::max(a.Left, b.Right) - base, 0, piece.Width);
  draw(piece.X, piece.X + s0);
  draw(piece.X + s1, piece.X + piece.Width);
  if (s1 > s0) {
    surface->FillRect({piece.X + s0, top}, {piece.X + s1, top + height}, styles->SelectionBackground);
    TFontColors colors = styles->SelectionFont.Colors;
    // The selection colours are used with their Flag cleared.
    colors.Flag = 0;
    element->Font().Colors = colors;
    draw(piece.X + s0, piece.X + s1);
    element->Font().Colors = fFont.Colors;
  }
}

void TFrameMultiline::Paint(TDrawSurface* surface) {
  if (!surface) return;
  const int32_t length = GetTextLength();
  // A selection end past length + 1 fills the whole paragraph with the selection background under
  // the text.
  if (fSelStart > length + 1 || fSelEnd > length + 1) {
    if (TControlStyles* styles = GetStyles())
      surface->FillRect({0, 0}, {Width(), Height()}, styles->SelectionBackground);
  }
  const int32_t lineHeight = GetLineHeight();
  for (int32_t line = 0; line < fLineCount; ++line) {
    const int32_t top = line * lineHeight;
    for (const TPiece& piece : VisualPieces(line)) DrawPiece(surface, piece, top, lineHeight);
  }
}

// ===================== TFrameMemo =====================

TFrameMemo::TFrameMemo(TDrawFrame* frame) : TFrameControl(frame) {
  TControlStyles* styles = GetStyles();
  if (styles) fFont = styles->TextFont;
  // The scroll box sits on a child frame whose list holds it, so the reference from new is
  // dropped; the same holds for the content and the caret.
  fScrollBox = new TFrameScrollBox(NewChildFrame());
  TRefObject::DropReference(fScrollBox);
  if (styles) fScrollBox->Viewport()->SetColor(styles->TextBackground);
  // The transparent content control carries the paragraphs inside the scroll box.
  fContent = new TTrasparent(fScrollBox->NewChildFrame());
  TRefObject::DropReference(fContent);
  // Made after the content: drawn above the paragraphs.
  fCaretControl = new TFrameMemoCaret(fScrollBox->NewChildFrame(), this);
  TRefObject::DropReference(fCaretControl);
  fBorder = CreateBorder(this, kBorderStyleSunken, kBorderEdgesAll, 1);
  SetTabStop(true);
  fUndo = MakeRef<TMemoUndo>(this);
  fInputClient = MakeRef<TTextMemoInputClient>(this);
  // The viewport's resize changes the wrap width, so the memo subscribes to it and lays out again
  // in HandleEvent.
  TFrameControl::GetEvents(fScrollBox->Viewport())->Subscribe(kCtlResized, this);
}

TFrameMemo* NewFrameMemo(TDrawFrame* frame, const TByteString& name) {
  // The reference from new is not dropped: it goes to the caller.
  auto* memo = new TFrameMemo(frame);
  memo->SetNameText(name);
  return memo;
}

void TFrameMemo::Cleanup() {
  // The caret, undo and input client are detached first so that none of them reaches back into the
  // memo while it is torn down.
  if (fCaretControl) fCaretControl->Forget();
  fCaretControl = nullptr;
  if (fUndo) fUndo->Detach();
  fUndo.Reset();
  if (fInputClient) {
    TFormServices* services = FormServicesOfControl(this);
    // The form's input client is cleared only when it is still this memo's.
    if (services && services->GetInputClient() == fInputClient.Get()) services->SetInputClient(nullptr);
    fInputClient->Detach();
    fInputClient.Reset();
  }
  // Last first: each paragraph leaves the end of its parent's lists, so a
  // memo of many lines goes in linear time.
  while (!fParagraphs.empty() && fContent) {
    TFrameMultiline* last = fParagraphs.back();
    fParagraphs.pop_back();
    fContent->RemoveChildAt(last->IndexInParent());
  }
  fParagraphs.clear();
  // The child controls belong to their parents' lists, so only the pointers are cleared here.
  fContent = nullptr;
  fScrollBox = nullptr;
  fBorder = nullptr;
  TFrameControl::Cleanup();
}

void TFrameMemo::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameControl::HandleEvent(sender, eventId, data);
  if (eventId == kMemoMenuTag) {
    // A menu event may carry the menu as data or as the sender; its selected id runs as a command.
    if (auto* menu = dynamic_cast<TMenuDesc*>(data ? data : sender)) RunCommand(menu->GetSelectedId());
  } else if (eventId == kCtlResized && fScrollBox && sender == fScrollBox->Viewport()) {
    MarkAllForLayout();
    // A resize during Layout, such as a scroll bar coming or going, only asks for another pass;
    // Layout loops on fRelayout.
    if (fLayingOut) {
      fRelayout = true;
    } else {
      Layout();
      ScrollToCaret();
    }
  }
}

// --- Paragraphs ---

void TFrameMemo::EnsureParagraph() {
  // Once it is used, a memo always has at least one paragraph, made here when the list is empty.
  if (fParagraphs.empty() && fContent) NewParagraph(0, UString());
}

TFrameMultiline* TFrameMemo::NewParagraph(int32_t index, const UString& text) {
  auto* paragraph = new TFrameMultiline(fContent->NewChildFrame());
  // The content's list holds the paragraph.
  TRefObject::DropReference(paragraph);
  // The memo's font, wrap and alignment are applied before the text, so the new paragraph matches
  // its siblings.
  paragraph->SetFont(fFont);
  paragraph->SetWordWrap(fWordWrap);
  paragraph->SetAlignment(fAlignment);
  paragraph->SetText(text);
  index = std::clamp(index, 0, static_cast<int32_t>(fParagraphs.size()));
  fParagraphs.insert(fParagraphs.begin() + index, paragraph);
  MarkForLayout(index, index);
  // Starts before index stay valid; the cached starts from index + 1 on are dropped.
  ParagraphTextChanged(index);
  // Selected paragraphs after the new one moved down: they stay covered.
  if (fSelLast >= fSelFirst && index <= fSelLast) {
    fSelFirst = std::min(fSelFirst, index);
    ++fSelLast;
  }
  return paragraph;
}

// Removes the paragraph at index, which must be in range. If it was the widest, the widest width
// is recomputed at the next layout.
void TFrameMemo::RemoveParagraph(int32_t index) {
  TFrameMultiline* paragraph = fParagraphs[static_cast<std::size_t>(index)];
  if (paragraph->Width() >= fWidest) fWidestStale = true;
  fParagraphs.erase(fParagraphs.begin() + index);
  MarkForLayout(index, index);
  ParagraphTextChanged(index);
  // The selection range keeps its last index and only moves its first index back, so it still
  // covers every paragraph that may hold selection marks.
  if (fSelLast >= fSelFirst && index <= fSelLast) fSelFirst = std::min(fSelFirst, std::max(index - 1, 0));
  // Removing the child from the content releases the paragraph; it is not used after this.
  fContent->RemoveChildAt(paragraph->IndexInParent());
}

TFrameMultiline* TFrameMemo::Paragraph(int32_t index) {
  EnsureParagraph();
  // Indices out of range give nil.
  if (index < 0 || index >= static_cast<int32_t>(fParagraphs.size())) return nullptr;
  return fParagraphs[static_cast<std::size_t>(index)];
}

int32_t TFrameMemo::GetParagraphCount() {
  EnsureParagraph();
  return static_cast<int32_t>(fParagraphs.size());
}

UString TFrameMemo::GetParagraphText(int32_t index) {
  TFrameMultiline* paragraph = Paragraph(index);
  return paragraph ? paragraph->Text() : UString();
}

// Paragraphs are joined with CR LF; a memo with no paragraphs gives an empty string, since no
// paragraph is made here.
UString TFrameMemo::GetText() {
  UString text;
  for (std::size_t i = 0; i < fParagraphs.size(); ++i) {
    if (i > 0) text += u"\r\n";
    text += fParagraphs[i]->Text();
  }
  return text;
}

UString TFrameMemo::GetSelectedText() {
  // low and high are the selection's ends in the order of TMemoPosition's comparison; paragraphs
  // between them are copied whole and joined with CR LF.
  const TMemoPosition low = std::min(fAnchor, fCaret);
  const TMemoPosition high = std::max(fAnchor, fCaret);
  UString text;
  for (int32_t p = low.Paragraph; p <= high.Paragraph && p < static_cast<int32_t>(fParagraphs.size()); ++p) {
    const UString& paragraph = fParagraphs[static_cast<std::size_t>(p)]->Text();
    const int32_t from = p == low.Paragraph ? low.Char : 0;
    const int32_t to = p == high.Paragraph ? high.Char : Len(paragraph);
    if (p > low.Paragraph) text += u"\r\n";
    text += paragraph.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(std::max(to - from, 0)));
  }
  return text;
}

// --- Positions ---

TMemoPosition TFrameMemo::Clamped(TMemoPosition position) {
  EnsureParagraph();
  const int32_t count = static_cast<int32_t>(fParagraphs.size());
  // The paragraph is clamped first, then the character to that paragraph's length.
  position.Paragraph = std::clamp(position.Paragraph, 0, std::max(count - 1, 0));
  const int32_t length = count ? fParagraphs[static_cast<std::size_t>(position.Paragraph)]->GetTextLength() : 0;
  position.Char = std::clamp(position.Char, 0, length);
  return position;
}

void TFrameMemo::ParagraphTextChanged(int32_t paragraph) {
  // The starts after the paragraph moved.
  fFlatValid = std::min(fFlatValid, std::max(paragraph + 1, 1));
}

// Flat offset of a paragraph's start: the lengths of all earlier paragraphs plus one per break,
// extended lazily from the last valid entry. For paragraphs "ab", "" and "cde" the starts are 0,
// 3, 4, and FlatStart(3) is 8, one past a break that does not exist.
int32_t TFrameMemo::FlatStart(int32_t paragraph) {
  const int32_t count = static_cast<int32_t>(fParagraphs.size());
  paragraph = std::clamp(paragraph, 0, count);
  if (static_cast<int32_t>(fFlatStarts.size()) < count + 1) fFlatStarts.resize(static_cast<std::size_t>(count) + 1);
  if (fFlatValid <= 0) {
    fFlatStarts[0] = 0;
    fFlatValid = 1;
  }
  for (; fFlatValid <= paragraph; ++fFlatValid) {
    const auto i = static_cast<std::size_t>(fFlatValid);
    fFlatStarts[i] = fFlatStarts[i - 1] + fParagraphs[i - 1]->GetTextLength() + 1;
  }
  return fFlatStarts[static_cast<std::size_t>(paragraph)];
}

int32_t TFrameMemo::FlatOffset(TMemoPosition position) {
  const int32_t count = static_cast<int32_t>(fParagraphs.size());
  if (position.Paragraph < 0 || count == 0) return 0;
  // Past the last paragraph gives the start after it; a negative paragraph or an empty memo gives
  // 0.
  if (position.Paragraph >= count) return FlatStart(count);
  const int32_t length = fParagraphs[static_cast<std::size_t>(position.Paragraph)]->GetTextLength();
  // The character may go up to length + 1, which equals the next paragraph's start.
  return FlatStart(position.Paragraph) + std::clamp(position.Char, 0, length + 1);
}

// The position at a flat offset; negative offsets, an empty memo and offsets past the text give
// the default position.
TMemoPosition TFrameMemo::PositionOfFlat(int32_t offset) {
  const int32_t count = static_cast<int32_t>(fParagraphs.size());
  if (offset < 0 || count == 0) return {};
  // Extend the cached starts only as far as the offset needs.
  int32_t high = std::min(std::max(fFlatValid, 1), count);
  while (high < count && FlatStart(high) <= offset) high = std::min(count, high * 2);
  FlatStart(high);
  const auto begin = fFlatStarts.begin();
  // The last start at or before the offset names the paragraph. With starts 0, 3, 4, offset 3
  // gives {1, 0}, and offset 5 gives {2, 1}.
  const auto it = std::upper_bound(begin, begin + high, offset);
  const int32_t p = static_cast<int32_t>(it - begin) - 1;
  const int32_t rest = offset - fFlatStarts[static_cast<std::size_t>(p)];
  if (rest > fParagraphs[static_cast<std::size_t>(p)]->GetTextLength()) return {};
  return {p, rest};
}

int32_t TFrameMemo::FlatLength() {
  if (fParagraphs.empty()) return 0;
  // The last paragraph has no break after it, hence the minus one.
  return FlatStart(static_cast<int32_t>(fParagraphs.size())) - 1;
}

// --- Editing ---

int32_t TFrameMemo::InsertAt(TMemoPosition position, const UString& text) {
  // Segments between breaks: CR LF and LF CR are one break, CR CR two.
  std::vector<UString> segments(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      const char16_t other = c == u'\r' ? u'\n' : u'\r';
      if (i + 1 < text.size() && text[i + 1] == other) ++i;
      segments.emplace_back();
    } else {
      segments.back().push_back(c);
    }
  }
  int32_t inserted = static_cast<int32_t>(segments.size()) - 1;
  for (const UString& segment : segments) inserted += Len(segment);
  TFrameMultiline* first = fParagraphs[static_cast<std::size_t>(position.Paragraph)];
  MarkForLayout(position.Paragraph, position.Paragraph);
  ParagraphTextChanged(position.Paragraph);
  // Text without breaks goes into the paragraph in place.
  if (segments.size() == 1) {
    first->InsertText(position.Char, segments[0]);
    return inserted;
  }
  const UString& old = first->Text();
  // The paragraph is cut at the position: its head takes the first segment, and the tail is
  // appended to the last new paragraph.
  UString tail = old.substr(static_cast<std::size_t>(position.Char));
  first->SetText(old.substr(0, static_cast<std::size_t>(position.Char)) + segments[0]);
  for (std::size_t k = 1; k < segments.size(); ++k) {
    UString line = std::move(segments[k]);
    if (k + 1 == segments.size()) line += tail;
    NewParagraph(position.Paragraph + static_cast<int32_t>(k), line);
  }
  return inserted;
}

// Removes the range between two valid positions with from at or before to, and returns the removed
// text with a single CR for each break.
UString TFrameMemo::DeleteRange(TMemoPosition from, TMemoPosition to) {
  TFrameMultiline* first = fParagraphs[static_cast<std::size_t>(from.Paragraph)];
  MarkForLayout(from.Paragraph, from.Paragraph);
  ParagraphTextChanged(from.Paragraph);
  // Within one paragraph the paragraph deletes the characters itself.
  if (from.Paragraph == to.Paragraph) return first->DeleteText(from.Char, to.Char);
  TFrameMultiline* last = fParagraphs[static_cast<std::size_t>(to.Paragraph)];
  const UString& firstText = first->Text();
  UString removed = firstText.substr(static_cast<std::size_t>(from.Char));
  for (int32_t p = from.Paragraph + 1; p < to.Paragraph; ++p)
    removed += u"\r" + fParagraphs[static_cast<std::size_t>(p)]->Text();
  removed += u"\r" + last->Text().substr(0, static_cast<std::size_t>(to.Char));
  const UString kept = last->Text().substr(static_cast<std::size_t>(to.Char));
  // The first paragraph keeps its head joined to the last paragraph's tail.
  first->SetText(firstText.substr(0, static_cast<std::size_t>(from.Char)) + kept);
  // Paragraphs are removed from the end down, so the lower indices stay valid during the loop.
  for (int32_t p = to.Paragraph; p > from.Paragraph; --p) RemoveParagraph(p);
  return removed;
}

UString TFrameMemo::ReplaceSelection(const UString& text) {
  // The strong reference keeps the memo alive if a handler reached from the edit releases it.
  TRef<TFrameMemo> keep = TRef<TFrameMemo>::Share(this);
  EnsureParagraph();
  const TMemoPosition start = std::min(fAnchor, fCaret);
  const TMemoPosition end = std::max(fAnchor, fCaret);
  // The undo log must see the selection before the replacement changes it.
  if (fUndo) fUndo->BeforeReplace(text);
  UString removed;
  {
    // The collapse below is part of the edit, not a selection by the user.
    TFlagScope replacing(fReplacing);
    int32_t inserted = 0;
    // One paragraph and no breaks: the paragraph replaces in place and only it is laid out again.
    if (start.Paragraph == end.Paragraph && text.find_first_of(u"\r\n") == UString::npos) {
      // Within one paragraph: one relayout of it.
      MarkForLayout(start.Paragraph, start.Paragraph);
      ParagraphTextChanged(start.Paragraph);
      removed = fParagraphs[static_cast<std::size_t>(start.Paragraph)]->ReplaceText(start.Char, end.Char, text);
      inserted = Len(text);
    } else {
      if (!(start == end)) removed = DeleteRange(start, end);
      if (!text.empty()) inserted = InsertAt(start, text);
    }
    // The new caret is found by flat offset, which works whether the insertion added paragraphs or
    // not. For paragraph "abcd" with the caret at {0, 2}, inserting "x\r\ny" adds 3, giving flat
    // 5, which is {1, 1} after the y.
    const int32_t flat = FlatOffset(start) + inserted;
    const TMemoPosition caret = PositionOfFlat(flat);
    // The input client's override also sets the memo's selection; fReplacing keeps the undo streak
    // open during that.
    if (fInputClient) fInputClient->SetSelection(MakeTextRange(flat, flat));
    SetSelection(caret, caret);
  }
  // AfterReplace stores the caret after the edit as the record's end.
  if (fUndo) fUndo->AfterReplace();
  Changed(nullptr);
  return removed;
}

bool TFrameMemo::InsertLine(int32_t index, const UString& text) {
  TRef<TFrameMemo> keep = TRef<TFrameMemo>::Share(this);
  TMemoPosition anchor = fAnchor;
  TMemoPosition caret = fCaret;
  BeginUpdate();
  // An empty memo counts as empty: its text goes into the one empty paragraph rather than a new
  // line beside it.
  const bool empty = fParagraphs.empty() || (fParagraphs.size() == 1 && fParagraphs[0]->GetTextLength() == 0);
  if (empty) {
    ReplaceSelection(text);
  } else {
    index = std::clamp(index, 0, static_cast<int32_t>(fParagraphs.size()));
    NewParagraph(index, text);
    Changed(nullptr);
    // Ends at or after the new paragraph move down one paragraph with it.
    if (anchor.Paragraph >= index) ++anchor.Paragraph;
    if (caret.Paragraph >= index) ++caret.Paragraph;
    if (fInputClient) fInputClient->SetSelection(MakeTextRange(FlatOffset(anchor), FlatOffset(caret)));
    SetSelection(anchor, caret);
  }
  // Changed inside the hold only marks a pending change, and EndUpdate runs the layout once here.
  // The result is always true.
  EndUpdate();
  return true;
}

// --- Selection ---

void TFrameMemo::SetSelection(TMemoPosition anchor, TMemoPosition caret) {
  // Both ends are clamped, and the paragraph selection marks are refreshed even when nothing
  // changed.
  anchor = Clamped(anchor);
  caret = Clamped(caret);
  const bool changed = !(anchor == fAnchor && caret == fCaret);
  fAnchor = anchor;
  fCaret = caret;
  UpdateParagraphSelections();
  // The caret control moves itself on this event.
  if (Focused()) NotifyEvent(kMemoCaretMoved, nullptr);
  if (changed) {
    // Only a selection change by the user ends a typing or deleting streak in the undo log;
    // changes during a replacement or a delete's extension keep it.
    if (fUndo && !fReplacing && !fKeepUndoStep) fUndo->SelectionChanged();
    TellInputClient();
  }
}

// Used by DeleteToward, so successive deletes merge into one undo record.
void TFrameMemo::ExtendSelectionKeepingStep(TMemoPosition anchor, TMemoPosition caret) {
  TFlagScope keepStep(fKeepUndoStep);
  SetSelection(anchor, caret);
}

// Only paragraphs in the previous range that are now outside it are cleared, then those in the new
// range are set, so the cost follows the selection, not the memo's size. Paragraph ends are
// 1-based, hence Char + 1.
void TFrameMemo::UpdateParagraphSelections() {
  const int32_t count = static_cast<int32_t>(fParagraphs.size());
  const TMemoPosition low = std::min(fAnchor, fCaret);
  const TMemoPosition high = std::max(fAnchor, fCaret);
  const auto update = [&](int32_t p) {
    TFrameMultiline* paragraph = fParagraphs[static_cast<std::size_t>(p)];
    const int32_t end = paragraph->GetTextLength() + 1;
    if (p < low.Paragraph || p > high.Paragraph) paragraph->SetSelectionEnds(1, 1);
    else if (p == low.Paragraph && p == high.Paragraph) paragraph->SetSelectionEnds(low.Char + 1, high.Char + 1);
    else if (p == low.Paragraph) paragraph->SetSelectionEnds(low.Char + 1, end);
    else if (p == high.Paragraph) paragraph->SetSelectionEnds(1, high.Char + 1);
    else paragraph->SetSelectionEnds(1, end);
  };
  for (int32_t p = std::max(fSelFirst, 0); p <= std::min(fSelLast, count - 1); ++p)
    if (p < low.Paragraph || p > high.Paragraph) update(p);
  for (int32_t p = low.Paragraph; p <= std::min(high.Paragraph, count - 1); ++p) update(p);
  fSelFirst = low.Paragraph;
  fSelLast = high.Paragraph;
}

void TFrameMemo::TellInputClient() {
  // The base's bookkeeping only: the client's own override would set the
  // memo's selection again.
  if (fInputClient)
    fInputClient->TTextInputClient::SetSelection(MakeTextRange(FlatOffset(fAnchor), FlatOffset(fCaret)));
}

void TFrameMemo::SelectAll() {
  EnsureParagraph();
  const int32_t last = static_cast<int32_t>(fParagraphs.size()) - 1;
  // The selection runs from the text start to the end of the last paragraph.
  SetSelection({0, 0}, {last, fParagraphs.back()->GetTextLength()});
}

// Caret moves go through the input client: its SetSelection override maps the flat offsets back to
// positions and sets the memo's selection, so both stay in step. extend keeps the current anchor.
// Without an input client nothing moves.
void TFrameMemo::MoveCaretToFlat(int32_t offset, bool extend) {
  const int32_t anchor = extend ? FlatOffset(fAnchor) : offset;
  if (fInputClient) fInputClient->SetSelection(MakeTextRange(anchor, offset));
}

// --- Look ---

void TFrameMemo::SetFont(const TFontParams& font) {
  fFont = font;
  for (TFrameMultiline* paragraph : fParagraphs) paragraph->SetFont(font);
  MarkAllForLayout();
  // The caret is scrolled into view once the layout in Changed has run.
  fScrollPending = true;
  Changed(nullptr);
  // The caret control resizes to the new line height on this event.
  NotifyEvent(kMemoFontChanged, nullptr);
}

void TFrameMemo::SetColor(TColor color) {
  if (fScrollBox && fScrollBox->Viewport()) fScrollBox->Viewport()->SetColor(color);
}

void TFrameMemo::SetWordWrap(bool flag) {
  fWordWrap = flag;
  for (TFrameMultiline* paragraph : fParagraphs) paragraph->SetWordWrap(flag);
  MarkAllForLayout();
  // The paragraphs' widths follow the flag.
  Changed(nullptr);
}

void TFrameMemo::SetAlignment(uint8_t code) {
  fAlignment = code;
  // Alignment changes no sizes, so no layout is marked.
  for (TFrameMultiline* paragraph : fParagraphs) paragraph->SetAlignment(code);
}

// --- Update hold and layout ---

void TFrameMemo::BeginUpdate() { fUpdateHold += fUpdateHold >= 0 ? 1 : -1; }

void TFrameMemo::EndUpdate() {
  if (fUpdateHold == 0) return;
  const bool pending = fUpdateHold < 0;
  // The depth goes down by one whatever the sign; when a change is pending, Changed runs, but it
  // does nothing until the depth reaches 0.
  fUpdateHold -= pending ? -1 : 1;
  if (pending) Changed(nullptr);
}

void TFrameMemo::Changed(TRefObject* data) {
  // The first change under a hold flips the sign to mark it pending; later ones are swallowed.
  if (fUpdateHold > 0) {
    fUpdateHold = -fUpdateHold;
    return;
  }
  if (fUpdateHold < 0) return;
  TRef<TFrameMemo> keep = TRef<TFrameMemo>::Share(this);
  Layout();
  if (fScrollPending) {
    fScrollPending = false;
    ScrollToCaret();
  }
  TFrameControl::Changed(data);
}

void TFrameMemo::Layout() {
  // Reentrant calls return; a resize during layout is handled by another pass through fRelayout
  // instead.
  if (!fScrollBox || !fContent || fLayingOut) return;
  TFlagScope laying(fLayingOut);
  // A bar that comes or goes resizes the client area: lay out again.
  for (int32_t pass = 0; pass < 3; ++pass) {
    fRelayout = false;
    LayoutOnce();
    if (!fRelayout) break;
  }
}

// Grows the dirty range; after a layout it is reset to empty, INT32_MAX to -1.
void TFrameMemo::MarkForLayout(int32_t from, int32_t to) {
  fDirtyFrom = std::min(fDirtyFrom, from);
  fDirtyTo = std::max(fDirtyTo, to);
}

void TFrameMemo::LayoutOnce() {
  ++fLayoutCount;
  // The first layout is a first use: the memo gets its empty paragraph.
  EnsureParagraph();
  TControlStyles* styles = GetStyles();
  const double scale = styles ? styles->ScaleX : 1.0;
  // Margins of 5 scaled pixels on each side; the wrap width is the viewport's width minus both
  // margins.
  fMarginX = static_cast<int32_t>(5 * scale);
  fMarginY = static_cast<int32_t>(5 * scale);
  fContent->SetPosition(fMarginX, fMarginY);
  const int32_t wrapWidth = std::max(fScrollBox->Viewport()->Width() - static_cast<int32_t>(10 * scale), 0);
  // A new wrap width invalidates every paragraph's wrap.
  if (wrapWidth != fLaidOutWrapWidth) MarkAllForLayout();
  fLaidOutWrapWidth = wrapWidth;
  const int32_t count = static_cast<int32_t>(fParagraphs.size());
  // Paragraphs before the first change keep their places; after the last
  // change, the first one already in place ends the walk.
  const int32_t from = std::clamp(fDirtyFrom, 0, count);
  int32_t y = 0;
  if (from > 0) {
    TFrameMultiline* before = fParagraphs[static_cast<std::size_t>(from - 1)];
    // Layout resumes below the last paragraph before the first change.
    y = before->GetPosition().Y + before->Height();
  }
  for (int32_t i = from; i < count; ++i) {
    TFrameMultiline* paragraph = fParagraphs[static_cast<std::size_t>(i)];
    // Past the dirty range, a paragraph already at the right place means all later ones are too,
    // so the total height comes from the last paragraph's bottom.
    if (i > fDirtyTo && paragraph->GetPosition().Y == y) {
      TFrameMultiline* last = fParagraphs.back();
      y = last->GetPosition().Y + last->Height();
      break;
    }
    const int32_t width = fWordWrap ? wrapWidth : paragraph->GetWidth();
    // The width first: the paragraph re-wraps once, then answers its height.
    if (paragraph->Width() != width) {
      // When the widest paragraph shrinks, the widest width is recomputed over all paragraphs
      // below.
      if (paragraph->Width() >= fWidest && width < paragraph->Width()) fWidestStale = true;
      paragraph->SetSize(width, paragraph->Height());
    }
    fWidest = std::max(fWidest, width);
    // After the width is set, GetHeight finds the lines already wrapped at that width and reuses
    // their count.
    const int32_t height = paragraph->GetHeight(width);
    paragraph->SetPosition(0, y);
    paragraph->SetSize(width, height);
    y += height;
  }
  fDirtyFrom = INT32_MAX;
  fDirtyTo = -1;
  if (fWidestStale || count == 0) {
    fWidest = 0;
    for (TFrameMultiline* paragraph : fParagraphs) fWidest = std::max(fWidest, paragraph->Width());
    fWidestStale = false;
  }
  // The scrolled area adds the margins around the content; a scroll step is one line of the first
  // paragraph, and the page step is kept.
  fContent->SetSize(fWidest, y);
  fScrollBox->Content()->SetSize(fWidest + 2 * fMarginX, y + 2 * fMarginY);
  if (!fParagraphs.empty())
    fScrollBox->SetVertSteps(fParagraphs.front()->GetLineHeight(), fScrollBox->VertSteps().Page);
  // Paragraph positions may have moved, so the caret is placed again.
  if (fCaretControl) fCaretControl->PlaceCaret();
}

void TFrameMemo::ScrollToPosition(TMemoPosition position) {
  TFrameMultiline* paragraph = Paragraph(Clamped(position).Paragraph);
  if (!paragraph || !fScrollBox) return;
  position = Clamped(position);
  // The caret rectangle is in the paragraph's coordinates; adding the paragraph's place in the
  // content and the content's place in the area gives area coordinates.
  const TRect r = paragraph->GetCaretRect(position.Char + 1);
  // Paragraph coordinates to the scrolled area's.
  const TPoint at = paragraph->GetPosition();
  const TPoint content = fContent->GetPosition();
  const int32_t dx = at.X + content.X;
  const int32_t dy = at.Y + content.Y;
  ScrollRectIntoView({r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy}, kScrollMargin, kScrollMargin);
}

// The area's position is the negative scroll offset. Nothing moves while the rectangle is fully
// visible. Otherwise the edge that sticks out is brought in with extra margin: with a viewport 100
// high, a bottom at 250 and margin 5, py becomes 100 - 250 - 10 = -160, leaving the bottom 10
// pixels above the viewport's.
void TFrameMemo::ScrollRectIntoView(const TRect& rect, int32_t mx, int32_t my) {
  if (!fScrollBox || !fScrollBox->Content() || !fScrollBox->Viewport()) return;
  TFrameControl* area = fScrollBox->Content();
  TFrameControl* view = fScrollBox->Viewport();
  const int32_t vw = view->Width();
  const int32_t vh = view->Height();
  const TPoint old = area->GetPosition();
  const TRect visible = MakeRect(-old.X, -old.Y, -old.X + vw, -old.Y + vh);
  if (rect.Left >= visible.Left && rect.Right <= visible.Right && rect.Top >= visible.Top &&
      rect.Bottom <= visible.Bottom)
    return;
  int32_t px = old.X;
  int32_t py = old.Y;
  if (rect.Bottom > visible.Bottom) py = vh - rect.Bottom - 2 * my;
  if (rect.Top < visible.Top) py = my - rect.Top;
  if (rect.Right > visible.Right) px = vw - rect.Right - 2 * mx;
  if (rect.Left < visible.Left) px = mx - rect.Left;
  const int32_t maxX = area->Width() - vw;
  const int32_t maxY = area->Height() - vh;
  // Offsets within a margin of the origin snap to it.
  if (px == -mx) px = 0;
  if (py == -2 * my) py = 0;
  if (px + maxX == mx + 1) px = -maxX;
  if (px > -mx) px = 0;
  if (py > -my) py = 0;
  // The offset stays between -(area - viewport) and 0, and is 0 on an axis where the area fits.
  if (maxX <= 0) px = 0;
  if (maxY <= 0) py = 0;
  px = std::max(px, -std::max(maxX, 0));
  py = std::max(py, -std::max(maxY, 0));
  area->SetPosition(px, py);
}

TMemoPosition TFrameMemo::PositionAtPoint(TPoint windowPoint, bool& atWrap) {
  atWrap = false;
  EnsureParagraph();
  const TPoint local = fContent->FormToLocalPoint(windowPoint);
  // Points above the content give the text start; points below it give the text end.
  if (local.Y < 0) return {0, 0};
  const int32_t last = static_cast<int32_t>(fParagraphs.size()) - 1;
  if (local.Y >= fContent->Height()) return {last, fParagraphs.back()->GetTextLength()};
  // The last paragraph whose top is at or above the point.
  const auto it = std::upper_bound(fParagraphs.begin(), fParagraphs.end(), local.Y,
                                   [](int32_t y, TFrameMultiline* p) { return y < p->GetPosition().Y; });
  const int32_t index = std::clamp(static_cast<int32_t>(it - fParagraphs.begin()) - 1, 0, last);
  // The paragraph converts the window point itself; its AtWrap flag is passed on.
  const TFrameMultiline::THit hit = fParagraphs[static_cast<std::size_t>(index)]->PositionAtPoint(windowPoint);
  atWrap = hit.AtWrap;
  return {index, hit.Position};
}

// --- Focus, keys, mouse ---

void TFrameMemo::Resized() {
  // The scroll box fills the memo.
  if (fScrollBox) fScrollBox->SetSize(Width(), Height());
  TFrameControl::Resized();
}

void TFrameMemo::FocusStateChanged() {
  TFrameControl::FocusStateChanged();
  TRef<TFrameMemo> keep = TRef<TFrameMemo>::Share(this);
  const bool focused = Focused();
  if (fCaretControl) {
    // The caret is enabled only while focused; enabling it starts its frame ticks.
    fCaretControl->SetEnabled(focused);
    fCaretControl->RestartBlink();
  }
  // Setting the same selection refreshes the marks and, when focused, sends the caret-moved event;
  // unchanged ends do not touch the undo log.
  SetSelection(fAnchor, fCaret);
  if (TFormServices* services = FormServicesOfControl(this)) {
    // Focus makes the memo the form's input client; losing it clears the client only when it is
    // still the memo's.
    if (focused) services->SetInputClient(fInputClient.Get());
    else if (services->GetInputClient() == fInputClient.Get()) services->SetInputClient(nullptr);
  }
  RequestRedraw();
}

void TFrameMemo::KeyToFocused(TKeyboardData* key) {
  TRef<TFrameMemo> keep = TRef<TFrameMemo>::Share(this);
  // The base runs first, so subscribers such as the caret control see the key before text goes in.
  TFrameControl::KeyToFocused(key);
  // Characters go in even when a handler of event 14 marked them handled.
  if (key && key->Kind == kKeyboardChar && key->Key >= 32 && !ReadOnly) {
    ReplaceSelection(UString(1, static_cast<char16_t>(key->Key)));
    key->Handled = 1;
  }
}

void TFrameMemo::KeyBubble(TKeyboardData* key) {
  TFrameControl::KeyBubble(key);
  // The context-menu key opens the menu below the caret.
  if (key && !key->Handled && key->Kind == kKeyboardDown && key->Key == kKeyContextMenu && fCaretControl)
    if (ShowContextMenu(LocalToForm(fCaretControl, 0, fCaretControl->Height()))) key->Handled = 1;
}

int32_t TFrameMemo::MouseHitTest(kxDrawFrameUtils::TMouseData* mouse) { return EditMouseHitTest(this, mouse); }

void TFrameMemo::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  if (!mouse || !IsVisible()) return;
  TRef<TFrameMemo> keep = TRef<TFrameMemo>::Share(this);
  TFrameControl::MouseEvent(mouse);
  mouse->Result = kCursorIBeam;
  // The menu opens on release, and only when the right button both pressed and released the
  // capture.
  if (mouse->Kind == kxDrawFrameUtils::kMouseUp && mouse->Captured && mouse->Button == kMouseButtonRight &&
      mouse->CaptureButton == kMouseButtonRight)
    ShowContextMenu(LocalToForm(this, mouse->Pos.X, mouse->Pos.Y));
}

// --- Context menu and clipboard ---

void TFrameMemo::CopySelection() {
  // The clipboard gets the selection with CR LF breaks.
  if (TClipbrd* clipboard = ClipboardInstance()) clipboard->SetText(GetSelectedText());
}

void TFrameMemo::PasteClipboard() {
  TClipbrd* clipboard = ClipboardInstance();
  if (!clipboard || !fInputClient) return;
  const int32_t low = std::min(FlatOffset(fAnchor), FlatOffset(fCaret));
  const int32_t high = std::max(FlatOffset(fAnchor), FlatOffset(fCaret));
  // The input client's ReplaceText selects the flat range and then replaces it; it refuses while
  // read-only.
  fInputClient->ReplaceText(clipboard->GetText(), low, high - low);
}

bool TFrameMemo::UndoStep(bool redo) {
  if (ReadOnly || !fUndo) return false;
  // The strong reference keeps the undo log alive while it applies.
  TRef<TMemoUndo> undo = fUndo;
  return undo->Apply(redo);
}

bool TFrameMemo::ShowContextMenu(TPoint windowPoint) {
  // Menu choices come back as kMemoMenuTag events, which HandleEvent runs as commands.
  return PopupEditContextMenu(this, windowPoint, TEditCommandEnabled::Bind<&TFrameMemo::IsCommandEnabled>(this),
                              kMemoMenuTag);
}

bool TFrameMemo::IsCommandEnabled(int32_t command) {
  // A read-only memo offers nothing that would change its text.
  switch (command) {
    // Id 0 counts as enabled; RunCommand ignores it.
    case 0:
      return true;
    case kEditCmdUndo:
      return !ReadOnly && fUndo && fUndo->CanUndo();
    case kEditCmdRedo:
      return !ReadOnly && fUndo && fUndo->CanRedo();
    case kEditCmdCut:
    case kEditCmdDelete:
      return !ReadOnly && !SelectionEmpty();
    case kEditCmdCopy:
      return !SelectionEmpty();
    case kEditCmdPaste: {
      TClipbrd* clipboard = ClipboardInstance();
      return !ReadOnly && clipboard && !clipboard->GetText().empty();
    }
    case kEditCmdSelectAll:
      // Select All needs some text: one empty paragraph or none offers nothing.
      return !(fParagraphs.empty() || (fParagraphs.size() == 1 && fParagraphs[0]->GetTextLength() == 0));
    default:
      return false;
  }
}

void TFrameMemo::RunCommand(int32_t command) {
  // Enablement is checked again, so a stale menu choice does nothing.
  if (command == 0 || !IsCommandEnabled(command)) return;
  TRef<TFrameMemo> keep = TRef<TFrameMemo>::Share(this);
  switch (command) {
    case kEditCmdUndo:
    case kEditCmdRedo:
      UndoStep(command == kEditCmdRedo);
      break;
    case kEditCmdCut:
      CopySelection();
      ReplaceSelection(UString());
      break;
    case kEditCmdCopy:
      CopySelection();
      // Copy and Select All move no text, so they return before scrolling to the caret.
      return;
    case kEditCmdPaste:
      if (TClipbrd* clipboard = ClipboardInstance()) ReplaceSelection(clipboard->GetText());
      break;
    case kEditCmdDelete:
      ReplaceSelection(UString());
      break;
    case kEditCmdSelectAll:
      SelectAll();
      return;
    default:
      return;
  }
  ScrollToCaret();
}

// ===================== TFrameMemoCaret =====================

TFrameMemoCaret::TFrameMemoCaret(TDrawFrame* frame, TFrameMemo* memo) : TFrameControl(frame), fMemo(memo) {
  kxTextElement::TFontSize size{};
  if (Frame()) TDrawFrame::GetFontMetrics(Frame(), size, memo->Font());
  // The control is three scaled pixels wide and one line high, though the bar drawn is narrower;
  // it stays disabled until the memo gains focus.
  SetSize(ScaleX(3), size.Height);
  SetEnabled(false);
  TEventsWithTags* events = TFrameControl::GetEvents(memo);
  for (int32_t code : std::initializer_list<int32_t>{kMemoFontChanged, kCtlKeyToFocused, kMemoCaretMoved,
                                                     kCtlMouseEvent, kCtlFocusState})
    events->Subscribe(code, this);
  // A content resize moves the paragraphs, so the caret places itself again.
  if (memo->Content()) TFrameControl::GetEvents(memo->Content())->Subscribe(kCtlResized, this);
}

void TFrameMemoCaret::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameControl::HandleEvent(sender, eventId, data);
  if (!fMemo) return;
  TRef<TFrameMemoCaret> keep = TRef<TFrameMemoCaret>::Share(this);
  switch (eventId) {
    case kCtlFocusState:
      UpdateCaretReport();
      break;
    case kCtlResized:
    case kMemoCaretMoved:
      PlaceCaret();
      break;
    case kCtlMouseEvent:
      HandleMouse(dynamic_cast<kxDrawFrameUtils::TMouseData*>(data));
      break;
    case kCtlKeyToFocused:
      HandleKey(dynamic_cast<TKeyboardData*>(data));
      break;
    case kMemoFontChanged:
      // After a font change the caret height follows the first paragraph's line height.
      if (TFrameMultiline* first = fMemo->Paragraph(0)) SetSize(Width(), first->GetLineHeight());
      PlaceCaret();
      break;
    default:
      break;
  }
}

void TFrameMemoCaret::Moved() {
  // Any move restarts the blink, so the caret shows at once at its new place.
  RestartBlink();
  RequestRedraw();
  TFrameControl::Moved();
}

void TFrameMemoCaret::Paint(TDrawSurface* surface) {
  if (!surface || !fShown) return;
  TControlStyles* styles = GetStyles();
  // The bar is one scaled pixel wide, centred in the control; without styles the background is
  // taken as white.
  const int32_t bar = ScaleWidth(1);
  const int32_t x = (Width() - bar) / 2;
  surface->FillRect({x, 0}, {x + bar, Height()}, OpaqueInverse(styles ? styles->TextBackground : 0xFFFFFFFFu));
}

void TFrameMemoCaret::EnabledChanged() {
  TFrameControl::EnabledChanged();
  // fTickRequested stops duplicate requests; FrameTick asks again only while enabled, so disabling
  // ends the ticks after the next one.
  if (!fTickRequested) fTickRequested = RequestFrameTick();
}

void TFrameMemoCaret::RestartBlink() {
  fBlinkStart = ClockMs();
  // The blink starts in its visible phase, and only while the memo is focused.
  const bool shown = fMemo && fMemo->Focused();
  if (shown != fShown) {
    fShown = shown;
    RequestRedraw();
  }
}

void TFrameMemoCaret::FrameTick() {
  TFrameControl::FrameTick();
  fTickRequested = false;
  const bool focused = fMemo && fMemo->Focused();
  // The caret shows during even periods since the blink start: visible from 0 to one period,
  // hidden until two, and so on.
  const bool shown = focused && ((ClockMs() - fBlinkStart) / kMemoBlinkPeriodMs) % 2 == 0;
  if (shown != fShown) {
    fShown = shown;
    RequestRedraw();
  }
  UpdateCaretReport();
  if (IsEnabled()) fTickRequested = RequestFrameTick();
}

void TFrameMemoCaret::PlaceCaret() {
  if (!fMemo || !Parent()) return;
  const TMemoPosition caret = fMemo->Caret();
  TFrameMultiline* paragraph = fMemo->Paragraph(caret.Paragraph);
  if (!paragraph) return;
  const TRect rect = paragraph->GetCaretRect(caret.Char + 1);
  int32_t run = 0;
  // In a right-to-left run the caret goes on the rectangle's right edge, otherwise on its left.
  const bool rightToLeft = paragraph->FindRun(caret.Char + 1, run) && paragraph->IsRightToLeftRun(run);
  const TPoint form = LocalToForm(paragraph, rightToLeft ? rect.Right : rect.Left, rect.Top);
  const TPoint at = Parent()->FormToLocalPoint(form);
  // The caret is converted through form coordinates into its parent's and centred on the spot.
  SetPosition(at.X - Width() / 2, at.Y);
  fMemo->ScrollRectIntoView(GetBounds(), kScrollMargin, kScrollMargin);
  UpdateCaretReport();
}

// Keeps the report the input service reads through InputRect: the selection start relative to the
// root control, plus the font. Losing focus turns it inactive once; afterwards an unfocused memo
// skips the work.
void TFrameMemoCaret::UpdateCaretReport() {
  if (!fMemo) return;
  TFormServices* services = FormServicesOfControl(fMemo);
  const bool focused = fMemo->Focused();
  if (!services || !(focused || fReport.Active)) return;
  fReport.Active = focused;
  if (!focused) return;
  const TMemoPosition low = std::min(fMemo->Anchor(), fMemo->Caret());
  TFrameMultiline* paragraph = fMemo->Paragraph(low.Paragraph);
  if (!paragraph) return;
  const TRect rect = paragraph->GetCaretRect(low.Char + 1);
  const TPoint at = LocalToForm(paragraph, rect.Left, rect.Top);
  const TPoint window = LocalToForm(RootControlOf(fMemo), 0, 0);
  fReport.Position = {at.X - window.X, at.Y - window.Y};
  fReport.Font = fMemo->Font();
}

// --- Movements ---

bool TFrameMemoCaret::CharLeft(TMemoPosition& p) {
  if (p.Char > 0) {
    const UString& text = fMemo->Paragraph(p.Paragraph)->Text();
    // At Char - 2 stands the high half when the character before the caret is a pair, so the caret
    // skips both halves.
    p.Char -= PairAt(text, p.Char - 2) ? 2 : 1;
    return true;
  }
  // At a paragraph start the caret moves to the end of the previous paragraph; at the text start
  // there is no move.
  if (p.Paragraph == 0) return false;
  --p.Paragraph;
  p.Char = fMemo->Paragraph(p.Paragraph)->GetTextLength();
  return true;
}

bool TFrameMemoCaret::CharRight(TMemoPosition& p) {
  TFrameMultiline* paragraph = fMemo->Paragraph(p.Paragraph);
  if (p.Char < paragraph->GetTextLength()) {
    p.Char += PairAt(paragraph->Text(), p.Char) ? 2 : 1;
    return true;
  }
  // At a paragraph end the caret moves to the next paragraph's start; at the text end there is no
  // move.
  if (p.Paragraph + 1 >= fMemo->GetParagraphCount()) return false;
  ++p.Paragraph;
  p.Char = 0;
  return true;
}

bool TFrameMemoCaret::WordLeft(TMemoPosition& p) {
  if (p.Char == 0) return CharLeft(p);
  TFrameMultiline* paragraph = fMemo->Paragraph(p.Paragraph);
  int32_t run = 0;
  // The 1-based position p.Char is the character just before the caret.
  if (!paragraph->FindRun(p.Char, run)) return false;
  int32_t target = 0;
  bool word = false;
  // Walking back over runs: each non-space run moves the target to its start, and the first space
  // run after a word ends the walk. In "ab  cd" with runs "ab", "  ", "cd", the caret at 6 goes to
  // 4.
  for (; run >= 0; --run) {
    const TFrameMultiline::TRunRecord& record = paragraph->RunAt(run);
    if (record.Category != kCharSpaceSeparator) {
      target = record.Start - 1;
      word = true;
    } else if (word) {
      break;
    }
  }
  p.Char = run < 0 ? 0 : target;
  return true;
}

bool TFrameMemoCaret::WordRight(TMemoPosition& p) {
  TFrameMultiline* paragraph = fMemo->Paragraph(p.Paragraph);
  if (p.Char >= paragraph->GetTextLength()) return CharRight(p);
  int32_t run = 0;
  if (!paragraph->FindRun(p.Char + 1, run)) return false;
  bool spacePassed = false;
  int32_t target = p.Char;
  // Steps over the current run and any spaces after it, stopping at the next word's start. In "ab
  // cd" with runs "ab", "  ", "cd", the caret at 0 goes to 4.
  for (; run < paragraph->RunCount(); ++run) {
    const TFrameMultiline::TRunRecord& record = paragraph->RunAt(run);
    const bool space = record.Category == kCharSpaceSeparator;
    if (!space && spacePassed) break;
    spacePassed = spacePassed || space;
    target = record.Start - 1 + record.Length;
  }
  p.Char = target;
  return true;
}

bool TFrameMemoCaret::LineStart(TMemoPosition& p) {
  // At a paragraph start there is no move.
  if (p.Char == 0) return false;
  TFrameMultiline* paragraph = fMemo->Paragraph(p.Paragraph);
  // The line of the character before the caret is used, so a caret standing at a line's start goes
  // to the previous line's start.
  const int32_t line = paragraph->LineOfPosition(p.Char - 1);
  p.Char = line < paragraph->LineCount() ? paragraph->LineAt(line).Start - 1 : 0;
  return true;
}

bool TFrameMemoCaret::LineEnd(TMemoPosition& p) {
  TFrameMultiline* paragraph = fMemo->Paragraph(p.Paragraph);
  const int32_t length = paragraph->GetTextLength();
  // At a paragraph end there is no move.
  if (p.Char >= length) return false;
  const int32_t line = paragraph->LineOfPosition(p.Char);
  // One before the next line's start keeps the caret on this line.
  p.Char = line + 1 < paragraph->LineCount() ? paragraph->LineAt(line + 1).Start - 2 : length;
  return true;
}

// Moves by lines times a line height, or times the viewport height for pages, then hit tests the
// memo at the new point. The move always counts as done.
bool TFrameMemoCaret::LineMove(TMemoPosition& p, int32_t lines, bool page) {
  TFrameMultiline* paragraph = fMemo->Paragraph(p.Paragraph);
  const TRect rect = paragraph->GetCaretRect(p.Char + 1);
  int32_t run = 0;
  const bool rightToLeft = paragraph->FindRun(p.Char + 1, run) && paragraph->IsRightToLeftRun(run);
  TPoint point = LocalToForm(paragraph, rightToLeft ? rect.Right : rect.Left, rect.Top);
  const int32_t lineHeight = std::max(paragraph->GetLineHeight(), 1);
  int32_t step = lineHeight;
  if (page && fMemo->ScrollBox() && fMemo->ScrollBox()->Viewport())
    step = std::max(fMemo->ScrollBox()->Viewport()->Height(), lineHeight);
  point.Y += lines * step;
  bool atWrap = false;
  TMemoPosition target = fMemo->PositionAtPoint(point, atWrap);
  // A hit at a wrap spot steps one character left so the caret lands on the line it was sent to.
  if (atWrap) CharLeft(target);
  p = target;
  return true;
}

// target starts at the caret; false means no move, which KeyCommand treats as staying put.
bool TFrameMemoCaret::Target(int32_t command, TMemoPosition& target) {
  if (!fMemo) return false;
  target = fMemo->Caret();
  switch (command) {
    case kCaretLeft:
      return CharLeft(target);
    case kCaretRight:
      return CharRight(target);
    case kCaretWordLeft:
      return WordLeft(target);
    case kCaretWordRight:
      return WordRight(target);
    case kCaretLineStart:
      return LineStart(target);
    case kCaretLineEnd:
      return LineEnd(target);
    case kCaretTextStart:
      target = {0, 0};
      return true;
    case kCaretTextEnd:
      target = {fMemo->GetParagraphCount() - 1, fMemo->Paragraph(fMemo->GetParagraphCount() - 1)->GetTextLength()};
      return true;
    case kCaretUp:
    case kCaretDown:
      return LineMove(target, command == kCaretUp ? -1 : 1, false);
    case kCaretPageUp:
    case kCaretPageDown:
      return LineMove(target, command == kCaretPageUp ? -1 : 1, true);
    default:
      return false;
  }
}

// --- Keys ---

void TFrameMemoCaret::DeleteToward(bool backspace, bool word) {
  // With no selection, the selection is first extended by one character or word in the delete's
  // direction; with no move possible, nothing happens.
  if (fMemo->SelectionEmpty()) {
    const TMemoPosition caret = fMemo->Caret();
    TMemoPosition target = caret;
    const bool moved = backspace ? (word ? WordLeft(target) : CharLeft(target))
                                 : (word ? WordRight(target) : CharRight(target));
    if (!moved || target == caret) return;
    // The undo streak stays open, so successive deletes merge into one record.
    fMemo->ExtendSelectionKeepingStep(caret, target);
  }
  // A read-only memo keeps the extended selection.
  if (!fMemo->ReadOnly) fMemo->ReplaceSelection(UString());
}

// Returns true when the key was a command here, which leaves it handled; false lets it go on, for
// example Tab to move focus.
bool TFrameMemoCaret::KeyCommand(TKeyboardData* key) {
  const uint16_t code = key->Key;
  const uint8_t modifiers = ShiftBitsOf(key->Shift);
  const bool commandOnly = modifiers == kModifierCtrl;
  const int32_t caretCommand = CaretCommandForKey(code, modifiers);
  if (caretCommand != kCaretNone) {
    TMemoPosition target;
    if (!Target(caretCommand, target)) target = fMemo->Caret();
    // Shift extends the selection from the anchor; otherwise both ends jump to the target.
    fMemo->MoveCaretToFlat(fMemo->FlatOffset(target), (modifiers & kModifierShift) != 0);
    return true;
  }
  // Shift+Delete with a selection cuts it.
  if (code == kKeyDelete && modifiers == kModifierShift && !fMemo->SelectionEmpty()) {
    if (!fMemo->ReadOnly) {
      fMemo->CopySelection();
      fMemo->ReplaceSelection(UString());
      fMemo->ScrollToCaret();
    }
    return true;
  }
  if (code == kKeyBackSpace || code == kKeyDelete) {
    // Alt makes Backspace and Delete work on words.
    DeleteToward(code == kKeyBackSpace, (modifiers & kModifierAlt) != 0);
    return true;
  }
  if (code == kKeyEnter) {
    // Return without modifiers splits the paragraph; with any it does nothing.
    if (modifiers == 0 && !fMemo->ReadOnly) fMemo->ReplaceSelection(u"\r\n");
    return true;
  }
  if (code == kKeyTab) return false;
  if (commandOnly && (code == 'C' || code == kKeyInsert)) {
    fMemo->CopySelection();
    return true;
  }
  const bool shiftInsert = modifiers == kModifierShift && code == kKeyInsert;
  if (shiftInsert || (commandOnly && code == 'V')) {
    // While read-only, Shift+Insert is still swallowed, but Ctrl+V goes on.
    if (fMemo->ReadOnly) return shiftInsert;
    fMemo->PasteClipboard();
    fMemo->ScrollToCaret();
    return true;
  }
  if (commandOnly && code == 'X') {
    fMemo->CopySelection();
    if (!fMemo->ReadOnly) fMemo->ReplaceSelection(UString());
    fMemo->ScrollToCaret();
    return true;
  }
  if (commandOnly && code == 'A') {
    fMemo->SelectAll();
    return true;
  }
  // Ctrl+Z undoes and Ctrl+Shift+Z redoes; the result is whether a step was applied, so an unused
  // key goes on.
  if (code == 'Z' && (modifiers & ~kModifierShift) == kModifierCtrl) {
    const bool applied = fMemo->UndoStep((modifiers & kModifierShift) != 0);
    fMemo->ScrollToCaret();
    return applied;
  }
  if (commandOnly && code == 'Y') {
    const bool applied = fMemo->UndoStep(true);
    fMemo->ScrollToCaret();
    return applied;
  }
  return false;
}

void TFrameMemoCaret::HandleKey(TKeyboardData* key) {
  if (!key || key->Handled || key->Kind != kKeyboardDown) return;
  TRef<TFrameMemo> memo = TRef<TFrameMemo>::Share(fMemo);
  // The key is marked handled during KeyCommand, so events it raises see it handled; it is cleared
  // again when KeyCommand declines.
  key->Handled = 1;
  if (KeyCommand(key)) return;
  key->Handled = 0;
  // Keys that are not commands may still become text through the input client.
  if (TryKeyAsText(memo->InputClient(), key->Key, ShiftBitsOf(key->Shift))) key->Handled = 1;
}

// --- Mouse ---

void TFrameMemoCaret::SelectRunAt(TPoint windowPoint) {
  bool atWrap = false;
  const TMemoPosition position = fMemo->PositionAtPoint(windowPoint, atWrap);
  TFrameMultiline* paragraph = fMemo->Paragraph(position.Paragraph);
  int32_t run = 0;
  // Char 0 falls back to the first character; otherwise the 1-based Char is the character before
  // the hit. The whole run under it, a word or a space run, is selected.
  if (!paragraph || !paragraph->FindRun(std::max(position.Char, 1), run)) return;
  const TFrameMultiline::TRunRecord& record = paragraph->RunAt(run);
  const int32_t start = fMemo->FlatOffset({position.Paragraph, record.Start - 1});
  if (TTextMemoInputClient* client = fMemo->InputClient())
    client->SetSelection(MakeTextRange(start, start + record.Length));
}

void TFrameMemoCaret::Wheel(kxDrawFrameUtils::TMouseData* mouse) {
  TFrameScrollBox* box = fMemo->ScrollBox();
  if (!box || !box->Content() || !box->Viewport()) return;
  // Vertical notches are preferred; each event scrolls one page step in the notch direction,
  // whatever the count.
  const int32_t steps = mouse->Wheel.VertSteps != 0 ? mouse->Wheel.VertSteps : mouse->Wheel.HorzSteps;
  if (steps == 0) return;
  const int32_t direction = steps > 0 ? 1 : -1;
  const bool horizontal = MouseShiftBits(*mouse) == kModifierAlt;
  TFrameControl* area = box->Content();
  TFrameControl* view = box->Viewport();
  TPoint at = area->GetPosition();
  if (horizontal) {
    // The area stays between viewport minus area and 0; with Alt the wheel scrolls sideways.
    at.X = std::clamp(at.X + direction * box->HorzSteps().Page, std::min(view->Width() - area->Width(), 0), 0);
  } else {
    at.Y = std::clamp(at.Y + direction * box->VertSteps().Page, std::min(view->Height() - area->Height(), 0), 0);
  }
  // The claim keeps parent controls from scrolling on the same wheel event.
  ClaimWheel(mouse->Wheel, fMemo);
  area->SetPosition(at.X, at.Y);
}

void TFrameMemoCaret::HandleMouse(kxDrawFrameUtils::TMouseData* mouse) {
  if (!mouse) return;
  TRef<TFrameMemo> memo = TRef<TFrameMemo>::Share(fMemo);
  const TPoint point = LocalToForm(fMemo, mouse->Pos.X, mouse->Pos.Y);
  const uint8_t modifiers = MouseShiftBits(*mouse);
  TTextMemoInputClient* client = fMemo->InputClient();
  switch (mouse->Kind) {
    case kxDrawFrameUtils::kMouseMove:
      // Dragging with the left button captured extends the selection from the anchor.
      if (mouse->Captured && mouse->CaptureButton == kMouseButtonLeft) {
        bool atWrap = false;
        fMemo->MoveCaretToFlat(fMemo->FlatOffset(fMemo->PositionAtPoint(point, atWrap)), true);
      }
      break;
    case kxDrawFrameUtils::kMouseDown: {
      if (!fMemo->Focused()) fMemo->TakeFocus();
      if (mouse->Button != kMouseButtonLeft) break;
      const int64_t now = ClockMs();
      if (now - fLastClickTime < kMemoClickIntervalMs) {
        // The third click of a triple click at one spot selects everything.
        if (fClickCount == 0 && point.X == fLastClickPoint.X && point.Y == fLastClickPoint.Y) {
          fClickCount = 1;
          fLastClickTime = now;
          fMemo->SelectAll();
          break;
        }
        ++fClickCount;
      }
      bool atWrap = false;
      TMemoPosition position = fMemo->PositionAtPoint(point, atWrap);
      // A hit at a wrap spot steps left so the caret stays on the clicked line; Shift alone
      // extends.
      if (atWrap) CharLeft(position);
      fMemo->MoveCaretToFlat(fMemo->FlatOffset(position), modifiers == kModifierShift);
      break;
    }
    case kxDrawFrameUtils::kMouseDoubleClick:
      if (!fMemo->Focused()) fMemo->TakeFocus();
      if (mouse->Button != kMouseButtonLeft || !client) break;
      // The double click's time and point start the triple-click window checked on the next press.
      fLastClickTime = ClockMs();
      fLastClickPoint = point;
      fClickCount = 0;
      SelectRunAt(point);
      break;
    case kxDrawFrameUtils::kMouseWheel:
      Wheel(mouse);
      break;
    default:
      break;
  }
}

// ===================== TTextMemoInputClient =====================

TTextMemoInputClient::TTextMemoInputClient(TFrameMemo* memo) : fMemo(memo) {
  // The initial selection is stored in flat offsets.
  if (fMemo)
    StoreSelection(MakeTextRange(fMemo->FlatOffset(fMemo->Anchor()), fMemo->FlatOffset(fMemo->Caret())));
}

bool TTextMemoInputClient::SetSelection(TTextRange range) {
  const bool changed = !TextRangeEquals(range, Selection());
  // The base records the new range first; then the memo is told only when the range changed. The
  // memo's own TellInputClient calls the base alone, so the two do not call each other in a loop.
  const bool answer = TTextInputClient::SetSelection(range);
  if (changed && fMemo) fMemo->SetSelection(fMemo->PositionOfFlat(range.Start), fMemo->PositionOfFlat(range.End));
  return answer;
}

bool TTextMemoInputClient::ReplaceText(const UString& text, int32_t start, int32_t length) {
  if (!fMemo || fMemo->ReadOnly) return false;
  TRef<TFrameMemo> memo = TRef<TFrameMemo>::Share(fMemo);
  // Selecting the flat range first turns an input-service replacement into a normal
  // ReplaceSelection, with undo.
  SetSelection(MakeTextRange(start, start + length));
  memo->ReplaceSelection(text);
  return true;
}

TRect TTextMemoInputClient::InputRect() {
  if (!fMemo || !fMemo->CaretControl()) return {0, 0, 0, 0};
  const TCaretReport& report = fMemo->CaretControl()->CaretReport();
  if (!report.Active) return {0, 0, 0, 0};
  const int32_t height = fMemo->CaretControl()->Height();
  // A one-pixel-wide rectangle at the reported caret spot, as high as the caret control; an
  // inactive report gives the empty rectangle.
  return {report.Position.X, report.Position.Y, report.Position.X + 1, report.Position.Y + height};
}

UString TTextMemoInputClient::GetSubText(int32_t start, int32_t length) {
  if (!fMemo) return {};
  // The text between two flat offsets, read without touching the selection.
  const int32_t total = fMemo->FlatLength();
  // start + length is summed in 64 bits before clamping, so a huge length cannot overflow.
  const int32_t first = std::clamp(start, 0, total);
  const int32_t last = static_cast<int32_t>(std::clamp<int64_t>(int64_t{start} + length, first, total));
  UString text;
  const TMemoPosition from = fMemo->PositionOfFlat(first);
  const TMemoPosition to = fMemo->PositionOfFlat(last);
  for (int32_t p = from.Paragraph; p <= to.Paragraph; ++p) {
    const UString& paragraph = fMemo->Paragraph(p)->Text();
    const int32_t a = p == from.Paragraph ? from.Char : 0;
    const int32_t b = p == to.Paragraph ? to.Char : Len(paragraph);
    if (p > from.Paragraph) text += u"\r\n";
    text += paragraph.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(std::max(b - a, 0)));
  }
  return text;
}

int32_t TTextMemoInputClient::GetTextLength() { return fMemo ? fMemo->FlatLength() : 0; }

// ===================== TMemoUndo =====================

TMemoUndo::TMemoUndo(TFrameMemo* memo) : fMemo(memo) {
  // Record 0 is a sentinel: fTop counts records with it, so fTop 1 means nothing to undo, and
  // fRedoCount counts records above fTop.
  fRecords.reserve(4);
  fRecords.emplace_back();
}

namespace {

// The caret stands one character (a code unit or a surrogate pair) before
// the anchor, across a paragraph break too.
bool OneBefore(TFrameMemo* memo, TMemoPosition caret, TMemoPosition anchor) {
  // caret {0, 3} and anchor {0, 4} qualify, as do caret {0, 4} and anchor {0, 6} when {0, 4}
  // starts a pair.
  if (caret.Paragraph == anchor.Paragraph) {
    const int32_t step = anchor.Char - caret.Char;
    return step == 1 || (step == 2 && PairAt(memo->Paragraph(caret.Paragraph)->Text(), caret.Char));
  }
  // Across a break: the caret at the end of one paragraph and the anchor at the start of the next.
  return caret.Paragraph + 1 == anchor.Paragraph && anchor.Char == 0 &&
         caret.Char == memo->Paragraph(caret.Paragraph)->GetTextLength();
}

}  // namespace

// Records a replacement before it happens. Empty text with a one-character selection is a delete,
// before the anchor for Backspace or after it for Delete; any other replacement counts as an
// insert.
void TMemoUndo::BeforeReplace(const UString& text) {
  if (fApplying || !fMemo) return;
  const TMemoPosition anchor = fMemo->Anchor();
  const TMemoPosition caret = fMemo->Caret();
  uint8_t kind = kMemoUndoInsert;
  if (text.empty()) {
    if (OneBefore(fMemo, caret, anchor)) kind = kMemoUndoDeleteBefore;
    else if (OneBefore(fMemo, anchor, caret)) kind = kMemoUndoDeleteAfter;
  }
  const bool deletion = kind == kMemoUndoDeleteBefore || kind == kMemoUndoDeleteAfter;
  // Inserts merge with inserts and deletes with deletes in either direction, until a selection
  // change or an applied step resets fState.
  const bool continues = (fState == kMemoUndoInsert && kind == kMemoUndoInsert) ||
                         ((fState == kMemoUndoDeleteBefore || fState == kMemoUndoDeleteAfter) && deletion);
  if (!continues) {
    // A new record drops any redo records above fTop and starts empty at the selection's start.
    fRecords.resize(static_cast<std::size_t>(fTop));
    fRedoCount = 0;
    fRecords.push_back({std::min(anchor, caret), std::min(anchor, caret), UString()});
    fTop = static_cast<int32_t>(fRecords.size());
  }
  TRecord& record = fRecords[static_cast<std::size_t>(fTop - 1)];
  const bool selection = !(anchor == caret);
  if (kind == kMemoUndoInsert) {
    // Only the first insert of a streak can have a selection; its replaced text is what undo puts
    // back.
    if (selection) record.Text = fMemo->GetSelectedText();
  } else if (kind == kMemoUndoDeleteBefore) {
    // Backspace extends the record backwards: it starts at the new caret and the deleted text is
    // prepended. Two Backspaces from the end of "abc" leave Start {0, 1} and text "bc".
    record.Start = caret;
    record.Text = fMemo->GetSelectedText() + record.Text;
  } else {
    // Forward deletes keep the start and append the deleted text.
    record.Start = anchor;
    record.Text += fMemo->GetSelectedText();
  }
  fState = kind;
}

void TMemoUndo::AfterReplace() {
  // fTop 1 is the sentinel, so there is no record to update.
  if (fApplying || !fMemo || fTop <= 1) return;
  fRecords[static_cast<std::size_t>(fTop - 1)].End = fMemo->Caret();
}

void TMemoUndo::SelectionChanged() {
  // While a step is applied, its own selection changes keep the state.
  if (!fApplying) fState = kMemoUndoNone;
}

bool TMemoUndo::Apply(bool redo) {
  if (fApplying || !fMemo) return false;
  // Undo needs a record above the sentinel; redo needs a record above fTop.
  if (redo ? fRedoCount <= 0 : fTop <= 1) return false;
  TRef<TMemoUndo> keep = TRef<TMemoUndo>::Share(this);
  TRef<TFrameMemo> memo = TRef<TFrameMemo>::Share(fMemo);
  // fApplying keeps BeforeReplace and AfterReplace from recording the step's own replacement.
  TFlagScope applying(fApplying);
  // Applied matches neither kind, so the next edit starts a new record.
  fState = kMemoUndoApplied;
  const std::size_t index = static_cast<std::size_t>(redo ? fTop : fTop - 1);
  const TRecord record = fRecords[index];
  // Undo uses the record below fTop and redo the one at fTop. Its Start..End range is replaced by
  // its text.
  memo->SetSelection(record.Start, record.End);
  UString replaced = memo->ReplaceSelection(record.Text);
  // The replaced text and the caret after it go into the same record, so applying it again
  // reverses the step; typing "ab" then undoing selects the "ab" and stores it for redo.
  fRecords[index].Text = std::move(replaced);
  fRecords[index].End = memo->Caret();
  if (redo) {
    ++fTop;
    --fRedoCount;
  } else {
    --fTop;
    ++fRedoCount;
  }
  return true;
}

}  // namespace tamrel
