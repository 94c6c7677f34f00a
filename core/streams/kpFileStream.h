// TStream over a POSIX file descriptor, with the exclusive advisory lock that
// serves the system's lock files, and the functions that the named-file hooks
// of the stream unit are bound to.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "core/files/kpFileUtils.h"
#include "core/streams/kxStream.h"

namespace tamrel {

// The file errors derive from the run time's general exception class, not
// from TCommonException. Each message is a fixed prefix followed by the file
// name in UTF-8.
class EFileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
// "Error Open File: " or, when the exclusive lock is held elsewhere,
// "Error DenyReadWrite mode : ".
TAMREL_EXCEPTION(EFileOpenError, EFileError);
TAMREL_EXCEPTION(EFileSeekError, EFileError);   // "Error Seek File: "
TAMREL_EXCEPTION(EFileReadError, EFileError);   // "Error Read File: "
TAMREL_EXCEPTION(EFileWriteError, EFileError);  // "Error Write File: "
TAMREL_EXCEPTION(EFileAccessError, EFileError);

// Opened with an access code (am_Read reads; am_Write and am_ReadWrite both
// read and write), a share code (dm_DenyReadWrite holds an exclusive,
// non-blocking flock that any other holder of the file - another process or
// another open in this one - is refused; the other codes lock nothing) and a
// create code. While closed, sizes, positions and transfers are 0. The lock
// ends with Close, with the last reference, or with the process.
class TFileStream : public TStream {
public:
  TFileStream() = default;
  // Opens at once; raises EFileOpenError and leaves nothing behind.
  TFileStream(const UString& fileName, TFileAccessMode access, TFileDenyMode share, TFileOpenMode create);
  static TRef<TFileStream> CreateOpen(const UString& fileName, TFileAccessMode access, TFileDenyMode share,
                                      TFileOpenMode create);
  // Read and write, created when missing.
  static TRef<TFileStream> CreateReadWrite(const UString& fileName);

  // Closes first (releasing a held lock), then opens; raises EFileOpenError
  // and stays closed on failure.
  virtual void Open(const UString& fileName, TFileAccessMode access, TFileDenyMode share, TFileOpenMode create);
  virtual void Close();
  void OpenReadWrite(const UString& fileName);

  bool IsOpen() const { return fHandle >= 0; }
  bool IsLocked() const { return fLocked; }
  const UString& FileName() const { return fFileName; }
  int32_t Handle() const { return fHandle; }
  // The cause (errno) of the last failed open, seek, size change, read or
  // write, also of a write that stopped short; 0 when none failed.
  int32_t LastError() const noexcept { return fLastError; }

  int64_t GetPosition() override { return fPosition; }
  // An offset the file refuses (a negative one) leaves the stream at its end;
  // one beyond the end is kept, and a write there leaves a zero-filled gap.
  void SetPosition(int64_t position) override;
  int64_t GetSize() override;
  // Grows by writing zero bytes after the old end; keeps the position unless
  // it lies beyond the new end.
  void SetSize(int64_t size) override;
  int32_t ReadData(std::span<uint8_t> buffer, int32_t offset, int32_t count) override;
  int32_t WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) override;
  void Cleanup() override;

private:
  UString fFileName;
  int32_t fHandle = -1;
  int64_t fPosition = 0;
  bool fLocked = false;
  int32_t fLastError = 0;
};

// An existing file opened read-only; nil for a folder, a missing file or one
// that cannot be opened.
TRef<TFileStream> OpenFileForReading(const UString& fileName);
// Read and write, created when missing, emptied when truncate is set; nil,
// with errno set to the cause, when it cannot be opened.
TRef<TFileStream> OpenFileForWriting(const UString& fileName, bool truncate);
// The same into a stream of the caller's (a subclass); false, with errno
// set to the cause, when it cannot be opened.
bool OpenForWriting(TFileStream& stream, const UString& fileName, bool truncate);
// Writes the whole source, from its first byte, to a new or emptied file;
// the source keeps its position. False on any failure.
bool SaveStreamToFile(TStream* source, const UString& fileName);
// Replaces the destination's contents with the file's. False on any failure.
bool LoadStreamFromFile(const UString& fileName, TStream* destination);

// Drops the held stream; true when there was one.
template <class T>
bool ReleaseAndClear(TRef<T>& stream) {
  const bool held = static_cast<bool>(stream);
  stream.Reset();
  return held;
}

// Binds OpenReadStream and OpenWriteStream to the two functions above. Runs
// after InitializeStream.
void InitializeFileStream();

}  // namespace tamrel
