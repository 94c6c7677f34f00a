/*
 * Checks the glyph cache registry that TCachedVectorText draws from. Building a text vectorises
 * each distinct character once per font key, and the text keeps only glyph pointers (key, char,
 * caret, size) that are looked up in the registry when it draws. The tests cover sharing glyphs
 * between texts, scaling from the stored size, the owner key that empties the registry, and the
 * binary formats of a cache and of a text. They also cover the read errors on damaged streams and
 * two threads filling the registry at once. The fixture clears the registry around every test, so
 * every count starts from zero.
 */
#include "text/vector/kxGlyphCache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "core/streams/kxStream.h"
#include "tests/text/vector/VectorTextKit.h"

namespace tamrel {
namespace {

using namespace vectortext;

// Sums the glyphs of every registered cache while holding TGlyphCacheLock for the whole loop, so
// the cache count in the condition and the caches read in the body come from one locked view.
int32_t RegistryGlyphCount() {
  TGlyphCacheLock lock;
  int32_t n = 0;
  for (int32_t i = 0; i < GlyphCaches()->GetCount(); ++i) n += GlyphCaches()->GetCache(i)->GetCount();
  return n;
}

struct GlyphCacheFixture : ::testing::Test {
  // Starts each test from an empty registry, so counts such as RegistryGlyphCount are exact for
  // that test alone.
  void SetUp() override { GlyphCaches()->Clear(); }
  void TearDown() override {
    GlyphCaches()->Clear();
    // Resets the owner key as well as the caches, so a key set by one test does not carry into the
    // next.
    GlyphCaches()->SetOwnerKey(UString());
  }

