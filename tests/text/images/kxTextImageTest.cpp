/*
 * Tests text image keys and the stores built from them. Keys are made as a text object makes them.
 * First the lines get the case-preserving encoding, where runs of capitals go inside "<...>" and
 * literal brackets are doubled. Then the fields are joined with colons and the quoted lines are
 * appended. Decoding must give back every field; malformed fields take fallbacks, and absent ones
 * keep the values they had. The fixture tests load keys into TTextBitmapStore and
 * TVectorTextStore, clearing the shared glyph cache registry around each test.
 */
#include "text/images/kxTextImage.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/text/kxCaseFolding.h"
#include "formats/objtext/kxIni.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/text/images/TestFileAccessor.h"

namespace tamrel {
namespace {

// Starts from DefaultTextParams, so any field not set here keeps its default.
TTextParams Params(const UString& font, TFontStyleSet style, TTextAlign align, int32_t spacing, double scale,
                   double ratio, TFloatPoint offset) {
  TTextParams p = DefaultTextParams;
  p.FontName = font;
  p.Style = style;
  p.Align = align;
  p.LineSpacing = spacing;
  p.Scale = scale;
  p.HeightRatio = ratio;
  p.Offset = offset;
  return p;
}

// What a text object does: encode its lines, then build the key.
UString KeyOf(const TTextLines& lines, bool transform, const TTextParams& params) {
  // The lines are case-encoded before the key is built; decoding undoes the two steps in reverse,
  // decoding the case of the whole key and then splitting it into fields.
  return EncodeTextImageKey(EncodeCasePreservingText(lines), transform, params);
}

TEST(TextImageKeys, ADecodedKeyGivesBackWhatWasEncoded) {
  struct Case {
    TTextLines lines;
    bool transform;
    TTextParams params;
  };
  const TFontStyleSet boldItalic = FontStyleBit(fs_Bold) | FontStyleBit(fs_Italic);
  const Case cases[] = {
      {{u"Hello", u"World"}, false, Params(u"Arial", boldItalic, ta_Center, 0, 1.5, 1, {0.25f, 0})},
      {{u"a<b>c", u"<<>>", u"ABC def GHI"}, true, Params(u"DejaVu Serif", 0, ta_Left, -40, 0.125, 0.5, {-1, 2.5f})},
      {{u"time: 12:30", u"", u"x:"}, false, Params(u"Mono", 15, ta_Right, 120, 3, 2.75, {0, 0})},
      {{u"ÄÖÜ äöü Straße", u"\"quoted\""}, true, Params(u"Arial", FontStyleBit(fs_StrikeOut), ta_Left, 7, 1, 1, {0, 0})},
      {{u">", u"<"}, false, DefaultTextParams},
  };
  for (const Case& c : cases) {
    const UString key = KeyOf(c.lines, c.transform, c.params);
    SCOPED_TRACE(std::string(key.begin(), key.end()));
    TTextLines lines;
    TTextParams params = DefaultTextParams;
    // transform starts as the opposite of the expected value, so the check below passes only if
    // decoding wrote it.
    bool transform = !c.transform;
    DecodeTextImageKey(DecodeCasePreservingText(key), lines, params, transform);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(transform, c.transform);
    EXPECT_EQ(params.FontName, c.params.FontName);
    EXPECT_EQ(params.Style, c.params.Style);
    EXPECT_EQ(params.Align, c.params.Align);
    EXPECT_EQ(params.LineSpacing, c.params.LineSpacing);
    EXPECT_EQ(params.Scale, c.params.Scale);
    EXPECT_EQ(params.HeightRatio, c.params.HeightRatio);
    EXPECT_EQ(params.Offset.X, c.params.Offset.X);
    EXPECT_EQ(params.Offset.Y, c.params.Offset.Y);
  }
}

TEST(TextImageKeys, TheKeyOfTheExample) {
  const TTextParams p =
      Params(u"Arial", FontStyleBit(fs_Bold) | FontStyleBit(fs_Italic), ta_Center, 0, 1.5, 1, {0.25f, 0});
  EXPECT_EQ(KeyOf({u"Hello", u"World"}, false, p),
            u"Text: Arial:1.5:0.25:0:Bold,Italic:1:1:0:0:\"<H>ello\r\n<W>orld\"");
  EXPECT_EQ(TextKeyToVectorTextKey(KeyOf({u"Hello", u"World"}, false, p)),
            u"VectTxt2: Arial:Bold,Italic:\"<H>ello\r\n<W>orld\"");
}

TEST(TextImageKeys, TextsThatDifferInCaseOnlyGiveKeysThatDifferIgnoringCase) {
  const UString upper = KeyOf({u"Hello"}, false, DefaultTextParams);
  const UString lower = KeyOf({u"hello"}, false, DefaultTextParams);
  EXPECT_NE(upper, lower);
  // Encoding brackets the capitals, so "Hello" becomes "<H>ello" while "hello" stays as it is. The
  // two keys therefore differ even when compared ignoring case.
  EXPECT_FALSE(SameTextIgnoreCase(upper, lower));
}

TEST(TextImageKeys, MalformedFieldsTakeTheFallbacksAndAbsentOnesKeepTheirValues) {
  struct Case {
    const char16_t* key;
    double scale;
    TTextAlign align;
    int32_t spacing;
    float offsetX;
    bool transform;
    std::size_t lines;
  };
  // After the font come scale, offset X, offset Y, style, align, ratio, spacing and transform. "x"
  // as a scale falls back to 1; an empty offset or align gives 0 and centre; align 7 gives centre;
  // spacing "zz" or "12.5" gives 0; and only "1" makes transform true. The last key ends after
  // align 2, so spacing and transform keep their earlier values and no lines are added.
  const Case cases[] = {
      {u"Text: Arial:x:0:0::1:1:0:0:\"a\"", 1.0, ta_Center, 0, 0, false, 1},
      {u"Text: Arial:2::0::::zz:1:\"a\"", 2.0, ta_Center, 0, 0, true, 1},
      {u"Text: Arial:2:1.5:0::7:1:12.5:yes:\"a\"", 2.0, ta_Center, 0, 1.5f, false, 1},
      {u"Text: Arial:0.5:0:0::2", 0.5, ta_Right, 33, 0, true, 0},  // the rest absent: kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    TTextParams p = DefaultTextParams;
    // These values differ from the defaults, so each case shows whether a field was written or
    // kept.
    p.LineSpacing = 33;
    p.Offset.X = 9;
    p.Align = ta_Left;
    bool transform = true;
    TTextLines lines;
    DecodeTextImageKey(c.key, lines, p, transform);
    EXPECT_EQ(p.Scale, c.scale);
    EXPECT_EQ(p.Align, c.align);
    EXPECT_EQ(p.LineSpacing, c.spacing);
    EXPECT_EQ(p.Offset.X, c.offsetX);
    EXPECT_EQ(transform, c.transform);
    EXPECT_EQ(lines.size(), c.lines);
  }
}

TEST(TextImageKeys, TheCasePreservingEncoding) {
  struct Case {
    const char16_t* plain;
    const char16_t* encoded;
  };
  // A run of capitals shares one pair of brackets ("ABC" becomes "<ABC>"). A literal bracket is
  // doubled and closes any open run ("A<B" becomes "<A><<<B>"). Characters without case, such as
  // digits, pass through unchanged.
  const Case cases[] = {{u"Hello World", u"<H>ello <W>orld"}, {u"ABC", u"<ABC>"},   {u"a<b", u"a<<b"},
                        {u"A<B", u"<A><<<B>"},               {u"A>b", u"<A>>>b"},   {u"x>y", u"x>>y"},
                        {u"Ärger", u"<Ä>rger"},              {u"123", u"123"},      {u"", u""}};
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeCasePreservingLine(c.plain), c.encoded);
    EXPECT_EQ(DecodeCasePreservingText(c.encoded), c.plain);
  }
  struct Decoded {
    const char16_t* text;
    const char16_t* decoded;
  };
  // Decoding accepts unbalanced input: an unclosed "<" just ends the text, a lone ">" or a
  // trailing "<" stays as written, and an empty "<>" vanishes.
  const Decoded odd[] = {{u"<AB", u"AB"}, {u"ab>", u"ab>"}, {u"<<>>", u"<>"}, {u"a<", u"a<"}, {u"<>x", u"x"}};
  for (const Decoded& d : odd) EXPECT_EQ(DecodeCasePreservingText(d.text), d.decoded);
}

