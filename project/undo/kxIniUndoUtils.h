// The building blocks of the object-text undo store: undo identifiers on sections,
// the variable-length numbers of the undo stream (and their buffer forms),
// numbered names, one snapshot of a section, the ordered section names of a
// step with their compact stream record, a set of sections looked up by
// identifier, and the renumbering of "Prefix<n>" sections that moves
// sections by identifier instead of copying them.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/base/SysObj.h"
#include "core/text/kxByteString.h"

namespace tamrel {

class TIniFile;
class TIniItem;
class TIniList;
class TIniSection;
class TStream;

// The key every section of a document under undo carries.
extern const TByteString kUndoIdKey;

// Hashing byte strings for the unit's maps (byte for byte, case counts).
struct TByteStringHasher {
  size_t operator()(const TByteString& text) const noexcept { return text.Hash(); }
};

// --- Undo identifiers (accept nil) ---

// The raw "undoid" value; empty for nil or a section without one.
TByteString IniGetUndoID(const TIniList* section);
// An empty identifier removes the item; otherwise it is set (made when missing).
void IniSetUndoID(TIniList* section, const TByteString& id);

// --- Variable-length unsigned numbers: 7 bits a byte, low group first,
// bit 7 on every byte but the last ---

// Values up to 2^63 - 1 take at most 9 bytes; the undo writes no others. A
// short write raises EStreamWriteError.
void WriteVarUInt(TStream* stream, uint64_t value);
// The bytes as they are, no length; a short write raises EStreamWriteError.
void WriteByteStringBytes(TStream* stream, const TByteString& bytes);
// At most 9 bytes (64-bit fields) or 4 bytes (32-bit fields: counts and
// lengths stay below 2^28). A number without its last byte within that
// many gives the bits read so far. A stream that ends raises EStreamReadError.
uint64_t ReadVarUInt64(TStream* stream);
uint32_t ReadVarUInt32(TStream* stream);

// Buffer forms: write into or read from buffer[position ..], never at or
// past bound; true with position moved behind the number, or false with
// position unchanged. The signed forms are zig-zag coded.
bool PutVarUInt32(std::span<uint8_t> buffer, int32_t& position, int32_t bound, uint32_t value);
bool PutVarUInt64(std::span<uint8_t> buffer, int32_t& position, int32_t bound, uint64_t value);
bool PutVarInt32(std::span<uint8_t> buffer, int32_t& position, int32_t bound, int32_t value);
bool PutVarInt64(std::span<uint8_t> buffer, int32_t& position, int32_t bound, int64_t value);
bool GetVarUInt32(std::span<const uint8_t> buffer, int32_t& position, int32_t bound, uint32_t& value);
bool GetVarUInt64(std::span<const uint8_t> buffer, int32_t& position, int32_t bound, uint64_t& value);
bool GetVarInt32(std::span<const uint8_t> buffer, int32_t& position, int32_t bound, int32_t& value);
bool GetVarInt64(std::span<const uint8_t> buffer, int32_t& position, int32_t bound, int64_t& value);

// --- Numbered names ---

// The byte index where the name's trailing decimal digits start (the length
// when there are none); true when there are some.
bool SplitTrailingNumber(const TByteString& name, int32_t& digitsStart);
// Current continues the numbering of Previous: same text before the digits,
// and Current's digits are exactly the decimal text of Previous's number
// (32-bit) plus one, so a run of names rebuilds every one of them.
bool IsNextNumberedName(const TByteString& previous, const TByteString& current);

// One snapshot of one section.
class TUndoItem : public TRefObject {
public:
  TUndoItem();

  TRef<TIniSection> List;  // the content: key lines and object blocks, no header
  int64_t StreamPos = -1;  // of the snapshot record; -1 while not in the stream
  TByteString UndoID;      // the snapshot's own "undoid" value
  TUndoItem* Next = nullptr;  // in the same index bucket
  bool Used = false;          // while a step is assembled

  void Reset();
  void RefreshUndoID();
  // Reads the snapshot record at the position unless it is already there;
  // a text shorter than its length is parsed as far as it goes.
  void ReadFrom(TStream* stream, int64_t position);

  void Cleanup() override;
};

// The ordered section names of the current step.
class TSectionNameList : public TRefObject {
public:
  struct TEntry {
    TByteString Name;
    TIniItem* UndoIdItem = nullptr;  // the section's "undoid" line while a step is recorded
    TIniSection* Section = nullptr;  // the document's section at this index (not owned)
    bool Changed = false;            // reported changed
  };

  int32_t Count() const noexcept { return static_cast<int32_t>(fEntries.size()); }
  TEntry& Entry(int32_t index) { return fEntries[static_cast<size_t>(index)]; }
  const TEntry& Entry(int32_t index) const { return fEntries[static_cast<size_t>(index)]; }

  // Position of the names record that holds this list; 0 when not written.
  int64_t StreamPos = 0;
  // The list differs from the record at StreamPos.
  bool Modified = false;

  // Takes the document's sections (names compared case-sensitively); sets
  // Modified exactly when a name was added, replaced or cut off.
  void Update(TIniFile* document);
  // Ignoring case; -1 when absent.
  int32_t IndexOf(const TByteString& name) const;
  void Clear();
  // Takes the record at the position unless it already holds it (0: empty).
  void ReadFrom(TStream* stream, int64_t position);
  // Writes the names record at the stream's position (nothing for an empty
  // list) and answers its position, or 0.
  int64_t WriteTo(TStream* stream) const;

private:
  void Append(const TByteString& name);

  std::vector<TEntry> fEntries;
};

// Sections (not owned) looked up by their "undoid" values, indexed lazily.
class TSectionSet {
public:
  void Add(TIniList* section);
  int32_t Count() const noexcept { return static_cast<int32_t>(fSections.size()); }
  TIniList* At(int32_t index) const { return fSections[static_cast<size_t>(index)]; }
  void Clear();
  // Nil for an empty identifier or an empty set; of equal identifiers the
  // first section added wins.
  TIniList* FindByUndoID(const TByteString& id);

private:
  std::vector<TIniList*> fSections;
  size_t fIndexed = 0;
  std::unordered_map<TByteString, TIniList*, TByteStringHasher> fById;
};

// Makes the sections Prefix<First> .. Prefix<First + n - 1> of the document
// be exactly the given sections' identities in that order (n = their
// count), moving existing sections by "undoid" and dropping Prefix<k> up to
// OldCount that are left over. A slot whose section is not in the document
// gets a new section with only that "undoid", which the caller fills.
void SyncNumberedSections(TIniFile* document, const UString& prefix, int32_t first, int32_t oldCount,
                          std::span<TIniList* const> sections);

}  // namespace tamrel
