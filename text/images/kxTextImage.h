// Text objects' pictures. A picture is named by an image key ("Text: ...")
// holding everything its pixels depend on; the key is decoded, the text's
// glyphs come as a cached vector text (prepared with the project, or built
// now from the fonts), and a TTextBitmapStore renders level 0 on first
// request, in white on transparent white. This unit also owns the text forms
// other units share: the quoted multi-line text, the font style text, the
// case-preserving encoding and the vector-text key.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/streams/kxStream.h"
#include "imaging/images/SysImage.h"
#include "imaging/pixels/kxColorTypes.h"
#include "text/images/kxFileAccessor.h"
#include "text/vector/kxGlyphCache.h"
#include "text/vector/kxTextProducer2.h"

namespace tamrel {

using TTextLines = std::vector<UString>;

// The text is made of glyph pieces, each with its own picture and place, so
// that it can be animated glyph by glyph.
struct TTextTransformParams {
  bool Enabled = false;
};

// A text measured for one key. Text objects keep one; every text store
// embeds one.
struct TVectorTextStore {
  UString Key;
  TRef<TVectorText> VectorText;
  TTextParams Params = DefaultTextParams;
  TTextTransformParams Transform;
  TPoint Size{0, 0};  // pixels of the laid-out text at Params.Scale

  // Forgets the key and hands the text to the caller, releasing nothing.
  TRef<TVectorText> Reset() noexcept;
  // Releases the text.
  void Clear();
  void Load(const UString& key, TFileAccessor* accessor);
  // A text is held and was loaded for exactly this key.
  bool IsLoaded(const UString& key) const noexcept;
  TFloatSize GetTextSize();
  // At the scale given, or Params.Scale when it is 0.
  TFloatRect GetTextRect(double scale);
  float GetLineHeight() const noexcept;
};

// The bitmap store of a text picture; its name is the image key.
class TTextBitmapStore : public TSysBitmapStore {
public:
  // Takes over the vector text's reference.
  TTextBitmapStore(const UString& key, TPoint size, TPixelFormat* format, TRef<TVectorText> vectorText,
                   const TLoadFilter& loadFilter, const TTextParams& params, bool transform);
  void Cleanup() override;

  TVectorTextStore& Text() noexcept { return fText; }
  // One image per glyph piece, in piece order; empty without the transform
  // flag or before level 0 was made.
  const std::vector<TRef<TImage>>& PieceImages() const noexcept { return fPieceImages; }
  const TTxtBmpList& Pieces() const noexcept { return fPieces; }
  float GetLineHeight() const noexcept { return fText.GetLineHeight(); }

protected:
  // Level 0 only; nothing for an empty text size.
  TMipLevelResult DecodeLevel(int32_t level) override;

private:
  TVectorTextStore fText;
  std::vector<TRef<TImage>> fPieceImages;
  TTxtBmpList fPieces;
};

// Brings the glyph caches a prepared vector text names into the registry,
// from the project's "VectTextCache: " resources.
class TFileAccessorCacheReader : public TRefObject {
public:
  explicit TFileAccessorCacheReader(TFileAccessor* accessor) : fAccessor(TRef<TFileAccessor>::Share(accessor)) {}
  void Cleanup() override;

  // The registry's cache of that name, loaded when missing; nil when the
  // project has none.
  TGlyphCache* ResolveGlyphCache(const UString& name);

private:
  TRef<TFileAccessor> fAccessor;
};

// --- Text forms ---

inline constexpr char16_t kTextImageKeyPrefix[] = u"Text: ";
inline constexpr char16_t kVectorTextKeyPrefix[] = u"VectTxt2: ";
inline constexpr char16_t kGlyphCacheResourcePrefix[] = u"VectTextCache: ";

// A double quote, the lines joined by CR LF, a double quote.
UString LinesToQuotedText(const TTextLines& lines);
// Appends the lines of a quoted text: a leading, then a trailing double
// quote removed (only from texts longer than one character), the rest split
// at CR, LF, CR LF or LF CR. No line for an empty rest; a rest ending in a
// break has a last empty line.
void TextToLines(const UString& text, TTextLines& lines);

// "Bold", "Italic", "Underline", "StrikeOut" in that order, joined by ','.
UString FontStyleToStr(TFontStyleSet style);
// The ',' fields compared exactly; others ignored.
TFontStyleSet StrToFontStyle(const UString& text);
// Family, ':', style text.
UString FontKeyStr(const UString& family, TFontStyleSet style);
UString TextKeyBoolStr(bool value);
// Only the one-character text "1" is true.
bool TextKeyStrToBool(const UString& text);

// Marks runs of upper-case letters with '<' ... '>' (and doubles the marker
// characters), so that keys compared case-insensitively still tell texts of
// other letter case apart.
TTextLines EncodeCasePreservingText(const TTextLines& lines);
UString EncodeCasePreservingLine(const UString& line);
// Removes the markers; letter case is left alone.
UString DecodeCasePreservingText(const UString& text);

// Numbers of keys: 6 fractional digits with '.', trailing zeros and a bare
// point removed.
UString KeyFloatStr(double value);

// The lines already case-encoded by the caller.
UString EncodeTextImageKey(const TTextLines& encodedLines, bool transform, const TTextParams& params);
// Fields that are absent keep the values the parameters had; malformed ones
// take the key's fallbacks. The colour is never read.
void DecodeTextImageKey(const UString& key, TTextLines& lines, TTextParams& params, bool& transform);
UString EncodeVectorTextKey(const TTextLines& encodedLines, const TFontParams& font);
// Family, style and lines; absent fields keep the font's values.
void DecodeVectorTextKey(const UString& key, TTextLines& lines, TFontParams& font);
// Fields 0, 4 and 9 of an image key as they stand.
UString TextKeyToVectorTextKey(const UString& imageKey);
// DefaultFontParams with the family and the style of the parameters.
TFontParams TextParamsToFontParams(const TTextParams& params);

// --- Loading ---

// A text picture's side beyond this gives an empty picture.
inline constexpr int32_t kMaxTextPictureSide = 16384;

// The key's vector text (the project's prepared one when it carries it and
// it reads whole, else one built now from the fonts), its parameters and
// flag, and its pixel size rounded up; (0, 0) for a text without glyph
// source, a scale or offset that is not finite, or a picture beyond
// kMaxTextPictureSide.
TPoint LoadVectorTextForKey(const UString& key, TFileAccessor* accessor, TRef<TVectorText>& text,
                            TTextParams& params, bool& transform);
// The cached vector text of a decoded vector-text key, written into a new
// stream (at position 0); nil without a vectorizer.
TRef<TMemoryStream> BuildVectorTextStream(const UString& vectorTextKey);

}  // namespace tamrel
