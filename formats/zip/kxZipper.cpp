/*
 * Reads ZIP archives. It finds the end-of-central-directory record, and a Zip64 end record through
 * its locator, then reads the central directory into TFullZipFileEntry values. For each selected
 * entry it reads the local header and either copies stored data or inflates deflated data into an
 * output stream, checking the CRC-32 as it goes. TUnZipper drives this through ExtractAll or
 * ListEntries, which open the archive, call ReadCentralDirectory and close the archive again on
 * success and on failure. ReadLocalHeader fills the shared fLocal header that WriteEntryData and
 * ReleaseOutput read afterwards, so it must run first for each entry. The CRC-32, MS-DOS date/time
 * and FAT/Unix attribute conversions used by both directions sit alongside.
 */
#include "formats/zip/kxZipper.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "core/text/kxStringUtils.h"
#include "core/time/kpDateTime.h"
#include "core/streams/kpFileStream.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kpFileUtilsEx.h"
#include "core/time/kxDateTimeUtils.h"
#include "core/text/kxUTF8.h"
#include "formats/zip/kpZlibUnpack.h"

namespace tamrel {

// The values of a Zip64 extended-information block. The block holds, in
// this order, only the values whose header field carries the marker (0 is a
// value like any other: an empty file has size 0). Named outside the
// anonymous namespace: the unzipper's local header holds one.
struct TZip64Values {
  // Each value is set only when its header field holds kZip64Marker and the block still has eight
  // bytes left for it.
  std::optional<uint64_t> Size;
  std::optional<uint64_t> CompressedSize;
  std::optional<uint64_t> HeaderOffset;
};

namespace {

// Record sizes of the application note.
constexpr int32_t kLocalHeaderSize = 30;
constexpr int32_t kCentralHeaderSize = 46;
constexpr int32_t kEndRecordSize = 22;
constexpr int32_t kZip64LocatorSize = 20;
constexpr int32_t kZip64EndRecordSize = 56;
// Room for the end record, plus the longest comment its 16-bit length field allows, plus 129
// bytes: 22 + 65535 + 129 = 65686.
constexpr int32_t kMaxEndSearch = kEndRecordSize + 65535 + 129;  // 65686

// The MS-DOS date keeps the year in the 7 bits above bit 9, counted from 1980, so 1980 + 127 =
// 2107 is the last year it can hold.
constexpr int32_t kLastZipYear = 1980 + 127;

constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint16_t kFlagPatchData = 0x0020;

constexpr uint16_t kMethodDeflated = 8;

constexpr uint32_t kFATReadOnly = 0x01;
constexpr uint32_t kFATHidden = 0x02;
constexpr uint32_t kFATSystem = 0x04;
constexpr uint32_t kFATDirectory = 0x10;
constexpr uint32_t kFATArchive = 0x20;
constexpr uint32_t kFATReparsePoint = 0x400;

constexpr uint32_t kUnixTypeMask = 0xF000;
constexpr uint32_t kUnixFifo = 0x1000;
constexpr uint32_t kUnixCharDevice = 0x2000;
constexpr uint32_t kUnixDirectory = 0x4000;
constexpr uint32_t kUnixBlockDevice = 0x6000;
constexpr uint32_t kUnixFile = 0x8000;
constexpr uint32_t kUnixLink = 0xA000;
constexpr uint32_t kUnixSocket = 0xC000;
constexpr uint32_t kUnixOwnerWrite = 0x80;

template <class T>
T Load(const uint8_t* bytes, std::size_t offset) {
  return detail::LoadValueAt<T>(bytes, offset);
}

// A count of 0 or less reads nothing, so empty names and extra fields need no call. Any shorter
// read raises EStreamReadError, which is how a truncated archive surfaces.
void ReadRecord(TStream* stream, uint8_t* bytes, int32_t count) {
  if (count > 0 && stream->Read(std::span<uint8_t>(bytes, static_cast<std::size_t>(count)), count) != count)
    throw EStreamReadError();
}

std::string ReadText(TStream* stream, int32_t count) {
  // The string is sized first and then filled in place, so a name keeps any zero bytes it holds;
  // CheckOutputName relies on seeing them.
  std::string text(static_cast<std::size_t>(count), '\0');
  ReadRecord(stream, reinterpret_cast<uint8_t*>(text.data()), count);
  return text;
}

std::vector<uint8_t> ReadBytes(TStream* stream, int32_t count) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(count));
  ReadRecord(stream, bytes.data(), count);
  return bytes;
}

[[noreturn]] void RaisePositionError(uint64_t position) {
  throw EZipError("Position/offset " + std::to_string(position) + " is larger than maximum supported " +
                  std::to_string(std::numeric_limits<int64_t>::max()) + ".");
}

int64_t CheckedPosition(uint64_t position) {
  // A value above INT64_MAX turns negative when cast, which is how it is caught:
  // 0x8000000000000000 raises, while INT64_MAX itself passes.
  if (static_cast<int64_t>(position) < 0) RaisePositionError(position);
  return static_cast<int64_t>(position);
}

