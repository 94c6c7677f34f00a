// The text form of object-text documents: line classification, loading in
// every accepted encoding, byte-exact saving, escapes, and saving to files
// without ever losing the previous file.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/formats/IniTestText.h"
#include "core/streams/kpFileStream.h"
#include "core/streams/kxStream.h"
#include "formats/objtext/kxIni.h"
#include "formats/objtext/kxIniParser2.h"
#include "formats/objtext/kxText.h"
#include "tests/core/FileSizeLimit.h"
#include "tests/core/TestFolder.h"

namespace tamrel {
namespace {

using testing::Bs;
using testing::ParseDocument;
using testing::TextOf;

// The UTF-8 byte-order mark, three bytes.
const std::string kBOM = "\xEF\xBB\xBF";

// The stream is rewound to 0 after writing, since the loader reads only from the start; empty
// input writes nothing.
TRef<TMemoryStream> IniStreamOf(const std::string& bytes) {
  TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
  if (!bytes.empty())
    stream->WriteData(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0,
                      static_cast<int32_t>(bytes.size()));
  stream->SetPosition(0);
  return stream;
}

std::string StreamText(TMemoryStream* stream) {
  // Copies just the stream's first GetSize bytes, whatever its capacity.
  return std::string(reinterpret_cast<const char*>(stream->Memory()), static_cast<size_t>(stream->GetSize()));
}

// Loads the bytes as a file would be loaded and saves the document again,
// with the byte-order mark.
std::string LoadAndSave(const std::string& bytes) {
  TRef<TIniFile> document = MakeRef<TIniFile>();
  EXPECT_TRUE(IniLoadFromStream(document.Get(), IniStreamOf(bytes).Get()));
  TRef<TMemoryStream> out = MakeRef<TMemoryStream>();
  EXPECT_TRUE(IniSaveToStream(document.Get(), out.Get(), true));
  return StreamText(out.Get());
}

// --- Line classification ---

struct TLineCase {
  // A is the key or object name and B the value or class that the parser cuts out of the line.
  const char* Line;
  TIniLineKind Kind;
  const char* A;
  const char* B;
};

class IniLineKind : public ::testing::TestWithParam<TLineCase> {};

TEST_P(IniLineKind, ClassifiesAndCutsTokens) {
  const TLineCase& c = GetParam();
  TIniParserParams params;
  // "\r\nnext" follows each line so the test can check that the position ends right after the
  // break.
  params.Reset(Bs(std::string(c.Line) + "\r\nnext"));
  EXPECT_EQ(IniNextLine(params), c.Kind) << c.Line;
  EXPECT_EQ(params.TokenABytes().ToAnsi(), c.A) << c.Line;
  EXPECT_EQ(params.TokenBBytes().ToAnsi(), c.B) << c.Line;
  EXPECT_EQ(params.Text.ToAnsi(params.Position, 4), "next") << c.Line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, IniLineKind,
    ::testing::Values(TLineCase{"Width = 640 ", ilk_Key, "Width", "640"}, TLineCase{"key =", ilk_Key, "key", ""},
                      TLineCase{"\t key=v", ilk_Key, "key", "v"}, TLineCase{"a=b=c", ilk_Key, "a", "b=c"},
                      TLineCase{"ObjectCount=3", ilk_Key, "ObjectCount", "3"},
                      TLineCase{"object = 5", ilk_Key, "object", "5"}, TLineCase{"end=1", ilk_Key, "end", "1"},
                      TLineCase{"object Btn:1:TZylButton", ilk_Object, "Btn:1", "TZylButton"},
                      TLineCase{"OBJECT\tA : B ", ilk_Object, "A", "B"}, TLineCase{"object", ilk_Object, "", ""},
                      TLineCase{"object :TX", ilk_Object, "", "TX"}, TLineCase{"object Name", ilk_Object, "Name", ""},
                      TLineCase{"End", ilk_End, "", ""}, TLineCase{"  END trailing", ilk_End, "", ""},
                      TLineCase{"[ Main ] junk", ilk_Section, "Main", ""}, TLineCase{"[]", ilk_Section, "", ""},
                      TLineCase{"[abc", ilk_Value, "", "[abc"}, TLineCase{"; note  ", ilk_Value, "", "; note"},
                      TLineCase{"=x", ilk_Value, "", "=x"}, TLineCase{"free text", ilk_Value, "", "free text"},
                      TLineCase{"endgame", ilk_Value, "", "endgame"}, TLineCase{"objects", ilk_Value, "", "objects"},
                      TLineCase{" \t ", ilk_Value, "", ""}, TLineCase{"", ilk_Value, "", ""},
                      // Only blanks proper pad a value: control bytes are part of it.
                      TLineCase{"k= \x01\tv\x02 ", ilk_Key, "k", "\x01\tv\x02"}));

TEST(IniLines, EveryBreakStyleEndsOneLine) {
  TIniParserParams params;
  // "\n\r" counts as one break like "\r\n", while "\n\n" leaves an empty line between; so the walk
  // reads keys a to e, then "_" for the empty line, then f.
  params.Reset(Bs("a=1\nb=2\rc=3\r\nd=4\n\re=5\n\nf=6"));
  std::string keys;
  while (params.Position < params.End) {
    if (IniNextLine(params) == ilk_Key) keys += params.TokenAText() == u"" ? "?" : params.TokenABytes().ToAnsi();
    else keys += "_";
  }
  EXPECT_EQ(keys, "abcde_f");
}

// --- Loading and saving ---

TEST(IniText, RoundTripKeepsEveryByte) {
  const std::string text = kBOM +
                           "; settings\r\n"
                           "Version=3\r\n"
                           "\r\n"
                           "[Main]\r\n"
                           "Width=640\r\n"
                           "Title=\xC3\xA9t\xC3\xA9 \xE4\xB8\x81\r\n"
                           "empty=\r\n"
                           "; a comment inside\r\n"
                           "object Slide1:TSlide\r\n"
                           "  Duration=5000\r\n"
                           "  object Text:TTextObject\r\n"
                           "    Caption=Hello\r\n"
                           "    ; nested note\r\n"
                           "  end\r\n"
                           "end\r\n"
                           "\r\n"
                           "[Other]\r\n"
                           "free text line\r\n";
  EXPECT_EQ(LoadAndSave(text), text);
  // Saving a saved text once more gives the same bytes.
  EXPECT_EQ(LoadAndSave(LoadAndSave(text)), text);
}

// A large document (its lines go on to the loader's large pieces of
// storage) saves back byte for byte, finds its objects through their
// indexes, and outlives the load on another thread.
TEST(IniText, LargeDocumentsRoundTripAndOutliveTheirLoad) {
  std::string text = kBOM + "[Slides]\r\n";
  // Slides are added until the text passes 6 MiB; slide n holds Duration=n and three layer blocks.
  for (int slide = 0; text.size() < (6u << 20); ++slide) {
    const std::string n = std::to_string(slide);
    text += "object Slide" + n + ":TSlide\r\n  Duration=" + n + "\r\n";
    for (int layer = 0; layer < 3; ++layer)
      text += "  object Layer" + std::to_string(layer) + ":TImageObject\r\n    FileName=IMG_" + n +
              ".jpg\r\n    ; note\r\n  end\r\n";
    text += "end\r\n";
  }
  TRef<TIniFile> document = MakeRef<TIniFile>();
  ASSERT_TRUE(IniLoadFromStream(document.Get(), IniStreamOf(text).Get()));
  TIniList* slides = IniFindSection(document.Get(), u"Slides");
  ASSERT_NE(slides, nullptr);
  // Each item of the section is one slide block, so the last index is also the last slide's
  // number.
  const int32_t last = slides->Count() - 1;
  const UString number = TByteString::FromInt(last).ToText();
  TIniObject* slide = IniFindObject(slides, u"Slide" + number);
  ASSERT_NE(slide, nullptr);
  EXPECT_EQ(IniGetInteger(IniFindItem(slide, u"Duration"), -1), last);
  EXPECT_EQ(IniObjectListCount(slide->ChildObjects()), 3);
  EXPECT_EQ(IniGetString(IniFindItem(IniFindObject(slide, u"Layer2"), u"FileName")),
            u"IMG_" + number + u".jpg");
  // A copy of the raw value made before the document is released.
  TByteString kept = IniGetRawValue(IniFindItem(slide, u"Duration"));

  TRef<TMemoryStream> out = MakeRef<TMemoryStream>();
  ASSERT_TRUE(IniSaveToStream(document.Get(), out.Get(), true));
  EXPECT_TRUE(StreamText(out.Get()) == text);
  // The last reference goes on another thread; the kept value must still read back afterwards.
  std::thread([&] { document.Reset(); }).join();
  EXPECT_EQ(kept.ToAnsi(), std::to_string(last));
}

// The reader splits a header at its last ':', so an object whose name holds
// one is written with the separator even when it has no class.
TEST(IniText, ObjectNamesWithColonsSurviveASaveAndAReload) {
  struct TCase {
    std::string Name, Class, Header;
  };
  const TCase cases[] = {
      {"a:b", "", "object a:b:"},
      {"a:b", "TC", "object a:b:TC"},
      {"C:", "", "object C::"},
      {"plain", "", "object plain"},
      {"", "TC", "object :TC"},
  };
  for (const TCase& c : cases) {
    TRef<TIniFile> document = MakeRef<TIniFile>();
    // The object is constructed with the document as owner, which places it in the document.
    new TIniObject(document.Get(), UString(c.Name.begin(), c.Name.end()), UString(c.Class.begin(), c.Class.end()));
    TRef<TMemoryStream> out = MakeRef<TMemoryStream>();
    ASSERT_TRUE(IniSaveToStream(document.Get(), out.Get(), false));
    // "C:" with no class is written "object C::": the reader splits at the last ':', giving name
    // "C:" and an empty class.
    EXPECT_EQ(StreamText(out.Get()), c.Header + "\r\nend\r\n") << c.Name;
    TRef<TIniFile> reloaded = MakeRef<TIniFile>();
    ASSERT_TRUE(IniLoadFromStream(reloaded.Get(), IniStreamOf(StreamText(out.Get())).Get()));
    TIniObject* object = IniFirstObject(reloaded.Get());
    ASSERT_TRUE(object) << c.Name;
    EXPECT_EQ(object->Key().ToAnsi(), c.Name);
    EXPECT_EQ(object->Value().ToAnsi(), c.Class);
  }
}

TEST(IniText, ForeignLineEndsAndMissingMarkAreWrittenTheHouseWay) {
  EXPECT_EQ(LoadAndSave(kBOM + "A=1\r\n"), kBOM + "A=1\r\n");
  // Loading accepts lone "\n" and files without a mark; saving writes "\r\n" and the mark.
  EXPECT_EQ(LoadAndSave("A=1\n"), kBOM + "A=1\r\n");
  // The last line, with no break, still gets "\r\n".
  EXPECT_EQ(LoadAndSave("A=1\rB=2\n\rC=3"), kBOM + "A=1\r\nB=2\r\nC=3\r\n");
  // A blank-only line saves as an empty line, and blanks around '=' are dropped.
  EXPECT_EQ(LoadAndSave("  \t  \n\tkey = v\n"), kBOM + "\r\nkey=v\r\n");
  EXPECT_EQ(LoadAndSave("key =\n"), kBOM + "key=\r\n");
  EXPECT_EQ(LoadAndSave("[abc\n"), kBOM + "[abc\r\n");
  // The end keyword is written in lower case whatever its case in the file.
  EXPECT_EQ(LoadAndSave("END\n"), kBOM + "end\r\n");
  EXPECT_EQ(LoadAndSave("object\nend\nobject :TX\nend\n"), kBOM + "object\r\nend\r\nobject :TX\r\nend\r\n");
  // Empty input saves as just the mark.
  EXPECT_EQ(LoadAndSave(""), kBOM);
}

TEST(IniText, RepeatedHeadersContinueTheEarlierSection) {
  const std::string saved = LoadAndSave("[Main]\na=1\n[Other]\nx=0\n[MAIN]\nb=2\n");
  // "[MAIN]" matches "[Main]" ignoring case, so b=2 joins that section after a=1 and no third
  // section appears.
  EXPECT_EQ(saved, kBOM + "[Main]\r\na=1\r\nb=2\r\n[Other]\r\nx=0\r\n");
}

TEST(IniText, AHeaderEndsAnUnclosedBlockWithoutStartingItsSection) {
  TRef<TIniFile> document = ParseDocument("[S]\nobject A\n  in=1\n[B]\nafter=2\n");
  EXPECT_EQ(IniFindSection(document.Get(), u"B"), nullptr);
  TIniList* section = IniFindSection(document.Get(), u"S");
  EXPECT_EQ(IniReadString(section, u"after", u"?"), u"2");
  EXPECT_EQ(IniReadString(IniFindObject(section, u"A"), u"in", u"?"), u"1");
  // Nested: only the innermost block ends; the enclosing one reads on.
  document = ParseDocument("object A\nobject B\n[C]\nx=1\nend\ny=2\n");
  TIniObject* a = IniFindObject(document.Get(), u"A");
  EXPECT_EQ(IniReadString(a, u"x", u"?"), u"1");
  EXPECT_EQ(IniReadString(document.Get(), u"y", u"?"), u"2");
}

TEST(IniText, UnclosedBlocksRunToTheEnd) {
  TRef<TIniFile> document = ParseDocument("object A\na=1\nobject B\nb=2");
  // Blocks still open at the end of the text get their "end" lines on saving, indented by depth.
  EXPECT_EQ(TextOf(document.Get()), "object A\r\n  a=1\r\n  object B\r\n    b=2\r\n  end\r\nend\r\n");
}

TEST(IniText, Utf16LittleEndianWithItsMarkLoads) {
  const std::u16string text = u"[Main]\r\nTitle=\u00E9t\u00E9 \U0001F600\r\n";
  std::string bytes = "\xFF\xFE";
  // Each 16-bit unit is written low byte first, after the little-endian mark.
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  TRef<TIniFile> document = MakeRef<TIniFile>();
  ASSERT_TRUE(IniLoadFromStream(document.Get(), IniStreamOf(bytes).Get()));
  EXPECT_EQ(IniReadSectionString(document.Get(), u"Main", u"Title", u""), u"\u00E9t\u00E9 \U0001F600");

  // Big-endian is not recognised: read as UTF-8, which ends before the
  // invalid first byte, so the document comes out empty.
  bytes[0] = '\xFE';
  bytes[1] = '\xFF';
  ASSERT_TRUE(IniLoadFromStream(document.Get(), IniStreamOf(bytes).Get()));
  EXPECT_EQ(document->Count(), 0);
}

TEST(IniText, TextLoaderReportsTheEncoding) {
  TByteString text;
  EXPECT_EQ(IniTextLoad(text, IniStreamOf(kBOM + "a").Get()), tlr_Utf8WithMark);
  EXPECT_EQ(text.ToAnsi(), "a");
  // The length 5 keeps the zero byte in the input: the mark, 'a', 0 and an odd 'b'.
  EXPECT_EQ(IniTextLoad(text, IniStreamOf(std::string("\xFF\xFE" "a\0b", 5)).Get()), tlr_Utf16);
  EXPECT_EQ(text.ToAnsi(), "a");  // the odd last byte is dropped
  EXPECT_EQ(IniTextLoad(text, IniStreamOf("plain").Get()), tlr_Utf8);
  // An empty stream is plain UTF-8 and leaves the text empty.
  EXPECT_EQ(IniTextLoad(text, IniStreamOf("").Get()), tlr_Utf8);
  EXPECT_TRUE(text.IsEmpty());
  // A null stream fails.
  EXPECT_EQ(IniTextLoad(text, nullptr), tlr_Failed);
  // Four-byte UTF-8 comes back in the system's form, two three-byte units.
  EXPECT_EQ(IniTextLoad(text, IniStreamOf("x\xF0\x9F\x98\x80").Get()), tlr_Utf8);
  EXPECT_EQ(text.ToAnsi(), "x\xED\xA0\xBD\xED\xB8\x80");
  // Not at position 0: the whole size cannot arrive.
  TRef<TMemoryStream> stream = IniStreamOf("abc");
  stream->SetPosition(1);
  EXPECT_EQ(IniTextLoad(text, stream.Get()), tlr_Failed);
}

// A stream of a given size whose bytes are all 'a', without storage.
class TSizedStream : public TStream {
public:
  // A stream of a given size that fills reads with 'a' and counts calls in Reads; writes take
  // nothing.
  explicit TSizedStream(int64_t size) : fSize(size) {}
  int64_t GetPosition() override { return fPosition; }
  // Positions are clamped to 0..size.
  void SetPosition(int64_t position) override { fPosition = std::clamp<int64_t>(position, 0, fSize); }
  int64_t GetSize() override { return fSize; }
  void SetSize(int64_t) override {}
  int32_t ReadData(std::span<uint8_t> buffer, int32_t offset, int32_t count) override {
    ++Reads;
    // Moves at most what is left before the end; at the end it returns 0.
    const int32_t moved = static_cast<int32_t>(std::min<int64_t>(count, fSize - fPosition));
    if (moved <= 0) return 0;
    std::memset(buffer.data() + offset, 'a', static_cast<size_t>(moved));
    fPosition += moved;
    return moved;
  }
  int32_t WriteData(std::span<const uint8_t>, int32_t, int32_t) override { return 0; }
  int32_t Reads = 0;

private:
  int64_t fSize;
  int64_t fPosition = 0;
};

TEST(IniText, TheSizeLimitIsExactly134217727Bytes) {
  TByteString text;
  // One byte over kMaxTextLoadSize fails before any read (Reads stays 0), so the size is checked
  // first.
  TRef<TSizedStream> tooLarge = MakeRef<TSizedStream>(kMaxTextLoadSize + 1);
  EXPECT_EQ(IniTextLoad(text, tooLarge.Get()), tlr_Failed);
  EXPECT_EQ(tooLarge->Reads, 0);
  TRef<TIniFile> document = MakeRef<TIniFile>();
  EXPECT_FALSE(IniLoadFromStream(document.Get(), tooLarge.Get()));

  TRef<TSizedStream> largest = MakeRef<TSizedStream>(kMaxTextLoadSize);
  // Exactly the limit loads in full.
  EXPECT_EQ(IniTextLoad(text, largest.Get()), tlr_Utf8);
  EXPECT_EQ(text.ByteCount(), kMaxTextLoadSize);
}

TEST(IniText, HostileTextLoadsWithoutCrashingOrHanging) {
  // Random bytes (blanks, breaks and the syntax characters weighted up),
  // every prefix of a real document, and blocks nested a million deep.
  std::mt19937 random(11);
  const std::string alphabet = "[]=:;\r\n \t\x00objectendOBJECT\xC3\xA9\xFF";
  // 200 random texts of up to 399 bytes: in three picks of four the byte comes from the alphabet,
  // otherwise any byte.
  for (int round = 0; round < 200; ++round) {
    std::string bytes;
    const int length = static_cast<int>(random() % 400);
    for (int i = 0; i < length; ++i)
      bytes += random() % 4 == 0 ? static_cast<char>(random()) : alphabet[random() % alphabet.size()];
    TRef<TIniFile> document = MakeRef<TIniFile>();
    ASSERT_TRUE(IniLoadFromStream(document.Get(), IniStreamOf(bytes).Get()));
    TRef<TMemoryStream> out = MakeRef<TMemoryStream>();
    ASSERT_TRUE(IniSaveToStream(document.Get(), out.Get(), true));
    // What was written reads back to the same text.
    EXPECT_EQ(LoadAndSave(StreamText(out.Get())), StreamText(out.Get())) << round;
  }

  const std::string full = kBOM + "[Main]\r\nobject A:T\r\n  k=\xC3\xA9\r\nend\r\n";
  // Every cut, from 0 bytes to the full text, must load successfully.
  for (size_t cut = 0; cut <= full.size(); ++cut) {
    TRef<TIniFile> document = MakeRef<TIniFile>();
    EXPECT_TRUE(IniLoadFromStream(document.Get(), IniStreamOf(full.substr(0, cut)).Get())) << cut;
  }

  // Unclosed blocks nest as deep as the file is long; loading, copying and
  // releasing such a document must not recurse per level.
  std::string deep;
  // 200000 "object" lines with no "end" nest 200000 blocks deep.
  for (int i = 0; i < 200000; ++i) deep += "object\n";
  TRef<TIniFile> document = MakeRef<TIniFile>();
  ASSERT_TRUE(IniLoadFromStream(document.Get(), IniStreamOf(deep).Get()));
  TRef<TIniItem> copy = document->Clone();
  // Empty segments step into the first block: four levels down.
  TIniObject* top = IniFirstObject(dynamic_cast<TIniList*>(copy.Get()));
  EXPECT_NE(IniFindPath(top, u":::", u':', false), nullptr);
  // Dropping both references releases the deep trees here, inside the test.
  copy = nullptr;
  document = nullptr;
}

// Runs the work on a thread with a small stack, where a walk that recursed
// once per nesting level would overflow.
template <class TWork>
void RunOnSmallStack(TWork& work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // 256 KiB of stack.
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread;
  auto run = [](void* data) -> void* {
    (*static_cast<TWork*>(data))();
    return nullptr;
  };
  // The work runs through a raw pthread, since std::thread takes no stack size.
  ASSERT_EQ(pthread_create(&thread, &attributes, run, &work), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

TEST(IniText, DeepNestingLoadsSavesCopiesAndGoesOnASmallStack) {
  const int depth = 3000;
  std::string text;
  for (int i = 0; i < depth; ++i) text += "object\n";
  bool loaded = false, saved = false;
  int64_t size = 0;
  std::string reloaded;
  auto work = [&] {
    TRef<TIniFile> document = MakeRef<TIniFile>();
    loaded = IniLoadFromStream(document.Get(), IniStreamOf(text).Get());
    TRef<TMemoryStream> out = MakeRef<TMemoryStream>();
    saved = IniSaveToStream(document.Get(), out.Get(), false);
    size = out->GetSize();
    TRef<TIniItem> copy = document->Clone();
    TRef<TMemoryStream> copyOut = MakeRef<TMemoryStream>();
    IniSaveToStream(copy.Get(), copyOut.Get(), false);
    // The copy's saved text is compared with the original's.
    reloaded = StreamText(copyOut.Get()) == StreamText(out.Get()) ? "same" : "different";
  };
  RunOnSmallStack(work);
  EXPECT_TRUE(loaded);
  EXPECT_TRUE(saved);
  // Each level writes "object" and "end" lines indented two blanks deeper.
  EXPECT_EQ(size, 13LL * depth + 2LL * depth * (depth - 1));
  EXPECT_EQ(reloaded, "same");
}

// --- Saving through streams ---

// A stream that takes only some of the bytes it is given.
class TShortWriteStream : public TMemoryStream {
public:
  explicit TShortWriteStream(int32_t room) : fRoom(room) {}
  int32_t WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) override {
    // Takes min(count, room) bytes and reports that count, so the saver sees a short write.
    const int32_t taken = std::min(count, fRoom);
    fRoom -= taken;
    return TMemoryStream::WriteData(buffer, offset, taken);
  }

private:
  int32_t fRoom;
};

TEST(IniSaving, AShortWriteIsAFailedSave) {
  TRef<TIniFile> document = MakeRef<TIniFile>();
  IniWriteSectionString(document.Get(), u"Main", u"key", u"value");
  // Five bytes cannot hold even the mark and the header.
  EXPECT_FALSE(IniSaveToStream(document.Get(), MakeRef<TShortWriteStream>(5).Get(), true));
  // Large enough to flush in the middle of the text.
  for (int i = 0; i < 5000; ++i) IniWriteSectionInteger(document.Get(), u"Main", u"k" + IntegerToText(i), i);
  // Keys k1000 to k4999 alone take 12 bytes each, 48000 in all, so 40000 bytes run out in the
  // middle of the text.
  EXPECT_FALSE(IniSaveToStream(document.Get(), MakeRef<TShortWriteStream>(40000).Get(), true));
  EXPECT_FALSE(IniSaveToTextStream(MakeRef<TShortWriteStream>(10).Get(), document.Get()));
  // With room for 2^30 bytes the same save succeeds.
  EXPECT_TRUE(IniSaveToStream(document.Get(), MakeRef<TShortWriteStream>(1 << 30).Get(), true));
  EXPECT_FALSE(IniSaveToStream(document.Get(), nullptr, true));
}

TEST(IniSaving, WritersWriteByTheirOwnRule) {
  TRef<TIniFile> document = ParseDocument("top=1\n[S]\nk=v\nobject O:C\n  x=1\nend\n");
  TIniList* section = IniFindSection(document.Get(), u"S");
  auto saved = [](TIniItem* writer, bool mark) {
    TRef<TMemoryStream> out = MakeRef<TMemoryStream>();
    EXPECT_TRUE(IniSaveToStream(writer, out.Get(), mark));
    return StreamText(out.Get());
  };
  // Saving a section writes its header and items, without a mark when the flag is false.
  EXPECT_EQ(saved(section, false), "[S]\r\nk=v\r\nobject O:C\r\n  x=1\r\nend\r\n");
  EXPECT_EQ(saved(IniFindObject(section, u"O"), false), "object O:C\r\n  x=1\r\nend\r\n");
  // A single key saves as one line, with the mark when asked for.
  EXPECT_EQ(saved(IniFindItem(section, u"k"), true), kBOM + "k=v\r\n");
  TRef<TMemoryStream> items = MakeRef<TMemoryStream>();
  // IniSaveToTextStream writes the section's items without its header.
  EXPECT_TRUE(IniSaveToTextStream(items.Get(), section));
  EXPECT_EQ(StreamText(items.Get()), "k=v\r\nobject O:C\r\n  x=1\r\nend\r\n");
}

TEST(IniLoading, RawAndByteRangeLoadsFillAList) {
  TRef<TIniObject> list = MakeRef<TIniObject>();
  TRef<TMemoryStream> stream = IniStreamOf("skip|a=1\r\nb=2\r\nend\r\nc=3");
  stream->SetPosition(5);
  // Reading starts at position 5, after "skip|", and stops at the "end" line, so c=3 is never
  // read.
  EXPECT_TRUE(IniLoadFromStreamRaw(list.Get(), stream.Get(), 1000));
  EXPECT_EQ(TextOf(list.Get()), "object\r\n  a=1\r\n  b=2\r\nend\r\n");  // "end" ends the reading
  stream->SetPosition(5);
  // A count of 5 covers only "a=1\r\n", so one item is read.
  EXPECT_TRUE(IniLoadFromStreamRaw(list.Get(), stream.Get(), 5));
  EXPECT_EQ(list->Count(), 1);
  // A null stream fails and leaves the list empty.
  EXPECT_FALSE(IniLoadFromStreamRaw(list.Get(), nullptr, 5));
  EXPECT_EQ(list->Count(), 0);

  // Offset 2 skips "xx"; a count past the end of the bytes is accepted.
  EXPECT_TRUE(IniLoadFromBytes(list.Get(), Bs("xx[S]\nq=1"), 2, 100));
  EXPECT_EQ(list->Count(), 0);  // a header below document level ends the reading
  EXPECT_TRUE(IniLoadFromBytes(list.Get(), Bs("xxq=1"), 2, 100));
  EXPECT_EQ(IniReadString(list.Get(), u"q", u""), u"1");
  // Offset 3 with count 2 goes past the three bytes, so the load fails and leaves the list empty.
  EXPECT_FALSE(IniLoadFromBytes(list.Get(), Bs("abc"), 3, 2));
  EXPECT_EQ(list->Count(), 0);

  TByteString text;
  // Detach hands the stream over to LoadTextBytes; the mark is removed from the text.
  EXPECT_TRUE(LoadTextBytes(IniStreamOf(kBOM + "t").Detach(), true, text));
  EXPECT_EQ(text.ToAnsi(), "t");
  EXPECT_FALSE(LoadTextBytes(nullptr, false, text));
}

// --- Escapes and the one-line form ---

TEST(IniEscapes, MultiLineTextsBecomeOneValue) {
  TByteString escaped;
  // "\r\n" becomes the two characters "\n" and a backslash is doubled.
  IniEscapeText(escaped, u"a\r\nb\\");
  EXPECT_EQ(escaped.ToAnsi(), "a\\nb\\\\");
  // "\n\r", a lone "\r" and a lone "\n" each give one "\n"; "\r\r" gives two; the tab is dropped;
  // non-ASCII text comes out as UTF-8.
  IniEscapeText(escaped, u"1\n\r2\r3\n4\r\r5\t6\u00E9");
  EXPECT_EQ(escaped.ToAnsi(), "1\\n2\\n3\\n4\\n\\n56\xC3\xA9");

  UString text;
  EXPECT_TRUE(IniUnescapeText(text, Bs("a\\nb\\\\")));
  EXPECT_EQ(text, u"a\r\nb\\");
  // A lone or trailing backslash and any escape other than "\\" and "\n" fail and leave the text
  // empty.
  for (const char* bad : {"\\", "\\t", "ok\\x", "end\\"}) {
    EXPECT_FALSE(IniUnescapeText(text, Bs(bad))) << bad;
    EXPECT_EQ(text, u"");
  }
  TByteString bytes;
  // Offset 1 and count 5 take the bytes from the first backslash to the 'n', which decode to a
  // backslash, 'y' and "\r\n".
  UnescapeByteString(bytes, Bs("x\\\\y\\nz"), 1, 5);
  EXPECT_EQ(bytes.ToAnsi(), "\\y\r\n");
  uint8_t small[2];
  // Three bytes do not fit a two-byte buffer, so the result is -1.
  EXPECT_EQ(UnescapeBytes(Bs("abc"), small, 2, 0, 3), -1);
}

TEST(IniEscapes, ADocumentTravelsAsOneValue) {
  TRef<TIniFile> document = ParseDocument("top=C:\\path\n[Main]\nnote=a\\nb\nobject O:T\n  k=1\nend\n");
  TByteString value;
  ASSERT_TRUE(IniDocumentToValue(document.Get(), value));
  EXPECT_EQ(value.ToAnsi().find_first_of("\r\n"), std::string::npos);
  // Every line break becomes "\n" and each backslash in the text is doubled, so the whole document
  // fits one value.
  EXPECT_EQ(value.ToAnsi(), "top=C:\\\\path\\n[Main]\\nnote=a\\\\nb\\nobject O:T\\n  k=1\\nend\\n");

  TRef<TIniFile> restored = MakeRef<TIniFile>();
  ASSERT_TRUE(IniLoadFromValue(restored.Get(), value));
  EXPECT_EQ(TextOf(restored.Get()), TextOf(document.Get()));

  // Stored in another document and read back.
  TRef<TIniFile> outer = MakeRef<TIniFile>();
  IniAddItem(outer.Get(), u"Nested")->SetValue(value);
  TRef<TIniFile> reread = ParseDocument(TextOf(outer.Get()));
  ASSERT_TRUE(IniLoadFromValue(restored.Get(), IniGetRawValue(IniFindItem(reread.Get(), u"Nested"))));
  // The stored "a\nb" comes back as backslash and 'n' text, not a line break, after passing
  // through two documents.
  EXPECT_EQ(IniReadSectionString(restored.Get(), u"Main", u"note", u""), u"a\\nb");

  // A bad escape fails and leaves the document empty; an empty value loads as an empty document.
  EXPECT_FALSE(IniLoadFromValue(restored.Get(), Bs("a=1\\q")));
  EXPECT_EQ(restored->Count(), 0);
  EXPECT_TRUE(IniLoadFromValue(restored.Get(), TByteString()));
}

// --- Files: the previous file survives every failed save ---

class IniFiles : public TestFolder {
protected:
  // A document with one section "Main" holding one key.
  TRef<TIniFile> Sample(const UString& value) {
    TRef<TIniFile> document = MakeRef<TIniFile>();
    IniWriteSectionString(document.Get(), u"Main", u"key", value);
    return document;
  }
  // The file names in the test folder, used to show that no staged file remains.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(fRoot)) names.push_back(entry.path().filename());
    return names;
  }
};

TEST_F(IniFiles, SaveAndLoadANamedFile) {
  ASSERT_TRUE(IniSaveToFile(Sample(u"first").Get(), Path("settings.ini")));
  // The new section's trailing blank line is part of the saved text.
  EXPECT_EQ(ReadFile("settings.ini"), kBOM + "[Main]\r\nkey=first\r\n\r\n");
  // A shorter text replaces a longer one completely.
  MakeFile("settings.ini", kBOM + "[Main]\r\nkey=a much longer value than before\r\n\r\n");
  ASSERT_TRUE(IniSaveToFile(Sample(u"2").Get(), Path("settings.ini")));
  EXPECT_EQ(ReadFile("settings.ini"), kBOM + "[Main]\r\nkey=2\r\n\r\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"settings.ini"});  // no temporary file left

  TRef<TIniFile> loaded = IniLoadFileObject(Path("settings.ini"));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(IniReadSectionString(loaded.Get(), u"Main", u"key", u""), u"2");
  // A missing file gives no document.
  EXPECT_FALSE(IniLoadFileObject(Path("missing.ini")));
  TByteString text;
  EXPECT_TRUE(LoadTextFileBytes(Path("settings.ini"), text));
  EXPECT_FALSE(LoadTextFileBytes(Path("missing.ini"), text));
  // A failed load also empties the text.
  EXPECT_TRUE(text.IsEmpty());
}

TEST_F(IniFiles, AFailedSaveKeepsTheOldFile) {
  MakeFile("settings.ini", "old contents");
  // A target whose folder is missing cannot be written.
  EXPECT_FALSE(IniSaveToFile(Sample(u"new").Get(), Path("missing-folder/settings.ini")));
  // The save does not create the missing folder.
  EXPECT_FALSE(std::filesystem::exists(Native("missing-folder")));

  // A disk that fills up halfway through the text: the old file stays and
  // the partial staged file goes.
  {
    // The size limit is in force only inside this block.
    const TFileSizeLimit full(8);
    EXPECT_FALSE(IniSaveToFile(Sample(u"new").Get(), Path("settings.ini")));
  }
  EXPECT_EQ(ReadFile("settings.ini"), "old contents");
  EXPECT_EQ(Entries(), std::vector<std::string>{"settings.ini"});
}

TEST_F(IniFiles, SavingKeepsPermissionsAndFollowsLinks) {
  MakeFile("real.ini", "old");
  // The target gets owner read and write only; the save goes through the link, which stays a link,
  // and the permissions stay as they were.
  std::filesystem::permissions(Native("real.ini"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::create_symlink(Native("real.ini"), Native("link.ini"));
  ASSERT_TRUE(IniSaveToFile(Sample(u"via link").Get(), Path("link.ini")));
  EXPECT_TRUE(std::filesystem::is_symlink(Native("link.ini")));
  EXPECT_EQ(ReadFile("real.ini"), kBOM + "[Main]\r\nkey=via link\r\n\r\n");
  EXPECT_EQ(std::filesystem::status(Native("real.ini")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(IniFiles, TextBufferLoadsFiles) {
  MakeFile("memo.txt", std::string("\xFF\xFE" "a\0\r\0\n\0b\0", 10));
  TText text;
  ASSERT_TRUE(text.LoadFromFile(Path("memo.txt")));
  // The UTF-16 file comes out as UTF-8 bytes; End is the byte length, 4 here.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.Bytes.Data()), static_cast<size_t>(text.End)), "a\r\nb");
  EXPECT_FALSE(text.LoadFromFile(Path("missing.txt")));
  // A failed load leaves End at 0.
  EXPECT_EQ(text.End, 0);
}

}  // namespace
}  // namespace tamrel
