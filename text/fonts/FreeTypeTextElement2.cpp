/*
 * Builds the vector-text element on the font engine. The constructor cuts the text to 65535 units,
 * resolves the element's own font, and Layout shapes the whole line once for the carets, then
 * builds each unit's outline separately through the selector and stores its glyph number, ink flag
 * and box. The query methods only read these stored arrays. GetGlyphOutline rebuilds one outline
 * from a glyph key, whose "name:style words" form ParseFontKey and the list splitters read back.
 */
#include "text/fonts/FreeTypeTextElement2.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/text/kxUTF8.h"
#include "text/fonts/kxTextServices.h"

namespace tamrel {

namespace {

// Half to even, held within int32 (NaN counts as 0).
int32_t RoundEven(double value) {
  if (!(value == value)) return 0;
  // nearbyint rounds in the current rounding mode, to nearest-even by default: 2.5 gives 2, 3.5
  // gives 4.
  return static_cast<int32_t>(std::clamp(std::nearbyint(value), -2147483648.0, 2147483647.0));
}

void ConsoleLine(const char* line) {
  std::fputs(line, stdout);
  std::fputc('\n', stdout);
}

// The engine writes quadratic and cubic curves with the codes the path-data
// reader gives them (control 2 then end 1; 3, 2, 1) and closes at (0, 0);
// glyph outlines carry the curve's code on each of its points and close at
// the contour's start.
void AppendGlyphOutline(const TPath& engineOutline, TPath& path) {
  const auto items = engineOutline.Used();
  TPathItem start{0, 0, kPathMove};
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Example: engine items M(0,0) Q(5,10) L(10,0) Z(0,0) become M(0,0) Q(5,10) Q(10,0) Z(start).
    TPathItem item = items[i];
    std::size_t points = 1;
    if (item.Code == kPathQuadratic) points = 2;
    if (item.Code == kPathCubic) points = 3;
    if (item.Code == kPathMove) start = item;
    if (item.Code == kPathClose) {
      item.X = start.X;
      item.Y = start.Y;
    }
    AddPathItem(path, item.Code, item.X, item.Y);
    // The bound on i + k stops a curve cut short at the end of the items from reading past them.
    for (std::size_t k = 1; k < points && i + k < items.size(); ++k)
      AddPathItem(path, item.Code, items[i + k].X, items[i + k].Y);
    // Skips the points just copied, so the loop resumes at the next command.
    i += points - 1;
  }
}

// The glyph's box from its outline (control points included) and advance.
void GlyphBox(const TPath& path, int32_t advance, TTextSize& textSize, kxTextElement::TFontSize& inkSize) {
  float minX = std::numeric_limits<float>::infinity();
  float minY = minX;
  float maxX = -minX;
  float maxY = -minX;
  for (const TPathItem& item : path.Used()) {
    minX = std::min(minX, item.X);
    minY = std::min(minY, item.Y);
    maxX = std::max(maxX, item.X);
    maxY = std::max(maxY, item.Y);
  }
  // Without items the infinite starting values are replaced by a zero box.
  if (path.Count == 0) minX = minY = maxX = maxY = 0;
  // The left edge is truncated toward zero and the right rounded half to even: minX -1.7 and maxX
  // 9.5 give left -1 and right 10, so ink width 11 and, with advance 12, right bearing 2.
  const int32_t left = static_cast<int32_t>(std::clamp<double>(std::trunc(minX), -2147483648.0, 2147483647.0));
  const int32_t right = RoundEven(maxX);
  textSize.LeftBearing = left;
  textSize.InkWidth = right - left;
  textSize.RightBearing = advance - right;
  textSize.Advance = advance;
  inkSize = {};
  // Clamped at 0, so a glyph lying wholly below the baseline gets ascent 0.
  inkSize.Ascent = std::max(0, RoundEven(maxY));
  inkSize.Descent = std::max(0, RoundEven(-minY));
  inkSize.Height = inkSize.Ascent + inkSize.Descent;
}

}  // namespace

