/*
 * Tests a resource container format and the icon code built on it. Each file is the magic
 * "KXRES0", then entries of a 4-byte length followed by bytes, then an index text, then that
 * text's 4-byte length. TTableSource serves resources from memory. WriteContainer copies chosen
 * resources through TKxResWriter into a memory stream, and TKxResSource opens that stream and
 * reads the resources back. Hand-built byte strings check how malformed files and bad index
 * offsets are refused. The IconImages fixture swaps the global image hooks for recording decoders
 * in SetUp and restores them in TearDown; IconFiles adds a temporary folder that holds a written
 * container.
 */
#include "formats/packages/kxResUtils.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include <map>
#include <string>
#include <vector>

#include "core/base/kpTypes.h"
#include "core/streams/kxStream.h"
#include "formats/services/ImagingServices.h"

namespace tamrel {
namespace {

// Copies the bytes into a std::string so results can be compared with EXPECT_EQ and printed on
// failure.
std::string AsString(const TByteArray& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.Data()), static_cast<std::size_t>(bytes.Length()));
}

// The size is narrowed to int32_t, so this assumes text shorter than 2^31 bytes, which holds for
// every string used here.
TByteArray AsBytes(const std::string& text) {
  return TByteArray(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
}

// Little-endian: the low byte comes first, so Le16(0x0102) yields "\x02\x01". Le32 joins the low
// and high halves the same way, so Le32(6) yields "\x06\0\0\0".
std::string Le16(uint16_t value) { return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)}; }
std::string Le32(uint32_t value) { return Le16(static_cast<uint16_t>(value)) + Le16(static_cast<uint16_t>(value >> 16)); }

// The fields of one group record that vary between tests. Size is written to both the width and
// height bytes.
struct TIcon {
  uint8_t Size;
  uint16_t BitCount;
  uint16_t ID;
};

// An icon-group resource: reserved, type 1, count, then 14-byte records.
std::string GroupBytes(const std::vector<TIcon>& icons, uint16_t type = 1) {
  // A 6-byte header followed by one 14-byte record per icon. Two icons therefore give 6 + 2*14 =
  // 34 bytes, and the loader checks that exact length.
  std::string bytes = Le16(0) + Le16(type) + Le16(static_cast<uint16_t>(icons.size()));
  for (const TIcon& icon : icons) {
    bytes += std::string{static_cast<char>(icon.Size), static_cast<char>(icon.Size), 0, 0};
    // Planes is always 1, and the byte count is always 100; the Load test expects that 100 back as
    // BytesInRes.
    bytes += Le16(1) + Le16(icon.BitCount) + Le32(100) + Le16(icon.ID);
  }
  return bytes;
}

// The eight-byte PNG signature followed by a body. Icon 7 holds these bytes, and that is what
// sends it down the picture path rather than the DIB path.
const std::string kPngData = std::string("\x89PNG\r\n\x1a\n", 8) + "png body";

// Resources kept in memory, listed in the order they were set.
class TTableSource : public TResSource {
public:
  // A name is appended to the ordered list only the first time it is set. A repeated Set therefore
  // replaces the bytes but keeps the listing order, which the tests that overwrite "g" or icon "8"
  // rely on.
  void Set(const TResType& type, const UString& name, const std::string& bytes) {
    auto& names = fNames[type.SectionName()];
    if (!fBytes.count({type.SectionName(), name})) names.push_back(name);
    fBytes[{type.SectionName(), name}] = bytes;
  }
  // Returns names in the order they were first set. An unknown section yields an empty list,
  // because operator[] creates an empty vector for it.
  TRef<TResList> GetResourceList(const TResType& type) override {
    TRef<TResList> list = MakeRef<TResList>(type);
    for (const UString& name : fNames[type.SectionName()]) list->Add(name);
    return list;
  }
  // An unknown resource gives an empty TByteArray. The container reader is expected to do the same
  // for names it lacks.
  TByteArray ReadResource(const TResType& type, const UString& name) override {
    auto found = fBytes.find({type.SectionName(), name});
    return found == fBytes.end() ? TByteArray() : AsBytes(found->second);
  }

private:
  // Keyed by (section name, resource name) and holding the raw bytes. fNames keeps the per-section
  // listing order, which std::map alone would lose.
  std::map<std::pair<UString, UString>, std::string> fBytes;
  std::map<UString, std::vector<UString>> fNames;
};

