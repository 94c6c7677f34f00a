/*
 * Supplies the building blocks of the INI undo. It reads and sets a section's undo identifier, and
 * it encodes numbers in stream and buffer forms, seven bits a byte with the low bits first and
 * zigzag for signed values. It also compresses numbered section names into runs. TUndoItem holds
 * one section snapshot, loaded lazily from a stream position; TSectionNameList keeps a step's
 * section names aligned with the document and reads and writes their record; TSectionSet finds
 * reported sections by identifier. SyncNumberedSections renumbers a document's prefix-numbered
 * sections so that they carry given identities in order.
 */
#include "project/undo/kxIniUndoUtils.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "core/streams/kxStream.h"
#include "formats/objtext/kxIni.h"

namespace tamrel {

const TByteString kUndoIdKey = TByteString::FromText(u"undoid");

TByteString IniGetUndoID(const TIniList* section) {
  return section ? IniGetRawValue(IniFindItemBytes(section, kUndoIdKey)) : TByteString();
}

void IniSetUndoID(TIniList* section, const TByteString& id) {
  if (!section) return;
  // An empty identifier removes the undoid item instead of storing an empty value.
  if (id.IsEmpty()) {
    IniDetachItem(IniFindItemBytes(section, kUndoIdKey));
    return;
  }
  IniFindOrAddItemBytes(section, kUndoIdKey)->SetValue(id);
}

// --- Numbers ---

namespace {

constexpr int32_t kMaxBytes64 = 9;
constexpr int32_t kMaxBytes32 = 4;
// The buffer forms carry whole 32- and 64-bit values.
constexpr int32_t kMaxBufferBytes32 = 5;
constexpr int32_t kMaxBufferBytes64 = 10;
// Counts read from a stream are trusted only this far before the entries arrive.
constexpr uint32_t kReserveLimit = 4096;

// Seven bits a byte, lowest group first, with the high bit marking that more bytes follow: 300 is
// read from 0xAC 0x02 as 44 + 2*128. At most maxBytes bytes are read, and the high bit of the last
// one is then ignored.
uint64_t ReadVarUInt(TStream* stream, int32_t maxBytes) {
  uint64_t value = 0;
  for (int32_t i = 0; i < maxBytes; ++i) {
    const uint8_t byte = stream->ReadUInt8();
    value |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) break;
  }
  return value;
}

// Writes up to the smaller of bound and the buffer size, and zero still takes one byte. When it
// runs out of room it answers false and leaves position unchanged, though the bytes already placed
// stay in the buffer.
bool PutVar(std::span<uint8_t> buffer, int32_t& position, int32_t bound, uint64_t value) {
  const int32_t limit = std::min<int32_t>(bound, static_cast<int32_t>(buffer.size()));
  int32_t at = position;
  do {
    if (at < 0 || at >= limit) return false;
    const uint8_t low = value & 0x7F;
    value >>= 7;
    buffer[static_cast<size_t>(at++)] = value ? (low | 0x80) : low;
  } while (value);
  position = at;
  return true;
}

// Fails, leaving position and value unchanged, when the bytes run past the limit or maxBytes bytes
// pass without one whose high bit is clear.
bool GetVar(std::span<const uint8_t> buffer, int32_t& position, int32_t bound, int32_t maxBytes, uint64_t& value) {
  const int32_t limit = std::min<int32_t>(bound, static_cast<int32_t>(buffer.size()));
  uint64_t result = 0;
  for (int32_t i = 0, at = position; i < maxBytes; ++i, ++at) {
    if (at < 0 || at >= limit) return false;
    const uint8_t byte = buffer[static_cast<size_t>(at)];
    result |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) {
      position = at + 1;
      value = result;
      return true;
    }
  }
  return false;
}

}  // namespace

void WriteVarUInt(TStream* stream, uint64_t value) {
  // Ten bytes hold any 64-bit value in 7-bit groups, so this write cannot fail.
  uint8_t bytes[kMaxBufferBytes64];
  int32_t count = 0;
  PutVar(bytes, count, kMaxBufferBytes64, value);
  stream->WriteAnsiText(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count)));
}