[[noreturn]] void RaiseItemError(const std::string& name, const std::string& reason) {
  throw EZipError("Cannot unzip item \"" + name + "\" : " + reason);
}

TZip64Values ReadZip64Block(const uint8_t* data, std::size_t length, bool hasSize, bool hasCompressedSize,
                            bool hasHeaderOffset) {
  // Values are taken in the fixed order size, compressed size, header offset, each only when its
  // flag is set. For example, with size and offset flagged and a 16-byte block, Size comes from
  // bytes 0-7 and HeaderOffset from bytes 8-15. A block too short for a flagged value leaves that
  // value and all later ones unset, because at stops advancing.
  TZip64Values values;
  std::size_t at = 0;
  const auto take = [&](bool present, std::optional<uint64_t>& value) {
    if (!present || at + 8 > length) return;
    value = Load<uint64_t>(data, at);
    at += 8;
  };
  take(hasSize, values.Size);
  take(hasCompressedSize, values.CompressedSize);
  take(hasHeaderOffset, values.HeaderOffset);
  return values;
}

// Calls found(data, length) for the Zip64 block of an extra field.
template <class Found>
void FindZip64Block(const std::vector<uint8_t>& extra, Found found) {
  // Each extra-field item is a 2-byte id and a 2-byte length followed by its data. The length is
  // clamped to the bytes left, so a damaged length ends the walk at the buffer's end. Each item
  // with the Zip64 id reaches found in turn.
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const auto id = Load<uint16_t>(extra.data(), at);
    const std::size_t length = std::min<std::size_t>(Load<uint16_t>(extra.data(), at + 2), extra.size() - at - 4);
    if (id == kZip64ExtraId) found(extra.data() + at + 4, length);
    at += 4 + length;
  }
}

// The end of central directory record and, when the archive has them, the
// Zip64 end record found through its locator.
struct TEndRecords {
  int64_t EndPosition = 0;  // 0: no end record
  // These 16- and 32-bit values are used only when no Zip64 end record gives a nonzero replacement
  // (see ReadCentralDirectory).
  uint16_t EntriesOnDisk = 0;
  uint16_t TotalEntries = 0;
  uint32_t DirectoryOffset = 0;
  std::string Comment;
  bool HasZip64 = false;
  uint64_t Zip64EntriesOnDisk = 0;
  uint64_t Zip64TotalEntries = 0;
  uint64_t Zip64DirectoryOffset = 0;
};

bool IsEndRecordAt(const uint8_t* bytes) { return Load<uint32_t>(bytes, 0) == kZipEndRecordSignature; }

void ReadEndRecord(const uint8_t* bytes, TEndRecords& records) {
  // Offsets 8, 10 and 16 of the end record hold the entry count on this disk, the total entry
  // count and the directory's offset.
  records.EntriesOnDisk = Load<uint16_t>(bytes, 8);
  records.TotalEntries = Load<uint16_t>(bytes, 10);
  records.DirectoryOffset = Load<uint32_t>(bytes, 16);
}

// Follows the locator in front of the end record to a Zip64 end record;
// false when a locator points at none.
bool ReadZip64EndRecord(TStream* archive, TEndRecords& records) {
  // With fewer than 20 bytes before the end record there is no room for a locator, and that is not
  // an error.
  if (records.EndPosition < kZip64LocatorSize) return true;
  uint8_t locator[kZip64LocatorSize];
  archive->SetPosition(records.EndPosition - kZip64LocatorSize);
  ReadRecord(archive, locator, kZip64LocatorSize);
  // No locator signature means a plain archive; only a locator that leads to no Zip64 end record
  // makes the result false.
  if (Load<uint32_t>(locator, 0) != kZip64LocatorSignature) return true;
  // Offset 8 of the locator holds the Zip64 end record's position; CheckedPosition rejects one
  // above INT64_MAX.
  archive->SetPosition(CheckedPosition(Load<uint64_t>(locator, 8)));
  uint8_t record[kZip64EndRecordSize];
  // A short read here returns false instead of raising as ReadRecord would, and LocateEndRecords
  // then reports that no end record was found.
  if (archive->Read(record, kZip64EndRecordSize) != kZip64EndRecordSize) return false;
  if (Load<uint32_t>(record, 0) != kZip64EndRecordSignature) return false;
  records.HasZip64 = true;
  records.Zip64EntriesOnDisk = Load<uint64_t>(record, 24);
  records.Zip64TotalEntries = Load<uint64_t>(record, 32);
  records.Zip64DirectoryOffset = Load<uint64_t>(record, 48);
  return true;
}