TEST(TextImageKeys, QuotedTextsToLines) {
  struct Case {
    const char16_t* text;
    TTextLines lines;
  };
  // CR, LF, LF CR and CR LF each count as one break, so two CR LF pairs in a row give an empty
  // line. Quotes are stripped only as a pair, so a lone quote is a line of its own. Empty text and
  // "\"\"" add nothing, while a break just before the closing quote adds an empty last line.
  const Case cases[] = {
      {u"\"one\r\ntwo\"", {u"one", u"two"}},
      {u"\"", {u"\""}},
      {u"", {}},
      {u"\"ends\r\n\"", {u"ends", u""}},
      {u"a\rb\nc\n\rd\r\n\r\ne", {u"a", u"b", u"c", u"d", u"", u"e"}},
      {u"\"\"", {}},
      {u"plain", {u"plain"}},
  };
  for (const Case& c : cases) {
    // The list starts with "kept" to show that TextToLines appends lines rather than replacing
    // them.
    TTextLines lines{u"kept"};
    TextToLines(c.text, lines);
    TTextLines expected{u"kept"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(lines, expected);
  }
  EXPECT_EQ(LinesToQuotedText({u"a", u"b"}), u"\"a\r\nb\"");
}

TEST(TextImageKeys, StyleAndFlagTexts) {
  EXPECT_EQ(FontStyleToStr(FontStyleBit(fs_Underline) | FontStyleBit(fs_StrikeOut)), u"Underline,StrikeOut");
  EXPECT_EQ(FontStyleToStr(0), u"");
  // Style names match ignoring case, duplicates merge, and unknown names such as "Wide" are
  // dropped.
  EXPECT_EQ(StrToFontStyle(u"Italic,Bold,bold,Wide"), FontStyleBit(fs_Bold) | FontStyleBit(fs_Italic));
  // The blank after the comma makes " Italic" an unknown name, so only Bold is set.
  EXPECT_EQ(StrToFontStyle(u"Bold, Italic"), FontStyleBit(fs_Bold));
  EXPECT_EQ(FontKeyStr(u"Arial", FontStyleBit(fs_Bold)), u"Arial:Bold");
  EXPECT_TRUE(TextKeyStrToBool(u"1"));
  // Only the exact text "1" reads as true.
  EXPECT_FALSE(TextKeyStrToBool(u"11"));
  EXPECT_FALSE(TextKeyStrToBool(u"true"));
  EXPECT_EQ(TextKeyBoolStr(true), u"1");
  // Values are rounded (0.1234567 becomes 0.123457), a whole number prints without a point, and a
  // tiny negative prints as "0".
  EXPECT_EQ(KeyFloatStr(0.1234567), u"0.123457");
  EXPECT_EQ(KeyFloatStr(2.0), u"2");
  EXPECT_EQ(KeyFloatStr(-0.0000001), u"0");
  TTextLines lines;
  TFontParams font = DefaultFontParams;
  DecodeVectorTextKey(EncodeVectorTextKey({u"<a>", u"b"}, TextParamsToFontParams(Params(
                                                              u"Serif", FontStyleBit(fs_Italic), ta_Left, 0, 1, 1, {}))),
                      lines, font);
  EXPECT_EQ(font.Name, u"Serif");
  EXPECT_EQ(font.Style, FontStyleBit(fs_Italic));
  // The vector key carries no size, so Size is whatever font held before decoding.
  EXPECT_EQ(font.Size, 72);
  EXPECT_EQ(lines, (TTextLines{u"<a>", u"b"}));
}

// --- Loading and the store ---

struct TextStoreFixture : ::testing::Test {
  // The glyph cache registry is shared across tests; clearing it on both sides keeps checks such
  // as GetCount() == 1 independent of other tests.
  void SetUp() override { GlyphCaches()->Clear(); }
  void TearDown() override { GlyphCaches()->Clear(); }

  TRef<TTextBitmapStore> StoreFor(const UString& key, TFileAccessor* accessor) {
    TRef<TVectorText> text;
    TTextParams params;
    bool transform = false;
    // Fills text, params and transform from the key and returns the picture size the store is
    // built with.
    const TPoint size = LoadVectorTextForKey(key, accessor, text, params, transform);
    return MakeRef<TTextBitmapStore>(key, size, FormatA8R8G8B8, std::move(text), TLoadFilter(), params, transform);
  }

  // The raw pointer gives access to test-only members, while holder owns the reference through
  // Adopt.
  TTestFileAccessor* accessor = new TTestFileAccessor();
  TRef<TFileAccessor> holder = TRef<TFileAccessor>::Adopt(accessor);
};

TEST_F(TextStoreFixture, LevelZeroIsTheTextInWhiteOnTransparentWhite) {
  TTextParams p = DefaultTextParams;
  p.Scale = 0.5;
  const UString key = KeyOf({u"Hi", u"there"}, false, p);
  TRef<TTextBitmapStore> store = StoreFor(key, accessor);
  EXPECT_EQ(store->Params().Name, key);
  // Asking for level 1 first still gives a bitmap, made by halving level 0. A fresh store is then
  // used for the level 0 checks.
  EXPECT_EQ(store->GetBitmap(1, nullptr, nullptr) != nullptr, true);  // halved from level 0
  TRef<TTextBitmapStore> fresh = StoreFor(key, accessor);
  TImage image(fresh.Get());
  TDirectBitmap* bitmap = image.DirectBitmap();
  ASSERT_TRUE(bitmap);
  const TFloatSize size = fresh->Text().GetTextSize();
  EXPECT_EQ(bitmap->Width(), static_cast<int32_t>(std::ceil(size.Width)));
  EXPECT_EQ(bitmap->Height(), static_cast<int32_t>(std::ceil(size.Height)));
  int32_t inked = 0;
  for (int32_t y = 0; y < bitmap->Height(); ++y)
    for (int32_t x = 0; x < bitmap->Width(); ++x) {
      const TFColorA px = bitmap->Row32(y)[x];
      // Every pixel's colour is white whatever its alpha, so the shape of the text is carried by
      // alpha alone.
      ASSERT_EQ(FColorAToColor(px) & 0xFFFFFFu, 0xFFFFFFu);
      inked += px.A != 0;
    }
  EXPECT_GT(inked, 20);
  auto* rects = FindTagOfClass<TRectListWrapper>(fresh.Get());
  ASSERT_TRUE(rects);
  // The store is tagged with one rectangle per line, here two.
  EXPECT_EQ(rects->List().Count, 2);
  // With transform false, no piece images are made.
  EXPECT_TRUE(fresh->PieceImages().empty());
}

// The store's own maker, seen from a subclass.
class TDecodingTextStore : public TTextBitmapStore {
public:
  using TTextBitmapStore::DecodeLevel;
  using TTextBitmapStore::TTextBitmapStore;
};

TEST_F(TextStoreFixture, OnlyLevelZeroIsDecodedAndTheTransformFlagMakesPieces) {
  const UString key = KeyOf({u"ab c"}, true, DefaultTextParams);
  TRef<TVectorText> text;
  TTextParams params;
  bool transform = false;
  const TPoint size = LoadVectorTextForKey(key, accessor, text, params, transform);
  EXPECT_TRUE(transform);
  auto store = MakeRef<TDecodingTextStore>(key, size, FormatA8R8G8B8, std::move(text), TLoadFilter(), params, true);
  // DecodeLevel draws level 0 only; any other level comes back without a bitmap.
  EXPECT_FALSE(store->DecodeLevel(1).Bitmap);
  TMipLevelResult level = store->DecodeLevel(0);
  ASSERT_TRUE(level.Bitmap);
  EXPECT_EQ(level.Bitmap->Width(), 8);
  EXPECT_EQ(level.Bitmap->Height(), 8);
  // With transform set, "ab c" gives three pieces; the third lies in word 1, counting words from
  // 0.
  ASSERT_EQ(store->Pieces().GetCount(), 3);
  ASSERT_EQ(store->PieceImages().size(), 3u);
  for (int32_t j = 0; j < 3; ++j) {
    TImage* image = store->PieceImages()[static_cast<std::size_t>(j)].Get();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Store(), store->Pieces().GetItem(j)->Image()->Store());
    // Each piece image shares its store with the piece's own image but is a separate object.
    EXPECT_NE(image, store->Pieces().GetItem(j)->Image());
  }
  EXPECT_EQ(store->Pieces().GetItem(2)->Word, 1);
}