// The icons of the container under test: group "5" holds icons 7 and 8.
TRef<TTableSource> IconSource() {
  TRef<TTableSource> source = MakeRef<TTableSource>();
  // Group "5" lists icon 7 (32 px, PNG) before icon 8 (16 px). Group "MAIN" holds only icon 9 at
  // 48 px.
  source->Set(TResType::IconGroup(), u"5", GroupBytes({{32, 32, 7}, {16, 32, 8}}));
  source->Set(TResType::IconGroup(), u"MAIN", GroupBytes({{48, 32, 9}}));
  source->Set(TResType::Icon(), u"7", kPngData);
  source->Set(TResType::Icon(), u"8", "dib bytes 8");
  source->Set(TResType::Icon(), u"9", "dib bytes 9");
  // A name with a leading underscore, which tests how index keys are escaped: the index stores it
  // as "__hidden".
  source->Set(TResType::Named(u"DATA"), u"_hidden", "x");
  return source;
}

// Writes the named resources of the source into a container in memory.
TRef<TMemoryStream> WriteContainer(TResSource* source) {
  TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
  TRef<TKxResWriter> writer = MakeRef<TKxResWriter>(stream);
  // Only the groups and DATA are added. The round-trip test still finds icons 7, 8 and 9 in the
  // container, so adding a group also copies the icons it refers to.
  EXPECT_TRUE(writer->AddResource(source, TResType::IconGroup(), u"5"));
  EXPECT_TRUE(writer->AddResource(source, TResType::IconGroup(), u"MAIN"));
  EXPECT_TRUE(writer->AddResource(source, TResType::Named(u"DATA"), u"_hidden"));
  // Finish writes the index and its trailing length. Without it the container has no index to
  // open.
  writer->Finish();
  return stream;
}

// Rewinds before reading so the whole stream is returned. The stream is left positioned at its
// end.
std::string StreamBytes(TStream* stream) {
  std::string bytes(static_cast<std::size_t>(stream->GetSize()), '\0');
  stream->SetPosition(0);
  stream->Read(std::span<uint8_t>(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()),
               static_cast<int32_t>(bytes.size()));
  return bytes;
}

// Returns null when Open fails, so the broken-file cases can compare the result against nullptr.
TRef<TKxResSource> OpenBytes(const std::string& bytes) {
  TRef<TKxResSource> source = MakeRef<TKxResSource>();
  if (!source->Open(MakeRef<TStringStream>(bytes))) return nullptr;
  return source;
}

// Flattens a resource list into a vector so whole listings can be compared in one EXPECT_EQ.
std::vector<UString> Names(TResSource* source, const TResType& type) {
  TRef<TResList> list = source->GetResourceList(type);
  std::vector<UString> names;
  for (int32_t i = 0; i < list->Count(); ++i) names.push_back(list->Name(i));
  return names;
}