  // Builds a cached text for the lines in the given font. EXPECT_TRUE reports a failed build, but
  // the null reference is still returned to the caller.
  TRef<TCachedVectorText> Cached(const std::vector<UString>& lines, const UString& name = u"Arial",
                                 float size = 72, TFontStyleSet style = 0) {
    TFontParams font = Font(name, size, style);
    TRef<TCachedVectorText> text = NewCachedVectorText(font, lines);
    EXPECT_TRUE(text);
    return text;
  }
};

// Lines "abba" and "ab" hold only two distinct characters, so one cache of two glyphs is made.
// "baab" reuses both, and bold Arial is another key that adds one glyph of its own.
TEST_F(GlyphCacheFixture, EachGlyphIsVectorisedOncePerKey) {
  TRef<TCachedVectorText> first = Cached({u"abba", u"ab"});
  EXPECT_EQ(GlyphCaches()->GetCount(), 1);
  EXPECT_EQ(RegistryGlyphCount(), 2);
  TRef<TCachedVectorText> second = Cached({u"baab"});
  EXPECT_EQ(RegistryGlyphCount(), 2);
  TRef<TCachedVectorText> bold = Cached({u"a"}, u"Arial", 72, FontStyleBit(fs_Bold));
  EXPECT_EQ(RegistryGlyphCount(), 3);
  ASSERT_EQ(first->GetGlyphCount(0), 4);
  EXPECT_EQ(first->Line(0)->GetPointer(2)->Char, u'b');
  EXPECT_EQ(first->GetGlyphCount(1), 2);
  EXPECT_EQ(first->GetGlyphCount(2), 0);
}

// A cached text must match a simple text built straight from the font: the same metrics and
// identical pixels at scale 0.75 with spacing 20.
TEST_F(GlyphCacheFixture, ACachedTextDrawsAsTheTextFromTheFonts) {
  const std::vector<UString> lines{u"Quick", u"fox jumps"};
  TRef<TCachedVectorText> cached = Cached(lines);
  TRef<TSimpleVectorText> simple = NewSimpleVectorText(Font(u"Arial", 72), lines);
  EXPECT_EQ(cached->FontMetrics.Ascent, simple->FontMetrics.Ascent);
  EXPECT_EQ(cached->FontMetrics.UnderlinePosition, simple->FontMetrics.UnderlinePosition);
  TRef<TDirectBitmap> a = ReferencePicture(cached.Get(), 0.75, 20, 0xFF000000u);
  TRef<TDirectBitmap> b = ReferencePicture(simple.Get(), 0.75, 20, 0xFF000000u);
  EXPECT_TRUE(SamePixels(a.Get(), b.Get()));
  // Demanding ink rules out two blank pictures, which would also compare equal.
  EXPECT_TRUE(RowsHaveInk(a.Get(), 0, a->Height()));
}

// Setting the same owner key keeps the registry. Any other key, even one that differs only in
// case, empties it and becomes the new key.
TEST_F(GlyphCacheFixture, TheOwnerKeyKeepsOrEmptiesTheRegistry) {
  GlyphCaches()->SetOwnerKey(u"show-1");
  TRef<TCachedVectorText> text = Cached({u"x"});
  GlyphCaches()->SetOwnerKey(u"show-1");
  EXPECT_EQ(GlyphCaches()->GetCount(), 1);
  GlyphCaches()->SetOwnerKey(u"SHOW-1");
  EXPECT_EQ(GlyphCaches()->GetCount(), 0);
  EXPECT_EQ(GlyphCaches()->OwnerKey(), u"SHOW-1");
  // The text outlives its glyphs: nothing to draw, no error.
  TSmallGlyphInfo info;
  text->GetGlyphInfo(info, 0, 0);
  EXPECT_EQ(info.TextSize.Advance, 0);
  TPath path;
  text->GetGlyphOutline(path, 0, 0);
  EXPECT_EQ(path.Count, 0);
}

// The outline is stored at size 72, and a pointer with another size gets the stored outline
// multiplied by size / 72, here 36 / 72 = 0.5, with its path codes unchanged.
TEST_F(GlyphCacheFixture, AnOutlineCachedAt72IsScaledToTheTextsSize) {
  TRef<TCachedVectorText> big = Cached({u"W"});
  const TGlyphPointer* p = big->Line(0)->GetPointer(0);
  ASSERT_EQ(p->Size, 72);
  // A one-line text filled by hand with a pointer to the same cached 'W' under the same key, but
  // at size 36.
  auto half = MakeRef<TCachedVectorText>(1);
  half->Line(0)->AddGlyph(p->Key, p->Char, 0, 36);
  TPath full, scaled;
  big->GetGlyphOutline(full, 0, 0);
  half->GetGlyphOutline(scaled, 0, 0);
  // More than two items, so the comparison covers a real outline rather than a lone move.
  ASSERT_GT(full.Count, 2);
  ASSERT_EQ(scaled.Count, full.Count);
  for (int32_t k = 0; k < full.Count; ++k) {
    // Exact float equality holds, because multiplying by 0.5 only lowers the exponent of a normal
    // float.
    EXPECT_EQ(scaled.Items[k].X, full.Items[k].X * 0.5f);
    EXPECT_EQ(scaled.Items[k].Y, full.Items[k].Y * 0.5f);
    EXPECT_EQ(scaled.Items[k].Code, full.Items[k].Code);
  }
  // The stored metrics stay those of size 72.
  TSmallGlyphInfo a, b;
  big->GetGlyphInfo(a, 0, 0);
  half->GetGlyphInfo(b, 0, 0);
  EXPECT_EQ(a.TextSize.Advance, b.TextSize.Advance);
}

// Builds a cache by hand to pin down the stream format: what is written, what is dropped, and what
// is recomputed on reading.
TEST_F(GlyphCacheFixture, TheGlyphCacheStreamRoundTripsAndRecomputesSums) {
  auto cache = MakeRef<TGlyphCache>(u"Fönt:Bold");
  TGlyphInfo info;
  info.ID = {u"ignored", u'\u00e9', 48.5f};
  info.TextSize = {-3, 7, 20, 999};  // LeftBearing, RightBearing, InkWidth, a stale Advance
  info.InkSize = {31, 9, 0, {}};
  info.CaretX = 17;
  TPath path;
  AddPathItem(path, kPathMove, 1.25f, -2.5f);
  AddPathItem(path, kPathCubic, 3, 4);
  AddPathItem(path, kPathClose, 1.25f, -2.5f);
  cache->AddGlyph(info, path);
  // A second glyph with an empty path and default metrics, to check that a path of zero points
  // round-trips.
  cache->AddGlyph(TGlyphInfo{{u"", u'x', 12}, {}, {}, 0}, TPath{});
  auto stream = MakeRef<TMemoryStream>();
  cache->SaveToStream(stream.Get());
  // Expected size: 4 bytes of glyph count, 4 of key length, 2 bytes for each of the key's nine
  // UTF-16 units, a fixed 30 bytes for each of the two glyphs, and 12 bytes for each of the first
  // glyph's three path items.
  EXPECT_EQ(stream->GetSize(), 4 + 4 + 2 * 9 + 2 * 30 + 3 * 12);
  stream->SetPosition(0);
  // Loading into a cache made without a key takes the key from the stream.
  auto read = MakeRef<TGlyphCache>();
  read->LoadFromStream(stream.Get());
  EXPECT_EQ(read->Key(), u"Fönt:Bold");
  ASSERT_EQ(read->GetCount(), 2);
  const TGlyphData* g = read->GetGlyph(0);
  EXPECT_EQ(g->Info.ID.Char, u'\u00e9');
  EXPECT_EQ(g->Info.ID.Size, 48.5f);
  // The per-glyph key and the caret are not stored: "ignored" reads back empty and CaretX 17 reads
  // back as 0.
  EXPECT_EQ(g->Info.ID.Key, u"");
  EXPECT_EQ(g->Info.CaretX, 0);
  EXPECT_EQ(g->Info.TextSize.LeftBearing, -3);
  EXPECT_EQ(g->Info.TextSize.RightBearing, 7);
  EXPECT_EQ(g->Info.TextSize.InkWidth, 20);
  // Advance is recomputed as LeftBearing + InkWidth + RightBearing = -3 + 20 + 7 = 24, replacing
  // the stale 999. Height is likewise Ascent + Descent = 31 + 9 = 40.
  EXPECT_EQ(g->Info.TextSize.Advance, 24);
  EXPECT_EQ(g->Info.InkSize.Ascent, 31);
  EXPECT_EQ(g->Info.InkSize.Descent, 9);
  EXPECT_EQ(g->Info.InkSize.Height, 40);
  ASSERT_EQ(g->Path.Count, 3);
  EXPECT_EQ(g->Path.Items[0].X, 1.25f);
  EXPECT_EQ(g->Path.Items[0].Y, -2.5f);
  EXPECT_EQ(g->Path.Items[1].Code, kPathCubic);
  EXPECT_EQ(read->GetGlyph(1)->Info.ID.Char, u'x');
  EXPECT_EQ(read->GetGlyph(1)->Path.Count, 0);
  // FindGlyph looks a glyph up by its character.
  EXPECT_EQ(read->FindGlyph(u'x')->Info.ID.Size, 12);
  // Little-endian, key without terminator.
  const uint8_t* bytes = stream->Memory();
  // Offset 0 holds the glyph count 2, offset 4 the key length 9, and offset 8 the first key unit.
  // Offset 10 is the low byte of 'ö' (U+00F6). 8 + 2 × 9 = 26 is the first byte after the key,
  // where the first glyph's character é (U+00E9) begins.
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[4], 9);
  EXPECT_EQ(bytes[8], 'F');
  EXPECT_EQ(bytes[10], 0xF6);
  EXPECT_EQ(bytes[26], 0xE9);
}

// Records every key the loader asks for and resolves none of them; the load below still finishes.
struct ResolveRecorder {
  std::vector<UString> Keys;
  TGlyphCache* Resolve(const UString& key) {
    Keys.push_back(key);
    return nullptr;
  }
};

// A text of three lines, one of them empty, round-trips with its metrics and every glyph pointer.
// The loader calls the callback once per glyph pointer.
TEST_F(GlyphCacheFixture, TheTextStreamRoundTripsAndAsksForEveryGlyphsCache) {
  TRef<TCachedVectorText> text = Cached({u"aa", u"", u"b"});
  // A non-default value, so this metric is seen to round-trip rather than to read back as a
  // default.
  text->FontMetrics.StrikeOutThickness = 2.5f;
  auto stream = MakeRef<TMemoryStream>();
  stream->WriteInt32(77);  // the writer starts where the stream is
  // Rewinding over the 77 makes the save write from position 0, over it.
  stream->SetPosition(0);
  SaveToStream(text.Get(), stream.Get());
  ResolveRecorder recorder;
  TRef<TCachedVectorText> read =
      LoadFromStream(stream.Get(), TReadCacheCallBack::Bind<&ResolveRecorder::Resolve>(&recorder));
  ASSERT_EQ(read->LineCount(), 3);
  EXPECT_EQ(read->FontMetrics.Ascent, text->FontMetrics.Ascent);
  EXPECT_EQ(read->FontMetrics.Descent, text->FontMetrics.Descent);
  EXPECT_EQ(read->FontMetrics.UnderlinePosition, text->FontMetrics.UnderlinePosition);
  EXPECT_EQ(read->FontMetrics.UnderlineThickness, text->FontMetrics.UnderlineThickness);
  EXPECT_EQ(read->FontMetrics.StrikeOutPosition, text->FontMetrics.StrikeOutPosition);
  EXPECT_EQ(read->FontMetrics.StrikeOutThickness, 2.5f);
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(read->GetGlyphCount(i), text->GetGlyphCount(i));
    for (int32_t j = 0; j < read->GetGlyphCount(i); ++j) {
      const TGlyphPointer* a = text->Line(i)->GetPointer(j);
      const TGlyphPointer* b = read->Line(i)->GetPointer(j);
      EXPECT_EQ(a->Key, b->Key);
      EXPECT_EQ(a->Char, b->Char);
      EXPECT_EQ(a->CaretX, b->CaretX);
      EXPECT_EQ(a->Size, b->Size);
    }
  }
  // 'a', 'a' and 'b' make three pointers; the empty line asks for nothing.
  ASSERT_EQ(recorder.Keys.size(), 3u);  // once per glyph
  EXPECT_EQ(recorder.Keys[0], text->Line(0)->GetPointer(0)->Key);
  // Without its caches in the registry the text has nothing to draw.
  GlyphCaches()->Clear();
  TSmallGlyphInfo info;
  read->GetGlyphInfo(info, 0, 1);
  EXPECT_EQ(info.TextSize.Advance, 0);
  EXPECT_EQ(info.InkSize.Ascent, 0);
  // The caret comes from the text's own pointer, so it survives while the cached metrics read as
  // zero.
  EXPECT_EQ(info.CaretX, text->Line(0)->GetPointer(1)->CaretX);
  TPath path;
  read->GetGlyphOutline(path, 0, 1);
  EXPECT_EQ(path.Count, 0);
}

