/*
 * Implements TFileStream over POSIX file descriptors. Open maps access and creation modes to open
 * flags and, only for dm_DenyReadWrite, takes an exclusive non-blocking flock. Every raised error
 * first stores errno in fLastError. Reads, writes and seeks keep fPosition in step with the
 * descriptor's offset, and SetSize grows a file by writing zero blocks. The free functions turn
 * opening, saving and loading whole files into nil or false answers, and InitializeFileStream
 * installs the reading and writing openers as the named-file hooks.
 */
#include "core/streams/kpFileStream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace tamrel {

namespace {

// SetSize writes zeros in blocks of at most 32768 bytes.
constexpr int32_t kZeroBlockSize = 32768;

int OpenFlags(TFileAccessMode access, TFileOpenMode create) {
  // Close-on-exec: a spawned program must not inherit, and so keep alive,
  // the lock of a lock file.
  int flags = (access == am_Read ? O_RDONLY : O_RDWR) | O_CLOEXEC;
  // Any access other than am_Read, am_Write included, opens read-write. om_OpenExisting adds no
  // flag, so the file must already exist.
  switch (create) {
    case om_OpenAlways: flags |= O_CREAT; break;
    case om_CreateAlways: flags |= O_CREAT | O_TRUNC; break;
    // O_EXCL makes the open fail when the file already exists.
    case om_CreateNew: flags |= O_CREAT | O_TRUNC | O_EXCL; break;
    default: break;
  }
  return flags;
}

template <class Call>
auto RetryInterrupted(Call call) {
  for (;;) {
    const auto result = call();
    // Only EINTR is retried; any other failure is returned with errno still set.
    if (result >= 0 || errno != EINTR) return result;
  }
}

// Keeps the cause (errno, read first) for LastError before raising.
template <class TError>
[[noreturn]] void RaiseFileError(const char* prefix, const UString& fileName, int32_t& lastError) {
  // errno is read before the message is built, so the conversion cannot overwrite the cause.
  lastError = errno;
  throw TError(prefix + ToFileSystemName(fileName));
}

}  // namespace

TFileStream::TFileStream(const UString& fileName, TFileAccessMode access, TFileDenyMode share,
                         TFileOpenMode create) {
  Open(fileName, access, share, create);
}

TRef<TFileStream> TFileStream::CreateOpen(const UString& fileName, TFileAccessMode access, TFileDenyMode share,
                                          TFileOpenMode create) {
  return MakeRef<TFileStream>(fileName, access, share, create);
}

TRef<TFileStream> TFileStream::CreateReadWrite(const UString& fileName) {
  return CreateOpen(fileName, am_ReadWrite, dm_DenyWrite, om_OpenAlways);
}

void TFileStream::OpenReadWrite(const UString& fileName) { Open(fileName, am_ReadWrite, dm_DenyWrite, om_OpenAlways); }

void TFileStream::Open(const UString& fileName, TFileAccessMode access, TFileDenyMode share, TFileOpenMode create) {
  // Closing first releases any earlier handle and its lock.
  Close();
  const std::string name = ToFileSystemName(fileName);
  const bool exclusive = share == dm_DenyReadWrite;
  int flags = OpenFlags(access, create);
  // Under an exclusive lock the file is emptied only once the lock is ours:
  // a refused opener must not destroy the holder's contents.
  const bool truncateWhenLocked = exclusive && (flags & O_TRUNC) && !(flags & O_EXCL);
  if (truncateWhenLocked) flags &= ~O_TRUNC;
  // The mode 0666 applies only to a file being created and is reduced by the umask.
  const int handle = RetryInterrupted([&] { return ::open(name.c_str(), flags, 0666); });
  if (handle < 0) RaiseFileError<EFileOpenError>("Error Open File: ", fileName, fLastError);
  if (exclusive) {
    const auto refuse = [&](const char* prefix) {
      // close can change errno, so the cause is saved and put back before raising.
      const int cause = errno;
      ::close(handle);
      errno = cause;
      RaiseFileError<EFileOpenError>(prefix, fileName, fLastError);
    };
    // LOCK_NB makes the open fail at once, instead of waiting, when another descriptor holds the
    // lock.
    if (RetryInterrupted([&] { return ::flock(handle, LOCK_EX | LOCK_NB); }) != 0) refuse("Error DenyReadWrite mode : ");
    if (truncateWhenLocked && ::ftruncate(handle, 0) != 0) refuse("Error Open File: ");
  }
  // The fields are set only on success, so a failed Open leaves the stream closed.
  fHandle = handle;
  fLocked = exclusive;
  fFileName = fileName;
}

void TFileStream::Close() {
  if (fHandle < 0) return;
  if (fLocked) ::flock(fHandle, LOCK_UN);
  ::close(fHandle);
  fHandle = -1;
  fLocked = false;
  // A closed stream starts again at position zero.
  fPosition = 0;
  fFileName.clear();
}

void TFileStream::Cleanup() {
  Close();
  TStream::Cleanup();
}

int64_t TFileStream::GetSize() {
  struct stat info;
  // A closed stream, or one fstat fails on, reports size zero.
  if (fHandle < 0 || ::fstat(fHandle, &info) != 0) return 0;
  return info.st_size;
}

