// ZIP archives as the PKWARE application note lays them down, Zip64 records
// included: the entry classes, the reader TUnZipper, the CRC-32 and the
// conversions of MS-DOS time stamps and file attributes. Stored and deflated
// entries are read; encrypted entries, patch data and archives split over
// several disks are refused.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/Hooks.h"
#include "core/streams/kxStream.h"
#include "formats/zip/kpZlibPack.h"

namespace tamrel {

// Every failure the unit detects itself. Damaged deflate data fails in zlib
// (EZDecompressionError), short reads and open failures in the streams.
class EZipError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Record signatures of the application note, for the reader and the writer.
inline constexpr uint32_t kZipLocalHeaderSignature = 0x04034b50;
inline constexpr uint32_t kZipCentralHeaderSignature = 0x02014b50;
inline constexpr uint32_t kZipEndRecordSignature = 0x06054b50;
inline constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
inline constexpr uint32_t kZip64EndRecordSignature = 0x06064b50;
inline constexpr uint16_t kZip64ExtraId = 1;
// A 32-bit size or offset field with this value is in the ZIP64 extra field.
inline constexpr uint32_t kZip64Marker = 0xFFFFFFFF;
inline constexpr uint16_t kZipMethodStored = 0;

// Host systems of the high byte of "version made by".
inline constexpr uint8_t kZipHostFAT = 0;
inline constexpr uint8_t kZipHostUnix = 3;
inline constexpr uint8_t kZipHostHPFS = 6;
inline constexpr uint8_t kZipHostNTFS = 10;
inline constexpr uint8_t kZipHostVFAT = 14;
inline constexpr uint8_t kZipHostOSX = 19;

// Open modes passed to the open-file hooks.
inline constexpr uint16_t kZipOpenRead = 0x0000;
inline constexpr uint16_t kZipOpenReadDenyWrite = 0x0020;
inline constexpr uint16_t kZipOpenCreate = 0xFF00;

// One file of an archive.
class TZipFileEntry {
public:
  // Host Unix, default compression, dated now (local time), no attributes.
  TZipFileEntry();

  // The '/'-separated name inside the archive; the disk file name while none
  // is set.
  const std::string& ArchiveFileName() const { return fArchiveFileName.empty() ? DiskFileName : fArchiveFileName; }
  void SetArchiveFileName(std::string name) { fArchiveFileName = std::move(name); }

  // Copies both names, size, date, source stream, host and attributes.
  void Assign(const TZipFileEntry& source);

  // With no attributes: the name ends with '/'. Otherwise FAT hosts test the
  // folder bit, Unix hosts the file type, others the trailing '/'.
  bool IsDirectory() const;
  // FAT hosts: the reparse bit; Unix hosts: the link type; never otherwise.
  bool IsLink() const;

  std::string DiskFileName;
  int64_t Size = 0;
  // Days since 1899-12-30 with the time of day as the fraction.
  double DateTime;
  uint8_t OS = kZipHostUnix;
  // Unix mode bits for hosts 3 and 19, FAT attribute bits otherwise.
  uint32_t Attributes = 0;
  TZCompressionLevel CompressionLevel = zcDefault;
  uint64_t HeaderOffset = 0;
  // The writer reads the entry's data from here instead of the disk file.
  TRef<TStream> Stream;

private:
  std::string fArchiveFileName;
};

// An entry read from an archive's central directory.
class TFullZipFileEntry : public TZipFileEntry {
public:
  uint16_t Flags = 0;
  int64_t CompressedSize = 0;
  uint32_t CRC32 = 0;
};

using TFullZipFileEntries = std::vector<TFullZipFileEntry>;

// --- Shared conversions ------------------------------------------------------------

// The running CRC-32 of the application note: start at 0xFFFFFFFF, update
// with every block and invert at the end.
uint32_t UpdateZipCRC32(uint32_t crc, std::span<const uint8_t> bytes);
uint32_t ZipCRC32(std::span<const uint8_t> bytes);

// A month or day of 0 is read as 1. An impossible date or time raises
// EConvertError.
double ZipDateTimeToDateTime(uint16_t zipDate, uint16_t zipTime);
// Years before 1980 give 1980-01-01 00:00:00, years after 2107 give
// 2107-12-31 23:59:58.
void DateTimeToZipDateTime(double dateTime, uint16_t& zipDate, uint16_t& zipTime);
// 0544 when read-only, else 0744, with the type: link, folder or file.
uint32_t ZipFATAttributesToUnixMode(uint32_t attributes);
// The archive bit, hidden for names that begin with '.', system for
// devices, FIFOs and sockets, folder, link, and read-only without owner write.
uint32_t ZipUnixModeToFATAttributes(const std::string& fileName, uint32_t mode);
// The path text of an entry or archive name: UTF-8 in either form the
// system meets; other bytes are taken as the file system gives them.
UString ZipNameToPath(const std::string& name);

// --- Decompressors -------------------------------------------------------------------

// Called with the bytes done so far and the total.
using TZipProgressEvent = TMethod<void(int64_t position, int64_t total)>;

// Decompresses one entry from the archive stream into an output stream,
// keeping the CRC-32 of what it wrote.
class TDeCompressor {
public:
  TDeCompressor(TStream* input, TStream* output, uint32_t bufferSize);
  virtual ~TDeCompressor() = default;

  virtual void Execute() = 0;
  // The method number of the application note this class handles.
  virtual uint16_t ZipID() const = 0;

  uint32_t Crc32() const noexcept { return fCrc32; }