// Saving a registered cache, clearing the registry and loading the cache back through LoadCache
// registers it again under its key. A text built before the clear then draws from it.
TEST_F(GlyphCacheFixture, ALoadedCacheIsRegisteredAndFoundByItsKey) {
  TRef<TCachedVectorText> text = Cached({u"k"});
  auto stream = MakeRef<TMemoryStream>();
  GlyphCaches()->GetCache(0)->SaveToStream(stream.Get());
  const UString key = GlyphCaches()->GetCache(0)->Key();
  GlyphCaches()->Clear();
  stream->SetPosition(0);
  TGlyphCache* loaded = GlyphCaches()->LoadCache(stream.Get());
  // Starts at -2, so both the found index 0 and the not-found -1 are seen to be written.
  int32_t index = -2;
  EXPECT_EQ(GlyphCaches()->FindCache(key, &index), loaded);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(GlyphCaches()->FindCache(u"arial:", &index), nullptr);  // keys are case-sensitive
  EXPECT_EQ(index, -1);
  TPath path;
  text->GetGlyphOutline(path, 0, 0);
  EXPECT_GT(path.Count, 2);
}

// A glyph cache of two glyphs and a text of two lines, with the byte
// offsets of their count fields.
std::vector<uint8_t> Bytes(TMemoryStream* stream) {
  // Copies the stream's whole contents, from the start of its memory up to its size, whatever its
  // current position.
  return {stream->Memory(), stream->Memory() + stream->GetSize()};
}

