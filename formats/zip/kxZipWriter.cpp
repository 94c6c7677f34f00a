/*
 * Writes ZIP archives. WriteToStream checks and sizes every entry first, then hands each one to
 * WriteEntry. WriteEntry opens the entry's input and runs a TCompressor into memory or a temporary
 * file. It then writes a local header, followed by either the compressed bytes or the raw input,
 * and keeps a TWrittenEntry. WriteCentralDirectory turns the kept entries into central headers,
 * adds the Zip64 records when fNeedsZip64 is set, and ends with the end record. fArchive, fWritten
 * and fBusy hold state only during one run; a guard resets them and removes the entries that the
 * run added.
 */
#include "formats/zip/kxZipWriter.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/streams/kpFileStream.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kpFileUtilsEx.h"
#include "core/base/kpTime.h"
#include "core/time/kxDateTimeUtils.h"
#include "core/text/kxUTF8.h"
#include "formats/zip/kpZlibPack.h"

namespace tamrel {

namespace {

// The Zip64 block's data are three 8-byte values and a 4-byte disk number (28 bytes).
// kZip64ExtraLength adds the 2-byte id and the 2-byte length (32 bytes).
constexpr uint16_t kZip64ExtraDataSize = 28;
constexpr uint16_t kZip64ExtraLength = 4 + kZip64ExtraDataSize;
// Version-needed values in tens: 45 whenever a Zip64 block or record is written, 20 as the floor
// for every entry.
constexpr uint16_t kZip64Version = 45;
constexpr uint16_t kBaseVersion = 20;
constexpr uint16_t kFlagUtf8 = 0x800;
// A regular file with mode 0744.
constexpr uint32_t kStreamEntryAttributes = 0100744;
// Milliseconds compared with MillisecondTicks in CompressorProgress; a report comes only after
// more than this much time.
constexpr int64_t kReportInterval = 20;

// Only the first "%s" is replaced; the format must contain one.
std::string Formatted(const char* format, const std::string& value) {
  std::string text(format);
  text.replace(text.find("%s"), 2, value);
  return text;
}

std::string Formatted(const char* format, int32_t value) {
  std::string text(format);
  text.replace(text.find("%d"), 2, std::to_string(value));
  return text;
}

// When zip64 is set, the 32-bit field holds kZip64Marker and the real value is read from the Zip64
// block.
uint32_t Low32OrMarker(uint64_t value, bool zip64) {
  return zip64 ? static_cast<uint32_t>(kZip64Marker) : static_cast<uint32_t>(value);
}

// All three values are written even when some fit 32 bits, in the order size, compressed size,
// offset.
void WriteZip64Block(TStream* stream, uint64_t size, uint64_t compressedSize, uint64_t offset) {
  stream->WriteUInt16(kZip64ExtraId);
  stream->WriteUInt16(kZip64ExtraDataSize);
  stream->WriteInt64(static_cast<int64_t>(size));
  stream->WriteInt64(static_cast<int64_t>(compressedSize));
  stream->WriteInt64(static_cast<int64_t>(offset));
  stream->WriteUInt32(0);  // disk number
}

void WriteName(TStream* stream, const std::string& name) {
  stream->WriteAnsiChars(name, 1, static_cast<int32_t>(name.size()));
}

// Records are put together in memory and reach the archive in one write.
void FlushRecords(TMemoryStream* records, TStream* archive) {
  // The central directory flushes at 64 KiB, and a header or end record is far smaller, so the
  // size fits int32_t.
  const auto size = static_cast<int32_t>(records->GetSize());
  if (size > 0 && archive->Write(std::span<const uint8_t>(records->Memory(), static_cast<std::size_t>(size)), size) != size)
    throw EStreamWriteError();
  // The buffer is emptied so that the same memory stream can gather the next batch of records.
  records->Clear();
}

// Copies the whole source from its first byte.
void CopyWhole(TStream* source, TStream* destination) {
  // Starts at position 0 whatever the compressor left behind. A short copy means the source gave
  // fewer bytes than its size.
  source->SetPosition(0);
  const int64_t size = source->GetSize();
  if (destination->CopyFrom(source, size) != size) throw EStreamReadError();
}

// Deletes a temporary file on every way out.
struct TTemporaryFile {
  // Empty when the entry was compressed in memory, so nothing is deleted.
  UString Path;
  ~TTemporaryFile() {
    if (!Path.empty()) DeletePath(Path);
  }
};

}  // namespace

// What the central directory needs of an entry written to the archive.
struct TZipper::TWrittenEntry {
  uint16_t VersionNeeded;
  uint16_t Flags;
  uint16_t Method;
  uint16_t Time;
  uint16_t Date;
  uint32_t Crc32;
  // Sizes and the offset are 64-bit so that values beyond 32 bits reach the Zip64 block intact.
  uint64_t CompressedSize;
  uint64_t Size;
  uint64_t Offset;
  uint32_t Attributes;
  std::string Name;

