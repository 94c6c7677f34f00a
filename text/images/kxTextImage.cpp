/*
 * Turns a text-image key into a rendered text picture, and holds the text forms the keys are made
 * of. LoadVectorTextForKey derives the vector-text key from the image key and decodes the
 * parameters. It then reads the project's prepared vector text under that key, resolving glyph
 * caches through a TFileAccessorCacheReader, or builds the text from the fonts, and measures it.
 * TVectorTextStore::Load keeps these results. A TTextBitmapStore takes them and renders level 0 on
 * demand, either as one picture or, with the transform flag, as glyph pieces.
 */
#include "text/images/kxTextImage.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <string>

#include "core/text/macStringUtils.h"
#include "formats/objtext/kxIni.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {

namespace {

// Font, scale, offset X, offset Y, style, alignment, height ratio, line spacing, transform flag
// and the quoted lines.
constexpr int32_t kImageKeyFieldCount = 10;
constexpr TColor kTextWhite = 0xFFFFFFFFu;
constexpr TColor kClearWhite = 0x00FFFFFFu;
constexpr int32_t kPlaceholderSide = 8;

// The fields of a key from index start on, split at ':'; the last of at most
// count fields runs to the end of the key.
std::vector<UString> SplitKeyFields(const UString& key, std::size_t start, int32_t count) {
  // With count 3, "a:b:c:d" splits into "a", "b" and "c:d". Because the last field takes the rest,
  // colons inside the quoted lines survive.
  std::vector<UString> fields;
  // A start past the end gives no fields. A start equal to the size gives one empty field.
  if (start > key.size()) return fields;
  std::size_t from = start;
  while (static_cast<int32_t>(fields.size()) < count - 1) {
    const std::size_t colon = key.find(u':', from);
    if (colon == UString::npos) break;
    fields.push_back(key.substr(from, colon - from));
    from = colon + 1;
  }
  fields.push_back(key.substr(from));
  return fields;
}

// ASCII only: anything else cannot be a number anyway.
bool NarrowAscii(const UString& text, std::string& out) {
  out.clear();
  for (char16_t c : text) {
    if (c > 127) return false;
    out.push_back(static_cast<char>(c));
  }
  return true;
}

bool ParseWholeDouble(const UString& text, double& value) {
  std::string s;
  if (!NarrowAscii(text, s) || s.empty()) return false;
  // Only the whole text counts: "1.5x" and " 1" fail, as does "+1", which from_chars rejects.
  // "inf" and "nan" do parse, which is why the loaded parameters are checked for finiteness later.
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  return error == std::errc() && end == s.data() + s.size();
}

bool ParseWholeInt(const UString& text, int32_t& value) {
  std::string s;
  if (!NarrowAscii(text, s) || s.empty()) return false;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  return error == std::errc() && end == s.data() + s.size();
}

double KeyDouble(const UString& text, double fallback) {
  double value = 0;
  return ParseWholeDouble(text, value) ? value : fallback;
}

bool IsUpperCase(char16_t c) {
  // Upper case here means lower-casing changes the character, so digits and punctuation are never
  // upper case.
  const UString one(1, c);
  return LocaleLowerCase(one) != one;
}

UString Utf16(const TByteString& bytes) { return bytes.ToText(); }

}  // namespace

// --- Text forms ---

UString LinesToQuotedText(const TTextLines& lines) {
  UString text = u"\"";
  // {"a", "b"} gives "\"a\r\nb\"". No lines gives "\"\"". Quotes inside the lines are not escaped.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += u"\r\n";
    text += lines[i];
  }
  return text + u"\"";
}

void TextToLines(const UString& text, TTextLines& lines) {
  UString rest = text;
  // A lone quote character is not stripped and becomes the line "\"".
  if (rest.size() > 1) {
    if (rest.front() == u'"') rest.erase(0, 1);
    if (!rest.empty() && rest.back() == u'"') rest.pop_back();
  }
  if (rest.empty()) return;
  UString line;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char16_t c = rest[i];
    if (c != u'\r' && c != u'\n') {
      line += c;
      continue;
    }
    lines.push_back(line);
    line.clear();
    // CR LF and LF CR each count as one break; CR CR counts as two.
    const char16_t pair = c == u'\r' ? u'\n' : u'\r';
    if (i + 1 < rest.size() && rest[i + 1] == pair) ++i;
    if (i + 1 == rest.size()) lines.emplace_back();
  }
  if (!line.empty()) lines.push_back(line);
}