// Wraps the bytes in a new memory stream rewound to 0, ready for a loader.
TRef<TMemoryStream> StreamOf(const std::vector<uint8_t>& bytes) {
  auto stream = MakeRef<TMemoryStream>();
  stream->Write(bytes, static_cast<int32_t>(bytes.size()));
  stream->SetPosition(0);
  return stream;
}

// Overwrites the four bytes at the offset with the value's bytes in host order.
void Patch(std::vector<uint8_t>& bytes, std::size_t at, int32_t value) { std::memcpy(&bytes[at], &value, 4); }

// Every proper prefix of a valid stream, and every impossible count, must raise EStreamReadError,
// for both the text format and the cache format.
TEST_F(GlyphCacheFixture, DamagedStreamsRaiseTheReadError) {
  TRef<TCachedVectorText> text = Cached({u"ab", u"c"});
  auto textStream = MakeRef<TMemoryStream>();
  SaveToStream(text.Get(), textStream.Get());
  auto cacheStream = MakeRef<TMemoryStream>();
  GlyphCaches()->GetCache(0)->SaveToStream(cacheStream.Get());
  const std::vector<uint8_t> textBytes = Bytes(textStream.Get());
  const std::vector<uint8_t> cacheBytes = Bytes(cacheStream.Get());
  // The text is read with an empty cache callback, since only the parsing is under test.
  auto readText = [](const std::vector<uint8_t>& bytes) { LoadFromStream(StreamOf(bytes).Get(), {}); };
  auto readCache = [](const std::vector<uint8_t>& bytes) { MakeRef<TGlyphCache>()->LoadFromStream(StreamOf(bytes).Get()); };
  // The untouched bytes must load, so any throw below comes from the damage.
  ASSERT_NO_THROW(readText(textBytes));
  ASSERT_NO_THROW(readCache(cacheBytes));

  // Every early end.
  for (std::size_t n = 0; n < textBytes.size(); ++n)
    EXPECT_THROW(readText({textBytes.begin(), textBytes.begin() + n}), EStreamReadError) << n;
  // Likewise for each truncation of the cache stream, from empty up to one byte short.
  for (std::size_t n = 0; n < cacheBytes.size(); ++n)
    EXPECT_THROW(readCache({cacheBytes.begin(), cacheBytes.begin() + n}), EStreamReadError) << n;

  // Counts the bytes cannot hold, huge or negative.
  const std::size_t keyLength = text->Line(0)->GetPointer(0)->Key.size();
  // In the text stream, the first line's glyph count sits at byte 28, and the first glyph's key
  // length 4 + 4 + 4 + 2 = 14 bytes further on.
  const std::size_t firstGlyphCount = 28;
  const std::size_t firstKeyLength = firstGlyphCount + 4 + 4 + 4 + 2;
  // In the cache stream, the first glyph record follows the 4-byte count, the 4-byte key length
  // and the key. Its point count ends the 30-byte fixed part, after a 2-byte character, five
  // 4-byte fields and one more 4-byte field.
  const std::size_t firstPointCount = 4 + 4 + 2 * keyLength + 2 + 5 * 4 + 4;
  struct Field {
    const char* name;
    bool inText;
    std::size_t at;
  };
  const Field fields[] = {{"LineCount", true, 0},
                          {"GlyphCount", true, firstGlyphCount},
                          {"KeyLength of a glyph", true, firstKeyLength},
                          {"GlyphCount of the cache", false, 0},
                          {"KeyLength of the cache", false, 4},
                          {"PointCount", false, firstPointCount}};
  for (const Field& f : fields) {
    // -1 and INT32_MIN are negative, while INT32_MAX and 1 << 28 ask for far more items than the
    // remaining bytes can hold.
    for (int32_t value : {-1, INT32_MIN, INT32_MAX, 1 << 28}) {
      SCOPED_TRACE(std::string(f.name) + " " + std::to_string(value));
      // Each case patches a new copy of the bytes, so only one field is damaged at a time.
      std::vector<uint8_t> bytes = f.inText ? textBytes : cacheBytes;
      Patch(bytes, f.at, value);
      if (f.inText) {
        EXPECT_THROW(readText(bytes), EStreamReadError);
      } else {
        EXPECT_THROW(readCache(bytes), EStreamReadError);
      }
    }
  }
}

