/*
 * Locates and reads packed shows. A trailer at the end of the file tells where the packed data
 * lies, and a deflated structure block inside that data, loaded as an object-text document, holds
 * one section per entry with its position, size and packing method. TZylUnpack finds the trailer,
 * loads the structure and checks its protection section when made, then opens entries as partial,
 * inflated or deciphered streams. The deciphering key is a process-wide value guarded by a mutex,
 * and each reader copies it when made. Entry names are encoded into section names and decoded
 * again when listed.
 */
#include "formats/packages/kxZylUnpack.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <mutex>

#include "core/streams/kpFileStream.h"
#include "core/streams/kxStreamUtils.h"
#include "core/text/kxStrings.h"
#include "formats/zip/kpZlibUnpack.h"
#include "formats/objtext/kxIni.h"

namespace tamrel {
namespace {

constexpr uint8_t kMarker[4] = {'.', 'd', 'n', 'e'};
constexpr int64_t kMarkerSize = 4;
constexpr int64_t kPositionSize = 8;
constexpr int64_t kTrailerSize = kPositionSize + kMarkerSize;  // Q and the marker
constexpr char16_t kProtectionSection[] = u"$protection$";
constexpr char kInsufficientSourceSize[] = "Insufficient Source Size";

// Guards KeyStore for both SetPackedShowKey and PackedShowKey.
std::mutex gKeyLock;

// Made on first use, so no start-up order matters.
std::string& KeyStore() {
  static std::string key = kDefaultPackedShowKey;
  return key;
}

// Lowercase letters are not accepted.
bool IsUpperHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Where the packed data lies in a file.
struct TTrailer {
  // tk_None means no marker at either place; tk_Damaged means the marker was found but its
  // distance is out of range.
  enum TKind { tk_None, tk_Damaged, tk_Found } Kind = tk_None;
  int64_t DataStart = 0;  // D
  int64_t DataEnd = 0;    // E
};

// Leaves the stream just after the marker bytes, and callers set the position again before
// reading.
bool MarkerAt(TStream* stream, int64_t position) {
  uint8_t bytes[kMarkerSize];
  stream->SetPosition(position);
  return stream->Read(bytes, kMarkerSize) == kMarkerSize && std::equal(bytes, bytes + kMarkerSize, kMarker);
}

// With the distance field, a data start outside the file, or one that
// leaves no room for Q, marks the file as damaged.
TTrailer FindTrailer(TStream* stream) {
  const int64_t size = stream->GetSize();
  TTrailer trailer;
  // First form: the file ends in the marker, and the packed data covers the whole file.
  if (size >= kTrailerSize && MarkerAt(stream, size - kMarkerSize)) {
    trailer = {TTrailer::tk_Found, 0, size};
  } else if (size >= kMarkerSize + kPositionSize && MarkerAt(stream, size - kMarkerSize - kPositionSize)) {
    // Second form: an eight-byte distance follows the marker, and the packed data ends where that
    // field begins. Example: a 1000-byte file gives end 992, and a distance of 500 puts the data
    // at 492..991.
    const int64_t end = size - kPositionSize;
    stream->SetPosition(end);
    const int64_t distance = stream->ReadInt64();
    // Checked before the start is worked out, which a wild distance would
    // overflow.
    const bool inside = distance >= kTrailerSize && distance <= end;
    trailer = {inside ? TTrailer::tk_Found : TTrailer::tk_Damaged, inside ? end - distance : 0, end};
  }
  return trailer;
}

// The structure text in any form object-text files take. A block that
// cannot be inflated leaves the document empty.
void LoadStructureBlock(TIniFile* document, TStream* file, int64_t position, int64_t size) {
  const TRef<TMemoryStream> text = MakeRef<TMemoryStream>();
  try {
    // The partial stream is given false, so it does not take the file stream over.
    const TRef<TPartialStream> block = MakeRef<TPartialStream>(file, position, size, false);
    RawDecompressStream(block.Get(), text.Get());
  } catch (const std::exception&) {
    return;
  }
  // Rewound so that parsing starts at the first inflated byte.
  text->SetPosition(0);
  IniLoadFromStream(document, text.Get());
}

// A decimal 64-bit number and nothing else.
bool ParseInt64(const TByteString& text, int64_t& value) {
  // Two different defaults agree only when the text is a number.
  value = text.ToInt64Def(0);
  // Example: "42" reads 42 both times, while "4x" reads 0 and then 1 and is refused.
  return value == text.ToInt64Def(1);
}

TIniList* FindEntrySection(TUnpackStruc* structure, const UString& name) {
  if (!structure || name.empty()) return nullptr;  // the empty name stands for the document's own lines
  return IniFindSection(structure->Ini(), EncodePackedEntryName(name));
}

}  // namespace

bool SetPackedShowKey(const std::string& key) {
  // Only a key of exactly kPackedShowKeyLength uppercase hex digits replaces the stored one;
  // anything else is refused and the old key stays.
  if (key.size() != kPackedShowKeyLength || !std::all_of(key.begin(), key.end(), IsUpperHexDigit)) return false;
  const std::lock_guard guard(gKeyLock);
  KeyStore() = key;
  return true;
}

std::string PackedShowKey() {
  const std::lock_guard guard(gKeyLock);
  return KeyStore();
}

// --- Names ---

UString EncodePackedEntryName(const UString& name) {
  static constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";
  UString encoded;
  encoded.reserve(name.size());
  for (char16_t c : name) {
    // Brackets are swapped for angle brackets, and control characters become '#' with two hex
    // digits, so a tab (9) becomes "#09".
    if (c == u'[') {
      encoded += u'<';
    } else if (c == u']') {
      encoded += u'>';
    } else if (c < 32) {
      encoded += u'#';
      encoded += kHexDigits[c >> 4];
      encoded += kHexDigits[c & 15];
    } else {
      encoded += c;
    }
  }
  return encoded;
}

UString DecodePackedEntryName(const UString& sectionName) {
  // Only the bracket swap is undone: '#' sequences stay as they are, and a '<' or '>' from the
  // original name also turns into a bracket.
  UString name = sectionName;
  for (char16_t& c : name) {
    if (c == u'<') c = u'[';
    else if (c == u'>') c = u']';
  }
  return name;
}

// --- TUnpackStruc ---

TUnpackStruc::TUnpackStruc() : fIni(MakeRef<TIniFile>()) {}

TUnpackStruc::~TUnpackStruc() = default;

// --- TZylUnpack ---

TZylUnpack::TZylUnpack(const UString& fileName) : fFileName(fileName), fKey(PackedShowKey()) {
  fStream = OpenFileForReading(fileName);
  if (!fStream) {
    fErrorText = kShowNotFound;
    return;
  }
  // On failure the reader drops its stream and structure. fErrorText keeps the reason, except when
  // no trailer was found at all, which sets none.
  if (!ReadStructure()) {
    fStream.Reset();
    fStructure.Reset();
  }
}

TZylUnpack::TZylUnpack(TCopyTag, TZylUnpack* original)
    : fDataEnd(original->fDataEnd),
      fShift(original->fShift),
      fStructure(original->fStructure),
      fEntryNames(original->fEntryNames),
      fFileName(original->fFileName),
      fZylVersion(original->fZylVersion),
      fErrorText(original->fErrorText),
      fKey(original->fKey) {
  // Structure, names and key are shared with the original. The file is reopened, and only when the
  // original is valid, so that the copy reads through a stream of its own.
  if (original->IsValid()) fStream = OpenFileForReading(fFileName);
}

TRef<TZylUnpack> TZylUnpack::CreateCopy(TZylUnpack* reader) {
  return TRef<TZylUnpack>::Adopt(new TZylUnpack(TCopyTag{}, reader));
}

void TZylUnpack::Cleanup() {
  fEntryNames.Reset();
  fStructure.Reset();
  fStream.Reset();
  TRefObject::Cleanup();
}

bool TZylUnpack::ReadStructure() {
  const TTrailer trailer = FindTrailer(fStream.Get());
  if (trailer.Kind != TTrailer::tk_Found) {
    if (trailer.Kind == TTrailer::tk_Damaged) fErrorText = kShowDamaged;
    return false;
  }
  fDataEnd = trailer.DataEnd;
  // The eight bytes before the marker hold Q, the structure block's offset from the data start,
  // and the block runs from there up to Q itself.
  const int64_t blockEnd = trailer.DataEnd - kTrailerSize;
  fStream->SetPosition(blockEnd);
  const int64_t relative = fStream->ReadInt64();
  // A block outside the packed data cannot be located at all.
  if (relative < 0 || relative > blockEnd - trailer.DataStart) {
    fErrorText = kShowDamaged;
    return false;
  }
  // Example: data at 492..991 gives blockEnd 980, and a Q of 400 puts the block at 892 with 88
  // bytes.
  const int64_t blockStart = trailer.DataStart + relative;

  fStructure = MakeRef<TUnpackStruc>();
  LoadStructureBlock(fStructure->Ini(), fStream.Get(), blockStart, blockEnd - blockStart);

  TIniList* protection = IniFindSection(fStructure->Ini(), kProtectionSection);
  const TIniItem* written = IniFindItem(protection, u"strucpos");
  // strucpos records where the block stood when it was written; a match, or no record at all,
  // means no shift.
  if (written && !(written->Value() == TByteString::FromInt(static_cast<int32_t>(blockStart)))) {
    if (!IniReadBool(protection, u"allowmodify", false)) {
      fErrorText = kShowModified;
      return false;
    }
    int64_t writtenAt = 0;
    // The written position must be a plain number that is not past the current start, so the shift
    // is never negative.
    if (!ParseInt64(written->Value(), writtenAt) || writtenAt < 0 || writtenAt > blockStart) {
      fErrorText = kShowDamaged;
      return false;
    }
    // Example: a block written at 892 but found at 1892 adds 1000 to every entry position.
    fShift = blockStart - writtenAt;
  }
  // A missing protection section or key gives an empty version.
  fZylVersion = IniReadString(protection, u"zylversion", UString());
  return true;
}

bool TZylUnpack::GetEntryInfo(const UString& name, int64_t& position, int64_t& size, int32_t& method) {
  TIniList* section = FindEntrySection(fStructure.Get(), name);
  // Missing fields read as -1, and the method falls back to pm_Stored.
  const int64_t written = IniGetInt64(IniFindItem(section, u"_ps"), -1);
  size = IniGetInt64(IniFindItem(section, u"_sz"), -1);
  method = IniGetInteger(IniFindItem(section, u"_pm"), pm_Stored);
  // A missing position stays missing: the shift applies to real ones only.
  // The shift is never negative; a sum beyond the 64-bit range is a
  // position no file reaches.
  if (written == -1) position = -1;
  else if (__builtin_add_overflow(written, fShift, &position)) position = INT64_MAX;
  // Both position and size must be present; the method may be absent.
  return written != -1 && size != -1;
}

TRef<TStream> TZylUnpack::OpenEntry(const UString& name) {
  int64_t position = 0;
  int64_t size = 0;
  int32_t method = 0;
  if (!IsValid() || !GetEntryInfo(name, position, size, method)) return nullptr;
  // The entry stream reads through this reader's file stream, and the call raises when the range
  // lies outside the file.
  return OpenEntryStream(fStream.Get(), position, size, method, false, fKey);
}

TRef<TStream> TZylUnpack::OpenFileStream() { return IsValid() ? OpenFileForReading(fFileName) : nullptr; }

bool TZylUnpack::ExtractEntryToFile(const UString& name, const UString& fileName) {
  try {
    const TRef<TStream> entry = OpenEntry(name);
    // Exceptions from opening or saving end as false.
    return entry && SaveStreamToFile(entry.Get(), fileName);
  } catch (const std::exception&) {
    return false;
  }
}

TStrings* TZylUnpack::GetEntryNames() {
  // Built on the first call and kept, so later calls answer the same list.
  if (!fEntryNames) {
    fEntryNames = MakeRef<TStrings>();
    const TSectionList* sections = fStructure ? fStructure->Ini()->Sections() : nullptr;
    for (int32_t i = 0; i < IniSectionListCount(sections); ++i) {
      const UString sectionName = IniGetKey(IniSectionListItem(sections, i));
      // The protection section is not an entry, so it is left out.
      if (sectionName != kProtectionSection) fEntryNames->AppendString(DecodePackedEntryName(sectionName));
    }
  }
  return fEntryNames.Get();
}

TRef<TStream> TZylUnpack::OpenEntryStream(TStream* base, int64_t position, int64_t size, int32_t method,
                                          bool takeOverBase, const std::string& key) {
  // Checked here so that no sum can overflow on the way.
  if (position < 0 || size < 0 || position > base->GetSize() - size) throw EStreamError(kInsufficientSourceSize);
  TRef<TStream> range = MakeRef<TPartialStream>(base, position, size, takeOverBase);
  switch (method) {
    case pm_Deflated: {
      // Deflated entries are inflated whole into memory and returned rewound.
      TRef<TStream> inflated = MakeRef<TMemoryStream>();
      RawDecompressStream(range.Get(), inflated.Get());
      inflated->SetPosition(0);
      return inflated;
    }
    case pm_Enciphered:
      // Enciphered entries are deciphered with the given key, which OpenEntry takes from the
      // reader.
      return MakeRef<TCryptStream>(range.Get(), true, key);
    default:
      // Stored entries, and any other method number, come back as the raw range.
      return range;
  }
}

// --- Files ---

bool IsPackedShowFile(const UString& fileName) {
  try {
    const TRef<TFileStream> stream = OpenFileForReading(fileName);
    // A damaged trailer still marks a packed show, one that opening refuses
    // with its reason.
    return stream && FindTrailer(stream.Get()).Kind != TTrailer::tk_None;
  } catch (const std::exception&) {
    return false;
  }
}

bool GetPackedShowVersion(const UString& fileName, UString& version) {
  try {
    // Making a reader runs the full structure check, so only a show that opens gives a version;
    // otherwise version is left untouched.
    const TRef<TZylUnpack> reader = MakeRef<TZylUnpack>(fileName);
    if (!reader->IsValid()) return false;
    version = reader->ZylVersion();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tamrel