void AddPlaceholderOutline(TPath& path, float size) {
  AddPathItem(path, kPathMove, 0, 0);
  // The close carries the width, not the contour start; Layout recognises this pair as a glyph
  // without ink.
  AddPathItem(path, kPathClose, size, 0);
}

TTextElement2::TTextElement2(const TFontParams& params, const UString& text,
                             TRunDirectionOverride directionOverride)
    : TTextElementEx(params, directionOverride),
      fText(text.size() > static_cast<std::size_t>(kMaxGlyphCount) ? text.substr(0, kMaxGlyphCount) : text),
      fSelector(MakeRef<TFontSelector>()) {
  fGlyphCount = static_cast<int32_t>(fText.size());
  SetCount(fGlyphCount);
  // Must precede Layout: the shaping and the advance of uncovered characters both use
  // fPlatformFont.
  MakePlatformFont();
  Layout();
}

void TTextElement2::Cleanup() {
  // The selector and every match it caches are released before the base cleanup.
  fSelector.Reset();
  TTextElementEx::Cleanup();
}

void TTextElement2::MakePlatformFont() {
  const TFontParams& font = Font();
  UString name = font.Name;
  if (name.empty()) {
    name = u"Helvetica";
    ConsoleLine("Use default font");
  }
  // Only an exact 0 is reported, though negative and NaN sizes also become 12.
  if (font.Size == 0) ConsoleLine("Use default font size");
  fPixelSize = VectorFontPixelSize(font.Size);
  const bool bold = (font.Style & FontStyleBit(fs_Bold)) != 0;
  const bool italic = (font.Style & FontStyleBit(fs_Italic)) != 0;
  TFontEngine& engine = FontEngine();
  const std::string family = Utf16ToUtf8(name);
  fPlatformFont = engine.MatchFace(family, bold, italic, fPixelSize);
  if ((bold && !fPlatformFont.WeightFound) || (italic && !fPlatformFont.SlantFound)) {
    ConsoleLine("Font style can't be converted");
    // The retry asks for no bold or italic, so the plain face is kept rather than a made-up style.
    fPlatformFont = engine.MatchFace(family, false, false, fPixelSize);
  }
}

void TTextElement2::BuildGlyph(char16_t ch, TFontStyleSet style, float size, TPath& path, uint16_t& glyph,
                               float* advance) {
  TFontEngine& engine = FontEngine();
  path.Count = 0;
  const TFont font = fSelector->FontForChar(ch, style, size);
  const float pixels = VectorFontPixelSize(size);
  // LastGlyph holds the selector's glyph only after a valid answer, so an uncovered character gets
  // glyph 0.
  glyph = font.Valid() ? fSelector->LastGlyph() : 0;
  if (font.Valid()) {
    TPath outline;
    engine.Outline(font.Style, pixels, glyph, outline);
    AppendGlyphOutline(outline, path);
  }
  // Empty outlines, such as blanks or uncovered characters, get the placeholder with the size as
  // width.
  if (path.Count == 0) AddPlaceholderOutline(path, pixels);
  // A character no font covers advances as the missing glyph of the
  // element's own font, as the shaped line places it.
  if (advance) *advance = engine.Advance(font.Valid() ? font.Style : fPlatformFont.Style, pixels, glyph);
}