TEST_F(TextStoreFixture, APreparedVectorTextIsUsedWithItsGlyphCacheFromTheProject) {
  // The project carries "zz" laid out under the key of "ab", with its cache.
  const UString key = KeyOf({u"ab"}, false, DefaultTextParams);
  TFontParams font = DefaultFontParams;
  TRef<TCachedVectorText> prepared = NewCachedVectorText(font, {u"zz"});
  auto textStream = MakeRef<TMemoryStream>();
  SaveToStream(prepared.Get(), textStream.Get());
  TByteString name;
  // The resource is named by the vector key, escaped the way ini text is escaped.
  IniEscapeText(name, TextKeyToVectorTextKey(key));
  accessor->Store(name.ToText(), textStream.Get());
  // Building the prepared text registered exactly one glyph cache; its key names the cache
  // resource stored next.
  ASSERT_EQ(GlyphCaches()->GetCount(), 1);
  TGlyphCache* cache = GlyphCaches()->GetCache(0);
  const UString cacheKey = cache->Key();
  auto cacheStream = MakeRef<TMemoryStream>();
  cache->SaveToStream(cacheStream.Get());
  accessor->Store(kGlyphCacheResourcePrefix + cacheKey, cacheStream.Get());
  // With the registry empty, loading has to fetch the cache from the accessor.
  GlyphCaches()->Clear();
  // Fonts must not be asked: no vectorizer while loading.
  const TVectorizerFactory fonts = NewVectorizer;
  ResetVectorizerFactory();
  TVectorTextStore store;
  store.Load(key, accessor);
  // The factory is restored before any assertion, so a failing ASSERT cannot leave it reset for
  // later tests.
  NewVectorizer = fonts;
  ASSERT_TRUE(store.IsLoaded(key));
  // IsLoaded compares the whole key, so a trailing blank makes a different key.
  EXPECT_FALSE(store.IsLoaded(key + u" "));
  ASSERT_EQ(store.VectorText->GetGlyphCount(0), 2);
  // The glyphs are the prepared "zz" rather than "ab", which shows the project's text was used.
  EXPECT_EQ(static_cast<TCachedVectorText*>(store.VectorText.Get())->Line(0)->GetPointer(0)->Char, u'z');
  EXPECT_NE(GlyphCaches()->FindCache(cacheKey), nullptr);
  TPath path;
  store.VectorText->GetGlyphOutline(path, 0, 0);
  EXPECT_GT(path.Count, 2);
  EXPECT_GT(store.Size.X, 2);
  EXPECT_GT(store.GetLineHeight(), 0);
  const TFloatRect r = store.GetTextRect(0);
  EXPECT_GT(r.Right - r.Left, 1);
  // The cache was asked for once; later glyphs found it in the registry.
  int32_t cacheOpens = 0;
  // The accessor records every name it opens; the cache resource must appear exactly once.
  for (const UString& opened : accessor->Opened) cacheOpens += opened == kGlyphCacheResourcePrefix + cacheKey;
  EXPECT_EQ(cacheOpens, 1);
}