TEST(KxResContainer, RoundTripKeepsNamesAndBytes) {
  TRef<TTableSource> original = IconSource();
  TRef<TMemoryStream> stream = WriteContainer(original.Get());
  const std::string file = StreamBytes(stream.Get());
  EXPECT_EQ(file.substr(0, 6), "KXRES0");

  TRef<TKxResSource> source = MakeRef<TKxResSource>();
  ASSERT_TRUE(source->Open(stream));
  // Groups come back in the order they were written.
  EXPECT_EQ(Names(source.Get(), TResType::IconGroup()), (std::vector<UString>{u"5", u"MAIN"}));
  // Icons appear in the order the groups referred to them: 7 and 8 from group "5", then 9 from
  // "MAIN".
  EXPECT_EQ(Names(source.Get(), TResType::Icon()), (std::vector<UString>{u"7", u"8", u"9"}));
  EXPECT_EQ(Names(source.Get(), TResType::Named(u"DATA")), std::vector<UString>{u"_hidden"});
  EXPECT_TRUE(Names(source.Get(), TResType::Named(u"NONE")).empty());
  for (const auto& [type, name] : {std::pair{TResType::IconGroup(), u"5"}, {TResType::IconGroup(), u"MAIN"},
                                   {TResType::Icon(), u"7"}, {TResType::Icon(), u"9"},
                                   {TResType::Named(u"DATA"), u"_hidden"}})
    EXPECT_EQ(AsString(source->ReadResource(type, name)), AsString(original->ReadResource(type, name)));
  // A name that is not in the container reads as zero bytes rather than failing.
  EXPECT_EQ(source->ReadResource(TResType::Icon(), u"6").Length(), 0);
  // Names are also reachable by position. Position 2 lies past the two groups and yields an empty
  // string.
  EXPECT_EQ(source->GetResourceName(TResType::IconGroup(), 1), u"MAIN");
  EXPECT_EQ(source->GetResourceName(TResType::IconGroup(), 2), u"");
  source->Close();
  EXPECT_FALSE(source->IsOpen());
  // Once the source is closed, reads return nothing even for names that exist.
  EXPECT_EQ(source->ReadResource(TResType::Icon(), u"7").Length(), 0);
}

TEST(KxResContainer, IndexIsObjectTextAtTheEnd) {
  TRef<TTableSource> original = IconSource();
  const std::string file = StreamBytes(WriteContainer(original.Get()).Get());
  // The last four bytes hold the index length, and the index sits directly before them. For
  // example, with a 100-byte index in a 600-byte file, the index spans bytes 496 to 595.
  const auto indexLength = static_cast<uint32_t>(ReadInt32At(file.data(), file.size() - 4));
  const std::string index = file.substr(file.size() - 4 - indexLength, indexLength);
  // The index text starts with the UTF-8 byte-order mark.
  EXPECT_EQ(index.substr(0, 3), "\xEF\xBB\xBF");
  // One section per resource type, with keys prefixed by "_". Group "5" is written first, so its
  // entry starts at offset 6, right after the 6-byte magic.
  EXPECT_NE(index.find("[icogrp]\r\n_5=6\r\n"), std::string::npos) << index;
  EXPECT_NE(index.find("MAIN="), std::string::npos);
  EXPECT_NE(index.find("[icon]\r\n_7="), std::string::npos);
  EXPECT_NE(index.find("[DATA]\r\n__hidden="), std::string::npos);
  // Each value is the offset of an entry's length field.
  const auto keyAt = index.find("_7=") + 3;
  // The value runs from just after "_7=" up to the next '\r'.
  const int32_t offset = std::stoi(index.substr(keyAt, index.find('\r', keyAt) - keyAt));
  // At that offset lies the 4-byte entry length, followed directly by the stored bytes.
  EXPECT_EQ(ReadInt32At(file.data(), static_cast<std::size_t>(offset)), static_cast<int32_t>(kPngData.size()));
  EXPECT_EQ(file.substr(static_cast<std::size_t>(offset) + 4, kPngData.size()), kPngData);
}

TEST(KxResContainer, WriterOptions) {
  TRef<TTableSource> original = IconSource();
  TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
  // Content that already fills the stream. The container must still open afterwards, so the writer
  // replaces whatever was there.
  stream->WriteAnsiText("old contents that must go");
  {
    TRef<TKxResWriter> writer = MakeRef<TKxResWriter>(stream);
    // The fourth argument stores the resource under a different name, and the old name "8" is not
    // listed.
    EXPECT_TRUE(writer->AddResource(original.Get(), TResType::Icon(), u"8", u"renamed"));
    // Neither a missing resource nor a null source adds anything; both report false.
    EXPECT_FALSE(writer->AddResource(original.Get(), TResType::Icon(), u"missing"));
    EXPECT_FALSE(writer->AddResource(nullptr, TResType::Icon(), u"8"));
    // No Finish: releasing the writer completes the file.
  }
  TRef<TKxResSource> source = MakeRef<TKxResSource>();
  ASSERT_TRUE(source->Open(stream));
  EXPECT_EQ(Names(source.Get(), TResType::Icon()), std::vector<UString>{u"renamed"});
  EXPECT_EQ(AsString(source->ReadResource(TResType::Icon(), u"renamed")), "dib bytes 8");
}

