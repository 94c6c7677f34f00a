/*
 * Finds, opens and measures fonts through fontconfig, FreeType and HarfBuzz, and shapes, measures,
 * outlines and rasterizes lines of UTF-16 text. A request for a family and style is matched once
 * and cached as a TFontMatch. Its face, together with any emboldening or slant to synthesize,
 * becomes the TFaceStyle that every measuring call takes. Files, faces, matches, per-character
 * fallbacks and glyph ink boxes are cached in one shared state under a single mutex and are freed
 * only with the engine, so the pointers handed out stay valid for its whole life. ShapeLine splits
 * a line into runs by covering face and yields the glyph positions and caret offsets that
 * LineInkBounds and DrawLine then consume.
 */
#include "text/fonts/FontEngine.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <hb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <unordered_map>

namespace tamrel {

namespace {

// fontconfig's own synthetic slant (its "matrix" rule for oblique faces).
constexpr FT_Fixed kObliqueShear = 0x3333;  // 0.2 in 16.16

}  // namespace

// The engine's state holds these: they are named outside the anonymous
// namespace, as a type of a named class's member has to be.
struct TFontFile {
  // The whole file in memory; FreeType and HarfBuzz faces read straight from these bytes without
  // copying them, so an entry must outlive every face opened on it.
  std::vector<unsigned char> Bytes;
};

// One opened face of a file: its FreeType face for outlines, its HarfBuzz font for shaping, and
// its metrics copied out in font units.
struct TFontFace {
  std::string File;
  int32_t Index = 0;
  std::string Family;
  FT_Face Ft = nullptr;
  hb_font_t* Hb = nullptr;  // immutable, scaled to font units
  // Units per em; never 0, because OpenFace refuses such faces, so every scale can divide by it.
  float Upem = 1;
  // Font units.
  float Ascender = 0;
  float Descender = 0;  // positive below the baseline
  float UnderlinePosition = 0;
  float UnderlineThickness = 0;
  float StrikeOutPosition = 0;
  float StrikeOutThickness = 0;
  // FreeType's synthetic emboldening: one 24th of the em, added to every
  // advance as well.
  float EmboldenUnits() const noexcept { return Upem / 24; }
  // Ink boxes in font units by glyph and synthesis, under the engine's lock:
  // measuring a line asks for every glyph's box.
  struct TDesignBox {
    FT_BBox Box;
    bool Empty;
  };
  // Key: the glyph index in the low 32 bits, the emboldening flag at bit 32 and the slant flag at
  // bit 33.
  std::unordered_map<uint64_t, TDesignBox> Boxes;
};

// The cached result of matching one (family, bold, italic) request; Style.Face is nil when no face
// could be opened or no fontconfig configuration exists.
struct TFontMatch {
  TFaceStyle Style;
  // Whether the chosen font's own weight and slant agree with the request; bold or italic that the
  // font lacks is synthesized in Style.
  bool WeightFound = false;
  bool SlantFound = false;
  bool Bold = false;
  bool Italic = false;
  FcPattern* Pattern = nullptr;  // substituted, kept for the fallback sort
  FcFontSet* Sorted = nullptr;   // made on the first character the face lacks
  // The face chosen for each code point the matched face lacks, remembered also when none was
  // found (a nil Face).
  std::unordered_map<char32_t, TFaceStyle> Fallbacks;
};

// The caches are read and filled under Lock.
struct TFontEngine::TState {
  std::mutex Lock;
  FT_Library Library = nullptr;
  FcConfig* Config = nullptr;
  std::map<std::string, std::unique_ptr<TFontFile>> Files;
  std::map<std::pair<std::string, int32_t>, std::unique_ptr<TFontFace>> Faces;
  // File and index pairs that failed to open, so they are not read and tried again.
  std::set<std::pair<std::string, int32_t>> Refused;
  std::map<std::tuple<std::string, bool, bool>, std::unique_ptr<TFontMatch>> Matches;
  // SystemFamily is worked out once, on the first call.
  bool SystemFamilyKnown = false;
  std::string SystemFamily;

  // Patterns and faces are released before the library and the configuration; the file bytes go
  // only afterwards, when the members are destroyed, so no face outlives the memory it reads.
  ~TState() {
    for (auto& [key, match] : Matches) {
      if (match->Pattern) FcPatternDestroy(match->Pattern);
      if (match->Sorted) FcFontSetDestroy(match->Sorted);
    }
    for (auto& [key, face] : Faces) {
      if (face->Hb) hb_font_destroy(face->Hb);
      if (face->Ft) FT_Done_Face(face->Ft);
    }
    if (Library) FT_Done_FreeType(Library);
    if (Config) FcConfigDestroy(Config);
  }