// The end record is the last 22 bytes unless a comment follows it; then it
// is the record whose comment reaches exactly to the end of the file.
TEndRecords LocateEndRecords(TStream* archive) {
  TEndRecords records;
  const int64_t size = archive->GetSize();
  if (size < kEndRecordSize) return records;
  uint8_t last[kEndRecordSize];
  archive->SetPosition(size - kEndRecordSize);
  ReadRecord(archive, last, kEndRecordSize);
  // Fast path: an end record in the last 22 bytes whose comment length is 0.
  if (IsEndRecordAt(last) && Load<uint16_t>(last, 20) == 0) {
    records.EndPosition = size - kEndRecordSize;
    ReadEndRecord(last, records);
  } else {
    // Otherwise the last min(65686, size) bytes are read once and scanned backwards. A 100-byte
    // archive, for example, reads all 100 bytes and tests offsets from 78 down to 0.
    const auto searched = static_cast<int32_t>(std::min<int64_t>(kMaxEndSearch, size));
    archive->SetPosition(size - searched);
    const std::vector<uint8_t> tail = ReadBytes(archive, searched);
    for (int32_t at = searched - kEndRecordSize; at >= 0; --at) {
      const uint8_t* record = tail.data() + at;
      // A signature alone is not enough: the record's comment length must reach exactly to the
      // file's end, so signature bytes inside a comment are passed over. With searched = 100 and a
      // record at 70, the comment length must be 8.
      if (!IsEndRecordAt(record) || at + kEndRecordSize + Load<uint16_t>(record, 20) != searched) continue;
      records.EndPosition = size - searched + at;
      ReadEndRecord(record, records);
      // The comment runs from the end of the record to the end of the file, so its length equals
      // the comment length just checked.
      records.Comment.assign(reinterpret_cast<const char*>(record) + kEndRecordSize,
                             static_cast<std::size_t>(searched - at - kEndRecordSize));
      break;
    }
  }
  // A missing end record and a locator that leads nowhere both give an empty result, which
  // ReadCentralDirectory reports as a corrupt file.
  if (records.EndPosition == 0 || !ReadZip64EndRecord(archive, records)) return TEndRecords();
  return records;
}

int32_t DaysInDosMonth(int32_t year, int32_t month) {
  // December is fixed at 31 because the following month would be 13. The other months take the
  // difference of DayNumber for the first of the month and the first of the next.
  return month == 12 ? 31 : DayNumber(year, month + 1, 1) - DayNumber(year, month, 1);
}

std::string WithTrailingSlash(const std::string& path) { return path.ends_with('/') ? path : path + '/'; }

std::string FolderPartOf(const std::string& name) {
  // Everything before the last '/', or empty for a name without one: "a/b/c.txt" gives "a/b".
  const std::size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

}  // namespace

// The local header of the entry being extracted.
struct TUnZipper::TLocalHeader {
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint32_t CompressedSize = 0;
  uint32_t Size = 0;
  TZip64Values Zip64;

  // These take the Zip64 value when the extra field gave one, else the 32-bit header field. A Size
  // of 0xFFFFFFFF with a Zip64 size of 5000000000 yields 5000000000.
  int64_t CompressedSizeOr64() const { return static_cast<int64_t>(Zip64.CompressedSize.value_or(CompressedSize)); }
  int64_t SizeOr64() const { return static_cast<int64_t>(Zip64.Size.value_or(Size)); }
};

// --- Entries -------------------------------------------------------------------------

TZipFileEntry::TZipFileEntry() : DateTime(DateTimeToDays(CurrentLocalTime())) {}

void TZipFileEntry::Assign(const TZipFileEntry& source) {
  fArchiveFileName = source.fArchiveFileName;
  DiskFileName = source.DiskFileName;
  Size = source.Size;
  DateTime = source.DateTime;
  Stream = source.Stream;
  OS = source.OS;
  Attributes = source.Attributes;
}

bool TZipFileEntry::IsDirectory() const {
  // The slash test reads DiskFileName, not the archive name.
  const bool trailingSlash = DiskFileName.ends_with('/');
  if (Attributes == 0) return trailingSlash;
  switch (OS) {
    case kZipHostFAT: return (Attributes & kFATDirectory) != 0;
    // The type bits are compared as a whole, so mode 040755 (0x41ED) masks to 0x4000 and is a
    // folder, while a link's 0xA000 is not.
    case kZipHostUnix: return (Attributes & kUnixTypeMask) == kUnixDirectory;
    default: return trailingSlash;
  }
}

bool TZipFileEntry::IsLink() const {
  if (Attributes == 0) return false;
  switch (OS) {
    case kZipHostFAT: return (Attributes & kFATReparsePoint) != 0;
    // Unix mode 0120777 (0xA1FF) masks to 0xA000 and is a link.
    case kZipHostUnix: return (Attributes & kUnixTypeMask) == kUnixLink;
    default: return false;
  }
}

// --- Shared conversions ------------------------------------------------------------

uint32_t UpdateZipCRC32(uint32_t crc, std::span<const uint8_t> bytes) {
  // zlib's crc32 inverts on the way in and out; the running value does not.
  return ~static_cast<uint32_t>(crc32(~crc & 0xFFFFFFFFu, bytes.data(), static_cast<uInt>(bytes.size())));
}

