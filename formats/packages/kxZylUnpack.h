// The packed-show reader. A packed show is one file that carries a whole
// slideshow: every file of the show is an entry (stored, raw-deflated or
// enciphered), and a raw-deflated object-text structure document names the
// entries and where they lie. The packed data may follow other data in the
// file, so everything is found from the end:
//
//   D + Q    the structure block, up to E - 12
//   E - 12   Q, 64-bit: the block's position relative to D
//   E - 4    ".dne"
//   E        M, 64-bit, optional: the distance from D to E
//
// Without M, E is the file size and D is 0; with it, E is the size - 8 and D
// is E - M. The section "$protection$" records where the block was written,
// so data that has moved is refused unless the show allows it; moved data is
// then read with the difference as a shift on every entry position.
#pragma once

#include <cstdint>
#include <string>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TFileStream;
class TIniFile;
class TStream;
class TStrings;

// --- The cipher key of enciphered entries ---
//
// A setting: 32 upper-case hexadecimal digits, the key the packed shows to
// be read were written with. It starts as kDefaultPackedShowKey; the
// program's settings replace it at start-up, before any show is opened, with
// the "PackedShowKey" value of the [Main] section of the program's settings
// document when that holds one. Readers take the key current when they are
// created.
inline constexpr char kDefaultPackedShowKey[] = "7B3E0C5A91D24F86B0A3E5C7D9F1024B";
inline constexpr int32_t kPackedShowKeyLength = 32;

// False, keeping the current key, unless the text is 32 upper-case
// hexadecimal digits.
bool SetPackedShowKey(const std::string& key);
std::string PackedShowKey();

// Entry methods.
enum TPackMethod : int32_t { pm_Stored = 0, pm_Deflated = 1, pm_Enciphered = 2 };

// Why a file is not a valid packed show.
inline constexpr char16_t kShowNotFound[] = u"Slideshow File not Found";
inline constexpr char16_t kShowModified[] = u"Slide-show File Modified";
inline constexpr char16_t kShowDamaged[] = u"Slide-show File Damaged";

// The structure document, shared by a reader and its copies.
class TUnpackStruc : public TRefObject {
public:
  TUnpackStruc();
  TIniFile* Ini() const { return fIni.Get(); }

protected:
  ~TUnpackStruc() override;

private:
  TRef<TIniFile> fIni;
};

class TZylUnpack : public TRefObject {
public:
  // Opens and checks the file; never raises for a missing or refused file
  // (see IsValid and ErrorText), but passes on read errors of the trailer.
  explicit TZylUnpack(const UString& fileName);
  // A second reader of the same file with its own file stream, sharing the
  // structure and the entry list; invalid when the given reader is.
  static TRef<TZylUnpack> CreateCopy(TZylUnpack* reader);

  bool IsValid() const { return static_cast<bool>(fStream); }
  // Empty when the file is valid or simply not a packed show.
  const UString& ErrorText() const { return fErrorText; }
  const UString& FileName() const { return fFileName; }
  const UString& ZylVersion() const { return fZylVersion; }
  int64_t DataEnd() const { return fDataEnd; }
  int64_t Shift() const { return fShift; }
  const std::string& Key() const { return fKey; }
  TUnpackStruc* Structure() const { return fStructure.Get(); }
  TFileStream* Stream() const { return fStream.Get(); }

  // The entry's position in the file (with the shift), stored size and
  // method; false when the entry is unknown or lacks its position or size.
  bool GetEntryInfo(const UString& name, int64_t& position, int64_t& size, int32_t& method);
  // A stream over the entry through this reader's own file stream (release
  // it before the reader); nil when the entry is unknown or incomplete.
  // Raises as OpenEntryStream does.
  TRef<TStream> OpenEntry(const UString& name);
  // A new read stream on the show file, for an entry stream that takes it
  // over; nil when the reader is not valid or the file cannot be opened.
  TRef<TStream> OpenFileStream();
  // False when the entry is missing or anything fails.
  bool ExtractEntryToFile(const UString& name, const UString& fileName);
  // The decoded names of all entries in document order, made once.
  TStrings* GetEntryNames();

  // A stream over bytes [position, position + size) of the base: the range
  // itself (stored), its inflated bytes in memory (deflated), or the range
  // deciphered with the key (enciphered). With takeOverBase the result holds
  // the base. Raises EStreamError "Insufficient Source Size" for a range
  // outside the base, and the zlib error for a damaged or cut-off deflated
  // entry.
  static TRef<TStream> OpenEntryStream(TStream* base, int64_t position, int64_t size, int32_t method,
                                       bool takeOverBase, const std::string& key);

  void Cleanup() override;

private:
  struct TCopyTag {};
  TZylUnpack(TCopyTag, TZylUnpack* original);

  // Finds the trailer, loads the structure and checks its protection; false,
  // with ErrorText set where the file is refused, when it is not valid.
  bool ReadStructure();

  TRef<TFileStream> fStream;
  int64_t fDataEnd = 0;
  int64_t fShift = 0;
  TRef<TUnpackStruc> fStructure;
  TRef<TStrings> fEntryNames;
  UString fFileName;
  UString fZylVersion;
  UString fErrorText;
  std::string fKey;
};

// Section names of entries: '[' and ']' become '<' and '>', characters
// below 32 '#' and two upper-case hexadecimal digits. Decoding turns back
// only '<' and '>'.
UString EncodePackedEntryName(const UString& name);
UString DecodePackedEntryName(const UString& sectionName);

// The file opens and ends with a packed-show trailer.
bool IsPackedShowFile(const UString& fileName);
// True with the writer's version text when the file is a valid packed show.
bool GetPackedShowVersion(const UString& fileName, UString& version);

}  // namespace tamrel