  const TFontFile* ReadFile(const std::string& path);
  const TFontFace* OpenFace(const std::string& path, int32_t index);
  const TFontFace* OpenPatternFace(FcPattern* pattern);
  TFontMatch* MatchLocked(const std::string& family, bool bold, bool italic);
  TFaceStyle FallbackLocked(TFontMatch* match, char32_t codePoint);
  // Loads the glyph's outline in font units with the style's synthesis
  // applied; nil for a glyph without outline. Valid until the next load.
  FT_Outline* LoadDesignOutline(const TFaceStyle& style, uint32_t glyph);
  // The glyph's ink in pixels at the size, y up.
  TInkBounds InkLocked(const TFaceStyle& style, float pixelSize, uint32_t glyph);
};

namespace {

// True only when the pattern holds the integer; otherwise value is left untouched, so callers
// preset a default.
bool PatternInt(FcPattern* pattern, const char* object, int& value) {
  return FcPatternGetInteger(pattern, object, 0, &value) == FcResultMatch;
}

// The style a matched font gives the asked style: whether the weight and
// slant were found, and what the engine makes up for what was not.
void StyleFromPattern(FcPattern* pattern, bool bold, bool italic, bool& weightFound, bool& slantFound) {
  // Defaults for a pattern without weight or slant: regular and roman.
  int weight = FC_WEIGHT_REGULAR;
  int slant = FC_SLANT_ROMAN;
  PatternInt(pattern, FC_WEIGHT, weight);
  PatternInt(pattern, FC_SLANT, slant);
  // Demibold and heavier count as bold. Example: bold asked and a bold font gives weightFound true
  // and nothing synthesized; italic asked and a roman font gives slantFound false.
  const bool heavy = weight >= FC_WEIGHT_DEMIBOLD;
  weightFound = heavy == bold;
  slantFound = (slant != FC_SLANT_ROMAN) == italic;
}

// Synthesis only adds: Embolden when bold was asked but the font is not heavy, Oblique when italic
// was asked but the font is upright; a heavy font asked for as regular stays as it is.
TFaceStyle SynthesisFor(const TFontFace* face, bool bold, bool italic, bool weightFound, bool slantFound) {
  TFaceStyle style;
  style.Face = face;
  style.Embolden = bold && !weightFound;
  style.Oblique = italic && !slantFound;
  return style;
}

// Reads the code point at unit i and how many units it takes. Example: D83D DE00 gives 0x10000 +
// (0x3D << 10) + 0x200 = 0x1F600, length 2; an unpaired surrogate gives U+FFFD, length 1.
void DecodeUnit(const char16_t* text, int32_t count, int32_t i, char32_t& codePoint, int32_t& length) {
  const char16_t u = text[i];
  length = 1;
  if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
    codePoint = 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00);
    length = 2;
  } else if (u >= 0xD800 && u <= 0xDFFF) {
    codePoint = 0xFFFD;
  } else {
    codePoint = u;
  }
}

// Glyph 0 is the missing glyph, so a face that maps a character to it does not cover it; a nil
// face covers nothing.
bool Covers(const TFaceStyle& style, char32_t codePoint) {
  hb_codepoint_t glyph = 0;
  return style.Face && hb_font_get_nominal_glyph(style.Face->Hb, codePoint, &glyph) && glyph != 0;
}

bool SameStyle(const TFaceStyle& a, const TFaceStyle& b) {
  return a.Face == b.Face && a.Embolden == b.Embolden && a.Oblique == b.Oblique;
}

// Straight-alpha colour at coverage over a straight-alpha pixel.
void CompositeCoverage(TFColorA& pixel, TColor color, int32_t coverage) {
  // No coverage leaves the pixel as it is; full coverage replaces it with the opaque colour, its
  // bytes in blue, green, red order.
  if (coverage <= 0) return;
  if (coverage >= 255) {
    pixel = {ColorBlue(color), ColorGreen(color), ColorRed(color), 255};
    return;
  }
  // Otherwise source-over with straight alpha: the pixel's alpha shrinks by the coverage left
  // over, and each channel is the alpha-weighted mean. Example: coverage 128 over an opaque pixel
  // gives a ≈ 0.502, below ≈ 0.498, outA = 1 and A = 255; outA is above 0 because a is.
  const float a = coverage / 255.0f;
  const float below = pixel.A / 255.0f * (1 - a);
  const float outA = a + below;
  auto channel = [&](uint8_t& p, uint8_t c) {
    p = static_cast<uint8_t>(std::clamp(std::nearbyint((c * a + p * below) / outA), 0.0f, 255.0f));
  };
  channel(pixel.B, ColorBlue(color));
  channel(pixel.G, ColorGreen(color));
  channel(pixel.R, ColorRed(color));
  pixel.A = static_cast<uint8_t>(std::nearbyint(outA * 255));
}