// Three glyphs are saved and the last three bytes cut off, which leaves the third glyph's record
// short. LoadCache throws, yet the cache stays registered with the two glyphs it read completely.
TEST_F(GlyphCacheFixture, ACacheThatFailsToLoadKeepsWhatWasRead) {
  TRef<TCachedVectorText> text = Cached({u"xyz"});
  auto stream = MakeRef<TMemoryStream>();
  GlyphCaches()->GetCache(0)->SaveToStream(stream.Get());
  GlyphCaches()->Clear();
  std::vector<uint8_t> bytes = Bytes(stream.Get());
  bytes.resize(bytes.size() - 3);
  TRef<TMemoryStream> damaged = StreamOf(bytes);
  EXPECT_THROW(GlyphCaches()->LoadCache(damaged.Get()), EStreamReadError);
  ASSERT_EQ(GlyphCaches()->GetCount(), 1);
  EXPECT_EQ(GlyphCaches()->GetCache(0)->GetCount(), 2);
}

// Two threads build texts in two fonts at once, three rounds each. The registry must end with one
// cache per font, and each picture must match the one drawn alone.
TEST_F(GlyphCacheFixture, TwoThreadsBuildTextsOfDifferentFontsAtOnce) {
  const std::vector<UString> lines{u"The quick brown fox", u"jumps over the lazy dog 0123456789"};
  // Alone first, for the expected pictures.
  TRef<TDirectBitmap> expected[2];
  const UString fonts[2] = {u"DejaVu Sans", u"DejaVu Serif"};
  // The reference pictures are made one after the other; the registry is then cleared, so the
  // threads fill it from nothing.
  for (int32_t k = 0; k < 2; ++k) expected[k] = ReferencePicture(Cached(lines, fonts[k], 30).Get(), 1, 0, 0xFF000000u);
  GlyphCaches()->Clear();
  TRef<TDirectBitmap> got[2];
  auto work = [&](int32_t k) {
    for (int32_t round = 0; round < 3; ++round) {
      TFontParams font = Font(fonts[k], 30);
      TRef<TCachedVectorText> text = NewCachedVectorText(font, lines);
      // Each round overwrites got[k], and only thread k writes that slot, so the two threads never
      // write the same element.
      got[k] = ReferencePicture(text.Get(), 1, 0, 0xFF000000u);
    }
  };
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();
  EXPECT_EQ(GlyphCaches()->GetCount(), 2);
  for (int32_t k = 0; k < 2; ++k) EXPECT_TRUE(SamePixels(got[k].Get(), expected[k].Get())) << k;
}

}  // namespace
}  // namespace tamrel