  // Sizes that do not fit 32 bits put every size into a Zip64 block, so that
  // readers which take the block's fields by the header's markers and readers
  // which take them all find the same values.
  bool LocalNeedsZip64() const { return Size >= kZip64Marker || CompressedSize >= kZip64Marker; }
  // Only the central header has an offset field, so an entry lying beyond 4 GiB gets a block there
  // while its local header may have none.
  bool CentralNeedsZip64() const { return LocalNeedsZip64() || Offset >= kZip64Marker; }

  // The fields from the flags to the extra length, alike in both headers.
  void WriteSharedFields(TStream* stream, bool zip64) const {
    stream->WriteUInt16(Flags);
    stream->WriteUInt16(Method);
    stream->WriteUInt16(Time);
    stream->WriteUInt16(Date);
    stream->WriteUInt32(Crc32);
    stream->WriteUInt32(Low32OrMarker(CompressedSize, zip64));
    stream->WriteUInt32(Low32OrMarker(Size, zip64));
    stream->WriteUInt16(static_cast<uint16_t>(Name.size()));
    // The extra length counts only the Zip64 block, the one extra field ever written.
    stream->WriteUInt16(zip64 ? kZip64ExtraLength : 0);
  }

  void WriteLocalHeader(TStream* stream) const {
    const bool zip64 = LocalNeedsZip64();
    stream->WriteUInt32(kZipLocalHeaderSignature);
    // The local header has no version-made-by field; its version is raised to 45 only when a block
    // follows.
    stream->WriteUInt16(zip64 ? std::max(VersionNeeded, kZip64Version) : VersionNeeded);
    WriteSharedFields(stream, zip64);
    WriteName(stream, Name);
    // The local block's offset is 0 because the local header does not record where it stands.
    if (zip64) WriteZip64Block(stream, Size, CompressedSize, 0);
  }