// Where RenderSpans draws and in which colour, passed through FreeType's user pointer.
struct TSpanTarget {
  const TCanvas32* Canvas;
  TColor Color;
};

void RenderSpans(int y, int count, const FT_Span* spans, void* user) {
  const auto* target = static_cast<const TSpanTarget*>(user);
  // FreeType counts span rows up from the bottom while canvas row 0 is the top, so y is flipped;
  // rows outside the canvas are dropped.
  const int32_t row = target->Canvas->Height - 1 - y;
  if (row < 0 || row >= target->Canvas->Height) return;
  TFColorA* pixels = target->Canvas->Rows[row];
  for (int i = 0; i < count; ++i) {
    // Each span is clipped to the row's width.
    const int32_t x0 = std::max<int32_t>(spans[i].x, 0);
    const int32_t x1 = std::min<int32_t>(spans[i].x + spans[i].len, target->Canvas->Width);
    for (int32_t x = x0; x < x1; ++x) CompositeCoverage(pixels[x], target->Color, spans[i].coverage);
  }
}

// Collects a decomposed outline into a path, scaling font units to pixels; Open tells whether a
// contour has been started and still needs closing.
struct TDecomposeTarget {
  TPath* Path;
  float Scale;
  bool Open = false;
  void Add(int32_t code, const FT_Vector* v) { AddPathItem(*Path, code, v->x * Scale, v->y * Scale); }
};

// Starting a contour first closes the one before it.
int MoveTo(const FT_Vector* to, void* user) {
  auto* t = static_cast<TDecomposeTarget*>(user);
  if (t->Open) AddPathItem(*t->Path, kPathClose, 0, 0);
  t->Add(kPathMove, to);
  t->Open = true;
  return 0;
}
int LineTo(const FT_Vector* to, void* user) {
  static_cast<TDecomposeTarget*>(user)->Add(kPathLine, to);
  return 0;
}
// The control point and the end point go in as two separate path items.
int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* t = static_cast<TDecomposeTarget*>(user);
  t->Add(kPathQuadratic, control);
  t->Add(kPathLine, to);
  return 0;
}
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* t = static_cast<TDecomposeTarget*>(user);
  t->Add(kPathCubic, c1);
  t->Add(kPathQuadratic, c2);
  t->Add(kPathLine, to);
  return 0;
}

}  // namespace

// Each path is read once; a file that cannot be opened is cached with no bytes, and OpenFace then
// refuses it.
const TFontFile* TFontEngine::TState::ReadFile(const std::string& path) {
  if (auto found = Files.find(path); found != Files.end()) return found->second.get();
  auto file = std::make_unique<TFontFile>();
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    // The file is read in 64 KiB chunks, appended until fread returns 0.
    unsigned char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) file->Bytes.insert(file->Bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return Files.emplace(path, std::move(file)).first->second.get();
}