void WriteByteStringBytes(TStream* stream, const TByteString& bytes) {
  stream->WriteAnsiText(std::string_view(reinterpret_cast<const char*>(bytes.Data()),
                                         static_cast<size_t>(bytes.ByteCount())));
}

uint64_t ReadVarUInt64(TStream* stream) { return ReadVarUInt(stream, kMaxBytes64); }
uint32_t ReadVarUInt32(TStream* stream) { return static_cast<uint32_t>(ReadVarUInt(stream, kMaxBytes32)); }

bool PutVarUInt32(std::span<uint8_t> buffer, int32_t& position, int32_t bound, uint32_t value) {
  return PutVar(buffer, position, bound, value);
}
bool PutVarUInt64(std::span<uint8_t> buffer, int32_t& position, int32_t bound, uint64_t value) {
  return PutVar(buffer, position, bound, value);
}
bool PutVarInt32(std::span<uint8_t> buffer, int32_t& position, int32_t bound, int32_t value) {
  // Zigzag keeps small magnitudes short: 0, -1, 1 and -2 become 0, 1, 2 and 3.
  const uint32_t zigzag = (static_cast<uint32_t>(value) << 1) ^ static_cast<uint32_t>(value >> 31);
  return PutVar(buffer, position, bound, zigzag);
}
bool PutVarInt64(std::span<uint8_t> buffer, int32_t& position, int32_t bound, int64_t value) {
  const uint64_t zigzag = (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
  return PutVar(buffer, position, bound, zigzag);
}
bool GetVarUInt32(std::span<const uint8_t> buffer, int32_t& position, int32_t bound, uint32_t& value) {
  uint64_t wide = 0;
  if (!GetVar(buffer, position, bound, kMaxBufferBytes32, wide)) return false;
  value = static_cast<uint32_t>(wide);
  return true;
}
bool GetVarUInt64(std::span<const uint8_t> buffer, int32_t& position, int32_t bound, uint64_t& value) {
  return GetVar(buffer, position, bound, kMaxBufferBytes64, value);
}
bool GetVarInt32(std::span<const uint8_t> buffer, int32_t& position, int32_t bound, int32_t& value) {
  uint32_t zigzag = 0;
  if (!GetVarUInt32(buffer, position, bound, zigzag)) return false;
  // Reverses the zigzag: 3 gives 1 xor all ones, which is -2.
  value = static_cast<int32_t>((zigzag >> 1) ^ (0U - (zigzag & 1)));
  return true;
}
bool GetVarInt64(std::span<const uint8_t> buffer, int32_t& position, int32_t bound, int64_t& value) {
  uint64_t zigzag = 0;
  if (!GetVarUInt64(buffer, position, bound, zigzag)) return false;
  value = static_cast<int64_t>((zigzag >> 1) ^ (0ULL - (zigzag & 1)));
  return true;
}

// --- Numbered names ---

namespace {

bool IsDigit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

// The trailing number of a name as a 32-bit value; false without digits or
// when it does not fit.
bool TrailingNumber(const TByteString& name, int32_t& digitsStart, int64_t& number) {
  // The running value is 64-bit, so the check after each digit catches a number past the 32-bit
  // maximum before it can overflow; such names never take part in a run.
  if (!SplitTrailingNumber(name, digitsStart)) return false;
  number = 0;
  for (int32_t i = digitsStart; i < name.ByteCount(); ++i) {
    number = number * 10 + (name.ByteAt(i) - '0');
    if (number > std::numeric_limits<int32_t>::max()) return false;
  }
  return true;
}

TByteString NumberedName(const TByteString& name, int32_t digitsStart, int64_t number) {
  TByteStringBuilder builder;
  // The name's bytes before the digits, then the number: Slide with 5 and 12 gives Slide12.
  builder.InsertBytes(-1, name, 0, digitsStart);
  builder.InsertInt64(-1, number);
  return builder.TakeResult();
}

}  // namespace

bool SplitTrailingNumber(const TByteString& name, int32_t& digitsStart) {
  // digitsStart ends at the first trailing digit: 5 for Slide12; for Main it is the length, and
  // the answer is false.
  digitsStart = name.ByteCount();
  while (digitsStart > 0 && IsDigit(name.ByteAt(digitsStart - 1))) --digitsStart;
  return digitsStart < name.ByteCount();
}

bool IsNextNumberedName(const TByteString& previous, const TByteString& current) {
  int32_t previousStart = 0;
  int32_t currentStart = 0;
  int64_t previousNumber = 0;
  int64_t currentNumber = 0;
  // The prefixes must match in length and bytes and the numbers must differ by one. Slide9 then
  // Slide10 is a run; Slide1 then Slide3, or Slide1 then Photo2, is not.
  if (!TrailingNumber(previous, previousStart, previousNumber) ||
      !TrailingNumber(current, currentStart, currentNumber) || previousStart != currentStart ||
      currentNumber != previousNumber + 1)
    return false;
  // A leading zero would not survive the run's rebuilding (Slide02 after Slide1).
  if (current.ByteAt(currentStart) == '0') return false;
  return TByteString::CopyRange(previous, 0, previousStart).EqualsSlice(current, 0, currentStart);
}

// --- TUndoItem ---

TUndoItem::TUndoItem() : List(MakeRef<TIniSection>(false)) {}

void TUndoItem::Reset() {
  StreamPos = -1;
  List->Clear();
}

void TUndoItem::RefreshUndoID() { UndoID = IniGetUndoID(List.Get()); }

void TUndoItem::ReadFrom(TStream* stream, int64_t position) {
  if (position == StreamPos) return;
  StreamPos = position;
  List->Clear();
  // A position at or past the stream's end leaves the list empty.
  if (position < stream->GetSize()) {
    stream->SetPosition(position);
    const uint32_t length = ReadVarUInt32(stream);
    IniLoadFromStreamRaw(List.Get(), stream, static_cast<int32_t>(length));
  }
  RefreshUndoID();
}

void TUndoItem::Cleanup() {
  List.Reset();
  TRefObject::Cleanup();
}

// --- TSectionNameList ---

void TSectionNameList::Append(const TByteString& name) {
  if (fEntries.capacity() == 0) fEntries.reserve(16);
  fEntries.push_back(TEntry{name});
}

// Entries stay aligned with sections by list position. Modified says only whether a name was
// added, renamed or dropped, which decides whether WriteStep writes a new names record; the
// per-step marks of kept entries are cleared for SaveState.
void TSectionNameList::Update(TIniFile* document) {
  bool changed = false;
  const int32_t sectionCount = IniSectionListCount(document->Sections());
  for (int32_t i = 0; i < sectionCount; ++i) {
    TIniSection* section = IniSectionListItem(document->Sections(), i);
    if (i < Count()) {
      TEntry& entry = Entry(i);
      if (!(entry.Name == section->Key())) {
        entry.Name = section->Key();
        changed = true;
      }
      entry.UndoIdItem = nullptr;
      entry.Changed = false;
    } else {
      Append(section->Key());
      changed = true;
    }
    Entry(i).Section = section;
  }
  if (Count() > sectionCount) {
    fEntries.resize(static_cast<size_t>(sectionCount));
    changed = true;
  }
  Modified = changed;
}

int32_t TSectionNameList::IndexOf(const TByteString& name) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (Entry(i).Name.CompareIgnoreCase(name) == 0) return i;
  return -1;
}