// Starts at 0xFFFFFFFF and inverts the result: the whole-buffer form of the recipe in the header.
uint32_t ZipCRC32(std::span<const uint8_t> bytes) { return ~UpdateZipCRC32(0xFFFFFFFF, bytes); }

double ZipDateTimeToDateTime(uint16_t zipDate, uint16_t zipTime) {
  // Date bits: year offset in 15-9, month in 8-5, day in 4-0. Time bits: hour in 15-11, minute in
  // 10-5, seconds/2 in 4-0. Date 0x5021 with time 0x6000 gives 2020-01-01 12:00:00.
  const auto year = static_cast<uint16_t>((zipDate >> 9) + 1980);
  const auto month = static_cast<uint16_t>(std::max(1, (zipDate >> 5) & 0x0F));
  const auto day = static_cast<uint16_t>(std::max(1, zipDate & 0x1F));
  const auto hour = static_cast<uint16_t>(zipTime >> 11);
  const auto minute = static_cast<uint16_t>((zipTime >> 5) & 0x3F);
  const auto second = static_cast<uint16_t>(2 * (zipTime & 0x1F));
  // The month is checked first, so DaysInDosMonth is only asked about months 1 to 12. An April 31
  // raises.
  if (month > 12 || day > DaysInDosMonth(year, month)) throw EConvertError("Invalid argument to date encode");
  if (hour > 23 || minute > 59 || second > 59) throw EConvertError("Invalid argument to time encode");
  return DateTimeToDays(TDateComponents{year, month, 0, day}, TTimeComponents{hour, minute, second, 0});
}

void DateTimeToZipDateTime(double dateTime, uint16_t& zipDate, uint16_t& zipTime) {
  const TDateTime record = DaysToDateTime(dateTime);
  if (record.Year < 1980) {
    zipDate = 0x0021;  // 1980-01-01
    zipTime = 0;
    return;
  }
  if (record.Year > kLastZipYear) {
    // The year field ends at 2107; later dates would wrap to early ones.
    zipDate = static_cast<uint16_t>(31 + 32 * 12 + 512 * (kLastZipYear - 1980));  // 2107-12-31
    zipTime = static_cast<uint16_t>(58 / 2 + 32 * 59 + 2048 * 23);               // 23:59:58
    return;
  }
  // Seconds are halved and odd seconds round down: 12:00:59 is stored as 12:00:58. The date
  // 2020-01-01 becomes 1 + 32 * 1 + 512 * 40 = 20513 (0x5021).
  zipDate = static_cast<uint16_t>(record.Day + 32 * record.Month + 512 * (record.Year - 1980));
  zipTime = static_cast<uint16_t>(record.Second / 2 + 32 * record.Minute + 2048 * record.Hour);
}

uint32_t ZipFATAttributesToUnixMode(uint32_t attributes) {
  // Only the read-only bit affects the permissions. The reparse bit wins over the folder bit, and
  // 0x11 (a read-only folder) gives 040544.
  const uint32_t permissions = (attributes & kFATReadOnly) ? 0544 : 0744;
  if (attributes & kFATReparsePoint) return permissions | kUnixLink;
  if (attributes & kFATDirectory) return permissions | kUnixDirectory;
  return permissions | kUnixFile;
}

uint32_t ZipUnixModeToFATAttributes(const std::string& fileName, uint32_t mode) {
  // The archive bit is always set, '.' and '..' are not hidden, and regular files or unknown types
  // add no type bit. For example, ".profile" with mode 0100444 gives 0x23 (archive, hidden,
  // read-only).
  uint32_t attributes = kFATArchive;
  if (fileName.starts_with('.') && fileName != "." && fileName != "..") attributes |= kFATHidden;
  switch (mode & kUnixTypeMask) {
    case kUnixCharDevice:
    case kUnixFifo:
    case kUnixBlockDevice:
    case kUnixSocket: attributes |= kFATSystem; break;
    case kUnixDirectory: attributes |= kFATDirectory; break;
    case kUnixLink: attributes |= kFATReparsePoint; break;
    default: break;
  }
  if (!(mode & kUnixOwnerWrite)) attributes |= kFATReadOnly;
  return attributes;
}

UString ZipNameToPath(const std::string& name) {
  UString path = Utf8ToUtf16(name);
  // An empty result from a non-empty name is treated as a failed UTF-8 conversion, and the raw
  // bytes go through FromFileSystemName instead.
  return path.empty() && !name.empty() ? FromFileSystemName(name) : path;
}

// --- Decompressors -------------------------------------------------------------------

TDeCompressor::TDeCompressor(TStream* input, TStream* output, uint32_t bufferSize)
    : fInput(input), fOutput(output), fBufferSize(bufferSize) {}

TInflater::TInflater(TStream* input, TStream* output, uint32_t bufferSize)
    : TDeCompressor(input, output, bufferSize) {}