TEST(KxResContainer, GroupsWhoseIconsAreMissingFailTheCopy) {
  TRef<TTableSource> original = MakeRef<TTableSource>();
  // Group "1" refers to icons 3 and 4, but icon 4 does not exist. Group "2" carries a trailing
  // byte, which makes it malformed.
  original->Set(TResType::IconGroup(), u"1", GroupBytes({{16, 8, 3}, {32, 8, 4}}));
  original->Set(TResType::Icon(), u"3", "three");
  original->Set(TResType::IconGroup(), u"2", GroupBytes({{16, 8, 3}}) + "x");
  TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
  TRef<TKxResWriter> writer = MakeRef<TKxResWriter>(stream);
  EXPECT_FALSE(writer->AddResource(original.Get(), TResType::IconGroup(), u"1"));
  EXPECT_FALSE(writer->AddResource(original.Get(), TResType::IconGroup(), u"2"));
  writer->Finish();
  TRef<TKxResSource> source = MakeRef<TKxResSource>();
  ASSERT_TRUE(source->Open(stream));
  // Although both copies report failure, icon 3 still ends up in the container.
  EXPECT_EQ(Names(source.Get(), TResType::Icon()), std::vector<UString>{u"3"});
}

// A valid container around an index text and entry bytes.
std::string Container(const std::string& entries, const std::string& index) {
  // Magic, entries, index and then the index length: the layout the reader expects, built without
  // the writer so each part can be damaged on its own.
  return "KXRES0" + entries + index + Le32(static_cast<uint32_t>(index.size()));
}

TEST(KxResContainer, RefusesBrokenFiles) {
  // The entry at offset 6 holds length 1 and "a", and the index points "_1" at it.
  const std::string valid = Container(Le32(1) + "a", "[icon]\r\n_1=6\r\n");
  ASSERT_NE(OpenBytes(valid), nullptr);
  struct Case {
    const char* What;
    std::string Bytes;
  } cases[] = {
      {"empty", ""},
      {"13 bytes", std::string("KXRES0") + std::string(3, 'x') + Le32(0)},
      {"other magic", "KXRES1" + valid.substr(6)},
      {"index reaching into the magic", "KXRES0" + std::string(8, 'x') + Le32(9)},
      {"index longer than the file", "KXRES0" + std::string(8, 'x') + Le32(0x7FFFFFFF)},
      {"negative index length", "KXRES0" + std::string(8, 'x') + Le32(0xFFFFFFFF)},
      {"most negative index length", "KXRES0" + std::string(8, 'x') + Le32(0x80000000)},
  };
  for (const Case& c : cases) EXPECT_EQ(OpenBytes(c.Bytes), nullptr) << c.What;
  // The index may start right after the magic, and may be empty.
  EXPECT_NE(OpenBytes("KXRES0" + std::string(8, 'x') + Le32(8)), nullptr);
  EXPECT_NE(OpenBytes("KXRES0" + std::string(8, 'x') + Le32(0)), nullptr);
  TRef<TKxResSource> closed = MakeRef<TKxResSource>();
  // A null stream is refused with false rather than an exception.
  EXPECT_FALSE(closed->Open(nullptr));
}