UString FontStyleToStr(TFontStyleSet style) { return FontKeyStyleWords(style); }

TFontStyleSet StrToFontStyle(const UString& text) {
  static constexpr struct {
    const char16_t* name;
    TFontStyle style;
  } kNames[] = {{u"Bold", fs_Bold}, {u"Italic", fs_Italic}, {u"Underline", fs_Underline}, {u"StrikeOut", fs_StrikeOut}};
  TFontStyleSet style = 0;
  std::size_t from = 0;
  // The <= check also examines the field after a trailing comma; from then passes the size and the
  // loop ends. Matching is exact: "Bold, Italic" sets only Bold, because of the space.
  while (from <= text.size()) {
    std::size_t comma = text.find(u',', from);
    if (comma == UString::npos) comma = text.size();
    const std::u16string_view field(text.data() + from, comma - from);
    for (const auto& n : kNames)
      if (field == n.name) style |= FontStyleBit(n.style);
    from = comma + 1;
  }
  return style;
}

UString FontKeyStr(const UString& family, TFontStyleSet style) { return family + u":" + FontStyleToStr(style); }

UString TextKeyBoolStr(bool value) { return value ? u"1" : u"0"; }

bool TextKeyStrToBool(const UString& text) { return text == u"1"; }

UString EncodeCasePreservingLine(const UString& line) {
  UString out;
  bool inRun = false;
  for (char16_t c : line) {
    if (c == u'<') {
      // A marker character ends the open run first. Tracing "AB<c": '<', "AB", then "><<", then
      // "c", giving "<AB><<c".
      out += inRun ? u"><<" : u"<<";
      inRun = false;
    } else if (c == u'>') {
      out += inRun ? u">>>" : u">>";
      inRun = false;
    } else if (IsUpperCase(c)) {
      if (!inRun) out += u'<';
      out += c;
      inRun = true;
    } else {
      if (inRun) out += u'>';
      out += c;
      inRun = false;
    }
  }
  // Closes a run that reaches the end of the line.
  if (inRun) out += u'>';
  return out;
}

TTextLines EncodeCasePreservingText(const TTextLines& lines) {
  TTextLines encoded;
  encoded.reserve(lines.size());
  for (const UString& line : lines) encoded.push_back(EncodeCasePreservingLine(line));
  return encoded;
}