void TInflater::Execute() {
  fCrc32 = 0xFFFFFFFF;
  // Progress is measured against the whole input stream, as the deflater's is.
  const int64_t size = fInput->GetSize();
  // A PercentStep of 0 is treated as 1 so the marks still advance.
  const int32_t step = PercentStep == 0 ? 1 : PercentStep;
  // A 2,000,000-byte input with a step of 1 reports about every 20,000 written bytes. When
  // stepBytes rounds to 0, every chunk is reported.
  const auto stepBytes = static_cast<int64_t>(std::nearbyint(static_cast<double>(size) * step / 100.0));
  if (OnProgress) OnProgress(0, size);
  auto inflate = MakeRef<kpZlibUnpack::TInflateStream>(fInput, -1);
  std::vector<uint8_t> buffer(fBufferSize);
  const auto chunk = static_cast<int32_t>(fBufferSize);
  int64_t written = 0;
  int64_t nextMark = stepBytes;
  // A count of 0 ends the loop and a negative one breaks out of it. Each chunk is folded into the
  // running CRC before it is written.
  while (const int32_t got = inflate->Read(buffer, chunk)) {
    if (got < 0) break;
    fCrc32 = UpdateZipCRC32(fCrc32, std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
    if (fOutput->Write(buffer, got) != got) throw EStreamWriteError();
    written += got;
    if (OnProgress && size > 0 && written >= nextMark) {
      OnProgress(written, size);
      nextMark += stepBytes;
    }
  }
  if (OnProgress) OnProgress(size, size);
  // The final inversion completes the CRC; WriteEntryData compares it with the entry's CRC32.
  fCrc32 = ~fCrc32;
}

// --- TZipArchiveSettings --------------------------------------------------------------

void TZipArchiveSettings::CheckNotBusy(const char* message) const {
  // fBusy is set only while ExtractAll runs.
  if (fBusy) throw EZipError(message);
}

void TZipArchiveSettings::SetBufferSize(uint32_t size) {
  CheckNotBusy("Changing buffer size is not allowed while (un)zipping.");
  // Sizes below 16384 are ignored without an error, so the buffer never shrinks below the default.
  if (size >= kDefaultBufferSize) fBufferSize = size;
}

void TZipArchiveSettings::SetFileName(const std::string& fileName) {
  CheckNotBusy("Changing output file name is not allowed while (un)zipping.");
  fFileName = fileName;
}

// --- TUnZipper -------------------------------------------------------------------------

TUnZipper::TUnZipper() : fLocal(std::make_unique<TLocalHeader>()) {}

TUnZipper::~TUnZipper() = default;

void TUnZipper::SetOutputPath(const std::string& outputPath) {
  CheckNotBusy("Changing output file name is not allowed while (un)zipping.");
  fOutputPath = outputPath;
}

void TUnZipper::RaiseCorrupt() const { throw EZipError("Corrupt ZIP file " + fFileName + "."); }

void TUnZipper::OpenArchive() {
  // The hook may answer nil, in which case the file is opened here with writers denied while it is
  // read.
  if (OnOpenInputFile) fArchive = OnOpenInputFile(fFileName, kZipOpenReadDenyWrite);
  // An empty name too goes to the file stream, whose open error then says so.
  if (!fArchive)
    fArchive = TFileStream::CreateOpen(ZipNameToPath(fFileName), am_Read, dm_DenyWrite, om_OpenExisting);
  if (!fArchive) throw EZipError("No stream is opened.");
}

void TUnZipper::CloseArchive() {
  // The release hook sees the stream whether the open hook or the file stream supplied it; the
  // reference is dropped afterwards.
  if (OnReleaseInputStream && fArchive) OnReleaseInputStream(fArchive);
  fArchive.Reset();
}

void TUnZipper::ReadCentralDirectory() {
  TStream* archive = fArchive.Get();
  const TEndRecords records = LocateEndRecords(archive);
  if (records.EndPosition == 0) RaiseCorrupt();
  fFileComment = records.Comment;
  // A Zip64 record with a directory offset of 0 falls back to the 32-bit offset, and the counts
  // below fall back the same way.
  const bool zip64Directory = records.HasZip64 && records.Zip64DirectoryOffset != 0;
  archive->SetPosition(zip64Directory ? CheckedPosition(records.Zip64DirectoryOffset) : records.DirectoryOffset);
  fEntries.clear();

  const bool zip64Counts = records.HasZip64 && records.Zip64EntriesOnDisk != 0;
  const uint64_t count = zip64Counts ? records.Zip64EntriesOnDisk : records.EntriesOnDisk;
  const uint64_t total = zip64Counts ? records.Zip64TotalEntries : records.TotalEntries;
  // Different counts for this disk and in total mean another disk holds entries.
  if (count != total) throw EZipError("A central directory split over multiple disks is unsupported.");
  constexpr uint64_t kMaxEntries = std::numeric_limits<int32_t>::max();
  if (count > kMaxEntries)
    throw EZipError("Encountered " + std::to_string(count) + " file entries; maximum supported is " +
                    std::to_string(kMaxEntries) + ".");

  for (uint64_t i = 0; i < count; ++i) {
    uint8_t header[kCentralHeaderSize];
    ReadRecord(archive, header, kCentralHeaderSize);
    if (Load<uint32_t>(header, 0) != kZipCentralHeaderSignature) RaiseCorrupt();
    TFullZipFileEntry& entry = fEntries.emplace_back();
    // The host system is the high byte of "version made by" at offset 4.
    entry.OS = static_cast<uint8_t>(Load<uint16_t>(header, 4) >> 8);
    entry.Flags = Load<uint16_t>(header, 8);
    // The time is at offset 12 and the date at 14, so the two swap places in the call.
    entry.DateTime = ZipDateTimeToDateTime(Load<uint16_t>(header, 14), Load<uint16_t>(header, 12));
    entry.CRC32 = Load<uint32_t>(header, 16);
    const auto compressedSize = Load<uint32_t>(header, 20);
    const auto size = Load<uint32_t>(header, 24);
    const auto nameLength = Load<uint16_t>(header, 28);
    const auto extraLength = Load<uint16_t>(header, 30);
    const auto commentLength = Load<uint16_t>(header, 32);
    const auto external = Load<uint32_t>(header, 38);
    const auto headerOffset = Load<uint32_t>(header, 42);
    entry.CompressedSize = compressedSize;
    entry.Size = size;
    entry.HeaderOffset = headerOffset;
    // Unix and OSX hosts keep the mode in the high 16 bits: external 0x81A40000 gives 0x81A4, a
    // regular file with mode 0644.
    entry.Attributes = entry.OS == kZipHostUnix || entry.OS == kZipHostOSX ? external >> 16 : external;
    entry.SetArchiveFileName(ReadText(archive, nameLength));
    // Only fields that hold the marker are looked up in the Zip64 block, so only those are
    // replaced. A header offset is range-checked before use.
    FindZip64Block(ReadBytes(archive, extraLength), [&](const uint8_t* data, std::size_t length) {
      const TZip64Values values = ReadZip64Block(data, length, size == kZip64Marker, compressedSize == kZip64Marker,
                                                 headerOffset == kZip64Marker);
      if (values.CompressedSize) entry.CompressedSize = static_cast<int64_t>(*values.CompressedSize);
      if (values.Size) entry.Size = static_cast<int64_t>(*values.Size);
      if (values.HeaderOffset) entry.HeaderOffset = static_cast<uint64_t>(CheckedPosition(*values.HeaderOffset));
    });
    // The comment is skipped rather than read, leaving the stream at the next central header.
    archive->SetPosition(archive->GetPosition() + commentLength);
  }
}

void TUnZipper::ReadLocalHeader(TFullZipFileEntry& entry) {
  TStream* archive = fArchive.Get();
  archive->SetPosition(CheckedPosition(entry.HeaderOffset));
  uint8_t header[kLocalHeaderSize];
  ReadRecord(archive, header, kLocalHeaderSize);
  if (Load<uint32_t>(header, 0) != kZipLocalHeaderSignature) RaiseCorrupt();
  TLocalHeader& local = *fLocal;
  // The reset clears any Zip64 values left over from the previous entry.
  local = TLocalHeader();
  local.Flags = Load<uint16_t>(header, 6);
  local.Method = Load<uint16_t>(header, 8);
  const auto zipTime = Load<uint16_t>(header, 10);
  const auto zipDate = Load<uint16_t>(header, 12);
  const auto crc = Load<uint32_t>(header, 14);
  local.CompressedSize = Load<uint32_t>(header, 18);
  local.Size = Load<uint32_t>(header, 22);
  const auto nameLength = Load<uint16_t>(header, 26);
  const auto extraLength = Load<uint16_t>(header, 28);

  std::string name = ReadText(archive, nameLength);
  // The local header's name replaces both names, so extraction uses it even when it differs from
  // the directory's.
  entry.SetArchiveFileName(name);
  entry.DiskFileName = std::move(name);
  FindZip64Block(ReadBytes(archive, extraLength), [&](const uint8_t* data, std::size_t length) {
    // A local header's block is never read for a header offset, so that flag is false.
    local.Zip64 = ReadZip64Block(data, length, local.Size == kZip64Marker, local.CompressedSize == kZip64Marker, false);
  });
  // Size comes from the local header, while CompressedSize stays the directory's value.
  entry.Size = local.SizeOr64();
  entry.DateTime = ZipDateTimeToDateTime(zipDate, zipTime);
  // A local CRC of 0 keeps the CRC from the directory.
  if (crc != 0) entry.CRC32 = crc;
}

void TUnZipper::CheckOutputName(const TFullZipFileEntry& entry, const std::string& outputName) const {
  // The name as the file system sees it: it ends at the first zero byte.
  const std::string name = entry.DiskFileName.substr(0, entry.DiskFileName.find('\0'));
  bool climbs = name.starts_with('/');
  // Each '/'-separated component is compared with "..". start runs up to size() so the last
  // component, even an empty one, is tested too. "a/../b" is refused at its second component,
  // while "a..b" passes.
  for (std::size_t start = 0; !climbs && start <= name.size();) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    climbs = name.compare(start, end - start, "..") == 0;
    start = end + 1;
  }
  if (climbs) RaiseItemError(entry.ArchiveFileName(), "the name leads outside the output folder.");
  // Every step below the output folder that exists already must be a real
  // folder (or the final file), never a link that leads elsewhere.
  const std::size_t firstStep = outputName.size() - entry.DiskFileName.size();
  for (std::size_t slash = outputName.find('/', firstStep);; slash = outputName.find('/', slash + 1)) {
    const std::string step = outputName.substr(0, slash);
    struct stat info;
    // lstat does not follow a link, so a step that is itself a link is caught; steps that do not
    // exist yet pass.
    if (!step.empty() && ::lstat(ToFileSystemName(ZipNameToPath(step)).c_str(), &info) == 0 && S_ISLNK(info.st_mode))
      RaiseItemError(entry.ArchiveFileName(), "the name leads through a symbolic link.");
    if (slash == std::string::npos) break;
  }
}

