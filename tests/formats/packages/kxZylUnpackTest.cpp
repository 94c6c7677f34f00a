/*
 * Tests TZylUnpack on packed slide-show files. TPackedShow builds a file from entries, a key and
 * options for the trailer and structure. The fixture writes it into a test folder, and a
 * TZylUnpack opened on that path is checked for validity, error text, shift and entry bytes.
 * Method 0 keeps entry bytes as they are. Method 1 holds deflated bytes, and damaged ones raise
 * EZDecompressionError. Method 2 is pm_Enciphered under the show key. The key set by
 * SetPackedShowKey is global and is taken when a reader is constructed, so a test that changes it
 * restores it at once.
 */
#include "formats/packages/kxZylUnpack.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/streams/kpFileStream.h"
#include "core/text/kxStrings.h"
#include "formats/zip/kpZLib.h"
#include "tests/core/TestFolder.h"
#include "tests/formats/PackedShowWriter.h"

namespace tamrel {
namespace {

using testing_support::TPackedShow;
using testing_support::TPackedShowEntry;

std::string ReadText(TStream* stream) {
  std::string bytes;
  uint8_t buffer[4096];
  // Reads in 4096-byte chunks until Read returns 0 or less, gathering the whole entry.
  for (int32_t got; (got = stream->Read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, buffer + got);
  return bytes;
}

std::string LongText() {
  std::string text;
  // 2000 numbered lines give a long, repetitive text for the deflated entry.
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of the project\r\n";
  return text;
}

TPackedShowEntry Entry(const UString& name, const std::string& bytes, int32_t method) {
  TPackedShowEntry entry;
  entry.Name = name;
  entry.Bytes = bytes;
  entry.Method = method;
  return entry;
}

// An entry whose file bytes are given as they lie (damaged ones).
TPackedShowEntry RawEntry(const UString& name, int32_t method, const std::string& stored,
                          std::optional<int64_t> position = std::nullopt) {
  // The empty Bytes is never compared: the stored override replaces what the writer would write.
  // The position override lets the recorded position point anywhere, including outside the file.
  TPackedShowEntry entry = Entry(name, "", method);
  entry.StoredOverride = stored;
  entry.PositionOverride = position;
  return entry;
}

class PackedShowTest : public TestFolder {
protected:
  // A show with one entry of each method and awkward names.
  TPackedShow Show() const {
    TPackedShow show;
    show.Key = PackedShowKey();
    show.Entries = {
        Entry(u"Project.zyl", LongText(), 1),
        Entry(u"pictures/a[1].jpg", std::string("\xFF\xD8\xFF\x00 jpeg bytes", 15), 0),
        Entry(u"music.mp3", std::string(300, '\x5A') + "tail", 2),
        Entry(u"odd\x01name.txt", "x", 0),
    };
    return show;
  }

  UString Write(const std::string& name, const TPackedShow& show) {
    // Writes the built file under the test folder and returns its full path for the reader.
    MakeFile(name, show.Build());
    return Path(name);
  }

  std::string EntryBytes(TZylUnpack* reader, const UString& name) {
    const TRef<TStream> entry = reader->OpenEntry(name);
    return entry ? ReadText(entry.Get()) : "<none>";
  }

  void ExpectEntries(TZylUnpack* reader, const TPackedShow& show) {
    for (const TPackedShowEntry& entry : show.Entries)
      EXPECT_EQ(EntryBytes(reader, entry.Name), entry.Bytes) << ::testing::PrintToString(entry.Name);
  }
};

TEST_F(PackedShowTest, OpensAndReadsEveryKindOfEntry) {
  const TPackedShow show = Show();
  const UString file = Write("show.exe", show);
  TRef<TZylUnpack> reader = MakeRef<TZylUnpack>(file);
  ASSERT_TRUE(reader->IsValid()) << ::testing::PrintToString(reader->ErrorText());
  EXPECT_EQ(reader->ErrorText(), u"");
  // With nothing in front of the data, the shift is 0.
  EXPECT_EQ(reader->Shift(), 0);
  EXPECT_EQ(reader->ZylVersion(), u"7.5.0");
  ExpectEntries(reader.Get(), show);

  int64_t position = 0, size = 0;
  int32_t method = -1;
  ASSERT_TRUE(reader->GetEntryInfo(u"music.mp3", position, size, method));
  EXPECT_EQ(method, pm_Enciphered);
  // 304 = 300 bytes of 0x5A plus "tail".
  EXPECT_EQ(size, 304);

  TStrings* names = reader->GetEntryNames();
  ASSERT_EQ(names->ItemCount(), 4);
  EXPECT_EQ(names->TextAt(0), u"Project.zyl");
  EXPECT_EQ(names->TextAt(1), u"pictures/a[1].jpg");
  EXPECT_EQ(names->TextAt(3), u"odd#01name.txt");  // only '<' and '>' are decoded
  EXPECT_EQ(reader->GetEntryNames(), names);       // made once

  EXPECT_TRUE(IsPackedShowFile(file));
  UString version;
  // GetPackedShowVersion reports the same "7.5.0" as an open reader.
  EXPECT_TRUE(GetPackedShowVersion(file, version));
  EXPECT_EQ(version, u"7.5.0");
}

TEST_F(PackedShowTest, StructureInUtf16) {
  TPackedShow show = Show();
  // A non-ASCII name, which needs the UTF-16 structure to round-trip.
  show.Entries.push_back(Entry(u"caf\u00E9.jpg", "accented", 0));
  show.Utf16Structure = true;
  TRef<TZylUnpack> reader = MakeRef<TZylUnpack>(Write("show.exe", show));
  ASSERT_TRUE(reader->IsValid());
  EXPECT_EQ(reader->ZylVersion(), u"7.5.0");
  ExpectEntries(reader.Get(), show);
}

TEST_F(PackedShowTest, NamesAreEncodedIntoSections) {
  // '[' and ']' become '<' and '>'. Control characters become '#' followed by two hex digits, as
  // \x01 becomes "#01".
  EXPECT_EQ(EncodePackedEntryName(u"a[1].jpg"), u"a<1>.jpg");
  EXPECT_EQ(EncodePackedEntryName(u"x\x01y\x1F"), u"x#01y#1F");
  EXPECT_EQ(DecodePackedEntryName(u"a<1>.jpg"), u"a[1].jpg");
  TRef<TZylUnpack> reader = MakeRef<TZylUnpack>(Write("show.exe", Show()));
  // Lookups take the original name; the encoded form "a<1>.jpg" finds nothing.
  EXPECT_EQ(EntryBytes(reader.Get(), u"odd\x01name.txt"), "x");
  EXPECT_EQ(EntryBytes(reader.Get(), u"a<1>.jpg"), "<none>");
  EXPECT_EQ(EntryBytes(reader.Get(), u""), "<none>");
  // Neither an empty name nor "$protection$" is an entry.
  EXPECT_EQ(EntryBytes(reader.Get(), u"$protection$"), "<none>");
}

TEST_F(PackedShowTest, WithoutStrucPosOpensUnshifted) {
  TPackedShow show = Show();
  show.WriteStrucPos = false;
  TRef<TZylUnpack> reader = MakeRef<TZylUnpack>(Write("show.exe", show));
  ASSERT_TRUE(reader->IsValid());
  EXPECT_EQ(reader->Shift(), 0);
  ExpectEntries(reader.Get(), show);
}

TEST_F(PackedShowTest, DataBehindOtherData) {
  // Written where the writer knew its place: no shift.
  TPackedShow placed = Show();
  // The 1000 prefix bytes are matched by WrittenAt = 1000, so the recorded positions are already
  // right.
  placed.Prefix = std::string(1000, 'p');
  placed.WrittenAt = 1000;
  placed.WriteDistance = true;
  TRef<TZylUnpack> reader = MakeRef<TZylUnpack>(Write("placed.exe", placed));
  ASSERT_TRUE(reader->IsValid());
  EXPECT_EQ(reader->Shift(), 0);
  ExpectEntries(reader.Get(), placed);

  // Moved by 1000 bytes after writing, with permission: read with the shift.
  TPackedShow moved = Show();
  moved.Prefix = std::string(1000, 'm');
  moved.WriteDistance = true;
  // Without WrittenAt the recorded positions are 1000 bytes short. The reader accepts the shift
  // only because AllowModify is "1".
  moved.AllowModify = "1";
  reader = MakeRef<TZylUnpack>(Write("moved.exe", moved));
  ASSERT_TRUE(reader->IsValid()) << ::testing::PrintToString(reader->ErrorText());
  EXPECT_EQ(reader->Shift(), 1000);
  // The data ends 8 bytes before the end of the file.
  EXPECT_EQ(reader->DataEnd(), static_cast<int64_t>(moved.Build().size()) - 8);
  ExpectEntries(reader.Get(), moved);

  // Moved without permission: refused.
  moved.AllowModify.reset();
  reader = MakeRef<TZylUnpack>(Write("refused.exe", moved));
  EXPECT_FALSE(reader->IsValid());
  // With no permission, or with "0", the file is refused and no structure is kept.
  EXPECT_EQ(reader->ErrorText(), u"Slide-show File Modified");
  EXPECT_EQ(reader->Structure(), nullptr);
  moved.AllowModify = "0";
  EXPECT_EQ(MakeRef<TZylUnpack>(Write("refused0.exe", moved))->ErrorText(), u"Slide-show File Modified");
}

TEST_F(PackedShowTest, RefusedProtection) {
  struct TCase {
    const char* Name;
    std::optional<std::string> StrucPos;
    std::optional<std::string> AllowModify;
    const char16_t* Error;
  };
  // A StrucPos that is not a number, lies beyond the block, or is negative counts as damage even
  // with permission. A different position without permission counts as modification.
  const TCase cases[] = {
      {"not a number", std::string("12x"), std::string("1"), u"Slide-show File Damaged"},
      {"beyond the block", std::string("999999"), std::string("1"), u"Slide-show File Damaged"},
      {"negative", std::string("-5"), std::string("1"), u"Slide-show File Damaged"},
      {"other position", std::string("3"), std::nullopt, u"Slide-show File Modified"},
  };
  for (const TCase& c : cases) {
    TPackedShow show = Show();
    show.StrucPosText = c.StrucPos;
    show.AllowModify = c.AllowModify;
    TRef<TZylUnpack> reader = MakeRef<TZylUnpack>(Write("show.exe", show));
    EXPECT_FALSE(reader->IsValid()) << c.Name;
    EXPECT_EQ(reader->ErrorText(), c.Error) << c.Name;
    // An invalid reader opens neither entries nor its file stream.
    EXPECT_FALSE(reader->OpenEntry(u"Project.zyl")) << c.Name;
    EXPECT_FALSE(reader->OpenFileStream()) << c.Name;
  }
}

TEST_F(PackedShowTest, NotAPackedShow) {
  TPackedShow show = Show();
  // A wrong marker means the file is simply not a packed show, so no error text is set.
  show.Marker = ".dnf";
  const UString wrongMarker = Write("wrong.exe", show);
  TRef<TZylUnpack> reader = MakeRef<TZylUnpack>(wrongMarker);
  EXPECT_FALSE(reader->IsValid());
  EXPECT_EQ(reader->ErrorText(), u"");  // simply not a packed show
  EXPECT_FALSE(IsPackedShowFile(wrongMarker));

  // Files too short to hold a trailer, even ones ending in ".dne", are likewise not packed shows
  // rather than damaged ones.
  for (const std::string& bytes : {std::string(""), std::string(".dne"), std::string("1234567.dne")}) {
    MakeFile("short.exe", bytes);
    reader = MakeRef<TZylUnpack>(Path("short.exe"));
    EXPECT_FALSE(reader->IsValid()) << bytes;
    EXPECT_EQ(reader->ErrorText(), u"") << bytes;
  }

  reader = MakeRef<TZylUnpack>(Path("missing.exe"));
  EXPECT_FALSE(reader->IsValid());
  // A missing file gives its own error, and GetPackedShowVersion leaves the version untouched.
  EXPECT_EQ(reader->ErrorText(), u"Slideshow File not Found");
  EXPECT_FALSE(IsPackedShowFile(Path("missing.exe")));
  UString version = u"unchanged";
  EXPECT_FALSE(GetPackedShowVersion(Path("missing.exe"), version));
  EXPECT_EQ(version, u"unchanged");
}

TEST_F(PackedShowTest, TrailerPointingOutsideTheFileIsDamaged) {
  struct TCase {
    const char* Name;
    std::optional<int64_t> Q;
    std::optional<int64_t> Distance;
  };
  const TCase cases[] = {
      {"structure after the trailer", int64_t{1} << 40, std::nullopt},
      {"structure before the data", -1, std::nullopt},
      {"data before the file", std::nullopt, int64_t{1} << 40},
      {"negative distance", std::nullopt, -8},
      {"no room for the structure", std::nullopt, 4},
      {"most negative distance", std::nullopt, INT64_MIN},
  };
  for (const TCase& c : cases) {
    TPackedShow show = Show();
    show.QOverride = c.Q;
    show.WriteDistance = c.Distance.has_value();
    show.DistanceOverride = c.Distance;
    const UString file = Write("show.exe", show);
    TRef<TZylUnpack> reader = MakeRef<TZylUnpack>(file);
    EXPECT_FALSE(reader->IsValid()) << c.Name;
    EXPECT_EQ(reader->ErrorText(), u"Slide-show File Damaged") << c.Name;
    // Still a packed show by its trailer: the caller opens it and shows why
    // it is refused.
    EXPECT_TRUE(IsPackedShowFile(file)) << c.Name;
  }
}

TEST_F(PackedShowTest, ShiftedPositionBeyondTheRange) {
  TPackedShow show = Show();
  show.Prefix = std::string(1000, 'm');
  show.WriteDistance = true;
  show.AllowModify = "1";
  // Position INT64_MAX - 1 plus the 1000-byte shift would pass INT64_MAX.
  show.Entries.push_back(RawEntry(u"far.dat", 0, "abc", INT64_MAX - 1));
  TRef<TZylUnpack> reader = MakeRef<TZylUnpack>(Write("show.exe", show));
  ASSERT_TRUE(reader->IsValid());
  ASSERT_EQ(reader->Shift(), 1000);
  int64_t position = 0, size = 0;
  int32_t method = 0;
  ASSERT_TRUE(reader->GetEntryInfo(u"far.dat", position, size, method));
  EXPECT_EQ(position, INT64_MAX);  // not wrapped round to a negative one
  try {
    reader->OpenEntry(u"far.dat");
    ADD_FAILURE() << "no error";
  } catch (const EStreamError& e) {
    // Opening the entry raises a stream error instead of reading anywhere.
    EXPECT_STREQ(e.what(), "Insufficient Source Size");
  }
  // The failed entry does not spoil the reader: the four ordinary entries still read correctly.
  ExpectEntries(reader.Get(), Show());
}

TEST_F(PackedShowTest, DamagedStructureBlockLeavesNoEntries) {
  TPackedShow show = Show();
  show.StructureBlockOverride = std::string("not deflate data \xFF\xFF\xFF", 20);
  TRef<TZylUnpack> reader = MakeRef<TZylUnpack>(Write("show.exe", show));
  // The reader stays valid but lists no entries.
  ASSERT_TRUE(reader->IsValid());  // nothing guards an unreadable block
  EXPECT_EQ(reader->GetEntryNames()->ItemCount(), 0);
  EXPECT_FALSE(reader->OpenEntry(u"Project.zyl"));
}

TEST_F(PackedShowTest, IncompleteEntries) {
  TPackedShow show = Show();
  show.Entries[0].WritePosition = false;
  show.Entries[1].WriteSize = false;
  show.Entries[2].WriteMethod = false;  // stored: the enciphered bytes as they lie
  show.Prefix = std::string(1000, 'm');
  show.WriteDistance = true;
  show.AllowModify = "1";
  TRef<TZylUnpack> reader = MakeRef<TZylUnpack>(Write("show.exe", show));
  ASSERT_TRUE(reader->IsValid());
  ASSERT_EQ(reader->Shift(), 1000);
  int64_t position = 0, size = 0;
  int32_t method = 0;
  // A missing position makes GetEntryInfo fail and report -1; the shift is not added to it.
  EXPECT_FALSE(reader->GetEntryInfo(u"Project.zyl", position, size, method));  // even with a shift
  EXPECT_EQ(position, -1);
  EXPECT_FALSE(reader->OpenEntry(u"Project.zyl"));
  // The entry without a recorded size cannot be opened either.
  EXPECT_FALSE(reader->OpenEntry(u"pictures/a[1].jpg"));
  ASSERT_TRUE(reader->GetEntryInfo(u"music.mp3", position, size, method));
  EXPECT_EQ(method, pm_Stored);
  const std::string raw = EntryBytes(reader.Get(), u"music.mp3");
  ASSERT_EQ(raw.size(), 304u);
  // The raw first byte equals the plain byte 0x5A XOR the key's first character.
  EXPECT_EQ(raw[0], static_cast<char>('\x5A' ^ show.Key[0]));
}

TEST_F(PackedShowTest, DamagedEntriesRaiseTheirErrors) {
  TPackedShow show = Show();
  const std::string deflated = TPackedShow::Deflate(LongText());
  show.Entries.push_back(RawEntry(u"garbage.dat", 1, std::string("\xFF\xFE\xFD garbage", 11)));
  show.Entries.push_back(RawEntry(u"cut.dat", 1, deflated.substr(0, deflated.size() / 2)));
  show.Entries.push_back(RawEntry(u"beyond.dat", 0, "abc", int64_t{1} << 40));
  show.Entries.push_back(RawEntry(u"negative.dat", 0, "abc", -10));
  show.Entries.push_back(RawEntry(u"overflow.dat", 0, "abc", INT64_MAX - 1));
  TRef<TZylUnpack> reader = MakeRef<TZylUnpack>(Write("show.exe", show));
  ASSERT_TRUE(reader->IsValid());
  // Undecodable and truncated deflate data both raise EZDecompressionError.
  EXPECT_THROW(reader->OpenEntry(u"garbage.dat"), EZDecompressionError);
  EXPECT_THROW(reader->OpenEntry(u"cut.dat"), EZDecompressionError);
  for (const char16_t* name : {u"beyond.dat", u"negative.dat", u"overflow.dat"}) {
    try {
      reader->OpenEntry(name);
      ADD_FAILURE() << "no error for " << ::testing::PrintToString(UString(name));
    } catch (const EStreamError& e) {
      EXPECT_STREQ(e.what(), "Insufficient Source Size");
    }
  }
  // ExtractEntryToFile reports the decompression failure as false rather than throwing.
  EXPECT_FALSE(reader->ExtractEntryToFile(u"cut.dat", Path("cut.out")));
  ExpectEntries(reader.Get(), Show());  // the sound entries still read
}

TEST_F(PackedShowTest, KeySetting) {
  const std::string original = PackedShowKey();
  EXPECT_EQ(original, kDefaultPackedShowKey);
  // Refused keys: empty, too short, lower-case, non-hex and 33 characters. The accepted otherKey
  // is 32 upper-case hex digits.
  for (const std::string& bad : {std::string(""), std::string("ABC"), std::string(32, 'a'), std::string(32, 'G'),
                                 std::string(33, 'A')})
    EXPECT_FALSE(SetPackedShowKey(bad)) << bad;
  // A refused key leaves the current key unchanged.
  EXPECT_EQ(PackedShowKey(), original);

  // A show written with another key: readers made under that key read it.
  const std::string otherKey = "0123456789ABCDEF0123456789ABCDEF";
  TPackedShow show = Show();
  show.Key = otherKey;
  const UString file = Write("show.exe", show);
  TRef<TZylUnpack> withDefault = MakeRef<TZylUnpack>(file);
  // withDefault was built before this call, so it keeps the default key.
  ASSERT_TRUE(SetPackedShowKey(otherKey));
  TRef<TZylUnpack> withOther = MakeRef<TZylUnpack>(file);
  // The key is restored before any check can stop the test early, so no other test runs under
  // otherKey.
  ASSERT_TRUE(SetPackedShowKey(original));
  EXPECT_EQ(withOther->Key(), otherKey);
  EXPECT_EQ(EntryBytes(withOther.Get(), u"music.mp3"), show.Entries[2].Bytes);
  // Nothing in the format tells a wrong key: the bytes come out wrong, never
  // more or fewer of them.
  const std::string wrong = EntryBytes(withDefault.Get(), u"music.mp3");
  EXPECT_EQ(wrong.size(), show.Entries[2].Bytes.size());
  EXPECT_NE(wrong, show.Entries[2].Bytes);
}

TEST_F(PackedShowTest, CopiesAndOwnFileStreams) {
  const TPackedShow show = Show();
  TRef<TZylUnpack> reader = MakeRef<TZylUnpack>(Write("show.exe", show));
  TStrings* names = reader->GetEntryNames();
  TRef<TZylUnpack> copy = TZylUnpack::CreateCopy(reader.Get());
  ASSERT_TRUE(copy->IsValid());
  // A copy gets its own file stream but shares the parsed structure and the name list.
  EXPECT_NE(copy->Stream(), reader->Stream());
  EXPECT_EQ(copy->Structure(), reader->Structure());
  EXPECT_EQ(copy->GetEntryNames(), names);
  // Releasing the original leaves the shared parts usable through the copy.
  reader.Reset();  // the copy keeps what it shares
  ExpectEntries(copy.Get(), show);

  // An entry stream that took over its own file stream outlives the reader.
  int64_t position = 0, size = 0;
  int32_t method = 0;
  ASSERT_TRUE(copy->GetEntryInfo(u"music.mp3", position, size, method));
  TRef<TStream> base = copy->OpenFileStream();
  ASSERT_TRUE(base);
  // Passing true hands base over to the entry stream, which keeps reading after both base and the
  // copy are released.
  TRef<TStream> entry = TZylUnpack::OpenEntryStream(base.Get(), position, size, method, true, copy->Key());
  base.Reset();
  copy.Reset();
  EXPECT_EQ(ReadText(entry.Get()), show.Entries[2].Bytes);

  TRef<TZylUnpack> invalid = MakeRef<TZylUnpack>(Path("missing.exe"));
  // Copying an invalid reader keeps its invalid state and error text.
  TRef<TZylUnpack> invalidCopy = TZylUnpack::CreateCopy(invalid.Get());
  EXPECT_FALSE(invalidCopy->IsValid());
  EXPECT_EQ(invalidCopy->ErrorText(), u"Slideshow File not Found");
}

TEST_F(PackedShowTest, ExtractEntryToFile) {
  const TPackedShow show = Show();
  TRef<TZylUnpack> reader = MakeRef<TZylUnpack>(Write("show.exe", show));
  ASSERT_TRUE(reader->ExtractEntryToFile(u"Project.zyl", Path("Project.zyl")));
  EXPECT_EQ(ReadFile("Project.zyl"), show.Entries[0].Bytes);
  ASSERT_TRUE(reader->ExtractEntryToFile(u"music.mp3", Path("music.mp3")));
  EXPECT_EQ(ReadFile("music.mp3"), show.Entries[2].Bytes);
  EXPECT_FALSE(reader->ExtractEntryToFile(u"missing", Path("missing.out")));
  // A destination inside a folder that does not exist makes extraction return false.
  EXPECT_FALSE(reader->ExtractEntryToFile(u"Project.zyl", Path("no/folder/x")));
}

}  // namespace
}  // namespace tamrel