TEST(KxResContainer, EntriesMustEndBeforeTheFileDoes) {
  // Entry at 6: length 3, "abc"; then the index, which points at several
  // places. The last four bytes are the index length.
  const std::string index = "[icon]\r\nok=6\r\nlong=15\r\nzero=0\r\nneg=-6\r\nend=9999\r\nword=x\r\n";
  const std::string file = Container(Le32(3) + "abc" + Le32(0x7FFFFFF0) + Le32(0xFFFFFFFF), index);
  TRef<TKxResSource> source = OpenBytes(file);
  ASSERT_NE(source, nullptr);
  // The entry at offset 6 has length 3, so exactly "abc" is returned.
  EXPECT_EQ(AsString(source->ReadResource(TResType::Icon(), u"ok")), "abc");
  for (const char16_t* name : {u"long", u"zero", u"neg", u"end", u"word"})
    EXPECT_EQ(source->ReadResource(TResType::Icon(), name).Length(), 0) << std::string(name, name + 4);
  // An entry reaching exactly to the end of the file, and a negative length.
  const std::string tail = "[icon]\r\na=10\r\nb=6\r\n";
  // The tail is 19 bytes long. Entry "b" at offset 6 declares 8+19 = 27 bytes starting at offset
  // 10, which ends at 37, the file's size. It is still refused. Entry "a" at offset 10 reads
  // 0xFFFFFFFF, which is length -1.
  const std::string exact = Container(Le32(static_cast<uint32_t>(8 + tail.size())) + Le32(0xFFFFFFFF), tail);
  TRef<TKxResSource> edge = OpenBytes(exact);
  ASSERT_NE(edge, nullptr);
  EXPECT_EQ(edge->ReadResource(TResType::Icon(), u"a").Length(), 0);
  EXPECT_EQ(edge->ReadResource(TResType::Icon(), u"b").Length(), 0);
}

// A stream that fails every read after the first few bytes, as a vanished
// file would.
class TFailingStream : public TStringStream {
public:
  // The first read, made at position 0, succeeds; any read after the position has moved throws.
  // Open therefore fails partway through.
  explicit TFailingStream(const std::string& bytes) : TStringStream(bytes) {}
  int32_t ReadData(std::span<uint8_t> buffer, int32_t offset, int32_t count) override {
    if (GetPosition() > 0) throw EStreamReadError();
    return TStringStream::ReadData(buffer, offset, count);
  }
};

TEST(KxResContainer, StreamErrorsWhileOpeningPassAfterClosing) {
  TRef<TKxResSource> source = MakeRef<TKxResSource>();
  TRef<TFailingStream> stream = MakeRef<TFailingStream>(Container("", "[icon]\r\n"));
  // The read error propagates out of Open instead of being turned into false.
  EXPECT_THROW(source->Open(stream), EStreamReadError);
  EXPECT_FALSE(source->IsOpen());
  // Only the test's own reference remains, so the failed Open kept no hold on the stream.
  EXPECT_EQ(stream->RefCount(), 1);
}

TEST(KxResIconGroup, LoadsOnlyExactGroupResources) {
  TRef<TTableSource> table = MakeRef<TTableSource>();
  // Two well-formed records, the second with width byte 0, in 34 bytes.
  const std::string good = GroupBytes({{16, 32, 1}, {0, 32, 2}});
  struct Case {
    const char* What;
    std::string Bytes;
    bool Loads;
  } cases[] = {
      {"two records", good, true},
      {"trailing byte", good + "x", false},
      {"missing byte", good.substr(0, good.size() - 1), false},
      {"type 2", GroupBytes({{16, 32, 1}}, 2), false},
      {"no records", GroupBytes({}), false},
      {"five bytes", good.substr(0, 5), false},
  };
  for (const Case& c : cases) {
    table->Set(TResType::IconGroup(), u"g", c.Bytes);
    TRef<TResIconGroup> group = MakeRef<TResIconGroup>(table);
    EXPECT_EQ(group->Load(u"g"), c.Loads) << c.What;
    // A refused load leaves the group with no entries.
    EXPECT_EQ(group->Count(), c.Loads ? 2 : 0) << c.What;
  }
  TRef<TResIconGroup> group = MakeRef<TResIconGroup>(table);
  table->Set(TResType::IconGroup(), u"g", good);
  ASSERT_TRUE(group->Load(u"g"));
  // A width byte of 0 reads as 256 pixels.
  EXPECT_EQ(group->Entry(1).PixelWidth(), 256);
  EXPECT_EQ(group->Entry(1).ID, 2);
  EXPECT_EQ(group->Entry(1).BytesInRes, 100u);
  // A failed Load also clears the entries of the group that loaded earlier.
  EXPECT_FALSE(group->Load(u"absent"));
  EXPECT_EQ(group->Count(), 0);
}