void TSectionNameList::Clear() { fEntries.clear(); }

// Skipped when that record is already loaded; position 0 is the empty list, for which WriteTo
// answers 0.
void TSectionNameList::ReadFrom(TStream* stream, int64_t position) {
  if (position == StreamPos) return;
  StreamPos = position;
  Clear();
  if (position == 0) return;
  stream->SetPosition(position);
  const uint32_t count = ReadVarUInt32(stream);
  fEntries.reserve(std::min<uint32_t>(count, kReserveLimit));
  TByteString last;
  while (static_cast<uint32_t>(Count()) < count) {
    const uint32_t length = ReadVarUInt32(stream);
    if (length > 0) {
      std::string bytes(length, '\0');
      if (stream->ReadAnsiChars(bytes, 1, static_cast<int32_t>(length)) != static_cast<int32_t>(length))
        throw EStreamReadError();
      last = ByteStringFromBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(length));
      Append(last);
      continue;
    }
    // A zero length introduces either an empty name (0, 0) or a run of R names, each one number
    // above the last: after Slide1, a run of 2 gives Slide2 and Slide3. A run never adds names
    // beyond count.
    const uint32_t runLength = ReadVarUInt32(stream);
    if (runLength == 0) {
      Append(TByteString());
      continue;
    }
    int32_t digitsStart = 0;
    int64_t number = 0;
    if (!TrailingNumber(last, digitsStart, number)) number = 0;
    for (uint32_t k = 0; k < runLength && static_cast<uint32_t>(Count()) < count; ++k) {
      last = NumberedName(last, digitsStart, ++number);
      Append(last);
    }
  }
}