UString DecodeCasePreservingText(const UString& text) {
  UString out;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const char16_t c = text[i];
    const bool last = i + 1 == n;
    // A '<' that is the last character is copied as it stands.
    if (c == u'<' && !last) {
      if (text[i + 1] == u'<') {
        out += u'<';
        i += 2;
        continue;
      }
      std::size_t close = text.find(u'>', i + 1);
      // A run without its closing '>' takes the rest of the text. "<AB><<c" decodes back to
      // "AB<c".
      if (close == UString::npos) close = n;
      out.append(text, i + 1, close - i - 1);
      i = close + 1;
      continue;
    }
    if (c == u'>' && !last && text[i + 1] == u'>') {
      out += u'>';
      i += 2;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

UString KeyFloatStr(double value) {
  char buffer[400];
  // Fixed notation with 6 decimals. 400 bytes hold the longest finite double in this form.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  std::string s = error == std::errc() ? std::string(buffer, end) : std::string("0");
  // 1.5 becomes "1.5" and 2.0 becomes "2". -0.0000001 becomes "-0.000000", then "-0", then "0".
  // "inf" and "nan" have no point and are left as they are.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return UString(s.begin(), s.end());
}

UString EncodeTextImageKey(const TTextLines& encodedLines, bool transform, const TTextParams& params) {
  // The field order must match the indexes used by DecodeTextImageKey and TextKeyToVectorTextKey.
  // The lines come last so that their colons need no escaping.
  UString key = kTextImageKeyPrefix;
  key += params.FontName + u":";
  key += KeyFloatStr(params.Scale) + u":";
  key += KeyFloatStr(params.Offset.X) + u":";
  key += KeyFloatStr(params.Offset.Y) + u":";
  key += FontStyleToStr(params.Style) + u":";
  key += IntegerToText(static_cast<int32_t>(params.Align)) + u":";
  key += KeyFloatStr(params.HeightRatio) + u":";
  key += IntegerToText(params.LineSpacing) + u":";
  key += TextKeyBoolStr(transform) + u":";
  key += LinesToQuotedText(encodedLines);
  return key;
}

void DecodeTextImageKey(const UString& key, TTextLines& lines, TTextParams& params, bool& transform) {
  // Start 6 skips kTextImageKeyPrefix "Text: ".
  const std::vector<UString> f = SplitKeyFields(key, 6, kImageKeyFieldCount);
  const auto has = [&](std::size_t i) { return f.size() > i; };
  if (has(0)) params.FontName = f[0];
  if (has(1)) params.Scale = KeyDouble(f[1], DefaultTextParams.Scale);
  if (has(2)) params.Offset.X = static_cast<float>(KeyDouble(f[2], 0));
  if (has(3)) params.Offset.Y = static_cast<float>(KeyDouble(f[3], 0));
  if (has(4)) params.Style = StrToFontStyle(f[4]);
  if (has(5)) {
    int32_t align = ta_Center;
    // A malformed or out-of-range alignment becomes ta_Center.
    if (!ParseWholeInt(f[5], align) || align < ta_Left || align > ta_Right) align = ta_Center;
    params.Align = static_cast<TTextAlign>(align);
  }
  if (has(6)) params.HeightRatio = KeyDouble(f[6], DefaultTextParams.HeightRatio);
  if (has(7)) {
    int32_t spacing = 0;
    // A malformed spacing becomes 0, not the previous value.
    params.LineSpacing = ParseWholeInt(f[7], spacing) ? spacing : 0;
  }
  if (has(8)) transform = TextKeyStrToBool(f[8]);
  if (has(9)) TextToLines(f[9], lines);
}

UString EncodeVectorTextKey(const TTextLines& encodedLines, const TFontParams& font) {
  return kVectorTextKeyPrefix + FontKeyStr(font.Name, font.Style) + u":" + LinesToQuotedText(encodedLines);
}

void DecodeVectorTextKey(const UString& key, TTextLines& lines, TFontParams& font) {
  // Start 10 skips kVectorTextKeyPrefix "VectTxt2: ".
  const std::vector<UString> f = SplitKeyFields(key, 10, 3);
  if (f.size() > 0) font.Name = f[0];
  if (f.size() > 1) font.Style = StrToFontStyle(f[1]);
  if (f.size() > 2) TextToLines(f[2], lines);
}

UString TextKeyToVectorTextKey(const UString& imageKey) {
  const std::vector<UString> f = SplitKeyFields(imageKey, 6, kImageKeyFieldCount);
  const auto field = [&](std::size_t i) { return f.size() > i ? f[i] : UString(); };
  // "Text: Arial:1:0:0:Bold:1:1:0:0:\"Hi\"" gives "VectTxt2: Arial:Bold:\"Hi\"". Any case-encoding
  // of the lines is kept.
  return kVectorTextKeyPrefix + field(0) + u":" + field(4) + u":" + field(9);
}

TFontParams TextParamsToFontParams(const TTextParams& params) {
  TFontParams font = DefaultFontParams;
  font.Name = params.FontName;
  font.Style = params.Style;
  return font;
}

// --- Loading ---

TRef<TMemoryStream> BuildVectorTextStream(const UString& vectorTextKey) {
  TFontParams font = DefaultFontParams;
  TTextLines lines;
  // The key is expected already case-decoded, so the glyphs are made in the real letter case.
  DecodeVectorTextKey(vectorTextKey, lines, font);
  TRef<TCachedVectorText> text = NewCachedVectorText(font, lines);
  if (!text) return nullptr;
  auto stream = MakeRef<TMemoryStream>();
  SaveToStream(text.Get(), stream.Get());
  // Rewound so that the reader starts at the beginning.
  stream->SetPosition(0);
  return stream;
}

namespace {

// The project may raise while opening; that counts as no resource.
TRef<TStream> OpenResource(TFileAccessor* accessor, const UString& name) {
  // Without an accessor, or when the project throws a std::exception, there is no resource.
  if (!accessor) return nullptr;
  try {
    return accessor->OpenStream(name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

TRef<TVectorText> ReadVectorText(TStream* stream, TFileAccessor* accessor) {
  // The reader keeps a reference to the accessor while LoadFromStream resolves the glyph caches
  // that the text names through it.
  auto reader = MakeRef<TFileAccessorCacheReader>(accessor);
  return LoadFromStream(stream, TReadCacheCallBack::Bind<&TFileAccessorCacheReader::ResolveGlyphCache>(reader.Get()));
}

bool Finite(const TTextParams& params) {
  return std::isfinite(params.Scale) && std::isfinite(params.Offset.X) && std::isfinite(params.Offset.Y);
}

}  // namespace

TPoint LoadVectorTextForKey(const UString& key, TFileAccessor* accessor, TRef<TVectorText>& text,
                            TTextParams& params, bool& transform) {
  text.Reset();
  const UString vectorKey = TextKeyToVectorTextKey(key);
  params = DefaultTextParams;
  transform = false;
  TTextLines lines;
  DecodeTextImageKey(DecodeCasePreservingText(key), lines, params, transform);
  TByteString escaped;
  // The resource is looked up under the INI-escaped form of the vector key.
  IniEscapeText(escaped, vectorKey);
  if (TRef<TStream> prepared = OpenResource(accessor, Utf16(escaped))) {
    // A damaged prepared text is laid out from the fonts instead.
    try {
      text = ReadVectorText(prepared.Get(), accessor);
    } catch (const EStreamError&) {
      text.Reset();
    }
  }
  if (!text) {
    // Also used when there is no prepared resource or no accessor.
    if (TRef<TMemoryStream> built = BuildVectorTextStream(DecodeCasePreservingText(vectorKey)))
      text = ReadVectorText(built.Get(), accessor);
  }
  // A non-finite scale or offset gives an empty size but leaves the text loaded.
  if (!text || !Finite(params)) return {0, 0};
  const TFloatSize size = text->GetTextSize(params.Scale, static_cast<float>(params.LineSpacing));
  // Rounded up: a width of 10.2 gives 11 pixels.
  const double w = std::ceil(size.Width);
  const double h = std::ceil(size.Height);
  // Written as a negated test so that a NaN size also fails.
  if (!(w <= kMaxTextPictureSide && h <= kMaxTextPictureSide)) return {0, 0};
  return {static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

// --- TVectorTextStore ---

TRef<TVectorText> TVectorTextStore::Reset() noexcept {
  Key.clear();
  return std::move(VectorText);
}

void TVectorTextStore::Clear() { VectorText.Reset(); }

void TVectorTextStore::Load(const UString& key, TFileAccessor* accessor) {
  // Key is set even when loading fails. IsLoaded then stays false, because no text is held.
  Clear();
  Key = key;
  Size = LoadVectorTextForKey(key, accessor, VectorText, Params, Transform.Enabled);
}

bool TVectorTextStore::IsLoaded(const UString& key) const noexcept { return VectorText && Key == key; }

TFloatSize TVectorTextStore::GetTextSize() {
  if (!VectorText) return {0, 0};
  return VectorText->GetTextSize(Params.Scale, static_cast<float>(Params.LineSpacing));
}

TFloatRect TVectorTextStore::GetTextRect(double scale) {
  if (!VectorText) return {0, 0, 0, 0};
  // A scale of 0 means Params.Scale.
  return VectorText->GetTextRect(scale == 0 ? Params.Scale : scale, static_cast<float>(Params.LineSpacing));
}

float TVectorTextStore::GetLineHeight() const noexcept {
  return VectorText ? VectorText->LineHeight(Params.Scale) : 0;
}

// --- TTextBitmapStore ---

TTextBitmapStore::TTextBitmapStore(const UString& key, TPoint size, TPixelFormat* format,
                                   TRef<TVectorText> vectorText, const TLoadFilter& loadFilter,
                                   const TTextParams& params, bool transform)
    : TSysBitmapStore(key, size, format, loadFilter) {
  // The embedded store gets the key, the size and the parameters, so later measuring needs no
  // reload.
  fText.Key = key;
  fText.VectorText = std::move(vectorText);
  fText.Params = params;
  fText.Transform.Enabled = transform;
  fText.Size = size;
}

void TTextBitmapStore::Cleanup() {
  fPieces.Clear();
  fPieceImages.clear();
  fText.Clear();
  TSysBitmapStore::Cleanup();
}

TMipLevelResult TTextBitmapStore::DecodeLevel(int32_t level) {
  // Any level other than 0, a missing text, or a zero or negative size gives an empty result.
  if (level != 0 || !fText.VectorText || fText.Size.X <= 0 || fText.Size.Y <= 0) return {};
  const TTextParams& p = fText.Params;
  auto producer = MakeRef<TTextProducer>();
  producer->Rects().Clear();
  producer->SetVectorText(fText.VectorText.Get(), false);
  producer->Align = p.Align;
  producer->LineSpacing = static_cast<float>(p.LineSpacing);
  TRef<TBitmap> bitmap;
  if (!fText.Transform.Enabled) {
    // Underline and strike-out are drawn by the producer, from the style bits.
    const bool underline = (p.Style & FontStyleBit(fs_Underline)) != 0;
    const bool strikeOut = (p.Style & FontStyleBit(fs_StrikeOut)) != 0;
    TRef<TImage> picture =
        producer->Produce(kTextWhite, kClearWhite, underline, strikeOut, u"txtbitmapstore", p.Scale, p.Offset);
    if (TBitmap* full = picture ? picture->GetBitmap() : nullptr)
      bitmap = CloneBitmap(full, nullptr, full->BitmapClass());
  } else {
    // The pieces from an earlier decode are dropped first, so each call lists only the current
    // ones.
    fPieces.Clear();
    producer->ProducePieces(kTextWhite, kClearWhite, fPieces, p.Scale, p.Offset);
    fPieceImages.assign(static_cast<std::size_t>(fPieces.GetCount()), nullptr);
    for (int32_t j = 0; j < fPieces.GetCount(); ++j) {
      TImage* image = fPieces.GetItem(j)->Image();
      // Slots for pieces without a picture stay nil, so the indexes still match Pieces().
      if (image) fPieceImages[static_cast<std::size_t>(j)] = MakeRef<TImage>(image->Store());
    }
    // With pieces, the pixels live in the piece images. The store's own bitmap is only an 8×8
    // placeholder filled with 0.
    auto placeholder = MakeRef<TDirectBitmap>(kPlaceholderSide, kPlaceholderSide, FormatA8R8G8B8);
    placeholder->FillRect(placeholder->Bounds(), 0);
    bitmap = std::move(placeholder);
  }
  // The producer's rectangles are tagged onto the store even when no bitmap was made.
  AddTag(MakeRef<TRectListWrapper>(producer->Rects()).Detach());
  if (!bitmap) return {};
  return {std::move(bitmap), true, 0};
}

// --- TFileAccessorCacheReader ---

void TFileAccessorCacheReader::Cleanup() {
  fAccessor.Reset();
  TRefObject::Cleanup();
}

TGlyphCache* TFileAccessorCacheReader::ResolveGlyphCache(const UString& name) {
  // Held from the look-up to the load, so that two threads reading texts of
  // one font load its cache once.
  TGlyphCacheLock lock;
  // Found in the registry: no project read is needed.
  if (TGlyphCache* cache = GlyphCaches()->FindCache(name)) return cache;
  // The glyph cache resource is named kGlyphCacheResourcePrefix followed by the cache name.
  TRef<TStream> stream = OpenResource(fAccessor.Get(), kGlyphCacheResourcePrefix + name);
  if (!stream) return nullptr;
  try {
    return GlyphCaches()->LoadCache(stream.Get());
  } catch (const EStreamError&) {
    // The glyphs read so far stay registered; the rest draw nothing.
    return GlyphCaches()->FindCache(name);
  }
}

}  // namespace tamrel