TRef<TStream> TUnZipper::OpenOutput(const std::string& outputName, TFullZipFileEntry& entry) {
  TRef<TStream> output;
  if (OnCreateOutputStream) {
    // With the hook, no folders are made here, and the hook may leave output empty.
    OnCreateOutputStream(output, entry);
  } else {
    const std::string folder = FolderPartOf(outputName);
    if (!folder.empty()) CreateFolderPath(ZipNameToPath(folder));
  }
  // The open-file hook is asked only when the create hook gave no stream.
  if (!output && OnOpenOutputFile) output = OnOpenOutputFile(outputName, kZipOpenCreate);
  if (!output) {
    // A create-output-stream hook that gives no stream leaves the file to the
    // reader, and a file the reader makes stays inside, as on disk.
    if (OnCreateOutputStream) CheckOutputName(entry, outputName);
    output = TFileStream::CreateOpen(ZipNameToPath(outputName), am_ReadWrite, dm_DenyNone, om_CreateAlways);
  }
  // When extracting to disk, the name OnStartFile hears includes the output folder.
  if (OnStartFile) OnStartFile(outputName);
  return output;
}

void TUnZipper::ReleaseOutput(TRef<TStream>& output, TFullZipFileEntry& entry) {
  if (OnReleaseOutputStream) OnReleaseOutputStream(output, entry);
  output.Reset();
  if (!OnEndFile) return;
  const TLocalHeader& local = *fLocal;
  const auto size = static_cast<double>(local.SizeOr64());
  const auto compressed = static_cast<double>(local.CompressedSizeOr64());
  // The ratio is the share saved: 1000 bytes stored in 250 gives (1000 - 250) * 100 / 1000 = 75. A
  // zero size or compressed size reports 0.
  OnEndFile(size == 0 || compressed == 0 ? 0.0 : (size - compressed) * 100.0 / size);
}