  void WriteCentralHeader(TStream* stream) const {
    const bool zip64 = CentralNeedsZip64();
    const uint16_t version = zip64 ? std::max(VersionNeeded, kZip64Version) : VersionNeeded;
    stream->WriteUInt32(kZipCentralHeaderSignature);
    // Version made by: the low byte is the version, the high byte kZipHostOSX. That host value is
    // what makes readers take the attributes below as a Unix mode.
    stream->WriteUInt16(static_cast<uint16_t>(version | (kZipHostOSX << 8)));
    stream->WriteUInt16(version);
    WriteSharedFields(stream, zip64);
    stream->WriteUInt16(0);  // comment length
    stream->WriteUInt16(0);  // disk number
    stream->WriteUInt16(0);  // internal attributes
    // The Unix mode goes into the high 16 bits of the external attributes. Example:
    // kStreamEntryAttributes 0100744 becomes 0100744 << 16, with the low 16 bits zero.
    stream->WriteUInt32(Attributes << 16);
    stream->WriteUInt32(Low32OrMarker(Offset, zip64));
    WriteName(stream, Name);
    if (zip64) WriteZip64Block(stream, Size, CompressedSize, Offset);
  }
};

// --- Entries -------------------------------------------------------------------------

TZipFileEntry& TZipFileEntries::Add() { return fItems.emplace_back(); }

TZipFileEntry& TZipFileEntries::AddFileEntry(const std::string& diskFileName) {
  TZipFileEntry& entry = Add();
  entry.DiskFileName = diskFileName;
  return entry;
}

TZipFileEntry& TZipFileEntries::AddFileEntry(const std::string& diskFileName, const std::string& archiveFileName) {
  TZipFileEntry& entry = AddFileEntry(diskFileName);
  entry.SetArchiveFileName(archiveFileName);
  return entry;
}

TZipFileEntry& TZipFileEntries::AddFileEntry(TStream* stream, const std::string& archiveFileName) {
  TZipFileEntry& entry = Add();
  entry.Stream = TRef<TStream>::Share(stream);
  entry.SetArchiveFileName(archiveFileName);
  return entry;
}

void TZipFileEntries::AddFileEntries(const std::vector<std::string>& diskFileNames) {
  for (const std::string& name : diskFileNames) AddFileEntry(name);
}

void TZipFileEntries::Truncate(int32_t count) {
  // A negative count, or one at or beyond Count(), leaves the list as it is.
  if (count >= 0 && count < Count()) fItems.resize(static_cast<std::size_t>(count));
}

// --- Compressors ---------------------------------------------------------------------

TCompressor::TCompressor(TStream* input, TStream* output, uint32_t bufferSize, bool utf8Names)
    : fInput(input), fOutput(output), fBufferSize(bufferSize), fUtf8Names(utf8Names) {}

// PercentStep 0 counts as 1. Example: 1000 bytes at 1 percent give a step of 10. 50 bytes give
// 0.5, which rounds to 0 and is raised to 1.
int64_t TCompressor::ProgressStepBytes(int64_t inputSize) const {
  const int32_t percent = PercentStep == 0 ? 1 : PercentStep;
  const auto step = static_cast<int64_t>(std::nearbyint(static_cast<double>(inputSize) * percent / 100.0));
  return std::max<int64_t>(step, 1);
}

TDeflater::TDeflater(TStream* input, TStream* output, uint32_t bufferSize, bool utf8Names, TZCompressionLevel level)
    : TCompressor(input, output, bufferSize, utf8Names), fLevel(level) {}

// Any level not listed, the default included, gets no level bits, only the name flag.
uint16_t TDeflater::ZipBitFlag() const {
  switch (fLevel) {
    case zcNone: return NameFlags(6);
    case zcFastest: return NameFlags(4);
    case zcMax: return NameFlags(2);
    default: return NameFlags(0);
  }
}

void TDeflater::Execute() {
  fCrc32 = 0xFFFFFFFF;
  const int64_t inputSize = fInput->GetSize();
  const int64_t step = ProgressStepBytes(inputSize);
  if (OnProgress) OnProgress(0, inputSize);
  std::vector<uint8_t> buffer(fBufferSize);
  const auto chunk = static_cast<int32_t>(fBufferSize);
  {
    auto deflate = MakeRef<kpZlibPack::TDeflateStream>(fOutput, fLevel);
    int64_t bytesRead = 0;
    int64_t nextMark = step;
    // Reads from the input's current position until Read returns 0.
    for (int32_t got; (got = fInput->Read(buffer, chunk)) > 0;) {
      fCrc32 = UpdateZipCRC32(fCrc32, std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
      if (deflate->Write(buffer, got) != got) throw EStreamWriteError();
      bytesRead += got;
      // nextMark jumps past bytesRead in whole steps, so one large read gives one report. Example:
      // with step 10 and a 64-byte read, one report follows and nextMark becomes 70.
      if (bytesRead >= nextMark) {
        if (OnProgress && inputSize > 0) OnProgress(bytesRead, inputSize);
        while (nextMark <= bytesRead) nextMark += step;
      }
    }
    // Finishing writes the last block; its failure must reach the writer.
    deflate->Finish();
  }
  // The closing report comes whenever a hook is set, as (0, 0) for an empty input.
  if (OnProgress) OnProgress(inputSize, inputSize);
  fCrc32 = ~fCrc32;
}

// The code table of Shrink: codes 0..255 are the single bytes, 256 is the
// control code, 257..8191 are strings, each a prefix code plus a suffix
// byte, chained as the children of their prefix.
struct TShrinker::TCodeTable {
  // 8192 codes is the most that 13-bit codes can name.
  static constexpr int32_t kCodeCount = 8192;
  static constexpr int32_t kFirstFree = 257;
  static constexpr int16_t kNone = -1;

  struct TCodeRec {
    // Child is the first code extending this string by one byte; Sibling is the next code with the
    // same prefix; kNone ends either chain.
    int16_t Child;
    int16_t Sibling;
    uint8_t Suffix;
  };

  std::array<TCodeRec, kCodeCount> Codes;
  // Free codes in the order they are handed out, from kFirstFree on.
  std::array<int16_t, kCodeCount> FreeList;
  // NextFree indexes FreeList; FreeEnd is one past the last usable slot; the table is full when
  // the two meet.
  int32_t NextFree = kFirstFree;
  int32_t FreeEnd = kCodeCount;

  // FreeList starts as the identity, so codes 257 to 8191 are first handed out in ascending order.
  // Its slots below kFirstFree are never read.
  TCodeTable() {
    for (int32_t code = 0; code < kCodeCount; ++code) {
      Codes[code] = {kNone, kNone, static_cast<uint8_t>(code)};
      FreeList[code] = static_cast<int16_t>(code);
    }
  }

  bool Full() const { return NextFree >= FreeEnd; }
  // The code that the next addition takes, or -1 when the table is full.
  int32_t NextFreeCode() const { return Full() ? -1 : FreeList[NextFree]; }

  // Walks the prefix's child chain. The cost is linear in the number of strings that extend that
  // prefix.
  int32_t Find(int32_t prefix, uint8_t suffix) const {
    for (int32_t child = Codes[prefix].Child; child != kNone; child = Codes[child].Sibling)
      if (Codes[child].Suffix == suffix) return child;
    return -1;
  }

  // A full table ignores the addition. Otherwise the new code takes the next free slot and goes at
  // the end of the prefix's child chain.
  void Add(int32_t prefix, uint8_t suffix) {
    if (Full()) return;
    const int16_t code = FreeList[NextFree++];
    Codes[code] = {kNone, kNone, suffix};
    int16_t* link = &Codes[prefix].Child;
    while (*link != kNone) link = &Codes[*link].Sibling;
    *link = code;
  }

  // Frees every string code that is no other code's prefix and hands the
  // freed codes out again in ascending order.
  void PartialClear() {
    // A code with no child is a leaf and is freed. A code with a child is still the prefix of
    // another string and stays. Codes 0 to 256 are never freed.
    std::array<bool, kCodeCount> freed{};
    for (int32_t code = kFirstFree; code < kCodeCount; ++code) freed[code] = Codes[code].Child == kNone;
    // The free list is rebuilt from kFirstFree, so FreeEnd ends at kFirstFree plus the number of
    // freed codes. With no leaf freed, the table stays full.
    FreeEnd = kFirstFree;
    for (int32_t code = kFirstFree; code < kCodeCount; ++code)
      if (freed[code]) FreeList[FreeEnd++] = static_cast<int16_t>(code);
    NextFree = kFirstFree;
    // Unlink first: a freed code's sibling link is still needed to walk its
    // parent's chain.
    for (int32_t code = 0; code < kCodeCount; ++code) {
      // A freed code is a leaf, so there is no chain under it to walk.
      if (freed[code]) continue;
      int16_t* link = &Codes[code].Child;
      while (*link != kNone) {
        // A freed child is spliced out by pointing the link past it; the link is not advanced, so
        // the next sibling is checked too.
        if (freed[*link])
          *link = Codes[*link].Sibling;
        else
          link = &Codes[*link].Sibling;
      }
    }
    // Cleared only after all unlinking, because the loop above still read the freed codes' Sibling
    // fields.
    for (int32_t code = kFirstFree; code < kCodeCount; ++code)
      if (freed[code]) Codes[code] = {kNone, kNone, 0};
  }
};

TShrinker::TShrinker(TStream* input, TStream* output, uint32_t bufferSize, bool utf8Names)
    : TCompressor(input, output, bufferSize, utf8Names) {}

TShrinker::~TShrinker() = default;

// Called once at every passed step mark; a subclass may override it.
void TShrinker::ReportProgress(int64_t bytesIn, int64_t inputSize) {
  if (OnProgress) OnProgress(bytesIn, inputSize);
}

void TShrinker::FlushOutput() {
  const auto used = static_cast<int32_t>(fOutputUsed);
  if (used > 0 && fOutput->Write(fOutputBuffer, used) != used) throw EStreamWriteError();
  fOutputUsed = 0;
}

// Codes are packed least significant bit first above the pending bits. At most 7 bits are pending,
// plus 13 bits of code, so 32 bits suffice. Example: 0x1FF at 9 bits with nothing pending writes
// 0xFF and leaves 1 bit.
void TShrinker::PutCode(int32_t code) {
  fBitBuffer |= static_cast<uint32_t>(code) << fBitCount;
  fBitCount += fCodeSize;
  while (fBitCount >= 8) {
    fOutputBuffer[fOutputUsed++] = static_cast<uint8_t>(fBitBuffer);
    if (fOutputUsed == fOutputBuffer.size()) FlushOutput();
    fBitBuffer >>= 8;
    fBitCount -= 8;
  }
}

// The last partial byte is written with its high bits zero.
void TShrinker::FlushBits() {
  if (fBitCount > 0) {
    fOutputBuffer[fOutputUsed++] = static_cast<uint8_t>(fBitBuffer);
    if (fOutputUsed == fOutputBuffer.size()) FlushOutput();
  }
  fBitBuffer = 0;
  fBitCount = 0;
}

// One LZW step. If current plus byte is a known string, the match grows. Otherwise the current
// code is written, current plus byte becomes a new string, and the match restarts with the byte.
void TShrinker::ProcessByte(uint8_t byte) {
  constexpr int32_t kControl = 256;
  TCodeTable& table = *fTable;
  // The first byte only starts a match; nothing is written yet.
  if (fCurrent < 0) {
    fCurrent = byte;
    return;
  }
  // When the table is full, the current code is written first, then control 256 with subcode 2
  // tells the decoder that a partial clear follows. The code size is not reduced.
  if (table.Full()) {
    PutCode(fCurrent);
    PutCode(kControl);
    PutCode(2);
    table.PartialClear();
    // The string that could not be added before the clear takes the first freed code, or nothing
    // when no code was freed.
    table.Add(fCurrent, byte);
    fCurrent = byte;
    return;
  }
  if (const int32_t code = table.Find(fCurrent, byte); code >= 0) {
    fCurrent = code;
    return;
  }
  PutCode(fCurrent);
  table.Add(fCurrent, byte);
  fCurrent = byte;
  // Once the next code to hand out no longer fits the width, control 256 with subcode 1 widens the
  // codes, up to 13 bits. Example: next code 512 above max 511 at 9 bits gives 10 bits and max
  // 1023.
  if (table.NextFreeCode() > fMaxCode && fCodeSize < 13) {
    PutCode(kControl);
    PutCode(1);
    ++fCodeSize;
    fMaxCode = (1 << fCodeSize) - 1;
  }
}

void TShrinker::Execute() {
  constexpr int32_t kPieceSize = 255;
  // Every Execute starts from a fresh table and reset coder state, and the table is released at
  // the end.
  fTable = std::make_unique<TCodeTable>();
  fOutputBuffer.assign(fBufferSize, 0);
  fOutputUsed = 0;
  fBitBuffer = 0;
  fBitCount = 0;
  fCodeSize = 9;
  fMaxCode = 511;
  fCurrent = -1;
  fCrc32 = 0xFFFFFFFF;

  const int64_t inputSize = fInput->GetSize();
  const int64_t step = ProgressStepBytes(inputSize);
  std::vector<uint8_t> buffer(fBufferSize);
  int64_t bytesIn = 0;
  int64_t nextMark = step;
  for (int32_t got; (got = fInput->Read(buffer, static_cast<int32_t>(fBufferSize))) > 0;) {
    // The coder takes a buffer in small pieces, so that progress comes at
    // every step even when one buffer holds many steps.
    for (int32_t taken = 0; taken < got;) {
      // Pieces of at most 255 bytes; the CRC and the coder see each piece before the progress
      // check.
      const int32_t piece = std::min(got - taken, kPieceSize);
      const std::span<const uint8_t> bytes(buffer.data() + taken, static_cast<std::size_t>(piece));
      fCrc32 = UpdateZipCRC32(fCrc32, bytes);
      for (const uint8_t byte : bytes) ProcessByte(byte);
      taken += piece;
      bytesIn += piece;
      if (bytesIn >= nextMark) {
        ReportProgress(bytesIn, inputSize);
        while (nextMark <= bytesIn) nextMark += step;
      }
    }
  }
  // The last match has not been written yet.
  if (fCurrent >= 0) PutCode(fCurrent);
  // Pending bits go to the buffer before the buffer goes to the output.
  FlushBits();
  FlushOutput();
  fTable.reset();
  fCrc32 = ~fCrc32;
}

// --- TZipper -------------------------------------------------------------------------

TZipper::TZipper() { fFileName = Utf16ToUtf8(GUIDToText(NewGUID())); }

TZipper::~TZipper() = default;

// Only entries and files are dropped; the name, settings, hooks and comment stay.
void TZipper::Clear() {
  fEntries.Clear();
  fFiles.clear();
}

// The archive reference lives until WriteToStream returns. om_CreateAlways replaces any existing
// file.
void TZipper::WriteAll() {
  TRef<TStream> archive;
  if (OnOpenArchive) archive = OnOpenArchive(fFileName, kZipOpenCreate);
  // Read and write: nothing is read back, but a hook's stream may be either.
  if (!archive) archive = TFileStream::CreateOpen(ZipNameToPath(fFileName), am_ReadWrite, dm_DenyWrite, om_CreateAlways);
  WriteToStream(archive.Get());
}

void TZipper::WriteAll(const std::string& fileName) {
  SetFileName(fileName);
  WriteAll();
}

// fFiles keeps these names after the run; the guard removes only the entries made from them.
void TZipper::WriteListed(const std::string& fileName, const std::vector<std::string>& diskFileNames) {
  SetFileName(fileName);
  fFiles = diskFileNames;
  WriteAll();
}

void TZipper::WriteEntries(const std::string& fileName, const TZipFileEntries& entries) {
  SetFileName(fileName);
  // The given entries replace all current ones.
  fEntries = entries;
  WriteAll();
}

// Runs before any byte of the archive is written; every error names the index of the entry.
void TZipper::PrepareEntries() {
  for (int32_t i = 0; i < fEntries.Count(); ++i) {
    TZipFileEntry& entry = fEntries[i];
    // The headers give the name 16 bits of length: a longer one would make
    // every record after it unreadable.
    if (entry.ArchiveFileName().size() > 0xFFFF)
      throw EZipError(Formatted("Archive filename of entry %d is longer than 65535 bytes.", i));
    if (entry.Stream) {
      if (entry.ArchiveFileName().empty()) throw EZipError(Formatted("Missing archive filename in streamed entry %d.", i));
      // A streamed entry's size is its stream's size; an attribute of 0 becomes the default mode.
      entry.Size = entry.Stream->GetSize();
      if (entry.Attributes == 0) entry.Attributes = kStreamEntryAttributes;
      continue;
    }
    if (entry.DiskFileName.empty()) throw EZipError(Formatted("Missing filename in entry %d.", i));
    // Directory entries keep their size, date and attributes as given.
    if (entry.IsDirectory()) continue;
    const UString path = ZipNameToPath(entry.DiskFileName);
    TFileParams info;
    // A missing file or a folder raises EZipError.
    if (!GetFileInfo(path, info) || info.Folder) throw EZipError(Formatted("File \"%s\" does not exist.", entry.DiskFileName));
    entry.Size = info.Size;
    entry.DateTime = DateTimeToDays(info.LastWriteTime);
    // The mode of what the entry's data are read from: a link is archived as
    // the file it points to, as its size and date already are.
    struct stat status;
    // When stat fails, the entry keeps the attributes it was given.
    if (::stat(ToFileSystemName(path).c_str(), &status) == 0) entry.Attributes = status.st_mode;
  }
}

void TZipper::WriteToStream(TStream* stream) {
  // Counted before fFiles is appended, so the guard removes exactly the entries that this run
  // added.
  const int32_t callerCount = fEntries.Count();
  fEntries.AddFileEntries(fFiles);
  // However the run ends, the entries are as the caller left them.
  struct TRunGuard {
    TZipper& Zipper;
    int32_t CallerCount;
    ~TRunGuard() {
      Zipper.fBusy = false;
      Zipper.fArchive = nullptr;
      Zipper.fWritten.clear();
      Zipper.fEntries.Truncate(CallerCount);
    }
  } guard{*this, callerCount};

  // With no entries, nothing is written, not even an end record.
  if (fEntries.Count() == 0) return;
  // From 65535 entries on, the 16-bit counts of the end record cannot hold the count, so the Zip64
  // records are planned from the start.
  fNeedsZip64 = fEntries.Count() > 65534;
  fBusy = true;
  PrepareEntries();

  fArchive = stream;
  fWritten.clear();
  fTotalBytes = 0;
  // The total comes from the prepared sizes and is used only for the progress fraction.
  for (int32_t i = 0; i < fEntries.Count(); ++i) fTotalBytes += fEntries[i].Size;
  fBytesDone = 0;
  for (int32_t i = 0; i < fEntries.Count(); ++i) {
    TZipFileEntry& entry = fEntries[i];
    // Setting the last report one interval back lets an entry's first report come a millisecond
    // after it starts instead of a full interval.
    fLastReport = MillisecondTicks() - kReportInterval;
    fCurrentFile = Utf16ToUtf8(Utf8ToUtf16(entry.DiskFileName));
    WriteEntry(entry);
    // Progress advances by the prepared size, not by the bytes the compressor actually read.
    fBytesDone += entry.Size;
  }
  WriteCentralDirectory();
}

// At most one call per more than 20 ms. Example: 300 bytes done before this entry, position 100,
// total 1000 give 0.4. A total of 0 gives 1.0.
void TZipper::CompressorProgress(int64_t position, int64_t) {
  const int64_t now = MillisecondTicks();
  if (now - fLastReport <= kReportInterval) return;
  if (OnProgress) {
    const double done = static_cast<double>(fBytesDone + position);
    OnProgress(fCurrentFile, fTotalBytes > 0 ? done / static_cast<double>(fTotalBytes) : 1.0);
  }
  fLastReport = now;
}

// A streamed entry is rewound and its reference shared. A directory gets an empty stream, so it
// has no data and a CRC of 0.
TRef<TStream> TZipper::OpenInput(TZipFileEntry& entry) {
  if (entry.Stream) {
    entry.Stream->SetPosition(0);
    return entry.Stream;
  }
  if (entry.IsDirectory()) return MakeRef<TStringStream>();
  TRef<TStream> input;
  if (OnOpenFile) input = OnOpenFile(entry.DiskFileName, kZipOpenRead);
  if (!input)
    input = TFileStream::CreateOpen(ZipNameToPath(entry.DiskFileName), am_Read, dm_DenyWrite, om_OpenExisting);
  return input;
}

// Up to InMemSize bytes are compressed in memory. Larger inputs use a file beside the archive with
// its extension replaced by .tmp; when the archive already ends in .tmp, ".tmp" is appended
// instead. Example: out.zip gives out.tmp. The path is set even when the hook opens the file.
TRef<TStream> TZipper::OpenCompressedStream(int64_t inputSize, UString& temporaryFile) {
  if (inputSize <= InMemSize) return MakeRef<TMemoryStream>();
  const UString archive = ZipNameToPath(fFileName);
  temporaryFile = ReplaceExtension(archive, u".tmp");
  if (temporaryFile == archive) temporaryFile = archive + u".tmp";
  TRef<TStream> stream;
  if (OnOpenFile) stream = OnOpenFile(Utf16ToUtf8(temporaryFile), kZipOpenCreate);
  if (!stream) stream = TFileStream::CreateOpen(temporaryFile, am_ReadWrite, dm_DenyWrite, om_CreateAlways);
  return stream;
}

// The one place that picks the compressor; a subclass may return another TCompressor.
std::unique_ptr<TCompressor> TZipper::MakeCompressor(TZipFileEntry& entry, TStream* input, TStream* output) {
  return std::make_unique<TDeflater>(input, output, fBufferSize, UTF8Names, entry.CompressionLevel);
}

void TZipper::WriteEntry(TZipFileEntry& entry) {
  TRef<TStream> input = OpenInput(entry);
  if (OnStartFile) OnStartFile(entry.ArchiveFileName());

  // Value-initialised, so any field not set below is zero.
  TWrittenEntry written{};
  written.VersionNeeded = kBaseVersion;
  written.Size = static_cast<uint64_t>(entry.Size);
  // The local header's offset is the archive stream's absolute position.
  written.Offset = static_cast<uint64_t>(fArchive->GetPosition());
  written.Attributes = entry.Attributes;
  written.Name = entry.ArchiveFileName();
  DateTimeToZipDateTime(entry.DateTime, written.Date, written.Time);

  // Declared before compressed, so the compressed stream is released before the temporary file is
  // deleted.
  TTemporaryFile temporary;
  TRef<TStream> compressed = OpenCompressedStream(input->GetSize(), temporary.Path);
  std::unique_ptr<TCompressor> compressor = MakeCompressor(entry, input.Get(), compressed.Get());
  compressor->OnProgress = TZipProgressEvent::Bind<&TZipper::CompressorProgress>(this);
  compressor->PercentStep = PercentStep;
  compressor->Execute();
  written.Crc32 = compressor->Crc32();

  const auto compressedSize = static_cast<uint64_t>(compressed->GetSize());
  // Level zcNone is always stored. Otherwise the compressed form is kept only when strictly
  // smaller. Example: 100 bytes that compress to 100 are stored.
  const bool keepCompressed = entry.CompressionLevel != zcNone && compressedSize < written.Size;
  if (keepCompressed) {
    written.Method = compressor->ZipID();
    written.Flags = static_cast<uint16_t>(compressor->ZipBitFlag() | (UTF8Names ? kFlagUtf8 : 0));
    written.CompressedSize = compressedSize;
    written.VersionNeeded = std::max(written.VersionNeeded, compressor->ZipVersionReqd());
  } else {
    written.Method = kZipMethodStored;
    written.Flags = UTF8Names ? kFlagUtf8 : 0;
    // A stored entry copies the raw input, so both sizes are equal.
    written.CompressedSize = written.Size;
  }
  // The compressor is released before the copy, since its CRC and flags have been taken.
  compressor.reset();

  auto header = MakeRef<TMemoryStream>();
  written.WriteLocalHeader(header.Get());
  FlushRecords(header.Get(), fArchive);
  // Size and CRC are known before the data, so the data follow the local header directly, with no
  // data descriptor.
  CopyWhole(keepCompressed ? compressed.Get() : input.Get(), fArchive);
  // Any entry that needs a central Zip64 block also makes the end records Zip64.
  if (written.CentralNeedsZip64()) fNeedsZip64 = true;
  fWritten.push_back(written);
  compressed.Reset();

  if (OnEndFile) {
    const auto size = static_cast<double>(written.Size);
    // The space saved in percent. Example: 1000 bytes compressed to 250 give 75. A stored entry
    // gives 0, and so does an empty one.
    OnEndFile(written.Size == 0 ? 0.0 : (size - static_cast<double>(written.CompressedSize)) * 100.0 / size);
  }
}

void TZipper::WriteCentralDirectory() {
  constexpr int64_t kFlushSize = 65536;
  const auto directoryStart = static_cast<uint64_t>(fArchive->GetPosition());
  auto records = MakeRef<TMemoryStream>();
  // Records go into the memory stream, and only FlushRecords moves them to fArchive.
  TStream* archive = records.Get();
  // Starts at 45, so the Zip64 end record never claims a lower version than the one it needs.
  uint16_t versionNeeded = kZip64Version;
  for (const TWrittenEntry& written : fWritten) {
    written.WriteCentralHeader(archive);
    versionNeeded = std::max(versionNeeded, written.VersionNeeded);
    // Flushing at 64 KiB bounds the memory that a long directory takes.
    if (records->GetSize() >= kFlushSize) FlushRecords(records.Get(), fArchive);
  }
  FlushRecords(records.Get(), fArchive);
  // After the last flush, the directory's end is where the Zip64 end record starts.
  const auto directoryEnd = static_cast<uint64_t>(fArchive->GetPosition());
  const uint64_t count = fWritten.size();
  const uint64_t directorySize = directoryEnd - directoryStart;
  if (count > 0xFFFF || directorySize >= kZip64Marker || directoryStart >= kZip64Marker) fNeedsZip64 = true;

  if (fNeedsZip64) {
    archive->WriteUInt32(kZip64EndRecordSignature);
    // 44 is the record's 56 fixed bytes minus its 4-byte signature and this 8-byte field.
    archive->WriteInt64(44);  // size of the rest of the record
    archive->WriteUInt16(versionNeeded);
    archive->WriteUInt16(versionNeeded);
    archive->WriteUInt32(0);  // this disk
    archive->WriteUInt32(0);  // disk with the directory
    archive->WriteInt64(static_cast<int64_t>(count));
    archive->WriteInt64(static_cast<int64_t>(count));
    archive->WriteInt64(static_cast<int64_t>(directorySize));
    archive->WriteInt64(static_cast<int64_t>(directoryStart));
    // The locator gives the offset of the Zip64 end record, which starts at directoryEnd.
    archive->WriteUInt32(kZip64LocatorSignature);
    archive->WriteUInt32(0);
    archive->WriteInt64(static_cast<int64_t>(directoryEnd));
    archive->WriteUInt32(1);  // total disks
  }
  // The comment field holds at most 65535 bytes.
  const std::string comment = FileComment.substr(0, 0xFFFF);
  // Counts above 0xFFFF show as 0xFFFF, and the Zip64 record holds the real count.
  const auto shownCount = static_cast<uint16_t>(std::min<uint64_t>(count, 0xFFFF));
  archive->WriteUInt32(kZipEndRecordSignature);
  archive->WriteUInt16(0);
  archive->WriteUInt16(0);
  archive->WriteUInt16(shownCount);
  archive->WriteUInt16(shownCount);
  // Values at or above the marker show as the marker, and the Zip64 record holds the real ones.
  archive->WriteUInt32(static_cast<uint32_t>(std::min<uint64_t>(directorySize, kZip64Marker)));
  archive->WriteUInt32(static_cast<uint32_t>(std::min<uint64_t>(directoryStart, kZip64Marker)));
  archive->WriteUInt16(static_cast<uint16_t>(comment.size()));
  WriteName(archive, comment);
  // The end records and the comment reach the archive in one write.
  FlushRecords(records.Get(), fArchive);
}

}  // namespace tamrel
