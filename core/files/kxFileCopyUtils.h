// Copies one file, or a folder with everything below it, through file
// streams: optional confirmation before an existing file is replaced, a
// progress callback that can cancel, an entry filter, counts of files and
// bytes, and the transfer of file dates and of the executable mode of copied
// programs.
//
// The data replace the destination through TFileReplacement: staged beside
// it and renamed over it only when the copy is complete, so a failed or
// cancelled copy leaves neither a partial file nor a damaged former
// destination; a device, a FIFO, a hard-linked file or a file in a
// write-protected folder is written in place (and a failure there leaves
// what was written).
// Failures are reported by results; nothing is raised to the caller.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"

namespace tamrel {

class TList;
class TFileInfo;
class TFileCopier;

enum TFileCopyResult : int32_t {
  fcr_Ok = 0,
  fcr_Cancel = 1,
  fcr_SrcOpenError = 2,
  fcr_DstCreateError = 3,
  fcr_SrcReadError = 4,
  fcr_DstWriteError = 5,
};

// True allows an existing destination to be replaced.
using TFileCopyConfirm = TMethod<bool(TFileCopier* copier, const UString& source, const UString& destination)>;
// Before every block and once at the end; setting cancel stops the copy.
using TFileCopyProgress = TMethod<void(TFileCopier* copier, const UString& source, const UString& destination,
                                       int64_t bytesDone, int64_t fileSize, bool& cancel)>;
// True when the entry of the source folder is to be copied.
using TFileCopyFilter = TMethod<bool(TFileCopier* copier, const UString& sourceFolder, TFileInfo* entry)>;

class TFileCopier : public TRefObject {
public:
  static constexpr int32_t kDefaultBufferSize = 65536;
  static constexpr int32_t kMinBufferSize = 16384;
  static constexpr int32_t kMaxBufferSize = 16777216;

  TFileCopier();

  // Stores the size (a copy clips it to the limits above) and drops the buffer.
  void SetBufferSize(int32_t size);
  int32_t BufferSize() const noexcept { return fBufferSize; }

  // Copies a whole tree; true when everything was copied. The counts start
  // from 0.
  bool CopyTree(const UString& sourceFolder, const UString& destinationFolder);

  // Copies the entries of a folder (both paths end with '/') and the folders
  // below it, using the list as scratch space shared by the levels.
  virtual bool CopyFolder(const UString& sourceFolder, const UString& destinationFolder, TList* workList);
  virtual TFileCopyResult CopyFile(const UString& source, const UString& destination);

  // After a copy, a file without extension becomes executable.
  bool SetMode = true;
  // The source's dates go to the copy.
  bool CopyDates = true;
  // An existing destination is replaced without asking.
  bool Overwrite = false;
  // Nothing is written; only the byte count grows.
  bool CountOnly = false;

  TFileCopyConfirm OnConfirm;
  TFileCopyProgress OnProgress;
  TFileCopyFilter OnFilter;

  int32_t FilesCopied() const noexcept { return fFilesCopied; }
  int64_t BytesCopied() const noexcept { return fBytesCopied; }

  void Cleanup() override;

protected:
  ~TFileCopier() override;

private:
  // The buffer at the clipped size, made when first needed.
  std::vector<uint8_t>& Buffer();
  // Whether the destination may be replaced; the result that ends the copy otherwise.
  bool MayReplace(const UString& source, const UString& destination, TFileCopyResult& refusal);
  // Calls the progress callback; its exceptions go no further.
  void ReportProgress(const UString& source, const UString& destination, int64_t done, int64_t size,
                      bool& cancel);
  bool Accepts(const UString& sourceFolder, TFileInfo* entry);
  TList* WorkList();

  std::vector<uint8_t> fBuffer;
  int32_t fBufferSize = kDefaultBufferSize;
  TRef<TList> fWorkList;
  int32_t fFilesCopied = 0;
  int64_t fBytesCopied = 0;
};

// One file through a new copier with those options.
TFileCopyResult CopyFileWithCopier(const UString& source, const UString& destination, bool setMode, bool copyDates,
                                   bool overwrite);
// One tree through a new copier with those options.
bool CopyFolderTree(const UString& source, const UString& destination, bool setMode, bool copyDates,
                    bool overwrite);
// The file's three dates (local); false when it does not exist.
bool GetFileDates(const UString& path, TDateTime& creation, TDateTime& lastAccess, TDateTime& lastWrite);

}  // namespace tamrel