// Cached per (path, index); a pair that failed once answers nil without being read again.
const TFontFace* TFontEngine::TState::OpenFace(const std::string& path, int32_t index) {
  const auto key = std::make_pair(path, index);
  if (auto found = Faces.find(key); found != Faces.end()) return found->second.get();
  if (Refused.count(key)) return nullptr;
  const TFontFile* file = ReadFile(path);
  FT_Face ft = nullptr;
  // Refused: unreadable or empty files, files FreeType cannot parse at that index, bitmap-only
  // faces, and faces with 0 units per em, which every scale divides by.
  if (file->Bytes.empty() ||
      FT_New_Memory_Face(Library, file->Bytes.data(), static_cast<FT_Long>(file->Bytes.size()), index, &ft) != 0 ||
      !FT_IS_SCALABLE(ft) || ft->units_per_EM == 0) {
    if (ft) FT_Done_Face(ft);
    Refused.insert(key);
    return nullptr;
  }
  auto face = std::make_unique<TFontFace>();
  face->File = path;
  face->Index = index;
  face->Family = ft->family_name ? ft->family_name : "";
  face->Ft = ft;
  face->Upem = ft->units_per_EM;
  face->Ascender = ft->ascender;
  // Kept positive below the baseline, FreeType's descender being negative.
  face->Descender = -static_cast<float>(ft->descender);
  if (const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(ft, FT_SFNT_POST))) {
    face->UnderlinePosition = post->underlinePosition;
    face->UnderlineThickness = post->underlineThickness;
  } else {
    // FreeType reports the centre of the stroke; the top is wanted.
    face->UnderlinePosition = ft->underline_position + ft->underline_thickness / 2.0f;
    face->UnderlineThickness = ft->underline_thickness;
  }
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  if (os2 && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
    face->StrikeOutPosition = os2->yStrikeoutPosition;
    face->StrikeOutThickness = os2->yStrikeoutSize;
  } else {
    // Without the table's values: an underline's stroke through the middle
    // of a lower-case letter, about a quarter of the em above the baseline.
    face->StrikeOutThickness = face->UnderlineThickness;
    // Example: 2048 units per em and a 100-unit stroke put it at 512 + 50 = 562 units.
    face->StrikeOutPosition = face->Upem / 4 + face->StrikeOutThickness / 2;
  }
  // The blob refers to the file's bytes read-only, without copying them.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(file->Bytes.data()),
                                   static_cast<unsigned>(file->Bytes.size()), HB_MEMORY_MODE_READONLY, nullptr,
                                   nullptr);
  // Only the low 16 bits are the face's index in the collection; FreeType keeps a named instance
  // in the high bits.
  hb_face_t* hbFace = hb_face_create(blob, static_cast<unsigned>(index & 0xFFFF));
  // The face holds its own reference to the blob, and the font to the face, so both local
  // references are dropped.
  hb_blob_destroy(blob);
  face->Hb = hb_font_create(hbFace);
  hb_face_destroy(hbFace);
  // Scaling to units per em makes HarfBuzz answer positions and advances in font units, like
  // FreeType's unscaled outlines.
  hb_font_set_scale(face->Hb, ft->units_per_EM, ft->units_per_EM);
  hb_font_make_immutable(face->Hb);
  return Faces.emplace(key, std::move(face)).first->second.get();
}

// Nil when the pattern names no file; a missing index means the file's first face.
const TFontFace* TFontEngine::TState::OpenPatternFace(FcPattern* pattern) {
  FcChar8* file = nullptr;
  if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch || !file) return nullptr;
  int index = 0;
  PatternInt(pattern, FC_INDEX, index);
  return OpenFace(reinterpret_cast<const char*>(file), index);
}