// Writes nothing for an empty list and answers 0. For Main, Slide1, Slide2, Slide3 and Times it
// writes count 5, Main, Slide1, a run of 2, then Times.
int64_t TSectionNameList::WriteTo(TStream* stream) const {
  if (fEntries.empty()) return 0;
  const int64_t position = stream->GetPosition();
  WriteVarUInt(stream, static_cast<uint64_t>(Count()));
  uint32_t pendingRun = 0;
  auto flushRun = [&] {
    if (pendingRun == 0) return;
    stream->WriteUInt8(0);
    WriteVarUInt(stream, pendingRun);
    pendingRun = 0;
  };
  TByteString previous;
  for (const TEntry& entry : fEntries) {
    // previous starts empty, and an empty name never continues a run. A run therefore always
    // follows a name that ReadFrom still holds as last.
    if (IsNextNumberedName(previous, entry.Name)) {
      ++pendingRun;
    } else {
      flushRun();
      if (entry.Name.IsEmpty()) {
        stream->WriteUInt8(0);
        stream->WriteUInt8(0);
      } else {
        WriteVarUInt(stream, static_cast<uint64_t>(entry.Name.ByteCount()));
        WriteByteStringBytes(stream, entry.Name);
      }
    }
    previous = entry.Name;
  }
  flushRun();
  return position;
}

// --- TSectionSet ---

void TSectionSet::Add(TIniList* section) {
  if (fSections.capacity() == 0) fSections.reserve(16);
  fSections.push_back(section);
}

void TSectionSet::Clear() {
  fSections.clear();
  fById.clear();
  fIndexed = 0;
}

// Indexes lazily: sections added since the last lookup are hashed first, so Add may follow
// lookups. Sections without an identifier are skipped, and for a repeated identifier the first one
// added wins.
TIniList* TSectionSet::FindByUndoID(const TByteString& id) {
  if (id.IsEmpty() || fSections.empty()) return nullptr;
  for (; fIndexed < fSections.size(); ++fIndexed) {
    TIniList* section = fSections[fIndexed];
    const TByteString sectionId = IniGetUndoID(section);
    if (!sectionId.IsEmpty()) fById.emplace(sectionId, section);
  }
  const auto found = fById.find(id);
  return found == fById.end() ? nullptr : found->second;
}

// --- SyncNumberedSections ---