TEST_F(TextStoreFixture, AMissingCacheStaysUnregisteredAndADamagedTextFallsBackToTheFonts) {
  const UString key = KeyOf({u"ab"}, false, DefaultTextParams);
  TFontParams font = DefaultFontParams;
  TRef<TCachedVectorText> prepared = NewCachedVectorText(font, {u"q"});
  auto textStream = MakeRef<TMemoryStream>();
  SaveToStream(prepared.Get(), textStream.Get());
  TByteString name;
  IniEscapeText(name, TextKeyToVectorTextKey(key));
  accessor->Store(name.ToText(), textStream.Get());
  GlyphCaches()->Clear();
  {
    TVectorTextStore store;
    store.Load(key, accessor);
    // The cache resource was never stored, so no cache gets registered and the glyph's advance
    // reads 0.
    ASSERT_EQ(store.VectorText->GetGlyphCount(0), 1);  // the prepared text
    EXPECT_EQ(GlyphCaches()->GetCount(), 0);
    TSmallGlyphInfo info;
    store.VectorText->GetGlyphInfo(info, 0, 0);
    EXPECT_EQ(info.TextSize.Advance, 0);
  }
  std::vector<uint8_t>& bytes = accessor->Streams[name.ToText()];
  // Cutting the last byte damages the saved text, so loading falls back to building "ab" from the
  // fonts.
  bytes.resize(bytes.size() - 1);
  TVectorTextStore store;
  store.Load(key, accessor);
  ASSERT_TRUE(store.VectorText);
  EXPECT_EQ(store.VectorText->GetGlyphCount(0), 2);  // "ab" from the fonts
}

TEST_F(TextStoreFixture, KeysThatWouldNeedHugePicturesGiveEmptyOnes) {
  // Scales that are too large or not finite, and a 5000-character line, give a size of 0 and no
  // bitmap.
  for (const char16_t* scale : {u"100000", u"nan", u"inf", u"1e308"}) {
    const UString key = UString(u"Text: Arial:") + scale + u":0:0::1:1:0:0:\"Hello\"";
    TRef<TTextBitmapStore> store = StoreFor(key, accessor);
    EXPECT_EQ(store->Params().Size.X, 0);
    TImage image(store.Get());
    EXPECT_EQ(image.GetBitmap(), nullptr);
  }
  TRef<TTextBitmapStore> longText = StoreFor(KeyOf({UString(5000, u'W')}, false, DefaultTextParams), accessor);
  EXPECT_EQ(longText->Params().Size.X, 0);
}

}  // namespace
}  // namespace tamrel