// Matched once per (family, bold, italic); the entry is cached even when no face was found, so a
// failing request is not matched again.
TFontMatch* TFontEngine::TState::MatchLocked(const std::string& family, bool bold, bool italic) {
  const auto key = std::make_tuple(family, bold, italic);
  if (auto found = Matches.find(key); found != Matches.end()) return found->second.get();
  auto match = std::make_unique<TFontMatch>();
  match->Bold = bold;
  match->Italic = italic;
  if (Config) {
    FcPattern* pattern = FcPatternCreate();
    // An empty family leaves the choice of family to fontconfig's defaults.
    if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // The configuration's rules and the defaults complete the pattern before matching; FcFontMatch
    // does not apply them itself.
    FcConfigSubstitute(Config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    match->Pattern = pattern;
    FcResult result = FcResultNoMatch;
    FcPattern* best = FcFontMatch(Config, pattern, &result);
    const TFontFace* face = best ? OpenPatternFace(best) : nullptr;
    FcPattern* chosen = best;
    if (!face) {
      // The best file did not open: the next candidates in fontconfig's order.
      match->Sorted = FcFontSort(Config, pattern, FcTrue, nullptr, &result);
      for (int i = 0; match->Sorted && i < match->Sorted->nfont && !face; ++i) {
        face = OpenPatternFace(match->Sorted->fonts[i]);
        chosen = match->Sorted->fonts[i];
      }
    }
    // The style is judged on the pattern that actually opened, which may be a sorted candidate
    // rather than the best match.
    if (face) {
      StyleFromPattern(chosen, bold, italic, match->WeightFound, match->SlantFound);
      match->Style = SynthesisFor(face, bold, italic, match->WeightFound, match->SlantFound);
    }
    // chosen may point at best, so best is destroyed only after it has been read; the sorted
    // candidates stay in Sorted for the fallbacks.
    if (best) FcPatternDestroy(best);
  }
  return Matches.emplace(key, std::move(match)).first->second.get();
}

// Takes the first candidate in fontconfig's sorted order whose character set claims the code
// point, that opens, and whose face really maps it; the result (a nil Face when nothing qualifies)
// is cached per code point.
TFaceStyle TFontEngine::TState::FallbackLocked(TFontMatch* match, char32_t codePoint) {
  if (auto found = match->Fallbacks.find(codePoint); found != match->Fallbacks.end()) return found->second;
  TFaceStyle style;
  if (Config && match->Pattern) {
    // The sort list is made once per match and is shared with MatchLocked's retry list.
    if (!match->Sorted) {
      FcResult result = FcResultNoMatch;
      match->Sorted = FcFontSort(Config, match->Pattern, FcTrue, nullptr, &result);
    }
    for (int i = 0; match->Sorted && i < match->Sorted->nfont; ++i) {
      FcPattern* candidate = match->Sorted->fonts[i];
      FcCharSet* charset = nullptr;
      if (FcPatternGetCharSet(candidate, FC_CHARSET, 0, &charset) != FcResultMatch ||
          !FcCharSetHasChar(charset, codePoint))
        continue;
      const TFontFace* face = OpenPatternFace(candidate);
      if (!face) continue;
      bool weightFound = false;
      bool slantFound = false;
      // A fallback face gets the synthesis its own weight and slant call for, judged against the
      // original request.
      StyleFromPattern(candidate, match->Bold, match->Italic, weightFound, slantFound);
      TFaceStyle candidateStyle = SynthesisFor(face, match->Bold, match->Italic, weightFound, slantFound);
      if (!Covers(candidateStyle, codePoint)) continue;
      style = candidateStyle;
      break;
    }
  }
  match->Fallbacks.emplace(codePoint, style);
  return style;
}

// The outline lives in the face's glyph slot, so callers keep the engine's lock while they use it.
FT_Outline* TFontEngine::TState::LoadDesignOutline(const TFaceStyle& style, uint32_t glyph) {
  if (!style.Face) return nullptr;
  FT_Face ft = style.Face->Ft;
  // Unscaled and unhinted, in font units; bitmap glyphs fail the format check.
  if (FT_Load_Glyph(ft, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
      ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
    return nullptr;
  FT_Outline* outline = &ft->glyph->outline;
  if (style.Oblique) {
    FT_Matrix shear{0x10000, kObliqueShear, 0, 0x10000};
    FT_Outline_Transform(outline, &shear);
  }
  // Emboldening comes after the shear, by the same rounded strength the advances add. Example:
  // 2048 units per em give 85.33, rounded to 85.
  if (style.Embolden) {
    const auto strength = static_cast<FT_Pos>(std::nearbyint(style.Face->EmboldenUnits()));
    FT_Outline_EmboldenXY(outline, strength, strength);
  }
  return outline;
}

// --- The engine ---

TFontEngine::TFontEngine() : fState(std::make_unique<TState>()) {
  // Without a fontconfig configuration, every match comes back without a face.
  FT_Init_FreeType(&fState->Library);
  fState->Config = FcInitLoadConfigAndFonts();
}

TFontEngine::~TFontEngine() = default;

// The returned font points at the cached match, which lives as long as the engine; the style and
// flags are copied out of it.
TFont TFontEngine::MatchFace(const std::string& family, bool bold, bool italic, float pixelSize) {
  std::lock_guard<std::mutex> guard(fState->Lock);
  const TFontMatch* match = fState->MatchLocked(family, bold, italic);
  TFont font;
  font.Match = match;
  font.Style = match->Style;
  font.PixelSize = pixelSize;
  font.WeightFound = match->WeightFound;
  font.SlantFound = match->SlantFound;
  return font;
}

std::string TFontEngine::SystemFamily() {
  std::lock_guard<std::mutex> guard(fState->Lock);
  if (!fState->SystemFamilyKnown) {
    const TFontMatch* match = fState->MatchLocked("sans-serif", false, false);
    // Falls back to the generic name itself when no sans-serif face opens.
    fState->SystemFamily = match->Style.Face ? match->Style.Face->Family : "sans-serif";
    fState->SystemFamilyKnown = true;
  }
  return fState->SystemFamily;
}

std::string TFontEngine::FaceFile(const TFontFace* face) { return face ? face->File : std::string(); }
std::string TFontEngine::FaceFamily(const TFontFace* face) { return face ? face->Family : std::string(); }

// Font units are scaled to pixels by the pixel size over units per em. Example: 16 px, 2048 units
// and an ascender of 1900 give 14.84 px; a faceless font answers default metrics.
TFontMetrics TFontEngine::Metrics(const TFont& font) {
  TFontMetrics metrics;
  const TFontFace* face = font.Style.Face;
  if (!face) return metrics;
  const float scale = font.PixelSize / face->Upem;
  metrics.Ascent = face->Ascender * scale;
  metrics.Descent = face->Descender * scale;
  metrics.UnderlinePosition = face->UnderlinePosition * scale;
  metrics.UnderlineThickness = face->UnderlineThickness * scale;
  metrics.StrikeOutPosition = face->StrikeOutPosition * scale;
  metrics.StrikeOutThickness = face->StrikeOutThickness * scale;
  return metrics;
}

// Answers 0 both for a faceless style and for a character the face does not map.
uint32_t TFontEngine::GlyphIndex(const TFaceStyle& style, char32_t codePoint) {
  hb_codepoint_t glyph = 0;
  if (!style.Face || !hb_font_get_nominal_glyph(style.Face->Hb, codePoint, &glyph)) return 0;
  return glyph;
}

// Emboldened glyphs advance by the same rounded amount that their outlines grow.
float TFontEngine::Advance(const TFaceStyle& style, float pixelSize, uint32_t glyph) {
  if (!style.Face) return 0;
  float units = static_cast<float>(hb_font_get_glyph_h_advance(style.Face->Hb, glyph));
  if (style.Embolden) units += std::nearbyint(style.Face->EmboldenUnits());
  return units * pixelSize / style.Face->Upem;
}

// Boxes are computed in font units once per glyph and synthesis and scaled on each call; the
// const_cast reaches the face's box cache, guarded by the lock the caller holds.
TInkBounds TFontEngine::TState::InkLocked(const TFaceStyle& style, float pixelSize, uint32_t glyph) {
  TInkBounds ink;
  if (!style.Face) return ink;
  auto& boxes = const_cast<TFontFace*>(style.Face)->Boxes;
  const uint64_t key = glyph | (uint64_t{style.Embolden} << 32) | (uint64_t{style.Oblique} << 33);
  auto found = boxes.find(key);
  if (found == boxes.end()) {
    TFontFace::TDesignBox design{{0, 0, 0, 0}, true};
    // Glyphs without an outline or with no points, such as a space, are cached as empty ink.
    if (FT_Outline* outline = LoadDesignOutline(style, glyph); outline && outline->n_points > 0) {
      FT_Outline_Get_BBox(outline, &design.Box);
      design.Empty = false;
    }
    found = boxes.emplace(key, design).first;
  }
  if (found->second.Empty) return ink;
  const FT_BBox& box = found->second.Box;
  const float scale = pixelSize / style.Face->Upem;
  ink = {box.xMin * scale, box.yMin * scale, box.xMax * scale, box.yMax * scale, false};
  return ink;
}

TInkBounds TFontEngine::InkBounds(const TFaceStyle& style, float pixelSize, uint32_t glyph) {
  std::lock_guard<std::mutex> guard(fState->Lock);
  return fState->InkLocked(style, pixelSize, glyph);
}

// Appends the glyph's outline to path in pixels, y up, relative to the glyph origin; the last
// contour is closed after decomposing, as each earlier one was by MoveTo.
void TFontEngine::Outline(const TFaceStyle& style, float pixelSize, uint32_t glyph, TPath& path) {
  std::lock_guard<std::mutex> guard(fState->Lock);
  FT_Outline* outline = fState->LoadDesignOutline(style, glyph);
  if (!outline || outline->n_points == 0) return;
  TDecomposeTarget target{&path, pixelSize / style.Face->Upem};
  FT_Outline_Funcs funcs{};
  funcs.move_to = MoveTo;
  funcs.line_to = LineTo;
  funcs.conic_to = ConicTo;
  funcs.cubic_to = CubicTo;
  FT_Outline_Decompose(outline, &funcs, &target);
  if (target.Open) AddPathItem(path, kPathClose, 0, 0);
}

// Shapes one line and places its glyphs from a pen at 0. Carets has count + 1 entries: entry i is
// the x before unit i, and the last is the line's width. Complete is false when the font is
// invalid or any glyph came out as glyph 0; an empty line is complete.
TShapedLine TFontEngine::ShapeLine(const TFont& font, const char16_t* text, int32_t count) {
  TShapedLine line;
  line.PixelSize = font.PixelSize;
  count = std::max(count, 0);
  line.Carets.assign(static_cast<std::size_t>(count) + 1, 0.0f);
  if (count == 0 || !font.Valid()) {
    line.Complete = count == 0;
    return line;
  }

  // Runs of one face: the font's own where it covers a character, else the
  // run's current face, else the face fontconfig proposes for it.
  struct TRun {
    int32_t Start, Length;
    TFaceStyle Style;
  };
  std::vector<TRun> runs;
  for (int32_t i = 0; i < count;) {
    char32_t codePoint;
    int32_t length;
    DecodeUnit(text, count, i, codePoint, length);
    TFaceStyle style = font.Style;
    // Example: "a字b" in a Latin font. 'a' starts a run in the font's face; '字' is lacking there
    // and in the current run, so a fallback face starts a second run; 'b' is covered by the font
    // again and starts a third.
    if (!Covers(style, codePoint)) {
      if (!runs.empty() && Covers(runs.back().Style, codePoint)) {
        style = runs.back().Style;
      } else {
        TFaceStyle fallback;
        {
          std::lock_guard<std::mutex> guard(fState->Lock);
          fallback = fState->FallbackLocked(const_cast<TFontMatch*>(font.Match), codePoint);
        }
        if (fallback.Face) {
          style = fallback;
        } else if (!runs.empty()) {
          style = runs.back().Style;  // no face has it: it stays in its neighbour's run
        }
      }
    }
    if (!runs.empty() && SameStyle(runs.back().Style, style)) {
      runs.back().Length += length;
    } else {
      // When even the first character has no face, it keeps the font's face and will shape to
      // glyph 0.
      runs.push_back({i, length, style});
    }
    i += length;
  }

  // Per unit: the advance of the glyphs whose cluster starts there, and whether any does.
  std::vector<float> clusterWidth(static_cast<std::size_t>(count), 0.0f);
  std::vector<bool> clusterStart(static_cast<std::size_t>(count), false);
  // One buffer per thread, kept between lines.
  thread_local std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> threadBuffer(hb_buffer_create(),
                                                                                       &hb_buffer_destroy);
  hb_buffer_t* buffer = threadBuffer.get();
  float pen = 0;
  for (const TRun& run : runs) {
    hb_buffer_clear_contents(buffer);
    // The whole text goes in as context, with only the run as the item, so clusters are unit
    // indices into text and the shaper sees the neighbouring characters.
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text), count, static_cast<unsigned>(run.Start),
                        run.Length);
    // Direction, script and language are guessed from each run's own text.
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(run.Style.Face->Hb, buffer, nullptr, 0);
    unsigned glyphCount = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &glyphCount);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &glyphCount);
    const float scale = font.PixelSize / run.Style.Face->Upem;
    // Emboldening adds its units only to glyphs that advance; zero-advance glyphs such as
    // combining marks stay at 0.
    const float extra = run.Style.Embolden ? std::nearbyint(run.Style.Face->EmboldenUnits()) : 0.0f;
    for (unsigned g = 0; g < glyphCount; ++g) {
      TShapedGlyph glyph;
      glyph.Style = run.Style;
      glyph.Glyph = infos[g].codepoint;
      glyph.Cluster = static_cast<int32_t>(infos[g].cluster);
      glyph.X = pen + positions[g].x_offset * scale;
      glyph.Y = positions[g].y_offset * scale;
      glyph.Advance = (positions[g].x_advance + (positions[g].x_advance != 0 ? extra : 0.0f)) * scale;
      if (glyph.Glyph == 0) line.Complete = false;
      pen += glyph.Advance;
      // The range check keeps the writes inside the per-unit arrays.
      if (glyph.Cluster >= 0 && glyph.Cluster < count) {
        clusterWidth[static_cast<std::size_t>(glyph.Cluster)] += glyph.Advance;
        clusterStart[static_cast<std::size_t>(glyph.Cluster)] = true;
      }
      line.Glyphs.push_back(glyph);
    }
  }
  // Leaves the kept buffer empty until the next line.
  hb_buffer_clear_contents(buffer);
  line.Width = pen;

  // Each cluster's width is shared by its units; the carets are the sums.
  float sum = 0;
  // Example: a ligature whose cluster 0 covers units 0 to 2 with width 12 gives carets 0, 4 and 8,
  // and the next cluster starts at 12.
  for (int32_t s = 0; s < count;) {
    int32_t e = s + 1;
    while (e < count && !clusterStart[static_cast<std::size_t>(e)]) ++e;
    const float share = clusterWidth[static_cast<std::size_t>(s)] / static_cast<float>(e - s);
    for (int32_t i = s; i < e; ++i) {
      line.Carets[static_cast<std::size_t>(i)] = sum;
      sum += share;
    }
    s = e;
  }
  line.Carets[static_cast<std::size_t>(count)] = line.Width;
  return line;
}