void TTextElement2::Layout() {
  const auto count = static_cast<std::size_t>(fGlyphCount);
  // count + 1 zeros; empty text keeps the single 0 that GetTextSize reads as the advance.
  fCaretOffsets.assign(count + 1, 0);
  if (count == 0) return;
  const TFontParams& font = Font();
  // The element's own name is tried first; an empty name starts the search at the list.
  fSelector->PrimaryName = font.Name;
  fGlyphInfos.resize(count);
  fGlyphPaths.resize(count);
  fGlyphIDs.resize(count);
  fHasInk.assign(count, false);

  // Without a platform font the line is empty and every caret stays 0.
  const TShapedLine line = fPlatformFont.Valid() ? FontEngine().ShapeLine(fPlatformFont, fText.data(), fGlyphCount)
                                                 : TShapedLine{};
  // Carets has count + 1 entries once shaped; each is rounded half to even.
  for (std::size_t k = 0; k <= count && k < line.Carets.size(); ++k) fCaretOffsets[k] = RoundEven(line.Carets[k]);

  // The key's name runs up to the first colon, which ParseFontKey relies on.
  const UString key = font.Name + u":" + FontKeyStyleWords(font.Style);
  for (std::size_t k = 0; k < count; ++k) {
    const char16_t ch = fText[k];
    float advance = 0;
    BuildGlyph(ch, font.Style, font.Size, fGlyphPaths[k], fGlyphIDs[k], &advance);
    // The placeholder is the only outline that starts with a move and then
    // closes at once.
    const auto items = fGlyphPaths[k].Used();
    fHasInk[k] = !(items.size() == 2 && items[1].Code == kPathClose);
    TGlyphInfo& info = fGlyphInfos[k];
    info.ID = {key, ch, font.Size};
    // The box's advance comes from the selector's face, while CaretX comes from the shaped line,
    // so the two can differ.
    GlyphBox(fGlyphPaths[k], RoundEven(advance), info.TextSize, info.InkSize);
    info.CaretX = fCaretOffsets[k];
  }
}

kxTextElement::TFontSize TTextElement2::GetFontSize() {
  kxTextElement::TFontSize size{};
  const TFontMetrics metrics = FontEngine().Metrics(fPlatformFont);
  size.Ascent = RoundEven(metrics.Ascent);
  size.Descent = RoundEven(metrics.Descent);
  size.Height = size.Ascent + size.Descent;
  return size;
}

TCaretPos TTextElement2::GetCaretPos(int32_t index) {
  if (index < 0 || index > fGlyphCount) return {0, 0};
  const auto i = static_cast<std::size_t>(index);
  // With carets 0, 7, 14, index 2 gives (7, 14) and index 0 gives (0, 0).
  return {index > 0 ? fCaretOffsets[i - 1] : 0, fCaretOffsets[i]};
}

int32_t TTextElement2::MeasureSubText(int32_t start, int32_t len) {
  if (len <= 0) return 0;
  // start is 1-based and values below 1 count as 1; 64-bit sums keep first + len from overflowing.
  // With 4 units, start 2 and len 3 give caret[4] - caret[1].
  const int64_t first = std::max(start, 1);
  const int64_t last = std::min<int64_t>(first + len - 1, fGlyphCount);
  // A start beyond the text gives 0.
  if (last < first) return 0;
  return fCaretOffsets[static_cast<std::size_t>(last)] - fCaretOffsets[static_cast<std::size_t>(first - 1)];
}

TTextSize TTextElement2::GetTextSize() {
  TTextSize size{};
  size.Advance = fCaretOffsets.back();
  bool inked = false;
  int64_t left = 0;
  int64_t right = 0;
  for (std::size_t k = 0; k < fGlyphInfos.size(); ++k) {
    if (!fHasInk[k]) continue;
    const TTextSize& glyph = fGlyphInfos[k].TextSize;
    // Each inked glyph's ink is placed at its own caret; 64-bit sums keep the offsets from
    // overflowing.
    const int64_t l = int64_t{fCaretOffsets[k]} + glyph.LeftBearing;
    const int64_t r = l + glyph.InkWidth;
    left = inked ? std::min(left, l) : l;
    right = inked ? std::max(right, r) : r;
    inked = true;
  }
  if (!inked) left = right = 0;
  size.LeftBearing = static_cast<int32_t>(left);
  size.InkWidth = static_cast<int32_t>(right - left);
  // Without ink the right bearing equals the whole advance.
  size.RightBearing = static_cast<int32_t>(int64_t{size.Advance} - (inked ? right : 0));
  return size;
}

TRef<TTextElement> TTextElement2::CreateSubElement(int32_t start, int32_t len) {
  const UString run = TextRun(fText, start, len);
  if (run.empty()) return nullptr;
  // The run gets a complete layout of its own with the same font parameters.
  return MakeRef<TTextElement2>(Font(), run, TRunDirectionOverride::rdoNone);
}

