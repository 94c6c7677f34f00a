/*
 * Chooses, for one UTF-16 code unit of vector text, the font that draws it. FontForChar tries
 * PrimaryName and then the name list in order, each through Candidate, which caches the engine's
 * match per name and style. A name wins only when its match has a real face for the asked style
 * and a nonzero glyph; otherwise the engine's fallback face for the first candidate tried is used,
 * and the chosen glyph is left in fLastGlyph.
 */
#include "text/fonts/FreeTypeFontSelector.h"

#include <algorithm>
#include <cmath>

#include "core/text/kxUTF8.h"

namespace tamrel {

namespace {

// The search order after PrimaryName; the array is sized by kStandardNameCount, so the count and
// the initialisers must agree.
constexpr const char16_t* kStandardNames[TFontSelector::kStandardNameCount] = {
    u"Times New Roman",   u"Helvetica",           u"Arial",
    u"Arial Rounded MT Bold", u"Courier",         u"Times",
    u"Hiragino Mincho Pro",   u"Hiragino Mincho ProN", u"Hiragino Kaku Gothic ProN",
    u"Hiragino Kaku Gothic Std", u"Hiragino Kaku Gothic StdN", u"STHeiti",
    u"STHeiti Light",     u"Arial Unicode MS",    u"Courier New",
    u"Helvetica Neue",    u"Microsoft Sans Serif", u"Apple Braille",
    u"Apple Chancery",    u"Apple LiGothic",      u"Apple LiSung",
    u"Apple Symbols",     u"Thonburi",            u"Devanagari MT",
    u"Geeza Pro",         u"InaiMathi",           u"Lucida Grande",
    u"Kailasa",           u"Futura",              u"Gill Sans",
    u"Impact",            u"Optima",              u"Palatino",
    u"Arial-Rounded"};

constexpr float kMaxSelectorPoints = 10000.0f;

// The candidate has the asked traits in a face of its own; the engine's
// made-up bold or slant does not count.
bool HasAskedFace(const TFont& font, bool bold, bool italic) {
  return font.Valid() && (!bold || font.WeightFound) && (!italic || font.SlantFound);
}

}  // namespace

float VectorFontPixelSize(float points) noexcept {
  // The negated test also catches NaN: 0, -3 and NaN give 12, 20000 gives 10000.
  if (!(points > 0)) return 12.0f;
  return std::min(points, kMaxSelectorPoints);
}

TFontSelector::TFontSelector() : fFontNames(std::begin(kStandardNames), std::end(kStandardNames)) {}

const TFont& TFontSelector::Candidate(const UString& name, bool bold, bool italic) {
  // Bold is bit 1 and italic bit 2, so one name has up to four matches, all made at pixel size 0.
  // Entries of the std::map never move, so references into it stay valid across later inserts.
  const auto key = std::make_pair(name, (bold ? 1 : 0) | (italic ? 2 : 0));
  auto found = fMatches.find(key);
  if (found == fMatches.end())
    found = fMatches.emplace(key, FontEngine().MatchFace(Utf16ToUtf8(name), bold, italic, 0)).first;
  return found->second;
}

TFont TFontSelector::FontForChar(char16_t ch, TFontStyleSet style, float size) {
  TFontEngine& engine = FontEngine();
  const bool bold = (style & FontStyleBit(fs_Bold)) != 0;
  const bool italic = (style & FontStyleBit(fs_Italic)) != 0;
  const float pixels = VectorFontPixelSize(size);
  auto answer = [&](TFont font, uint32_t glyph) {
    fLastGlyph = static_cast<uint16_t>(glyph);
    font.PixelSize = pixels;
    return font;
  };

  const TFont* first = nullptr;  // where fontconfig's proposals start
  auto tryName = [&](const UString& name) -> uint32_t {
    const TFont& font = Candidate(name, bold, italic);
    if (!first) first = &font;
    // A substitute that would only make up the bold or slant is passed over even when it has the
    // glyph.
    if (!HasAskedFace(font, bold, italic)) return 0;
    return engine.GlyphIndex(font.Style, ch);
  };
  if (!PrimaryName.empty())
    if (const uint32_t glyph = tryName(PrimaryName)) return answer(Candidate(PrimaryName, bold, italic), glyph);
  for (const UString& name : fFontNames)
    if (const uint32_t glyph = tryName(name)) return answer(Candidate(name, bold, italic), glyph);

  // No listed name has it: any installed face that covers it, with the
  // style made up where that face lacks it.
  if (first && first->Valid()) {
    const TFaceStyle fallback = engine.FallbackFace(*first, ch);
    if (const uint32_t glyph = engine.GlyphIndex(fallback, ch)) {
      TFont font = *first;
      font.Style = fallback;
      // Each flag stays true unless the fallback face had to make up the asked trait.
      font.WeightFound = !bold || !fallback.Embolden;
      font.SlantFound = !italic || !fallback.Oblique;
      return answer(font, glyph);
    }
  }
  return {};
}

bool TFontSelector::AddFontName(const UString& name) {
  if (std::find(fFontNames.begin(), fFontNames.end(), name) != fFontNames.end()) return true;
  if (fFontNames.size() >= 0xFFFF) return false;  // the count is 16-bit
  // The engine answers a best substitute for an unknown family, so this fails only when no font at
  // all can be opened.
  if (!FontEngine().MatchFace(Utf16ToUtf8(name), false, false, fProbeSize).Valid()) return false;
  fFontNames.push_back(name);
  return true;
}

UString TFontSelector::GetFontName(int32_t index) const {
  // The constructor fills the list and nothing removes from it, so Count() - 1 is at least 33.
  return fFontNames[static_cast<std::size_t>(std::clamp<int32_t>(index, 0, Count() - 1))];
}

}  // namespace tamrel
