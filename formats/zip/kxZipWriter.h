// The writing half of the ZIP unit: TZipper writes archives of stored and
// deflated entries, with Zip64 records when sizes, offsets or counts need
// them, and the compressors it can use (deflate, and the old LZW "Shrink").
// Entries come from disk files or from streams; an entry whose compressed
// form would not be smaller is stored.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "formats/zip/kxZipper.h"

namespace tamrel {

// The entries to write, in archive order. References to entries stay valid
// while entries are added or removed at the end.
class TZipFileEntries {
public:
  TZipFileEntry& Add();
  // A disk file, stored under its disk name.
  TZipFileEntry& AddFileEntry(const std::string& diskFileName);
  TZipFileEntry& AddFileEntry(const std::string& diskFileName, const std::string& archiveFileName);
  // The stream's data (the entry holds a reference) under the archive name.
  TZipFileEntry& AddFileEntry(TStream* stream, const std::string& archiveFileName);
  // One disk-file entry per name.
  void AddFileEntries(const std::vector<std::string>& diskFileNames);

  int32_t Count() const noexcept { return static_cast<int32_t>(fItems.size()); }
  TZipFileEntry& operator[](int32_t index) { return fItems[static_cast<std::size_t>(index)]; }
  const TZipFileEntry& operator[](int32_t index) const { return fItems[static_cast<std::size_t>(index)]; }
  // Drops the entries from the index on.
  void Truncate(int32_t count);
  void Clear() { fItems.clear(); }

private:
  std::deque<TZipFileEntry> fItems;
};

// Compresses one entry's data from the input's position to its end into the
// output, keeping the CRC-32 of what it read.
class TCompressor {
public:
  TCompressor(TStream* input, TStream* output, uint32_t bufferSize, bool utf8Names);
  virtual ~TCompressor() = default;
  TCompressor(const TCompressor&) = delete;
  TCompressor& operator=(const TCompressor&) = delete;

  virtual void Execute() = 0;
  // Method number, version needed to extract and general-purpose flags of
  // the application note for data this compressor made.
  virtual uint16_t ZipID() const = 0;
  virtual uint16_t ZipVersionReqd() const = 0;
  virtual uint16_t ZipBitFlag() const = 0;

  uint32_t Crc32() const noexcept { return fCrc32; }

  // Hears (bytes read, input size) at every percent step.
  TZipProgressEvent OnProgress;
  int32_t PercentStep = 1;

protected:
  // The step in bytes between two reports; never 0.
  int64_t ProgressStepBytes(int64_t inputSize) const;
  // Adds 0x800 with UTF-8 names.
  uint16_t NameFlags(uint16_t flags) const { return fUtf8Names ? static_cast<uint16_t>(flags | 0x800) : flags; }

  TStream* fInput;
  TStream* fOutput;
  uint32_t fCrc32 = 0;
  uint32_t fBufferSize;
  bool fUtf8Names;
};

// Method 8, raw deflate at the entry's level.
class TDeflater : public TCompressor {
public:
  TDeflater(TStream* input, TStream* output, uint32_t bufferSize, bool utf8Names, TZCompressionLevel level);

  void Execute() override;
  uint16_t ZipID() const override { return 8; }
  uint16_t ZipVersionReqd() const override { return 20; }
  // The level bits: none 6, fastest 4, default 0, maximum 2.
  uint16_t ZipBitFlag() const override;

private:
  TZCompressionLevel fLevel;
};

// Method 1, Shrink: LZW with codes of 9 to 13 bits, growing code sizes and
// partial clearing when the table is full.
class TShrinker : public TCompressor {
public:
  TShrinker(TStream* input, TStream* output, uint32_t bufferSize, bool utf8Names);
  ~TShrinker() override;

  void Execute() override;
  uint16_t ZipID() const override { return 1; }
  uint16_t ZipVersionReqd() const override { return 10; }
  uint16_t ZipBitFlag() const override { return NameFlags(0); }

protected:
  virtual void ReportProgress(int64_t bytesIn, int64_t inputSize);

private:
  struct TCodeTable;
  void PutCode(int32_t code);
  void FlushBits();
  void FlushOutput();
  void ProcessByte(uint8_t byte);

  std::unique_ptr<TCodeTable> fTable;
  std::vector<uint8_t> fOutputBuffer;
  std::size_t fOutputUsed = 0;
  uint32_t fBitBuffer = 0;
  int32_t fBitCount = 0;
  int32_t fCodeSize = 9;
  int32_t fMaxCode = 511;
  int32_t fCurrent = -1;  // the code of the string matched so far; -1 before the first byte
};

// Called with the name of the entry being written and the fraction of all
// entries' bytes done.
using TZipProgressEventEx = TMethod<void(const std::string& fileName, double fraction)>;

// Writes one archive: set the archive name (or give a stream), entries or
// disk files, optional hooks and a comment, then write. Missing names and
// missing disk files raise EZipError before the first byte is written;
// failures of streams, files and zlib reach the caller as they are, with the
// temporary file deleted and the inputs released.
class TZipper : public TZipArchiveSettings {
public:
  static constexpr int64_t kDefaultInMemSize = 262144;

  // The archive name starts as a new GUID in braces.
  TZipper();
  virtual ~TZipper();
  TZipper(const TZipper&) = delete;
  TZipper& operator=(const TZipper&) = delete;

  TZipFileEntries& Entries() noexcept { return fEntries; }
  // Disk files added as entries for one run only.
  std::vector<std::string>& Files() noexcept { return fFiles; }

  // Writes the archive file with all entries and files.
  virtual void WriteAll();
  void WriteAll(const std::string& fileName);
  void WriteListed(const std::string& fileName, const std::vector<std::string>& diskFileNames);
  void WriteEntries(const std::string& fileName, const TZipFileEntries& entries);
  // Writes the archive into a stream, from its position on.
  void WriteToStream(TStream* stream);
  void Clear();

  std::string FileComment;
  // Inputs above this size are compressed through a temporary file beside
  // the archive, smaller ones in memory.
  int64_t InMemSize = kDefaultInMemSize;
  int32_t PercentStep = 1;
  // Every entry gets general-purpose bit 11 (names in UTF-8).
  bool UTF8Names = false;

  TZipProgressEventEx OnProgress;
  TOnStartFileEvent OnStartFile;
  TOnEndOfFileEvent OnEndFile;
  // Opens input files (mode kZipOpenRead) and the temporary file
  // (kZipOpenCreate); nil lets the writer open the file itself.
  TZipOpenFileEvent OnOpenFile;
  // Opens the archive (kZipOpenCreate); nil lets the writer create it.
  TZipOpenFileEvent OnOpenArchive;

protected:
  virtual void WriteEntry(TZipFileEntry& entry);
  // A TDeflater with the buffer size, the UTF-8 flag and the entry's level.
  virtual std::unique_ptr<TCompressor> MakeCompressor(TZipFileEntry& entry, TStream* input, TStream* output);

private:
  struct TWrittenEntry;

  void PrepareEntries();
  TRef<TStream> OpenInput(TZipFileEntry& entry);
  TRef<TStream> OpenCompressedStream(int64_t inputSize, UString& temporaryFile);
  void CompressorProgress(int64_t position, int64_t total);
  void WriteCentralDirectory();

  TZipFileEntries fEntries;
  std::vector<std::string> fFiles;
  TStream* fArchive = nullptr;
  bool fNeedsZip64 = false;
  std::vector<TWrittenEntry> fWritten;
  int64_t fTotalBytes = 0;
  int64_t fBytesDone = 0;
  std::string fCurrentFile;
  int64_t fLastReport = 0;
};

}  // namespace tamrel