TFaceStyle TFontEngine::FallbackFace(const TFont& font, char32_t codePoint) {
  // A font without a match, such as a default TFont, has no fallback.
  if (!font.Match) return {};
  std::lock_guard<std::mutex> guard(fState->Lock);
  return fState->FallbackLocked(const_cast<TFontMatch*>(font.Match), codePoint);
}

// The union of every inked glyph's box, placed at its offset, in pixels with y up and relative to
// the pen origin; empty when no glyph has ink.
TInkBounds TFontEngine::LineInkBounds(const TShapedLine& line) {
  TInkBounds all;
  std::lock_guard<std::mutex> guard(fState->Lock);
  for (const TShapedGlyph& glyph : line.Glyphs) {
    const TInkBounds ink = fState->InkLocked(glyph.Style, line.PixelSize, glyph.Glyph);
    if (ink.Empty) continue;
    const TInkBounds placed{ink.Left + glyph.X, ink.Bottom + glyph.Y, ink.Right + glyph.X, ink.Top + glyph.Y, false};
    if (all.Empty) {
      all = placed;
    } else {
      all.Left = std::min(all.Left, placed.Left);
      all.Bottom = std::min(all.Bottom, placed.Bottom);
      all.Right = std::max(all.Right, placed.Right);
      all.Top = std::max(all.Top, placed.Top);
    }
  }
  return all;
}