uint32_t TUnZipper::CopyStored(int64_t count, TStream* output) {
  TStream* archive = fArchive.Get();
  std::vector<uint8_t> buffer(fBufferSize);
  uint32_t crc = 0xFFFFFFFF;
  while (count > 0) {
    // Each read asks for at most one buffer, so the last chunk is only what remains.
    const auto wanted = static_cast<int32_t>(std::min<int64_t>(count, fBufferSize));
    // An archive that ends inside the entry is a short read, as for any record.
    const int32_t got = archive->Read(buffer, wanted);
    if (got <= 0) throw EStreamReadError();
    crc = UpdateZipCRC32(crc, std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
    if (output->Write(buffer, got) != got) throw EStreamWriteError();
    count -= got;
  }
  return ~crc;
}

std::unique_ptr<TDeCompressor> TUnZipper::MakeDecompressor(TFullZipFileEntry& /*entry*/, uint16_t method,
                                                           TStream* archive, TStream* output) {
  // Virtual, so a subclass can supply decompressors for other methods; the entry argument is not
  // used here.
  if (method != kMethodDeflated) throw EZipError("Unsupported compression format " + std::to_string(method));
  return std::make_unique<TInflater>(archive, output, fBufferSize);
}

void TUnZipper::WriteEntryData(TFullZipFileEntry& entry, TStream* output) {
  const TLocalHeader& local = *fLocal;
  uint32_t crc;
  if (local.Method == kZipMethodStored) {
    // With a data descriptor the local sizes are 0: the directory's count.
    crc = CopyStored((local.Flags & kFlagDataDescriptor) ? entry.CompressedSize : local.CompressedSizeOr64(), output);
  } else {
    // The decompressor reads from the archive's current position, just past the local header's
    // name and extra field that ReadLocalHeader consumed.
    const std::unique_ptr<TDeCompressor> decompressor = MakeDecompressor(entry, local.Method, fArchive.Get(), output);
    decompressor->OnProgress = OnProgress;
    decompressor->PercentStep = PercentStep;
    decompressor->Execute();
    crc = decompressor->Crc32();
  }
  // The check comes after all data was written, so a file with a bad CRC stays on disk.
  if (crc != entry.CRC32) throw EZipError("Invalid CRC checksum while unzipping " + entry.ArchiveFileName() + ".");
}

void TUnZipper::ApplyDateAndMode(const std::string& outputName, const TFullZipFileEntry& entry) const {
  const UString path = ZipNameToPath(outputName);
  const TDateTime stamp = DaysToDateTime(entry.DateTime);
  // All three file dates get the entry's time.
  SetFileDates(path, stamp, stamp, stamp);
  // Without attributes, only the dates change.
  if (entry.Attributes == 0) return;
  uint32_t mode = 0;
  switch (entry.OS) {
    case kZipHostUnix:
    case kZipHostOSX: mode = entry.Attributes & 0xFFFF; break;
    case kZipHostFAT:
    case kZipHostHPFS:
    case kZipHostNTFS:
    case kZipHostVFAT: mode = ZipFATAttributesToUnixMode(entry.Attributes) & 0xFFFF; break;
    // Other hosts leave mode at 0, so chmod is not called.
    default: break;
  }
  // The type bits are the entry's kind, not something chmod can set.
  if (mode != 0) ::chmod(ToFileSystemName(path).c_str(), static_cast<mode_t>(mode & 07777));
}

void TUnZipper::ExtractEntry(TFullZipFileEntry& entry) {
  ReadLocalHeader(entry);
  const uint16_t flags = fLocal->Flags;
  if (flags & kFlagEncrypted) RaiseItemError(entry.ArchiveFileName(), "encryption is not supported.");
  if (flags & kFlagPatchData) RaiseItemError(entry.ArchiveFileName(), "Patch sets are not supported.");

  const bool toDisk = !OnCreateOutputStream;
  std::string outputName = entry.DiskFileName;
  if (toDisk) {
    // An empty output path extracts under the entry's name alone.
    if (!fOutputPath.empty()) outputName = WithTrailingSlash(fOutputPath) + entry.DiskFileName;
    // The name is checked before any folder or file of the entry is made.
    CheckOutputName(entry, outputName);
    if (entry.IsLink()) RaiseItemError(entry.ArchiveFileName(), "symbolic links are not supported.");
    if (entry.IsDirectory()) {
      // One level only; a folder that cannot be made here comes with its files.
      ::mkdir(ToFileSystemName(ZipNameToPath(outputName)).c_str(), 0777);
      ApplyDateAndMode(outputName, entry);
      return;
    }
  }
  // With the create hook, folders and links also reach this point and get an output, but no data.
  TRef<TStream> output = OpenOutput(outputName, entry);
  try {
    if (!entry.IsLink() && !entry.IsDirectory()) WriteEntryData(entry, output.Get());
  } catch (...) {
    // Releasing the output, end-of-file report included, is the last step
    // of a failed entry too.
    ReleaseOutput(output, entry);
    throw;
  }
  ReleaseOutput(output, entry);
  // Runs only after a successful release and only for disk extraction; streams from the hook get
  // no dates.
  if (toDisk) ApplyDateAndMode(outputName, entry);
}

void TUnZipper::ExtractAll() {
  fBusy = true;
  // The guard clears fBusy on every exit, exceptions included, so the settings can change again
  // afterwards.
  struct TUnzippingMark {
    bool& Flag;
    ~TUnzippingMark() { Flag = false; }
  } mark{fBusy};
  // An empty fFiles selects every entry. Otherwise names are matched exactly against
  // ArchiveFileName as read from the central directory.
  const bool all = fFiles.empty();
  OpenArchive();
  try {
    ReadCentralDirectory();
    for (TFullZipFileEntry& entry : fEntries)
      if (all || fFiles.contains(entry.ArchiveFileName())) ExtractEntry(entry);
  } catch (...) {
    CloseArchive();
    throw;
  }
  CloseArchive();
}

void TUnZipper::ExtractAll(const std::string& fileName) {
  // Setting the name raises while a run is under way.
  SetFileName(fileName);
  ExtractAll();
}

void TUnZipper::ExtractListed(const std::string& fileName, const std::vector<std::string>& names) {
  SetFileName(fileName);
  // The list replaces fFiles and stays in place for later ExtractAll calls.
  fFiles = std::set<std::string>(names.begin(), names.end());
  ExtractAll();
}

void TUnZipper::ListEntries() {
  // An empty name is refused up front only when no open hook could supply the stream.
  if (!OnOpenInputFile && fFileName.empty()) throw EZipError("No archive filename for examine operation.");
  OpenArchive();
  try {
    ReadCentralDirectory();
  } catch (...) {
    CloseArchive();
    throw;
  }
  CloseArchive();
}

}  // namespace tamrel
