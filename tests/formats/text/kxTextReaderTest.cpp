/*
 * Exercises text encoding detection and decoding. DetectTextEncoding and each converter's
 * CanConvert score a byte sample. ChooseConverter and PickConverterClass pick a converter from the
 * registered classes. TStreamReader decodes a stream into UTF-16 units across converter refills
 * and block ends, tracks byte and character positions, and switches converters when bytes can't be
 * decoded. TLineReader splits the decoded text into lines. The class registry is global, so each
 * test that excludes a class includes it again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/formats/ByteStreams.h"
#include "formats/text/kxTextConverter.h"
#include "formats/text/kxTextEncoding.h"
#include "formats/text/kxTextReader2.h"

namespace tamrel {
namespace {

using namespace std::string_literals;

// Names the converter class a reader ended up with; None covers both no converter and any unlisted
// class.
enum class Kind { None, Utf8, Utf16LE, Utf16BE };

// Tests the converter's dynamic type against each known class.
Kind KindOf(TCommonConverter* converter) {
  if (!converter) return Kind::None;
  if (dynamic_cast<TUTF8Converter*>(converter)) return Kind::Utf8;
  if (dynamic_cast<TUnicodeConverter*>(converter)) return Kind::Utf16LE;
  if (dynamic_cast<TBEConverter*>(converter)) return Kind::Utf16BE;
  return Kind::None;
}

// A reader over the bytes with the converter its detection chose.
struct AttachedReader {
  // Detection picks the converter from the stream's bytes; the attach result is kept so tests can
  // check it against the choice.
  explicit AttachedReader(const std::string& bytes) : stream(StreamOf(bytes)) {
    reader->SetStream(stream.Get());
    attached = reader->AttachConverter(reader->Detect(), TTextPosition{});
  }
  // Everything left, read in blocks of at most blockSize units.
  UString ReadAll(int32_t blockSize = 1000) {
    UString text;
    std::vector<char16_t> block(static_cast<std::size_t>(blockSize));
    for (;;) {
      int32_t count = 0;
      // A zero count is the only end signal, so a short block is never taken as the end.
      reader->Read(block, count, blockSize);
      if (count == 0) return text;
      text.append(block.data(), static_cast<std::size_t>(count));
    }
  }
  TRef<TMemoryStream> stream;
  TRef<TStreamReader> reader = MakeRef<TStreamReader>();
  bool attached = false;
};

struct DetectCase {
  const char* name;
  std::string bytes;
  Kind expected;
};

class EncodingDetection : public ::testing::TestWithParam<DetectCase> {};

// Checks the chosen class, that attaching succeeds exactly when a class was chosen, and that
// detection leaves the stream at offset 0.
TEST_P(EncodingDetection, ChoosesTheConverter) {
  AttachedReader subject(GetParam().bytes);
  EXPECT_EQ(KindOf(subject.reader->Converter()), GetParam().expected);
  EXPECT_EQ(subject.attached, GetParam().expected != Kind::None);
  EXPECT_EQ(subject.stream->GetPosition(), 0);
}

// Traces: 199 'a' plus one control byte is one in 200 and is refused, while 200 'a' plus one is 1
// in 201 and passes. A trail byte such as A9 in lead position rules out UTF-8. A lead byte
// followed by '(' fails as well. A UTF-8 sequence cut off by the sample's end does not count
// against it. Empty input chooses nothing.
INSTANTIATE_TEST_SUITE_P(
    Samples, EncodingDetection,
    ::testing::Values(
        DetectCase{"Utf8WithMark", "\xEF\xBB\xBF<a>caf\xC3\xA9</a>", Kind::Utf8},
        DetectCase{"Utf8WithoutMark", "<a>caf\xC3\xA9 \xE2\x82\xAC</a>", Kind::Utf8},
        DetectCase{"Ascii", "<a>plain</a>", Kind::Utf8},
        DetectCase{"Utf16LEWithMark", Utf16Bytes(u"<a>plain</a>", false, true), Kind::Utf16LE},
        DetectCase{"Utf16BEWithMark", Utf16Bytes(u"<a>plain</a>", true, true), Kind::Utf16BE},
        // A mark decides whatever follows.
        DetectCase{"MarkAloneLE", "\xFF\xFE", Kind::Utf16LE}, DetectCase{"MarkAloneBE", "\xFE\xFF", Kind::Utf16BE},
        // Without a mark only text whose units have no zero byte passes.
        DetectCase{"Utf16LEWithoutMarkCyrillic",
                   Utf16Bytes(u"\u041F\u0440\u0438\u0432\u0435\u0442\u041C\u0438\u0440", false, false), Kind::Utf16LE},
        DetectCase{"Utf16BEWithoutMarkCyrillic",
                   Utf16Bytes(u"\u041F\u0440\u0438\u0432\u0435\u0442\u041C\u0438\u0440", true, false), Kind::Utf16BE},
        DetectCase{"Utf16LEWithoutMarkLatin", Utf16Bytes(u"<a>plain</a>", false, false), Kind::None},
        DetectCase{"EightBitWithTrailByteAtLead", "\xA9 2024 caf\xE9", Kind::None},
        // CR LF at an even offset is the unit 0x0A0D: not UTF-16.
        DetectCase{"CrLfAtEvenOffset", "ab\r\ncd", Kind::Utf8},
        DetectCase{"ControlBytesOneIn200", std::string(199, 'a') + '\x01', Kind::None},
        DetectCase{"ControlBytesBelowOneIn200", std::string(200, 'a') + '\x01', Kind::Utf8},
        DetectCase{"SequenceCutBySampleEnd", std::string(511, 'a') + "\xC3\xA9", Kind::Utf8},
        DetectCase{"BadContinuation", "ab\xC3(", Kind::None}, DetectCase{"Empty", "", Kind::None}),
    [](const ::testing::TestParamInfo<DetectCase>& info) { return std::string(info.param.name); });

// The last argument changes the answer: with 0 the Cyrillic sample reports
// te_LittleEndianStatistics, with 0xF0 it reports nothing.
TEST(DetectTextEncoding, FlagsAndMask) {
  const std::string cyrillic = Utf16Bytes(u"\u041F\u0440\u0438\u0432\u0435\u0442", false, false);
  EXPECT_EQ(DetectTextEncoding(BytesOf(cyrillic), 0, static_cast<int32_t>(cyrillic.size()), 0),
            uint32_t{te_LittleEndianStatistics});
  EXPECT_EQ(DetectTextEncoding(BytesOf(cyrillic), 0, static_cast<int32_t>(cyrillic.size()), 0xF0), 0u);
  const std::string marked = Utf16Bytes(u"a b", false, true);
  EXPECT_NE(DetectTextEncoding(BytesOf(marked), 0, 8, 0) & te_LittleEndianMark, 0u);
  // One byte is too short to show the two-byte mark.
  EXPECT_EQ(DetectTextEncoding(BytesOf(marked), 0, 1, 0), 0u);
  // A range beyond the bytes is clipped.
  EXPECT_EQ(DetectTextEncoding(BytesOf(marked), 6, 100, 0), 0u);
  // CanConvert scores 2 for sure, 1 for possible and 0 for no. The UTF-8 mark makes UTF-8 sure,
  // plain ASCII is only possible, and an empty range scores 0.
  EXPECT_EQ(TUnicodeConverter::CanConvert(BytesOf(cyrillic), 0, 18), 2);
  EXPECT_EQ(TBEConverter::CanConvert(BytesOf(cyrillic), 0, 18), 0);
  EXPECT_EQ(TUTF8Converter::CanConvert(BytesOf(std::string("abc")), 0, 3), 1);
  EXPECT_EQ(TUTF8Converter::CanConvert(BytesOf(std::string("\xEF\xBB\xBF")), 0, 3), 2);
  EXPECT_EQ(TUTF8Converter::CanConvert(BytesOf(std::string("abc")), 0, 0), 0);
}

// A leading mark is returned as U+FEFF rather than dropped, and U+1F600 becomes a surrogate pair
// in every form.
TEST(TextReader, DecodesEachForm) {
  const UString text = u"<a v=\"\u00E9\u20AC\">\U0001F600</a>";
  EXPECT_EQ(AttachedReader(Utf16Bytes(text, false, true)).ReadAll(), u"\uFEFF" + text);
  EXPECT_EQ(AttachedReader(Utf16Bytes(text, true, true)).ReadAll(), u"\uFEFF" + text);
  const std::string utf8 = "<a v=\"\xC3\xA9\xE2\x82\xAC\">\xF0\x9F\x98\x80</a>";
  EXPECT_EQ(AttachedReader(utf8).ReadAll(), text);
  EXPECT_EQ(AttachedReader("\xEF\xBB\xBF" + utf8).ReadAll(), u"\uFEFF" + text);
  // The system's own form: each surrogate encoded on its own.
  EXPECT_EQ(AttachedReader("<a v=\"\xC3\xA9\xE2\x82\xAC\">\xED\xA0\xBD\xED\xB8\x80</a>").ReadAll(), text);
}

TEST(TextReader, OddTrailingByteOfUtf16IsDropped) {
  // UTF-16 needs two bytes per unit, so the odd "c" yields nothing.
  EXPECT_EQ(AttachedReader(Utf16Bytes(u"ab", false, true) + "c").ReadAll(), u"\uFEFFab");
}

TEST(TextReader, LongTextCrossesConverterBuffers) {
  std::string bytes;
  UString expected;
  for (int i = 0; i < 20000; ++i) {
    bytes += "x\xC3\xA9";  // 3 bytes: sequences straddle every 32768-byte refill
    expected += u"x\u00E9";
  }
  AttachedReader subject(bytes);
  EXPECT_EQ(subject.ReadAll(777), expected);
  // Trace: 20000 × 3 = 60000 bytes decode to 20000 × 2 = 40000 units.
  EXPECT_EQ(subject.reader->Position().Bytes, static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(subject.reader->Position().Characters, static_cast<int64_t>(expected.size()));
}

// Every form read whole in blocks that end anywhere: on a converter refill,
// inside a surrogate pair, one unit at a time.
TEST(TextReader, EveryFormReadsWholeInAnyBlockSize) {
  // Per round: a, é and € take one unit each and U+1F600 takes two, so 5 units; in UTF-8 that is 1
  // + 2 + 3 + 4 = 10 bytes.
  UString text;
  std::string utf8;
  for (int i = 0; i < 6000; ++i) {
    text += u"a\u00E9\u20AC\U0001F600";
    utf8 += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  }
  const std::pair<const char*, std::string> forms[] = {{"Utf16LE", Utf16Bytes(text, false, true)},
                                                       {"Utf16BE", Utf16Bytes(text, true, true)},
                                                       {"Utf8", "\xEF\xBB\xBF" + utf8}};
  for (const auto& [name, bytes] : forms) {
    for (const int32_t blockSize : {1, 7, 4096, 65536}) {
      AttachedReader subject(bytes);
      EXPECT_EQ(subject.ReadAll(blockSize), u"\uFEFF" + text) << name << " " << blockSize;
      EXPECT_EQ(subject.reader->Position().Bytes, static_cast<int64_t>(bytes.size())) << name << " " << blockSize;
      // The mark adds one unit: 6000 × 5 + 1 = 30001.
      EXPECT_EQ(subject.reader->Position().Characters, static_cast<int64_t>(text.size()) + 1)
          << name << " " << blockSize;
    }
  }
}

// With room for two units, the reader hands out 'a' and the high surrogate and holds the low one
// as Pending. The four-byte sequence is not counted in Bytes until both halves are out, so Bytes
// is 1 at that point. After the second read, Bytes is 1 + 4 + 1 = 6 and Characters counts 4 units.
TEST(TextReader, AstralCharacterSplitsAcrossBlocks) {
  AttachedReader subject(
      "a\xF0\x9F\x98\x80"
      "b");
  char16_t block[2];
  int32_t count = 0;
  ASSERT_TRUE(subject.reader->Read(block, count, 2));
  ASSERT_EQ(count, 2);
  EXPECT_EQ(block[0], u'a');
  EXPECT_EQ(block[1], 0xD83D);
  EXPECT_EQ(subject.reader->Position().Pending, 1);
  EXPECT_EQ(subject.reader->Position().Bytes, 1);
  count = 0;
  ASSERT_TRUE(subject.reader->Read(block, count, 2));
  ASSERT_EQ(count, 2);
  EXPECT_EQ(block[0], 0xDE00);
  EXPECT_EQ(block[1], u'b');
  EXPECT_EQ(subject.reader->Position().Pending, 0);
  EXPECT_EQ(subject.reader->Position().Bytes, 6);
  EXPECT_EQ(subject.reader->Position().Characters, 4);
}

TEST(TextReader, UndecodableByteSwitchesToAnotherConverter) {
  // Valid UTF-8 for the whole first sample, then a UTF-16LE mark.
  const std::string head(600, 'a');
  // The "s" suffix keeps the embedded zero bytes in the string.
  AttachedReader subject(head + "\xFF\xFE" + "x\0y\0"s);
  // The 600 'a' decode as UTF-8; at FF the reader switches to UTF-16LE, which reads the mark as
  // U+FEFF and then x and y.
  EXPECT_EQ(subject.ReadAll(), UString(600, u'a') + u"\uFEFFxy");
  EXPECT_EQ(KindOf(subject.reader->Converter()), Kind::Utf16LE);
  // The failed class takes part in the choice again.
  EXPECT_TRUE(ExcludeConverter(ConverterClassOf<TUTF8Converter>()));
  // Restores the global registry for later tests.
  IncludeConverter(ConverterClassOf<TUTF8Converter>());
}

TEST(TextReader, UndecodableByteEndsTheTextWithoutAnotherConverter) {
  // FF FF suits no other converter, so reading stops after the 600 'a' and "tail" is never
  // returned.
  AttachedReader subject(std::string(600, 'a') + "\xFF\xFFtail");
  EXPECT_EQ(subject.ReadAll(), UString(600, u'a'));
  EXPECT_TRUE(ExcludeConverter(ConverterClassOf<TUTF8Converter>()));
  IncludeConverter(ConverterClassOf<TUTF8Converter>());
}

// SeekChars counts characters from the start of the text. Three characters are a, é and €, which
// take 1 + 2 + 3 = 6 bytes.
TEST(TextReader, SeekCharsForwardBackwardAndBeyondTheEnd) {
  AttachedReader subject(
      "a\xC3\xA9\xE2\x82\xAC"
      "b\xF0\x9F\x98\x80"
      "c");  // a é € b 😀 c
  ASSERT_TRUE(subject.reader->SeekChars(3));
  EXPECT_EQ(subject.reader->Position().Bytes, 6);
  EXPECT_EQ(subject.ReadAll(), u"b\U0001F600c");
  // Seeking back to 1 after reading to the end restarts at é.
  ASSERT_TRUE(subject.reader->SeekChars(1));
  EXPECT_EQ(subject.ReadAll(), u"\u00E9\u20ACb\U0001F600c");
  const TTextPosition end = subject.reader->Position();
  // A target past the end fails and leaves the position where it was.
  EXPECT_FALSE(subject.reader->SeekChars(99));
  EXPECT_EQ(subject.reader->Position().Characters, end.Characters);
  EXPECT_EQ(subject.reader->Position().Bytes, end.Bytes);
  // A reader with no stream cannot seek even to 0.
  EXPECT_FALSE(MakeRef<TStreamReader>()->SeekChars(0));
}

struct Progress {
  std::vector<int32_t> positions;
  TRefObject* sender = nullptr;
  int32_t size = 0;
};

// A progress hook that records each reported position and keeps the last sender and maximum.
void RecordProgress(Progress* progress, TRefObject* sender, int32_t position, int32_t maxValue) {
  progress->positions.push_back(position);
  progress->sender = sender;
  progress->size = maxValue;
}

// The first report comes after the first converter refill of kBufferSize bytes and the last at the
// full 40000. The sender is the stream, and the maximum is its size.
TEST(TextReader, ReportsEveryBlockOfBytes) {
  AttachedReader subject(std::string(40000, 'z'));
  Progress progress;
  subject.reader->OnProgress = TOnProgress::Of<&RecordProgress>(&progress);
  subject.ReadAll(4096);
  ASSERT_FALSE(progress.positions.empty());
  EXPECT_EQ(progress.positions.front(), TCustomConverter::kBufferSize);
  EXPECT_EQ(progress.positions.back(), 40000);
  EXPECT_EQ(progress.sender, subject.stream.Get());
  EXPECT_EQ(progress.size, 40000);
}

// The converter is a shared instance, so it outlives the reader. Destroying the reader resets the
// converter's position, and Decode then succeeds with no units because no byte source is left.
TEST(TextReader, DetachResetsTheSharedConverter) {
  AttachedReader subject("abc");
  TCommonConverter* converter = subject.reader->Converter();
  ASSERT_NE(converter, nullptr);
  subject.reader.Reset();
  EXPECT_EQ(converter->Position().Characters, 0);
  int32_t count = 0;
  char16_t unit;
  EXPECT_TRUE(converter->Decode({&unit, 1}, count, 1));
  EXPECT_EQ(count, 0);  // no byte source any more
}

struct LineCase {
  std::string text;
  std::vector<UString> lines;
};

class LineReading : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineReading, SplitsAtLineEnds) {
  TRef<TMemoryStream> stream = StreamOf(GetParam().text);
  TRef<TLineReader> reader = MakeRef<TLineReader>();
  reader->SetStream(stream.Get());
  reader->AttachConverter(reader->Detect(), TTextPosition{});
  std::vector<UString> lines;
  UString line;
  while (reader->ReadLine(line)) lines.push_back(line);
  EXPECT_EQ(lines, GetParam().lines);
}

// LF, CR LF and LF CR each end one line, but CR CR ends two, so an empty line appears between
// them. A final line end adds no empty line, a lone "\n" gives one empty line and empty text gives
// none.
INSTANTIATE_TEST_SUITE_P(Texts, LineReading,
                         ::testing::Values(LineCase{"a\nb", {u"a", u"b"}}, LineCase{"a\r\nb\r\n", {u"a", u"b"}},
                                           LineCase{"a\n\rb", {u"a", u"b"}}, LineCase{"a\r\rb", {u"a", u"", u"b"}}, LineCase{"a\r\n\rb", {u"a", u"", u"b"}},
                                           LineCase{"a\n\nb\n", {u"a", u"", u"b"}}, LineCase{"\n", {u""}},
                                           LineCase{"", {}}, LineCase{"only", {u"only"}},
                                           // CR ends one block, LF starts the next.
                                           LineCase{std::string(65535, 'x') + "\r\ny", {UString(65535, u'x'), u"y"}},
                                           LineCase{std::string(70000, 'x'), {UString(70000, u'x')}}));

TEST(LineReader, SkipCountsUnits) {
  TRef<TMemoryStream> stream = StreamOf("abcdef\nxyz");
  TRef<TLineReader> reader = MakeRef<TLineReader>();
  reader->SetStream(stream.Get());
  reader->AttachConverter(reader->Detect(), TTextPosition{});
  // Skip returns how many units it passed, capped at what is left.
  EXPECT_EQ(reader->Skip(2), 2);
  UString line;
  ASSERT_TRUE(reader->ReadLine(line));
  EXPECT_EQ(line, u"cdef");
  // After "cdef" and its LF are read, only the 3 units of "xyz" remain.
  EXPECT_EQ(reader->Skip(100), 3);
  EXPECT_FALSE(reader->ReadLine(line));
}

// A scoring function that is sure (2) of any bytes.
uint8_t AlwaysSure(std::span<const uint8_t>, int32_t, int32_t) { return 2; }

// Register returns the new index, or -1 for a class already registered. Exclude returns the index
// it excluded, or -1 when that class is already excluded. IndexOf does not find excluded entries.
// Include and IncludeAll bring entries back at their old index, and ItemAt past the last entry
// gives null.
TEST(ConverterRegistry, RegisterExcludeInclude) {
  TRef<TRegisterConverter> registry = MakeRef<TRegisterConverter>();
  const TConverterClass utf8 = ConverterClassOf<TUTF8Converter>();
  const TConverterClass be = ConverterClassOf<TBEConverter>();
  EXPECT_EQ(registry->Register(utf8), 0);
  EXPECT_EQ(registry->Register(utf8), -1);
  EXPECT_EQ(registry->Register(be), 1);
  EXPECT_EQ(registry->Exclude(utf8), 0);
  EXPECT_EQ(registry->Exclude(utf8), -1);
  EXPECT_EQ(registry->IndexOf(utf8), -1);
  registry->Include(utf8);
  EXPECT_EQ(registry->IndexOf(utf8), 0);
  registry->Exclude(be);
  EXPECT_TRUE(registry->IncludeAll());
  EXPECT_EQ(registry->IndexOf(be), 1);
  EXPECT_EQ(registry->ItemAt(2), nullptr);
  // An excluded class registers again as a new entry that takes part.
  registry->Exclude(be);
  EXPECT_EQ(registry->Register(be), 2);
  EXPECT_EQ(registry->ItemAt(2), be);
  EXPECT_FALSE(registry->IsExcluded(2));
  // IndexOf now finds the new entry at 2 and skips the excluded one at 1.
  EXPECT_EQ(registry->IndexOf(be), 2);
}

// Runs on the global registry, so UTF-8 is included again before the test ends.
TEST(ConverterRegistry, ExcludedClassTakesNoPartInTheChoice) {
  const TConverterClass utf8 = ConverterClassOf<TUTF8Converter>();
  EXPECT_TRUE(ExcludeConverter(utf8));
  EXPECT_FALSE(ExcludeConverter(utf8));
  // With UTF-8 excluded, plain ASCII finds no converter.
  EXPECT_EQ(ChooseConverter(BytesOf(std::string("plain")), 0, 5), nullptr);
  EXPECT_FALSE(ExcludeConverter(ConverterClassOf<TUnicodeConverter>()));  // never registered
  // UTF-16 with a mark needs no registered class.
  const std::string marked = Utf16Bytes(u"x", false, true);
  EXPECT_EQ(KindOf(ChooseConverter(BytesOf(marked), 0, 4)), Kind::Utf16LE);
  IncludeConverter(utf8);
  TCommonConverter* chosen = ChooseConverter(BytesOf(std::string("plain")), 0, 5);
  EXPECT_EQ(KindOf(chosen), Kind::Utf8);
  EXPECT_EQ(ChooseConverter(BytesOf(std::string("again")), 0, 5), chosen);  // one shared instance
}

// The first argument is the scoring function; this class is sure of anything.
TEST(ConverterRegistry, PickPrefersASureClass) {
  static const TConverterClassInfo sure{&AlwaysSure, nullptr, nullptr};
  const TConverterClass utf8 = ConverterClassOf<TUTF8Converter>();
  const std::string ascii = "plain";
  const TConverterClass withSure[] = {nullptr, utf8, &sure};
  // Null entries are skipped, and a class scoring 2 wins over an earlier one scoring 1.
  EXPECT_EQ(PickConverterClass(withSure, BytesOf(ascii), 0, 5), &sure);
  const TConverterClass possibleOnly[] = {ConverterClassOf<TBEConverter>(), utf8};
  // With none sure, the choice is a class that scores above 0: BE scores 0 on ASCII, so UTF-8
  // wins.
  EXPECT_EQ(PickConverterClass(possibleOnly, BytesOf(ascii), 0, 5), utf8);
  EXPECT_EQ(PickConverterClass({}, BytesOf(ascii), 0, 5), nullptr);
}

}  // namespace
}  // namespace tamrel