// Fills the line's glyphs into the canvas with antialiased coverage blended by RenderSpans;
// baseline is measured from the canvas top.
void TFontEngine::DrawLine(const TShapedLine& line, const TCanvas32& canvas, float penX, float baseline,
                           TColor color) {
  if (canvas.Width <= 0 || canvas.Height <= 0 || !canvas.Rows) return;
  TSpanTarget target{&canvas, color};
  FT_Raster_Params params{};
  // Direct mode hands coverage spans to the callback instead of a bitmap, and clipping keeps them
  // within the canvas box.
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  params.gray_spans = RenderSpans;
  params.user = &target;
  params.clip_box = {0, 0, canvas.Width, canvas.Height};
  // FreeType's rows run up from the canvas's bottom edge.
  const float baselineUp = static_cast<float>(canvas.Height) - baseline;
  std::vector<FT_Vector> points;
  // Held for the whole line, because each outline lives in a face's glyph slot only until the next
  // load.
  std::lock_guard<std::mutex> guard(fState->Lock);
  for (const TShapedGlyph& glyph : line.Glyphs) {
    FT_Outline* design = fState->LoadDesignOutline(glyph.Style, glyph.Glyph);
    if (!design || design->n_points == 0) continue;
    const float scale = line.PixelSize / glyph.Style.Face->Upem;
    const float x0 = penX + glyph.X;
    const float y0 = baselineUp + glyph.Y;
    // Points are placed in pixels and converted to FreeType's 26.6 fixed point, 64 units per
    // pixel.
    points.resize(static_cast<std::size_t>(design->n_points));
    for (int i = 0; i < design->n_points; ++i) {
      points[static_cast<std::size_t>(i)].x =
          static_cast<FT_Pos>(std::nearbyint((x0 + design->points[i].x * scale) * 64));
      points[static_cast<std::size_t>(i)].y =
          static_cast<FT_Pos>(std::nearbyint((y0 + design->points[i].y * scale) * 64));
    }
    // A shallow copy of the outline with the placed points swapped in, so the glyph slot's own
    // points are left unchanged.
    FT_Outline placed = *design;
    placed.points = points.data();
    FT_Outline_Render(fState->Library, &placed, &params);
  }
}

// --- The process's engine ---

namespace {
// Created on first use by FontEngine and deleted by FinalizeFontEngine.
std::atomic<TFontEngine*> gEngine{nullptr};
std::mutex gEngineLock;
}  // namespace

TFontEngine& FontEngine() {
  // Double-checked creation: the acquire load pairs with the release store so that a thread sees a
  // fully built engine, and the mutex keeps two threads from each building one.
  if (TFontEngine* engine = gEngine.load(std::memory_order_acquire)) return *engine;
  std::lock_guard<std::mutex> guard(gEngineLock);
  if (!gEngine.load(std::memory_order_relaxed)) gEngine.store(new TFontEngine, std::memory_order_release);
  return *gEngine.load(std::memory_order_relaxed);
}

// Deletes the engine; references handed out earlier are invalid afterwards, and a later FontEngine
// call builds a new one.
void FinalizeFontEngine() {
  std::lock_guard<std::mutex> guard(gEngineLock);
  delete gEngine.exchange(nullptr, std::memory_order_acq_rel);
}

}  // namespace tamrel