namespace {

TByteString SectionName(const UString& prefix, int64_t number) {
  TByteStringBuilder builder;
  builder.InsertText(-1, prefix);
  builder.InsertInt64(-1, number);
  return builder.TakeResult();
}

TIniSection* FindSection(TIniFile* document, const TByteString& name) {
  if (name.IsEmpty()) return nullptr;
  return dynamic_cast<TIniSection*>(IniFindSectionBytes(document, name));
}

// The document item index at which a section lands as section number position.
int32_t ItemIndexOfSection(TIniFile* document, int32_t position) {
  TIniSection* at = IniSectionListItem(document->Sections(), position);
  return at ? at->Index() : document->Count();
}

// Takes the section out of the document, keeping it alive in the spare list.
void DetachToSpares(TIniSection* section, std::vector<TRef<TIniSection>>& spares) {
  // The spare reference is taken before removal so the section outlives it; its name is cleared
  // once it is out of the document.
  spares.push_back(TRef<TIniSection>::Share(section));
  TRef<TIniItem> documentReference = section->Owner()->Remove(section->Index());
  IniSetKeyBytes(section, TByteString());
}

}  // namespace

// Makes sections prefix+first through prefix+first+n-1 carry the identifiers of the given lists in
// order. A section whose identifier already matches stays. Otherwise the section with that
// identifier is moved in from a later number or from the spares, or a new section holding only the
// identifier is made.
void SyncNumberedSections(TIniFile* document, const UString& prefix, int32_t first, int32_t oldCount,
                          std::span<TIniList* const> sections) {
  if (!document) return;
  const int64_t n = static_cast<int64_t>(sections.size());
  std::vector<TRef<TIniSection>> spares;
  // oldCount is the last old number: with first 1, three lists and oldCount 5, Slide4 and Slide5
  // become spares.
  for (int64_t k = first + n; k <= oldCount; ++k)
    if (TIniSection* extra = FindSection(document, SectionName(prefix, k))) DetachToSpares(extra, spares);

  // New sections go to the end until a numbered section already in place moves the point to just
  // after it.
  int32_t insertAt = IniSectionListCount(document->Sections());
  bool mapped = false;
  std::unordered_map<TByteString, TIniSection*, TByteStringHasher> byId;
  auto mapSection = [&byId](TIniSection* section) {
    if (!section || !IniFindItemBytes(section, kUndoIdKey)) return;
    byId.emplace(IniGetUndoID(section), section);
  };
  for (int64_t j = 0; j < n; ++j) {
    const TByteString name = SectionName(prefix, first + j);
    TIniSection* existing = FindSection(document, name);
    const TByteString id = IniGetUndoID(sections[static_cast<size_t>(j)]);
    if (existing && !id.IsEmpty() && IniGetUndoID(existing) == id) {
      insertAt = existing->ListPosition() + 1;
      continue;
    }
    // The identifier map is built only at the first mismatch, from this numbered section, the
    // later ones and the spares; sections before j are already settled and cannot be taken again.
    if (!mapped) {
      mapped = true;
      mapSection(existing);
      for (int64_t k = j + 1; k < n; ++k) mapSection(FindSection(document, SectionName(prefix, first + k)));
      for (const TRef<TIniSection>& spare : spares) mapSection(spare.Get());
    }
    if (existing) {
      insertAt = existing->ListPosition();
      DetachToSpares(existing, spares);
    }
    TRef<TIniSection> target;
    // Each identifier is taken once and erased on use; an empty one never matches.
    if (TIniSection* moved = id.IsEmpty() ? nullptr : [&] {
          const auto found = byId.find(id);
          return found == byId.end() ? nullptr : found->second;
        }()) {
      target = TRef<TIniSection>::Share(moved);
      byId.erase(id);
      if (moved->Owner() == document && moved->ListPosition() != insertAt) {
        // Removing a section before the insertion point shifts that point down one: with moved at
        // 2 and insertAt 5, insertAt becomes 4.
        if (moved->ListPosition() < insertAt) --insertAt;
        TRef<TIniItem> documentReference = document->Remove(moved->Index());
      }
    } else {
      target = MakeRef<TIniSection>(false);
      if (!id.IsEmpty()) IniSetUndoID(target.Get(), id);
    }
    IniSetKeyBytes(target.Get(), name);
    if (target->Owner() != document) document->Insert(ItemIndexOfSection(document, insertAt), target.Get());
    insertAt = target->ListPosition() + 1;
  }
  // Spares that were moved back got a name; the others go.
  spares.clear();
}

}  // namespace tamrel