TEST(KxResIconGroup, SelectsTheIconForAWantedSize) {
  struct Case {
    std::vector<TIcon> Icons;
    int32_t Wanted;
    int32_t ChosenSize;
  } cases[] = {
      {{{48, 32, 1}, {32, 32, 2}, {16, 32, 3}}, 24, 32},
      // A fitting icon counts only when deeper, narrower or lower than entry 0.
      {{{16, 32, 1}, {32, 32, 2}, {48, 32, 3}}, 24, 16},
      {{{48, 32, 1}, {32, 32, 2}, {16, 32, 3}}, 64, 48},
      {{{16, 32, 1}, {32, 32, 2}, {48, 32, 3}}, 64, 48},
      {{{48, 32, 1}, {32, 32, 2}, {16, 32, 3}}, 16, 16},
      {{{32, 32, 1}}, 16, 32},
      {{{32, 32, 1}}, 48, 32},
      // 0 stands for 256.
      {{{0, 32, 1}, {48, 32, 2}}, 64, 256},
  };
  TRef<TTableSource> table = MakeRef<TTableSource>();
  for (const Case& c : cases) {
    table->Set(TResType::IconGroup(), u"g", GroupBytes(c.Icons));
    TRef<TResIconGroup> group = MakeRef<TResIconGroup>(table);
    ASSERT_TRUE(group->Load(u"g"));
    const int32_t chosen = group->SelectIndex(c.Wanted, c.Wanted);
    ASSERT_GE(chosen, 0);
    EXPECT_EQ(group->Entry(chosen).PixelWidth(), c.ChosenSize) << "wanted " << c.Wanted;
  }
  // Deeper colour wins among the fitting ones.
  table->Set(TResType::IconGroup(), u"g", GroupBytes({{48, 8, 1}, {32, 8, 2}, {32, 32, 3}}));
  TRef<TResIconGroup> group = MakeRef<TResIconGroup>(table);
  ASSERT_TRUE(group->Load(u"g"));
  EXPECT_EQ(group->Entry(group->SelectIndex(24, 24)).ID, 3);
  TRef<TResIconGroup> empty = MakeRef<TResIconGroup>(table);
  // On a group that was never loaded, selection yields -1 and no image.
  EXPECT_EQ(empty->SelectIndex(16, 16), -1);
  EXPECT_EQ(empty->SelectImage(16, 16), nullptr);
}

// What the test decoders made of a resource.
class TRecordedImage : public TImageRoot {
public:
  // Records which path produced an image ("picture" or "bitmap"), the name passed along, and the
  // bytes the decoder received.
  TRecordedImage(std::string how, UString name, std::string bytes)
      : How(std::move(how)), Name(std::move(name)), Bytes(std::move(bytes)) {}
  TRef<TBitmapRoot> GetDirectBitmap() override { return nullptr; }
  std::string How;
  UString Name;
  std::string Bytes;
};

class TRecordedBitmap : public TBitmapRoot {
public:
  // Carries the DIB bytes through to WrapBitmap so they end up in the recorded image.
  explicit TRecordedBitmap(std::string bytes) : Bytes(std::move(bytes)) {}
  int32_t Width() const override { return 0; }
  int32_t Height() const override { return 0; }
  bool HasAlpha() const override { return false; }
  std::string Bytes;
};