void TFileStream::SetPosition(int64_t position) {
  if (fHandle < 0) return;
  off_t reached = ::lseek(fHandle, position, SEEK_SET);
  // A failed seek falls back to the end and then to the current offset; the error is raised only
  // when all three fail.
  if (reached < 0) reached = ::lseek(fHandle, 0, SEEK_END);
  if (reached < 0) reached = ::lseek(fHandle, 0, SEEK_CUR);
  if (reached < 0) RaiseFileError<EFileSeekError>("Error Seek File: ", fFileName, fLastError);
  fPosition = reached;
}

void TFileStream::SetSize(int64_t size) {
  if (fHandle < 0) return;
  const int64_t oldSize = GetSize();
  const int64_t oldPosition = fPosition;
  // Writing the zeros (rather than a sparse extension) claims the space now,
  // so a full disk shows here and not at a later write.
  static const uint8_t zeros[kZeroBlockSize] = {};
  // Runs only when growing. Example: from 10 bytes to 70000, pwrite writes 32768, 32768 and 4454
  // bytes at offsets 10, 32778 and 65546.
  for (int64_t end = oldSize; end < size;) {
    const auto block = static_cast<size_t>(std::min<int64_t>(size - end, kZeroBlockSize));
    // pwrite leaves the descriptor's offset alone, so the position is set afterwards.
    const ssize_t written = RetryInterrupted([&] { return ::pwrite(fHandle, zeros, block, end); });
    if (written <= 0) RaiseFileError<EFileWriteError>("Error Write File: ", fFileName, fLastError);
    end += written;
  }
  // The position is clamped to the new size: position 100 with size 50 gives 50.
  SetPosition(std::min(size, oldPosition));
  // ftruncate sets the exact size; after the zeros, this only matters when shrinking.
  if (::ftruncate(fHandle, size) != 0) RaiseFileError<EFileWriteError>("Error Write File: ", fFileName, fLastError);
}

int32_t TFileStream::ReadData(std::span<uint8_t> buffer, int32_t offset, int32_t count) {
  if (fHandle < 0) return 0;
  // The count is cut to what fits in the buffer after offset; nothing is read when none is left.
  count = ClipToBuffer(buffer.size(), offset, count);
  if (count <= 0) return 0;
  const ssize_t got = RetryInterrupted([&] { return ::read(fHandle, buffer.data() + offset, count); });
  if (got < 0) RaiseFileError<EFileReadError>("Error Read File: ", fFileName, fLastError);
  // A read at the end of the file gets 0 and leaves the position unchanged.
  fPosition += got;
  return static_cast<int32_t>(got);
}

int32_t TFileStream::WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) {
  if (fHandle < 0) return 0;
  count = ClipToBuffer(buffer.size(), offset, count);
  if (count <= 0) return 0;
  // A short write is continued: the next call tells why it stopped (a full
  // disk, a size limit), which LastError then keeps.
  int32_t done = 0;
  while (done < count) {
    const ssize_t written =
        RetryInterrupted([&] { return ::write(fHandle, buffer.data() + offset + done, count - done); });
    // Only a failure on the first chunk raises; a later failure returns the bytes already written.
    if (written < 0 && done == 0) RaiseFileError<EFileWriteError>("Error Write File: ", fFileName, fLastError);
    if (written <= 0) {
      // A write that moves no bytes leaves LastError at 0.
      fLastError = written < 0 ? errno : 0;
      break;
    }
    done += static_cast<int32_t>(written);
    fPosition += written;
  }
  return done;
}

// --- Whole files and the named-file hooks -------------------------------------------

TRef<TFileStream> OpenFileForReading(const UString& fileName) {
  // Missing paths and folders answer nil without trying to open.
  if (!PathIsFile(fileName)) return nullptr;
  try {
    return TFileStream::CreateOpen(fileName, am_Read, dm_DenyWrite, om_OpenExisting);
  } catch (...) {
    return nullptr;
  }
}

bool OpenForWriting(TFileStream& stream, const UString& fileName, bool truncate) {
  try {
    stream.Open(fileName, am_ReadWrite, dm_DenyWrite, truncate ? om_CreateAlways : om_OpenAlways);
    return true;
  } catch (...) {
    // errno is set again from LastError, so the caller still sees the cause after the exception is
    // handled.
    errno = stream.LastError();
    return false;
  }
}

TRef<TFileStream> OpenFileForWriting(const UString& fileName, bool truncate) {
  TRef<TFileStream> stream = MakeRef<TFileStream>();
  // On failure the fresh stream is released with the local reference, and nil is answered.
  return OpenForWriting(*stream, fileName, truncate) ? stream : nullptr;
}

bool SaveStreamToFile(TStream* source, const UString& fileName) {
  try {
    // om_CreateAlways empties an existing file before the copy.
    const auto file = TFileStream::CreateOpen(fileName, am_Write, dm_DenyWrite, om_CreateAlways);
    file->LoadFromStream(source);
    return true;
  } catch (...) {
    return false;
  }
}

bool LoadStreamFromFile(const UString& fileName, TStream* destination) {
  try {
    const auto file = TFileStream::CreateOpen(fileName, am_Read, dm_DenyWrite, om_OpenExisting);
    destination->LoadFromStream(file.Get());
    return true;
  } catch (...) {
    return false;
  }
}

void InitializeFileStream() {
  // From here on, the named-file hooks open streams through these two functions.
  OpenReadStream = TOpenReadStreamHook::Of<&OpenFileForReading>();
  OpenWriteStream = TOpenWriteStreamHook::Of<&OpenFileForWriting>();
}

}  // namespace tamrel