  TZipProgressEvent OnProgress;
  int32_t PercentStep = 1;

protected:
  TStream* fInput;
  TStream* fOutput;
  uint32_t fCrc32 = 0;
  uint32_t fBufferSize;
};

// Method 8: raw deflate data from the archive's position on, up to the end
// of its last block.
class TInflater : public TDeCompressor {
public:
  TInflater(TStream* input, TStream* output, uint32_t bufferSize);

  // The progress hook hears (0, size) first, then the bytes written at every
  // percent step, and (size, size) at the end, size being the input stream's.
  void Execute() override;
  uint16_t ZipID() const override { return 8; }
};

// --- The reader -----------------------------------------------------------------------

using TOnStartFileEvent = TMethod<void(const std::string& fileName)>;
// The compression ratio in percent.
using TOnEndOfFileEvent = TMethod<void(double ratio)>;
using TOnCustomStreamEvent = TMethod<void(TRef<TStream>& stream, TFullZipFileEntry& entry)>;
using TCustomInputStreamEvent = TMethod<void(TRef<TStream>& stream)>;
// Answers a stream for the file, or nil to let the reader open it itself.
using TZipOpenFileEvent = TMethod<TRef<TStream>(const std::string& fileName, uint16_t mode)>;

// What the ZIP reader and writer share: the archive's file name and the
// copy buffer's size, which may not change while a run is under way.
class TZipArchiveSettings {
public:
  static constexpr uint32_t kDefaultBufferSize = 16384;

  // Sizes below the default are ignored.
  void SetBufferSize(uint32_t size);
  void SetFileName(const std::string& fileName);
  uint32_t BufferSize() const noexcept { return fBufferSize; }
  const std::string& FileName() const noexcept { return fFileName; }

protected:
  // Raises EZipError with the message while a run is under way.
  void CheckNotBusy(const char* message) const;

  bool fBusy = false;
  uint32_t fBufferSize = kDefaultBufferSize;
  std::string fFileName;
};

// Lists and extracts the entries of one archive. Names are 8-bit strings,
// UTF-8 in the system. Every failure raises and ends the extraction; the
// archive is closed on the way out and a partly written file stays. The
// output of an entry is released, and the end-of-file hook told, also when
// the entry fails. An empty archive name without an open-input-file hook
// raises the file stream's open error.
//
// Extracting to disk (no create-output-stream hook) keeps every file inside
// the output folder: names with a ".." component or a leading '/', names
// that lead through a symbolic link, and link entries are refused before
// anything of that entry is written.
class TUnZipper : public TZipArchiveSettings {
public:
  TUnZipper();
  virtual ~TUnZipper();
  TUnZipper(const TUnZipper&) = delete;
  TUnZipper& operator=(const TUnZipper&) = delete;

  // May not change while an extraction runs.
  void SetOutputPath(const std::string& outputPath);
  const std::string& OutputPath() const noexcept { return fOutputPath; }
  // The archive comment of the last listing or extraction.
  const std::string& FileComment() const noexcept { return fFileComment; }
  // Filled by the last listing or extraction.
  const TFullZipFileEntries& Entries() const noexcept { return fEntries; }
  // The archive names to extract; empty means all.
  std::set<std::string>& Files() noexcept { return fFiles; }

  virtual void ExtractAll();
  void ExtractAll(const std::string& fileName);
  void ExtractListed(const std::string& fileName, const std::vector<std::string>& names);
  // Reads the central directory only.
  void ListEntries();

  int32_t PercentStep = 1;
  TZipProgressEvent OnProgress;
  TOnEndOfFileEvent OnEndFile;
  TOnStartFileEvent OnStartFile;
  // Supplies the output stream of an entry instead of a file: nothing is
  // then made on disk by the reader itself, except the entry's file (under
  // its name alone, kept inside as above) when the hook gives no stream.
  TOnCustomStreamEvent OnCreateOutputStream;
  // Takes the output stream of an entry when it is written.
  TOnCustomStreamEvent OnReleaseOutputStream;
  TCustomInputStreamEvent OnReleaseInputStream;
  TZipOpenFileEvent OnOpenInputFile;
  TZipOpenFileEvent OnOpenOutputFile;

protected:
  virtual void ExtractEntry(TFullZipFileEntry& entry);
  // Raises EZipError "Unsupported compression format %d" for any method but 8.
  virtual std::unique_ptr<TDeCompressor> MakeDecompressor(TFullZipFileEntry& entry, uint16_t method,
                                                          TStream* archive, TStream* output);

private:
  struct TLocalHeader;

  void OpenArchive();
  void CloseArchive();
  void ReadCentralDirectory();
  void ReadLocalHeader(TFullZipFileEntry& entry);
  void CheckOutputName(const TFullZipFileEntry& entry, const std::string& outputName) const;
  TRef<TStream> OpenOutput(const std::string& outputName, TFullZipFileEntry& entry);
  void ReleaseOutput(TRef<TStream>& output, TFullZipFileEntry& entry);
  void WriteEntryData(TFullZipFileEntry& entry, TStream* output);
  uint32_t CopyStored(int64_t count, TStream* output);
  void ApplyDateAndMode(const std::string& outputName, const TFullZipFileEntry& entry) const;
  [[noreturn]] void RaiseCorrupt() const;

  std::string fOutputPath;
  std::string fFileComment;
  TFullZipFileEntries fEntries;
  std::set<std::string> fFiles;
  TRef<TStream> fArchive;
  std::unique_ptr<TLocalHeader> fLocal;
};

}  // namespace tamrel