// Decoders standing in for the imaging subsystem: they record what reached
// them. DIB data starting with "bad" is refused.
class IconImages : public ::testing::Test {
protected:
  void SetUp() override {
    // InstallHook returns the hook it replaces. That hook is kept so TearDown can put it back;
    // otherwise the test decoders would stay installed for the later test that expects no
    // decoders.
    fLoader = InstallHook(ImageLoaderHook, TImageLoaderHook::Of<&LoadPicture>());
    fDibReader = InstallHook(IconDibReaderHook, TIconDibReaderHook::Of<&ReadDib>());
    fFromBitmap = InstallHook(ImageFromBitmapHook, TImageFromBitmapHook::Of<&WrapBitmap>());
  }
  void TearDown() override {
    ImageLoaderHook = fLoader;
    IconDibReaderHook = fDibReader;
    ImageFromBitmapHook = fFromBitmap;
  }

  // Reads from the stream's current position to its end, which is all the bytes handed to a
  // decoder.
  static std::string Rest(TStream* stream) {
    std::string bytes(static_cast<std::size_t>(stream->Remaining()), '\0');
    stream->Read(std::span<uint8_t>(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()),
                 static_cast<int32_t>(bytes.size()));
    return bytes;
  }
  static TRef<TImageRoot> LoadPicture(TRef<TStream> stream, const UString& name) {
    return MakeRef<TRecordedImage>("picture", name, Rest(stream.Get()));
  }
  static TRef<TBitmapRoot> ReadDib(TStream* stream) {
    std::string bytes = Rest(stream);
    // rfind with position 0 tests for a prefix. Data starting with "bad" makes the DIB reader
    // fail.
    if (bytes.rfind("bad", 0) == 0) return nullptr;
    return MakeRef<TRecordedBitmap>(bytes);
  }
  static TRef<TImageRoot> WrapBitmap(TRef<TBitmapRoot> bitmap, const UString& name) {
    // The cast relies on every bitmap here coming from ReadDib.
    return MakeRef<TRecordedImage>("bitmap", name, static_cast<TRecordedBitmap*>(bitmap.Get())->Bytes);
  }

  static const TRecordedImage* Recorded(const TRef<TImageRoot>& image) {
    return static_cast<const TRecordedImage*>(image.Get());
  }

private:
  TImageLoaderHook fLoader;
  TIconDibReaderHook fDibReader;
  TImageFromBitmapHook fFromBitmap;
};

TEST_F(IconImages, PngDataIsLoadedAsAPictureAndTheRestAsIconBitmaps) {
  TRef<TTableSource> table = IconSource();
  // Icon 8 is overwritten so that the DIB reader refuses it.
  table->Set(TResType::Icon(), u"8", "bad dib");
  TRef<TResIconGroup> group = MakeRef<TResIconGroup>(table);
  ASSERT_TRUE(group->Load(u"5"));
  // Entry 0 is icon 7. Its PNG signature sends it to the picture loader under the name "7.png".
  TRef<TImageRoot> png = group->MakeImage(0);
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(Recorded(png)->How, "picture");
  EXPECT_EQ(Recorded(png)->Name, u"7.png");
  EXPECT_EQ(Recorded(png)->Bytes, kPngData);
  // Entry 1 fails in the DIB reader, and entry 2 lies past the two records; both give null.
  EXPECT_EQ(group->MakeImage(1), nullptr);
  EXPECT_EQ(group->MakeImage(2), nullptr);

  ASSERT_TRUE(group->Load(u"MAIN"));
  // MAIN holds only a 48-pixel icon, which is still chosen for 16. Being DIB data, it goes through
  // the reader and then the bitmap wrapper.
  TRef<TImageRoot> dib = group->SelectImage(16, 16);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(Recorded(dib)->How, "bitmap");
  EXPECT_EQ(Recorded(dib)->Bytes, "dib bytes 9");
}