void TTextElement2::GetGlyphInfo(int32_t index, TGlyphInfo& info) {
  if (fGlyphInfos.empty()) {
    info = {};
    return;
  }
  // A non-empty fGlyphInfos means at least one glyph, so the clamp range is valid.
  info = fGlyphInfos[static_cast<std::size_t>(std::clamp(index, 0, fGlyphCount - 1))];
}

uint16_t TTextElement2::GlyphIDAt(int32_t index) const noexcept {
  if (fGlyphIDs.empty()) return 0;
  return fGlyphIDs[static_cast<std::size_t>(std::clamp(index, 0, fGlyphCount - 1))];
}

void TTextElement2::GetGlyphOutline(const TGlyphID& id, TPath& path) {
  UString name;
  TFontStyleSet style = 0;
  ParseFontKey(id.Key, name, style);
  // The name stays on the selector after this call; Layout, which sets it again, runs only at
  // construction.
  fSelector->PrimaryName = name;
  uint16_t glyph = 0;
  BuildGlyph(id.Char, style, id.Size, path, glyph, nullptr);
}

void TTextElement2::FindGlyphPath(char16_t ch, TPath& path) const {
  path.Count = 0;
  // Scanning from the end makes the last occurrence win.
  for (std::size_t k = fText.size(); k-- > 0;) {
    if (fText[k] != ch) continue;
    const TPath& found = fGlyphPaths[k];
    for (const TPathItem& item : found.Used()) AddPathItem(path, item.Code, item.X, item.Y);
    return;
  }
  AddPathItem(path, kPathMove, 0, 0);
}

void ParseFontKey(const UString& key, UString& name, TFontStyleSet& style) {
  const std::size_t colon = key.find(u':');
  // Example: "Arial:Bold,Italic:x" gives name "Arial" and the words "Bold,Italic"; a key without a
  // colon gives style 0.
  name = key.substr(0, colon);
  style = 0;
  if (colon == UString::npos) return;
  const std::size_t next = key.find(u':', colon + 1);
  style = ParseStyleWords(key.substr(colon + 1, next == UString::npos ? UString::npos : next - colon - 1));
}

TFontStyleSet ParseStyleWords(const UString& text) {
  static constexpr struct {
    const char16_t* Word;
    TFontStyle Style;
  } kWords[] = {{u"Bold", fs_Bold}, {u"Italic", fs_Italic}, {u"Underline", fs_Underline}, {u"StrikeOut", fs_StrikeOut}};
  std::vector<UString> items;
  // maxIndex 3 stores items 0 to 3; trailing blanks stay, so "Bold " does not match.
  const int32_t found = SplitCommaList(text, items, 3);
  TFontStyleSet style = 0;
  // found counts every item while only the first four are stored, hence the smaller of the two
  // bounds.
  for (int32_t i = 0; i < std::min<int32_t>(found, static_cast<int32_t>(items.size())); ++i)
    for (const auto& entry : kWords)
      if (items[static_cast<std::size_t>(i)] == entry.Word) style |= FontStyleBit(entry.Style);
  return style;
}

int32_t SplitSeparatedList(const UString& text, std::vector<UString>& items, int32_t maxIndex, char16_t separator) {
  items.clear();
  // The appended separator ends the last item, so find always succeeds. "Bold, Italic" yields
  // "Bold" and "Italic", and an empty text yields one empty item.
  const UString list = text + separator;
  int32_t found = 0;
  std::size_t pos = 0;
  while (pos < list.size()) {
    while (pos < list.size() && (list[pos] == u' ' || list[pos] == u'\t')) ++pos;
    if (pos >= list.size()) break;
    const std::size_t end = list.find(separator, pos);
    // Items past maxIndex are counted but not stored.
    if (found <= maxIndex) items.push_back(list.substr(pos, end - pos));
    ++found;
    pos = end + 1;
  }
  return found;
}

int32_t SplitCommaList(const UString& text, std::vector<UString>& items, int32_t maxIndex) {
  return SplitSeparatedList(text, items, maxIndex, u',');
}

}  // namespace tamrel
