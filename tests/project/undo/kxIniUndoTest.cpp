// The undo store over an in-memory stream: the stream layout byte for byte
// (numbers, names records, step records walked backwards), what a step
// writes, how undone records are truncated and rewritten, that restoring
// moves the document's own section objects, and random edit sequences
// compared with full copies kept by the test.
#include "project/undo/kxIniUndo.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/streams/kxStream.h"
#include "formats/objtext/kxIni.h"

namespace tamrel {
namespace {

using TBytes = std::vector<uint8_t>;

// Only an in-memory stream can be copied; any other stream gives an empty vector, so a comparison
// against it fails instead of reading a file.
TBytes StreamBytes(TStream* stream) {
  auto* memory = dynamic_cast<TInMemoryStream*>(stream);
  if (!memory) return {};
  return TBytes(memory->Memory(), memory->Memory() + memory->GetSize());
}

// Documents at different steps are compared through this saved text, so two documents match when
// they would save the same.
std::string DocumentText(TIniFile* document) {
  const TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
  EXPECT_TRUE(IniSaveToStream(document, stream.Get(), false));
  const TBytes bytes = StreamBytes(stream.Get());
  return std::string(bytes.begin(), bytes.end());
}

// For example, ("Slide", 12) gives "Slide12" and ("", 3) gives "3".
UString Numbered(const char16_t* prefix, int32_t number) { return prefix + UString(TByteString::FromInt(number).ToText()); }

// Sections Slide1 to SlideN, each with Text = "content i"; the names follow one another by number.
TRef<TIniFile> MakeDocument(int32_t sections) {
  TRef<TIniFile> document = MakeRef<TIniFile>();
  for (int32_t i = 1; i <= sections; ++i)
    IniWriteString(IniAddSection(document.Get(), Numbered(u"Slide", i)), u"Text", Numbered(u"content ", i));
  return document;
}

TIniSection* SectionAt(TIniFile* document, int32_t index) { return IniSectionListItem(document->Sections(), index); }
int32_t SectionCount(TIniFile* document) { return IniSectionListCount(document->Sections()); }

// The bytes of a variable-length number, computed by the rule (7 bits a
// byte, low group first, high bit on all but the last).
TBytes VarBytes(uint64_t value) {
  TBytes bytes;
  // The do-while makes 0 one byte, 0x00, rather than none.
  do {
    uint8_t low = value & 0x7F;
    value >>= 7;
    // Example: for 300 the low 7 bits are 0x2C and 2 is left, so the byte is 0xAC; then 2 is
    // written as 0x02. This matches the check in StreamNumbersByTheRule.
    bytes.push_back(value ? (low | 0x80) : low);
  } while (value);
  return bytes;
}

void Append(TBytes& bytes, const TBytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }
void AppendText(TBytes& bytes, const std::string& text) { bytes.insert(bytes.end(), text.begin(), text.end()); }
// Little-endian, low byte first: 11 becomes 0B 00 00 00.
void AppendInt32(TBytes& bytes, int32_t value) {
  for (int32_t i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
}

// Reads back the little-endian form that AppendInt32 writes.
int32_t Int32At(const TBytes& bytes, int64_t at) {
  uint32_t value = 0;
  for (int32_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes[static_cast<size_t>(at + i)]) << (8 * i);
  return static_cast<int32_t>(value);
}

// A step record's header, read back from the record's end.
struct THeader {
  // The offset where this step's record begins, which is the end of the record before it.
  int64_t RecordStart = 0;
  // The header comes after any snapshots and names record of the same step.
  int64_t HeaderStart = 0;
  uint64_t Step = 0;
  // The names record this step uses, which may lie in an earlier record.
  int64_t NamesPos = 0;
  // Absolute offsets of the snapshot of each section, in section order.
  std::vector<int64_t> Positions;
};

// A record ends with two 32-bit distances back from its end: at end - 8 the distance to the
// header, at end - 4 the distance to the record's start. In the empty-header test both are 11, so
// both starts are end - 11.
THeader HeaderEndingAt(TStream* stream, int64_t end) {
  const TBytes bytes = StreamBytes(stream);
  THeader header;
  header.HeaderStart = end - Int32At(bytes, end - 8);
  header.RecordStart = end - Int32At(bytes, end - 4);
  stream->SetPosition(header.HeaderStart);
  header.Step = ReadVarUInt64(stream);
  header.NamesPos = static_cast<int64_t>(ReadVarUInt64(stream));
  // With no sections, no lowest position follows, so the header is just step, names position and a
  // zero count.
  const uint32_t count = ReadVarUInt32(stream);
  if (count > 0) {
    const int64_t minPos = static_cast<int64_t>(ReadVarUInt64(stream));
    // Positions are stored as the lowest value, then each offset from it. For example, offsets 40,
    // 55 and 70 would be 40 followed by 0, 15 and 30.
    for (uint32_t j = 0; j < count; ++j) header.Positions.push_back(minPos + ReadVarUInt32(stream));
  }
  // If this fails, the distance stored at end - 8 disagrees with the header's contents.
  EXPECT_EQ(stream->GetPosition(), end - 8) << "the header ends where its length says";
  return header;
}

class IniUndoTest : public ::testing::Test {
protected:
  // NewIniUndo(true) gives the in-memory stream that StreamBytes reads. The document is stored
  // first so the undo's pointer is valid; calling Track again drops the earlier document and undo.
  void Track(TRef<TIniFile> document) {
    fDocument = std::move(document);
    fUndo = NewIniUndo(true);
    fUndo->Document = fDocument.Get();
  }
  // The sections passed in are the ones the caller says changed; with none, the step records only
  // what else moved.
  void Save(std::vector<TIniList*> changed = {}) {
    TSectionSet set;
    for (TIniList* section : changed) set.Add(section);
    fUndo->SaveState(set);
  }
  void Go(int32_t step) {
    TSectionSet none;
    fUndo->GoToStep(step, none);
  }
  int64_t StreamSize() { return fUndo->Stream()->GetSize(); }

  TRef<TIniFile> fDocument;
  TRef<TIniUndo> fUndo;
};

// --- Layout ---

TEST(IniUndoNumbers, StreamNumbersByTheRule) {
  // The values cover one- to nine-byte lengths; (1 << 63) - 1 has 63 bits, so it needs 9 groups of
  // 7.
  const uint64_t values[] = {0, 1, 127, 128, 300, 16383, 16384, (1ULL << 28) - 1, 1ULL << 35, (1ULL << 63) - 1};
  for (uint64_t value : values) {
    const TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
    WriteVarUInt(stream.Get(), value);
    EXPECT_EQ(StreamBytes(stream.Get()), VarBytes(value)) << value;
    EXPECT_LE(stream->GetSize(), 9);
    stream->SetPosition(0);
    EXPECT_EQ(ReadVarUInt64(stream.Get()), value);
    // The reader must take exactly the bytes the writer wrote.
    EXPECT_EQ(stream->GetPosition(), stream->GetSize());
  }
  const TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
  WriteVarUInt(stream.Get(), 300);
  EXPECT_EQ(StreamBytes(stream.Get()), (TBytes{0xAC, 0x02}));
  // A 32-bit field takes at most 4 bytes; a stream that ends raises.
  stream->SetPosition(0);
  // Reading 300 leaves the stream at its end, so the next read throws.
  EXPECT_EQ(ReadVarUInt32(stream.Get()), 300u);
  EXPECT_THROW(ReadVarUInt32(stream.Get()), EStreamReadError);
}

TEST(IniUndoNumbers, BufferCodecsRoundTripAndRespectTheirBound) {
  uint8_t buffer[16] = {};
  const int64_t signedValues[] = {0, -1, 1, -64, 64, INT32_MIN, INT32_MAX, INT64_MIN, INT64_MAX};
  for (int64_t value : signedValues) {
    // Starting at 3 checks the codecs at an offset. Reading must stop exactly where writing
    // stopped.
    int32_t position = 3;
    ASSERT_TRUE(PutVarInt64(buffer, position, 16, value));
    int32_t readAt = 3;
    int64_t back = 0;
    ASSERT_TRUE(GetVarInt64(buffer, readAt, 16, back));
    EXPECT_EQ(back, value);
    EXPECT_EQ(readAt, position);
    if (value >= INT32_MIN && value <= INT32_MAX) {
      position = 0;
      ASSERT_TRUE(PutVarInt32(buffer, position, 16, static_cast<int32_t>(value)));
      int32_t back32 = 0;
      readAt = 0;
      ASSERT_TRUE(GetVarInt32(buffer, readAt, 16, back32));
      EXPECT_EQ(back32, value);
    }
  }
  // Zig-zag: 0, -1, 1, -2 are 0, 1, 2, 3.
  int32_t position = 0;
  // In zig-zag form -2 is 3, which fits in one byte.
  PutVarInt32(buffer, position, 16, -2);
  EXPECT_EQ(buffer[0], 3);
  // Unsigned limits and a bound that cuts a number short.
  position = 0;
  ASSERT_TRUE(PutVarUInt64(buffer, position, 16, UINT64_MAX));
  // 64 bits in groups of 7 take 10 bytes.
  EXPECT_EQ(position, 10);
  uint64_t wide = 0;
  int32_t readAt = 0;
  ASSERT_TRUE(GetVarUInt64(buffer, readAt, 16, wide));
  EXPECT_EQ(wide, UINT64_MAX);
  position = 0;
  // 300000 lies between 16384 and 2097152, so it needs 3 bytes. A bound of 2 refuses it and leaves
  // the position unchanged; the read with bound 2 below behaves the same.
  EXPECT_FALSE(PutVarUInt32(buffer, position, 2, 300000));
  EXPECT_EQ(position, 0);
  ASSERT_TRUE(PutVarUInt32(buffer, position, 16, 300000));
  uint32_t narrow = 0;
  readAt = 0;
  EXPECT_FALSE(GetVarUInt32(buffer, readAt, 2, narrow));
  EXPECT_EQ(readAt, 0);
}

TEST(IniUndoNames, TrailingNumbersAndRuns) {
  struct TCase {
    const char16_t* Previous;
    const char16_t* Current;
    bool Next;
  };
  const TCase cases[] = {{u"Slide1", u"Slide2", true},   {u"Slide9", u"Slide10", true},
                         {u"Slide99", u"Slide100", true}, {u"Slide01", u"Slide2", true},
                         {u"Slide1", u"Slide02", false}, {u"Slide1", u"slide2", false},
                         {u"Slide1", u"Slide3", false},  {u"1", u"2", true},
                         {u"", u"Slide1", false},        {u"Slide", u"Slide1", false},
                         {u"A2147483647", u"A2147483648", false}, {u"AB9", u"A10", false}};
  // A name follows the previous one when the text before the digits is equal (case counts) and the
  // number is one higher. The current name may not have a leading zero, and the number must fit in
  // 32 bits, so 2147483648 does not count.
  for (const TCase& c : cases)
    EXPECT_EQ(IsNextNumberedName(TByteString::FromText(c.Previous), TByteString::FromText(c.Current)), c.Next)
        << std::string(c.Previous, c.Previous + std::char_traits<char16_t>::length(c.Previous));
  // The digits of "Slide12" start at index 5; for "Main", with no digits, the call returns false
  // and the index is its length, 4.
  int32_t digitsStart = 0;
  EXPECT_TRUE(SplitTrailingNumber(TByteString::FromText(u"Slide12"), digitsStart));
  EXPECT_EQ(digitsStart, 5);
  EXPECT_FALSE(SplitTrailingNumber(TByteString::FromText(u"Main"), digitsStart));
  EXPECT_EQ(digitsStart, 4);
}

// With 40 names that follow one another by number, the record is the count, the first name written
// out, and a run of 39 for Slide2 to Slide40.
TEST_F(IniUndoTest, FortyNumberedSectionsMakeOneLiteralAndOneRun) {
  Track(MakeDocument(40));
  TSectionNameList names;
  names.Update(fDocument.Get());
  EXPECT_TRUE(names.Modified);
  const TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
  stream->WriteUInt8(0xEE);  // a record never starts at 0
  // WriteTo returns the record's position, 1 here, after the marker byte; ReadFrom takes that
  // position.
  EXPECT_EQ(names.WriteTo(stream.Get()), 1);
  TBytes expected{0xEE};
  Append(expected, VarBytes(40));
  Append(expected, VarBytes(6));
  AppendText(expected, "Slide1");
  expected.push_back(0);
  Append(expected, VarBytes(39));
  EXPECT_EQ(StreamBytes(stream.Get()), expected);

  TSectionNameList back;
  back.ReadFrom(stream.Get(), 1);
  ASSERT_EQ(back.Count(), 40);
  for (int32_t i = 0; i < 40; ++i) EXPECT_EQ(back.Entry(i).Name.ToText(), Numbered(u"Slide", i + 1));
  // Lookup ignores case: "SLIDE7" is at index 6, and a name outside the list gives -1.
  EXPECT_EQ(back.IndexOf(TByteString::FromText(u"SLIDE7")), 6);
  EXPECT_EQ(back.IndexOf(TByteString::FromText(u"Slide41")), -1);
}

TEST_F(IniUndoTest, AnEmptyNameIsTwoZeroBytesAndReadsBackAsOneName) {
  TRef<TIniFile> document = MakeRef<TIniFile>();
  IniAddSection(document.Get(), u"A");
  // A section made without a name gives the empty name between "A" and "B3".
  document->Add(MakeRef<TIniSection>(false).Get());
  IniAddSection(document.Get(), u"B3");
  IniAddSection(document.Get(), u"B4");
  TSectionNameList names;
  names.Update(document.Get());
  const TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
  stream->WriteUInt8(0xEE);
  names.WriteTo(stream.Get());
  TBytes expected{0xEE, 4, 1, 'A', 0, 0, 2, 'B', '3', 0, 1};
  EXPECT_EQ(StreamBytes(stream.Get()), expected);
  TSectionNameList back;
  back.ReadFrom(stream.Get(), 1);
  ASSERT_EQ(back.Count(), 4);
  EXPECT_TRUE(back.Entry(1).Name.IsEmpty());
  EXPECT_EQ(back.Entry(3).Name.ToText(), u"B4");
}

TEST_F(IniUndoTest, ADocumentWithoutSectionsRecordsAnEmptyHeader) {
  Track(MakeRef<TIniFile>());
  // The first Save leaves the stream empty; the second writes step 0's record.
  Save();
  EXPECT_EQ(StreamSize(), 0) << "the current step lives in memory";
  Save();
  TBytes expected{0, 0, 0};  // step 0, no names, no sections and no lowest position
  // The 3 header bytes plus the 8 bytes of the two distances, so both distances are 11.
  AppendInt32(expected, 3 + 8);
  AppendInt32(expected, 3 + 8);
  EXPECT_EQ(StreamBytes(fUndo->Stream()), expected);
}

TEST_F(IniUndoTest, RecordsWalkBackFromTheirEnds) {
  Track(MakeDocument(3));
  // Each Save writes the step that was current before it, so after three saves the stream holds
  // the records of steps 0 and 1.
  Save();
  IniWriteString(SectionAt(fDocument.Get(), 1), u"Text", u"changed");
  Save({SectionAt(fDocument.Get(), 1)});
  Save();
  const int64_t end = StreamSize();
  const THeader second = HeaderEndingAt(fUndo->Stream(), end);
  EXPECT_EQ(second.Step, 1u);
  ASSERT_GT(second.RecordStart, 0);
  const THeader first = HeaderEndingAt(fUndo->Stream(), second.RecordStart);
  EXPECT_EQ(first.RecordStart, 0);
  EXPECT_EQ(first.Step, 0u);
  // The second step shares the unchanged snapshots and the names record.
  ASSERT_EQ(first.Positions.size(), 3u);
  ASSERT_EQ(second.Positions.size(), 3u);
  // Unchanged sections point at step 0's snapshots.
  EXPECT_EQ(second.Positions[0], first.Positions[0]);
  EXPECT_EQ(second.Positions[2], first.Positions[2]);
  // The changed section's snapshot lies inside step 1's own record.
  EXPECT_GE(second.Positions[1], second.RecordStart);
  // No section was renamed, so both steps use the same names record.
  EXPECT_EQ(second.NamesPos, first.NamesPos);
  // Each snapshot record is its length and the section's text with its "undoid".
  TUndoItem snapshot;
  snapshot.ReadFrom(fUndo->Stream(), second.Positions[1]);
  EXPECT_EQ(IniReadString(snapshot.List.Get(), u"Text", UString()), u"changed");
  EXPECT_EQ(snapshot.UndoID, IniGetUndoID(SectionAt(fDocument.Get(), 1)));
  TSectionNameList names;
  names.ReadFrom(fUndo->Stream(), first.NamesPos);
  ASSERT_EQ(names.Count(), 3);
  EXPECT_EQ(names.Entry(2).Name.ToText(), u"Slide3");
}

// --- Steps ---

TEST_F(IniUndoTest, UndoIdentifiersCountUpFromOne) {
  Track(MakeDocument(3));
  Save();
  // The first Save numbers the sections 1, 2 and 3 in document order.
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(IniGetUndoID(SectionAt(fDocument.Get(), i)).ToText(), Numbered(u"", i + 1));
  EXPECT_EQ(fUndo->StepCount(), 1);
  EXPECT_EQ(fUndo->CurrentStep(), 0);
  // A single step can be left in neither direction.
  EXPECT_FALSE(fUndo->CanStep(false));
  EXPECT_FALSE(fUndo->CanStep(true));
}

TEST_F(IniUndoTest, RecordingWithNothingChangedWritesAHeaderOnly) {
  Track(MakeDocument(5));
  Save();
  Save();
  const int64_t firstEnd = StreamSize();
  // Nothing changed, so step 1's record starts where step 0's ended and holds only its header.
  Save();
  const THeader header = HeaderEndingAt(fUndo->Stream(), StreamSize());
  EXPECT_EQ(header.RecordStart, firstEnd);
  EXPECT_EQ(header.HeaderStart, header.RecordStart) << "no snapshot and no names record";
}

TEST_F(IniUndoTest, ARenamedSectionWritesNamesAndKeepsItsSnapshot) {
  Track(MakeDocument(3));
  Save();
  // Renaming changes no contents, so the section keeps the same snapshot object and the same
  // positions.
  TUndoItem* kept = fUndo->SnapshotAt(1);
  IniSetKey(SectionAt(fDocument.Get(), 1), u"Renamed");
  Save();
  EXPECT_EQ(fUndo->SnapshotAt(1), kept);
  const int64_t firstEnd = StreamSize();
  Save();
  const THeader first = HeaderEndingAt(fUndo->Stream(), firstEnd);
  const THeader second = HeaderEndingAt(fUndo->Stream(), StreamSize());
  EXPECT_EQ(second.Positions, first.Positions);
  EXPECT_EQ(second.NamesPos, second.RecordStart) << "only a names record precedes the header";
  EXPECT_GT(second.HeaderStart, second.NamesPos);
  // Going back puts the old name back on the same section.
  Go(0);
  EXPECT_EQ(SectionAt(fDocument.Get(), 1)->Key().ToText(), u"Slide2");
  Go(1);
  EXPECT_EQ(SectionAt(fDocument.Get(), 1)->Key().ToText(), u"Renamed");
}

TEST_F(IniUndoTest, SavingAfterUndoTruncatesAndRewritesTheUndoneRecords) {
  Track(MakeDocument(3));
  Save();
  // Step 1: a rename (a new names record) and a changed section.
  IniSetKey(SectionAt(fDocument.Get(), 2), u"Other");
  IniWriteString(SectionAt(fDocument.Get(), 0), u"Text", u"one");
  // Step 1 renames one section and changes another, so its record carries a names record and a
  // snapshot.
  Save({SectionAt(fDocument.Get(), 0)});
  const std::string stepOne = DocumentText(fDocument.Get());
  IniWriteString(SectionAt(fDocument.Get(), 0), u"Text", u"two");
  Save({SectionAt(fDocument.Get(), 0)});
  // Steps 0 to 3 now exist; the stream holds the records of steps 0, 1 and 2.
  Save();  // writes step 2, so every record is in the stream
  const TBytes original = StreamBytes(fUndo->Stream());
  const int64_t endOfStepOne = HeaderEndingAt(fUndo->Stream(), original.size()).RecordStart;
  const int64_t endOfStepTwo = static_cast<int64_t>(original.size());
  const int64_t startOfStepTwo = HeaderEndingAt(fUndo->Stream(), endOfStepTwo).RecordStart;
  ASSERT_LT(startOfStepTwo, endOfStepTwo);

  Go(1);
  EXPECT_EQ(DocumentText(fDocument.Get()), stepOne);
  // Going back to step 1 still keeps all four steps for redo.
  EXPECT_EQ(fUndo->StepCount(), 4);
  // Saving at step 1 drops steps 2 and 3 and records the present document as a new step 2, the
  // same as step 1.
  Save();
  // Step 1's record, with its snapshot and its names, was cut away and
  // written again exactly as before; the later records are gone.
  const TBytes rewritten = StreamBytes(fUndo->Stream());
  ASSERT_GE(rewritten.size(), static_cast<size_t>(endOfStepOne));
  EXPECT_EQ(rewritten.size(), static_cast<size_t>(startOfStepTwo));
  EXPECT_EQ(TBytes(rewritten.begin(), rewritten.end()), TBytes(original.begin(), original.begin() + startOfStepTwo));
  EXPECT_EQ(fUndo->StepCount(), 3);
  // Three steps remain: 0, 1 and the new 2.
  EXPECT_EQ(fUndo->CurrentStep(), 2);
  Go(0);
  EXPECT_EQ(SectionAt(fDocument.Get(), 2)->Key().ToText(), u"Slide3");
  Go(2);
  EXPECT_EQ(DocumentText(fDocument.Get()), stepOne);
}

TEST_F(IniUndoTest, ExchangedSectionsAreRestoredByMovingTheSameObjects) {
  Track(MakeDocument(3));
  Save();
  TIniSection* first = SectionAt(fDocument.Get(), 0);
  TIniSection* third = SectionAt(fDocument.Get(), 2);
  const std::string before = DocumentText(fDocument.Get());
  // Exchange the first and the third section.
  TRef<TIniItem> held = fDocument->Remove(third->Index());
  fDocument->Insert(first->Index(), third);
  held = fDocument->Remove(first->Index());
  fDocument->Add(first);
  held.Reset();
  Save();
  const std::string after = DocumentText(fDocument.Get());
  TSectionSet none;
  // Step(false) goes back one step, and the checks compare the section objects themselves, not
  // copies.
  EXPECT_TRUE(fUndo->Step(false, none));
  EXPECT_EQ(DocumentText(fDocument.Get()), before);
  EXPECT_EQ(SectionAt(fDocument.Get(), 0), first);
  EXPECT_EQ(SectionAt(fDocument.Get(), 2), third);
  EXPECT_TRUE(fUndo->Step(true, none));
  EXPECT_EQ(DocumentText(fDocument.Get()), after);
  EXPECT_EQ(SectionAt(fDocument.Get(), 0), third);
  EXPECT_EQ(SectionAt(fDocument.Get(), 2), first);
}

TEST_F(IniUndoTest, ANameCollisionStepsAsideThenEndsMovedOrReleased) {
  // Two sections exchange names: each collides with the other on the way.
  Track(MakeDocument(2));
  Save();
  TIniSection* a = SectionAt(fDocument.Get(), 0);
  TIniSection* b = SectionAt(fDocument.Get(), 1);
  const std::string before = DocumentText(fDocument.Get());
  // The detour through "Swap" lets each section take the other's name without two sections sharing
  // a name at once.
  IniSetKey(a, u"Swap");
  IniSetKey(b, u"Slide1");
  IniSetKey(a, u"Slide2");
  Save();
  Go(0);
  EXPECT_EQ(DocumentText(fDocument.Get()), before);
  EXPECT_EQ(SectionAt(fDocument.Get(), 0), a);
  EXPECT_EQ(SectionAt(fDocument.Get(), 1), b);

  // A renamed section and a new one under its old name: the new one steps
  // aside under a GUID name and is released.
  Track(MakeDocument(1));
  Save();
  TIniSection* original = SectionAt(fDocument.Get(), 0);
  const std::string single = DocumentText(fDocument.Get());
  IniSetKey(original, u"Moved");
  // A new section now has the renamed one's old name.
  IniWriteString(IniAddSection(fDocument.Get(), u"Slide1"), u"Text", u"new");
  Save();
  Go(0);
  EXPECT_EQ(DocumentText(fDocument.Get()), single);
  EXPECT_EQ(SectionAt(fDocument.Get(), 0), original);
  // The new section is gone and the original object is back under its name.
  EXPECT_EQ(SectionCount(fDocument.Get()), 1);
}

TEST_F(IniUndoTest, ExcludedSectionsAreLeftAlone) {
  Track(MakeDocument(2));
  Save();
  TIniSection* second = SectionAt(fDocument.Get(), 1);
  IniWriteString(SectionAt(fDocument.Get(), 0), u"Text", u"edited");
  IniWriteString(second, u"Text", u"kept");
  Save({SectionAt(fDocument.Get(), 0), second});
  // Excluding by the section's current identifier keeps it out of the map,
  // so step 0's section 2 is made again from its snapshot.
  TSectionSet exclusions;
  exclusions.Add(second);
  fUndo->GoToStep(0, exclusions);
  // The section outside the exclusions is restored in place.
  EXPECT_EQ(IniReadString(SectionAt(fDocument.Get(), 0), u"Text", UString()), u"content 1");
  EXPECT_EQ(IniReadString(SectionAt(fDocument.Get(), 1), u"Text", UString()), u"content 2");
  // The excluded object is not reused; a new section built from step 0's snapshot takes its place.
  EXPECT_NE(SectionAt(fDocument.Get(), 1), second);
}

TEST_F(IniUndoTest, ACopiedIdentifierGetsASnapshotOfItsOwn) {
  Track(MakeDocument(1));
  Save();
  // A copy of a section that keeps the original's "undoid".
  TIniList* copy = IniAddSection(fDocument.Get(), u"Copy");
  // Assign copies the "undoid" too, so two sections share one identifier before the Save.
  copy->Assign(SectionAt(fDocument.Get(), 0));
  IniWriteString(copy, u"Text", u"copy");
  Save();
  // After the Save the copy has its own snapshot and its own identifier.
  EXPECT_NE(fUndo->SnapshotAt(0), fUndo->SnapshotAt(1));
  EXPECT_NE(IniGetUndoID(SectionAt(fDocument.Get(), 0)), IniGetUndoID(SectionAt(fDocument.Get(), 1)));
  const std::string withCopy = DocumentText(fDocument.Get());
  Go(0);
  // Going back to step 0 removes the copy; step 1 brings it back the same as before.
  EXPECT_EQ(SectionCount(fDocument.Get()), 1);
  Go(1);
  EXPECT_EQ(DocumentText(fDocument.Get()), withCopy);
}

TEST_F(IniUndoTest, WithoutStreamOrDocumentNothingHappens) {
  // An undo without a stream: saving, resetting and stepping do nothing, and no section gets an
  // identifier.
  TRef<TIniUndo> detached = MakeRef<TIniUndo>(nullptr, false);
  TRef<TIniFile> document = MakeDocument(2);
  detached->Document = document.Get();
  TSectionSet none;
  detached->SaveState(none);
  detached->Reset();
  EXPECT_EQ(detached->StepCount(), 0);
  EXPECT_FALSE(detached->CanStep(false));
  EXPECT_FALSE(detached->HasStep(0));
  EXPECT_FALSE(detached->Step(true, none));
  EXPECT_TRUE(IniGetUndoID(IniSectionListItem(document->Sections(), 0)).IsEmpty());

  Track(MakeDocument(2));
  Save();
  IniWriteString(SectionAt(fDocument.Get(), 0), u"Text", u"x");
  Save({SectionAt(fDocument.Get(), 0)});
  const std::string current = DocumentText(fDocument.Get());
  // -1, 2 (equal to the step count) and 100 are all out of range; the current step and the
  // document stay as they were.
  for (int32_t step : {-1, 2, 100}) {
    Go(step);
    EXPECT_EQ(fUndo->CurrentStep(), 1);
    EXPECT_FALSE(fUndo->HasStep(step));
  }
  EXPECT_EQ(DocumentText(fDocument.Get()), current);
  EXPECT_TRUE(fUndo->HasStep(1));
}

TEST_F(IniUndoTest, ResetMakesThePresentDocumentStepZero) {
  Track(MakeDocument(2));
  Save();
  IniWriteString(SectionAt(fDocument.Get(), 0), u"Text", u"x");
  Save({SectionAt(fDocument.Get(), 0)});
  Save();
  // Reset drops every step and the stream's contents; the present document becomes step 0 again.
  fUndo->Reset();
  EXPECT_EQ(fUndo->StepCount(), 1);
  EXPECT_EQ(fUndo->CurrentStep(), 0);
  EXPECT_EQ(StreamSize(), 0);
  Save();
  // The next record starts at 0, with one position for each of the two sections.
  const THeader header = HeaderEndingAt(fUndo->Stream(), StreamSize());
  EXPECT_EQ(header.RecordStart, 0);
  EXPECT_EQ(header.Positions.size(), 2u);
}

TEST_F(IniUndoTest, ASnapshotShorterThanItsLengthIsParsedAsFarAsItGoes) {
  const TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
  // The length says 100, but far fewer bytes follow; the reader keeps what it finds.
  WriteVarUInt(stream.Get(), 100);
  stream->WriteAnsiText("undoid=7\r\nText=cut");
  TUndoItem snapshot;
  snapshot.ReadFrom(stream.Get(), 0);
  EXPECT_EQ(snapshot.UndoID.ToText(), u"7");
  EXPECT_EQ(IniReadString(snapshot.List.Get(), u"Text", UString()), u"cut");
}

TEST_F(IniUndoTest, EditSnapshotDetachesItFromTheStream) {
  Track(MakeDocument(2));
  Save();
  // Two saves put step 0's snapshots into the stream before one is edited.
  Save();
  TIniSection* content = fUndo->EditSnapshot(u"Slide2");
  ASSERT_NE(content, nullptr);
  // The edited snapshot no longer points into the stream.
  EXPECT_EQ(fUndo->SnapshotAt(1)->StreamPos, -1);
  // Identifiers 1 and 2 are in use, so the detached snapshot gets 3.
  EXPECT_EQ(IniGetUndoID(content).ToText(), u"3") << "a fresh identifier of its own";
  EXPECT_EQ(fUndo->EditSnapshot(u"Missing"), nullptr);
}

TEST(IniUndoFile, TheFileFormLivesInATemporaryFolder) {
  // NewIniUndo(false) gives the file form, which StreamBytes cannot read; the test checks the
  // document and the stream's size instead.
  const TRef<TIniUndo> undo = NewIniUndo(false);
  ASSERT_NE(undo->Stream(), nullptr);
  const TRef<TIniFile> document = MakeDocument(4);
  undo->Document = document.Get();
  TSectionSet none;
  undo->SaveState(none);
  IniWriteString(IniSectionListItem(document->Sections(), 3), u"Text", u"x");
  TSectionSet changed;
  changed.Add(IniSectionListItem(document->Sections(), 3));
  undo->SaveState(changed);
  undo->GoToStep(0, none);
  EXPECT_EQ(IniReadString(IniSectionListItem(document->Sections(), 3), u"Text", UString()), u"content 4");
  EXPECT_GT(undo->Stream()->GetSize(), 0);
}

// --- Random sequences against full copies ---

TEST_F(IniUndoTest, RandomEditsStepsUndosAndRedosMatchFullCopies) {
  // A fixed seed gives the same sequence every run, so a failure can be replayed by its round
  // number.
  std::mt19937 random(1106);
  // Gives a value from 0 to n - 1; n must be positive, which the callers ensure by checking the
  // count first.
  auto below = [&random](int32_t n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
  Track(MakeDocument(30));
  Save();
  // copies[i] holds the expected text of step i.
  std::vector<std::string> copies{DocumentText(fDocument.Get())};
  // Starting at 100 keeps new names clear of Slide1 to Slide30; the counter only grows, so no new
  // name repeats.
  int32_t nextName = 100;
  for (int32_t round = 0; round < 400; ++round) {
    const int32_t action = below(10);
    // Actions 0 to 5 edit and record a step, 6 undoes, 7 redoes, and 8 and 9 jump to a random
    // step.
    if (action < 6) {
      // A batch of edits, then a recorded step.
      std::vector<TIniList*> changed;
      for (int32_t edits = 1 + below(3); edits > 0; --edits) {
        const int32_t count = SectionCount(fDocument.Get());
        // Kinds 0 and 1 edit a text and mark the section changed, 2 renames, 3 moves and 4 adds a
        // section. Any other case, including a kind whose count test fails, removes a section if
        // there is one.
        const int32_t kind = below(6);
        if (kind <= 1 && count > 0) {
          TIniSection* section = SectionAt(fDocument.Get(), below(count));
          IniWriteString(section, u"Text", Numbered(u"edit ", round));
          changed.push_back(section);
        } else if (kind == 2 && count > 0) {
          IniSetKey(SectionAt(fDocument.Get(), below(count)), Numbered(u"Name", nextName++));
        } else if (kind == 3 && count > 1) {
          TIniSection* moved = SectionAt(fDocument.Get(), below(count));
          TRef<TIniItem> held = fDocument->Remove(moved->Index());
          // One section is out of the document, so the insertion point is chosen among the count -
          // 1 that remain.
          TIniSection* at = SectionAt(fDocument.Get(), below(count - 1));
          fDocument->Insert(at->Index(), moved);
        } else if (kind == 4) {
          IniWriteString(IniAddSection(fDocument.Get(), Numbered(u"Slide", nextName++)), u"Text", u"new");
        } else if (count > 0) {
          TIniSection* removed = SectionAt(fDocument.Get(), below(count));
          // A removed section is taken out of the changed list, so Save is never handed a section
          // that has left the document.
          std::erase(changed, removed);
          IniDetachItem(removed);
        }
      }
      Save(changed);
      // After the Save the new step is current. Its index equals the number of earlier steps kept,
      // so the copies of undone steps are dropped before its text is added.
      copies.resize(static_cast<size_t>(fUndo->CurrentStep()));
      copies.push_back(DocumentText(fDocument.Get()));
    } else {
      const int32_t target = action < 8 ? fUndo->CurrentStep() + (action == 6 ? -1 : 1) : below(fUndo->StepCount());
      // An undo at step 0 or a redo at the last step is skipped, along with the checks for that
      // round.
      if (target < 0 || target >= fUndo->StepCount()) continue;
      Go(target);
    }
    ASSERT_EQ(fUndo->StepCount(), static_cast<int32_t>(copies.size()));
    // The round number in the message locates the first step where the document and the copy
    // differ.
    ASSERT_EQ(DocumentText(fDocument.Get()), copies[static_cast<size_t>(fUndo->CurrentStep())]) << "round " << round;
  }
}

}  // namespace
}  // namespace tamrel

namespace tamrel {
namespace {

TEST(IniUndoSync, NumberedSectionsFollowTheirIdentifiersWithoutCopies) {
  TRef<TIniFile> document = MakeDocument(4);
  IniAddSection(document.Get(), u"Main");
  for (int32_t i = 0; i < 4; ++i)
    IniSetUndoID(IniSectionListItem(document->Sections(), i), TByteString::FromInt(i + 1));
  TIniSection* first = IniSectionListItem(document->Sections(), 0);
  TIniSection* third = IniSectionListItem(document->Sections(), 2);
  // The slides now: the third, the first and a new one; the others went.
  const TRef<TIniSection> fresh = MakeRef<TIniSection>(false);
  const TRef<TIniSection> thirdKey = MakeRef<TIniSection>(false);
  IniSetUndoID(thirdKey.Get(), TByteString::FromInt(3));
  const TRef<TIniSection> firstKey = MakeRef<TIniSection>(false);
  IniSetUndoID(firstKey.Get(), TByteString::FromInt(1));
  // The wanted order is the section with identifier 3, then the one with 1, then a section with no
  // identifier.
  TIniList* const slides[] = {thirdKey.Get(), firstKey.Get(), fresh.Get()};
  SyncNumberedSections(document.Get(), u"Slide", 1, 4, slides);

  // The existing objects are renamed into place instead of copied, which the contents check below
  // confirms.
  EXPECT_EQ(IniFindSection(document.Get(), u"Slide1"), third);
  EXPECT_EQ(IniFindSection(document.Get(), u"Slide2"), first);
  TIniList* made = IniFindSection(document.Get(), u"Slide3");
  ASSERT_NE(made, nullptr);
  // A slide without an identifier gets a new, empty section.
  EXPECT_EQ(made->Count(), 0) << "the caller fills a new slot";
  EXPECT_EQ(IniFindSection(document.Get(), u"Slide4"), nullptr);
  // Three slide sections plus [Main]; the old sections with identifiers 2 and 4 are gone.
  EXPECT_EQ(IniSectionListCount(document->Sections()), 4);
  EXPECT_EQ(IniReadString(third, u"Text", UString()), u"content 3");
  // The third section now sits directly before the first.
  EXPECT_EQ(third->ListPosition() + 1, first->ListPosition());

  // Sections already in place stay where they are.
  TIniList* const same[] = {thirdKey.Get(), firstKey.Get()};
  SyncNumberedSections(document.Get(), u"Slide", 1, 3, same);
  EXPECT_EQ(IniFindSection(document.Get(), u"Slide1"), third);
  EXPECT_EQ(IniFindSection(document.Get(), u"Slide2"), first);
  // Only two slides are given this time, so Slide3 is removed.
  EXPECT_EQ(IniFindSection(document.Get(), u"Slide3"), nullptr);
}

TEST(IniUndoSync, SectionSetsFindByIdentifier) {
  TRef<TIniFile> document = MakeDocument(3);
  TSectionSet set;
  EXPECT_EQ(set.FindByUndoID(TByteString::FromInt(1)), nullptr);
  for (int32_t i = 0; i < 3; ++i) set.Add(IniSectionListItem(document->Sections(), i));
  // The identifier is changed after Add, and the lookup still finds the section by its new value.
  IniSetUndoID(IniSectionListItem(document->Sections(), 1), TByteString::FromInt(7));
  EXPECT_EQ(set.FindByUndoID(TByteString::FromInt(7)), IniSectionListItem(document->Sections(), 1));
  // An empty identifier finds nothing.
  EXPECT_EQ(set.FindByUndoID(TByteString()), nullptr);
  // Sections added after a lookup are indexed by the next one.
  TRef<TIniSection> later = MakeRef<TIniSection>(false);
  IniSetUndoID(later.Get(), TByteString::FromInt(9));
  set.Add(later.Get());
  EXPECT_EQ(set.FindByUndoID(TByteString::FromInt(9)), later.Get());
  IniSetUndoID(later.Get(), TByteString());
  // Setting an empty identifier removes the "undoid" key entirely.
  EXPECT_EQ(IniFindItem(later.Get(), u"undoid"), nullptr);
}

}  // namespace
}  // namespace tamrel