TEST(ImagingServices, WithoutDecodersNothingDecodes) {
  TRef<TTableSource> table = IconSource();
  TRef<TResIconGroup> group = MakeRef<TResIconGroup>(table);
  ASSERT_TRUE(group->Load(u"5"));
  // Without installed hooks, neither the PNG icon nor the DIB icon decodes.
  EXPECT_EQ(group->MakeImage(0), nullptr);
  EXPECT_EQ(group->MakeImage(1), nullptr);
}

class IconFiles : public IconImages {
protected:
  void SetUp() override {
    // The base SetUp runs first so the recording decoders are in place before any image is loaded.
    IconImages::SetUp();
    // A folder of its own: the suite's tests run in parallel processes.
    std::string folder = ::testing::TempDir() + "kxResTest-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place, which is why it gets the string's writable
    // buffer.
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    // Widens the path char by char, which keeps ASCII paths intact.
    fFolder = UString(folder.begin(), folder.end()) + u"/";
    TRef<TTableSource> original = IconSource();
    const std::string bytes = StreamBytes(WriteContainer(original.Get()).Get());
    ASSERT_TRUE(SaveFileBytes(fFolder + u"kxResTest.KXRES", std::span<const uint8_t>(
                                                               reinterpret_cast<const uint8_t*>(bytes.data()),
                                                               bytes.size())));
  }
  void TearDown() override {
    // Removes the folder before the base restores the hooks, reversing the order of SetUp.
    std::filesystem::remove_all(std::string(fFolder.begin(), fFolder.end()));
    IconImages::TearDown();
  }
  UString fFolder;
};

TEST_F(IconFiles, OpensContainersByExtension) {
  // The upper-case extension still opens. A file that does not exist gives null.
  EXPECT_NE(OpenResSource(fFolder + u"kxResTest.KXRES"), nullptr);
  EXPECT_EQ(OpenResSource(fFolder + u"missing.kxres"), nullptr);
  EXPECT_EQ(OpenResSource(fFolder + u"kxResTest.res"), nullptr);
}

TEST_F(IconFiles, LoadsIconsFromLocations) {
  const UString file = fFolder + u"kxResTest.KXRES";
  struct Case {
    UString Location;
    int32_t Size;
    std::string Bytes;  // empty: no image
  } cases[] = {
      {file, 16, "dib bytes 8"},            // the first group, "5"
      {file + u",-5", 32, kPngData},        // the group named 5
      {file + u",1", 16, "dib bytes 9"},    // the second group, "MAIN"
      {file + u",x", 32, kPngData},         // not a number: the first group
      {file + u",2", 16, ""},               // no third group
      {file + u",-6", 16, ""},              // no group named 6
      {fFolder + u"none.kxres,0", 16, ""},
  };
  for (const Case& c : cases) {
    // The size picks the icon within a group. For group "5", 16 selects icon 8 and 32 selects the
    // PNG icon 7.
    TRef<TImageRoot> image = LoadIconImage(c.Location, c.Size, c.Size);
    const std::string where(c.Location.begin(), c.Location.end());
    if (c.Bytes.empty()) {
      EXPECT_EQ(image, nullptr) << where;
    } else {
      ASSERT_NE(image, nullptr) << where;
      EXPECT_EQ(Recorded(image)->Bytes, c.Bytes) << where;
    }
  }
}

TEST(KxResMemStream, SharesTheBytesUntilWritten) {
  TByteArray bytes = AsBytes("abcdef");
  TRef<TMemStream> stream = MakeRef<TMemStream>(bytes);
  EXPECT_EQ(stream->GetSize(), 6);
  // The stream starts on the array's own memory, not a copy.
  EXPECT_EQ(stream->Memory(), bytes.Data());
  stream->SetPosition(2);
  stream->WriteAnsiText("XY");
  // After the write the array still reads "abcdef" while the stream shows "abXYef", so writing
  // moved the stream onto its own bytes.
  EXPECT_EQ(AsString(bytes), "abcdef");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(stream->Memory()), 6), "abXYef");
}

}  // namespace
}  // namespace tamrel
