/*
 * Copies files and folder trees through TFileCopier. CopyTree resets the counts, creates the
 * destination folder and hands CopyFolder one scratch list. Each CopyFolder level appends its own
 * listing to that list, recurses into accepted subfolders first and then copies accepted files
 * with CopyFile; a TWorkListLevel guard releases that level's entries on every way out. CopyFile
 * checks the source, asks MayReplace before touching an existing destination, and copies block by
 * block through the clamped buffer into a TFileReplacement, reporting progress as it goes. Only
 * after that does it commit and apply dates and mode. With CountOnly no file is opened for writing
 * and only the byte count grows.
 */
#include "core/files/kxFileCopyUtils.h"

#include <unistd.h>

#include <algorithm>

#include "core/streams/kpFileStream.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kpFileUtilsEx.h"
#include "core/files/kxFileReplacement.h"
#include "core/containers/kxLists.h"

namespace tamrel {

namespace {

// Releases the entries a folder level appended to the shared list and cuts
// the list back, on every way out of the level.
class TWorkListLevel {
public:
  // The mark is the count when the level starts, so the level owns exactly the entries appended
  // after it. Deeper levels append past them and cut back to their own mark before they return.
  explicit TWorkListLevel(TList* list) : fList(list), fMark(list->Count()) {}
  TWorkListLevel(const TWorkListLevel&) = delete;
  TWorkListLevel& operator=(const TWorkListLevel&) = delete;
  // Releases from the end down to the mark, then shrinks the list; with mark 5 and count 9, items
  // 8 to 5 are released and 5 remain, so outer levels keep their entries.
  ~TWorkListLevel() {
    for (int32_t i = fList->Count() - 1; i >= fMark; --i) TList::ReleaseItem(fList->ItemAt(i));
    fList->Resize(fMark);
  }
  int32_t First() const { return fMark; }
  // Reads the live count; when a recursive call returns it has cut the list back, so within a
  // level this stays the count after that level's listing.
  int32_t End() const { return fList->Count(); }
  TFileInfo* EntryAt(int32_t index) const {
    return static_cast<TFileInfo*>(static_cast<TRefObject*>(fList->ItemAt(index)));
  }

private:
  TList* fList;
  int32_t fMark;
};

// An existing file that could not be opened for writing is not replaced
// either.
bool IsWritable(const UString& path) { return ::access(ToFileSystemName(path).c_str(), W_OK) == 0; }

}  // namespace

TFileCopier::TFileCopier() = default;
TFileCopier::~TFileCopier() = default;

void TFileCopier::SetBufferSize(int32_t size) {
  fBufferSize = size;
  // Releasing the memory makes the next Buffer() call allocate at the new size.
  std::vector<uint8_t>().swap(fBuffer);
}

std::vector<uint8_t>& TFileCopier::Buffer() {
  // Example: a stored 1000 gives 16384, 65536 stays, 33554432 gives 16777216; memory is reassigned
  // only when the clipped size differs from the held one.
  const auto size = static_cast<std::size_t>(std::clamp(fBufferSize, kMinBufferSize, kMaxBufferSize));
  if (fBuffer.size() != size) fBuffer.assign(size, 0);
  return fBuffer;
}

TList* TFileCopier::WorkList() {
  if (!fWorkList) fWorkList = MakeRef<TList>();
  return fWorkList.Get();
}

// The entries still in the list are released before the list itself is dropped, then the base
// class cleans up.
void TFileCopier::Cleanup() {
  if (fWorkList) ReleaseListDetached(fWorkList);
  fWorkList.Reset();
  TRefObject::Cleanup();
}

// Overwrite wins over any callback. With no OnConfirm, replacement is refused as a create error; a
// callback that answers false turns into fcr_Cancel.
bool TFileCopier::MayReplace(const UString& source, const UString& destination, TFileCopyResult& refusal) {
  if (Overwrite) return true;
  if (!OnConfirm) {
    refusal = fcr_DstCreateError;
    return false;
  }
  if (OnConfirm(this, source, destination)) return true;
  refusal = fcr_Cancel;
  return false;
}

void TFileCopier::ReportProgress(const UString& source, const UString& destination, int64_t done, int64_t size,
                                 bool& cancel) {
  if (!OnProgress) return;
  // A throwing callback neither ends the copy nor leaves this method; a cancel it set before
  // throwing still counts.
  try {
    OnProgress(this, source, destination, done, size, cancel);
  } catch (...) {
  }
}

bool TFileCopier::Accepts(const UString& sourceFolder, TFileInfo* entry) {
  return !OnFilter || OnFilter(this, sourceFolder, entry);
}

TFileCopyResult TFileCopier::CopyFile(const UString& source, const UString& destination) {
  // A missing source and a folder cannot be copied as a file.
  if (!PathIsFile(source)) return fcr_SrcOpenError;
  TRef<TFileStream> input;
  try {
    input = TFileStream::CreateOpen(source, am_Read, dm_DenyWrite, om_OpenExisting);
  } catch (const EFileError&) {
    return fcr_SrcOpenError;
  }
  TFileParams sourceInfo;
  if (!GetFileInfo(source, sourceInfo)) return fcr_SrcOpenError;
  // The size is read once; the loop copies exactly this many bytes, so a source that shrinks
  // meanwhile ends in fcr_SrcReadError.
  const int64_t size = input->GetSize();

  TFileParams existing;
  // A destination that stat can read counts as existing, and a folder there is never replaced.
  const bool replacing = GetFileInfo(destination, existing);
  if (replacing) {
    if (existing.Folder) return fcr_DstCreateError;
    TFileCopyResult refusal = fcr_DstCreateError;
    if (!MayReplace(source, destination, refusal)) return refusal;
    // A write-protected program becomes writable; other protected files stay so.
    if (!CountOnly && !IsWritable(destination)) SetDefaultFileMode(destination);
  }
  // Counting returns only after the replacement check, so OnConfirm is still asked and a refusal
  // still counts against the file.
  if (CountOnly) {
    fBytesCopied += size;
    return fcr_Ok;
  }
  // A file that is still not writable after the mode change is refused rather than replaced.
  if (replacing && !IsWritable(destination)) return fcr_DstCreateError;

  TFileReplacement replacement(destination);
  if (!replacement.Open()) return fcr_DstCreateError;
  TFileStream* output = replacement.Stream();
  // Claiming the whole size first lets the file system place it in one
  // piece; a file written in place is never sized before its data are in.
  if (!replacement.WritesInPlace()) {
    try {
      output->SetSize(size);
    } catch (const EFileError&) {
      return fcr_DstCreateError;
    }
  }

  std::vector<uint8_t>& buffer = Buffer();
  const auto blockSize = static_cast<int32_t>(buffer.size());
  TFileCopyResult result = fcr_Ok;
  bool cancelled = false;
  // Progress is reported before each read, so OnProgress first sees 0; an empty source skips the
  // loop and goes straight to the final report.
  for (int64_t done = 0; done < size;) {
    ReportProgress(source, destination, done, size, cancelled);
    if (cancelled) break;
    int32_t got = 0;
    try {
      // A thrown read and a zero-length read both end the copy as a read error, since size bytes
      // are still expected.
      got = input->Read(buffer, blockSize);
    } catch (...) {
      got = 0;
    }
    if (got <= 0) {
      result = fcr_SrcReadError;
      break;
    }
    int32_t written = 0;
    try {
      written = output->Write(buffer, got);
    } catch (...) {
      written = 0;
    }
    if (written != got) {
      result = fcr_DstWriteError;
      break;
    }
    // Grows per block even when the file later fails, so BytesCopied counts bytes moved, not bytes
    // of finished files.
    fBytesCopied += got;
    done += got;
  }
  if (result == fcr_Ok) {
    // The last report may not take back a cancel given during the copy.
    bool cancelAtEnd = cancelled;
    // Example: a 100-byte file with a 65536-byte buffer gives the reports (0, 100) and then (100,
    // 100).
    ReportProgress(source, destination, size, size, cancelAtEnd);
    if (cancelled || cancelAtEnd) result = fcr_Cancel;
  }
  // Returning before Commit is what keeps a failed or cancelled copy from replacing the
  // destination.
  if (result != fcr_Ok) return result;
  if (!replacement.Commit()) return fcr_DstWriteError;

  // Devices and FIFOs keep their own dates and modes.
  if (!replacement.WritesRegularFile()) return fcr_Ok;
  // Failures to set dates or mode are ignored; the copy still answers fcr_Ok.
  if (CopyDates)
    SetFileDates(replacement.Target(), sourceInfo.CreationTime, sourceInfo.LastAccessTime, sourceInfo.LastWriteTime);
  if (SetMode) SetDefaultFileMode(destination);
  return fcr_Ok;
}

bool TFileCopier::CopyFolder(const UString& sourceFolder, const UString& destinationFolder, TList* workList) {
  // The guard exists before the listing, so entries already appended are released even when
  // ListFolder throws.
  TWorkListLevel level(workList);
  try {
    ListFolder(sourceFolder, workList);
  } catch (...) {
    return false;
  }
  if (!CountOnly && !CreateFolderPath(destinationFolder)) return false;

  bool complete = true;
  // A failed subfolder marks the tree incomplete but the loop goes on. A folder's mode and dates
  // are set after its contents are copied, so writing those contents cannot change the dates just
  // set.
  for (int32_t i = level.First(); i < level.End(); ++i) {
    TFileInfo* entry = level.EntryAt(i);
    // A folder the filter rejects is skipped together with everything below it.
    if (!entry->Params.Folder || !Accepts(sourceFolder, entry)) continue;
    const UString target = destinationFolder + entry->Params.Name + u'/';
    if (!CopyFolder(sourceFolder + entry->Params.Name + u'/', target, workList)) {
      complete = false;
      continue;
    }
    if (CountOnly) continue;
    if (SetMode) SetDefaultFileMode(target);
    if (CopyDates)
      SetFileDates(target, entry->Params.CreationTime, entry->Params.LastAccessTime, entry->Params.LastWriteTime);
  }
  for (int32_t i = level.First(); i < level.End(); ++i) {
    TFileInfo* entry = level.EntryAt(i);
    if (entry->Params.Folder || !Accepts(sourceFolder, entry)) continue;
    // FilesCopied counts only fcr_Ok results, counting-only ones included.
    if (CopyFile(sourceFolder + entry->Params.Name, destinationFolder + entry->Params.Name) == fcr_Ok)
      ++fFilesCopied;
    else
      complete = false;
  }
  return complete;
}

bool TFileCopier::CopyTree(const UString& sourceFolder, const UString& destinationFolder) {
  fFilesCopied = 0;
  fBytesCopied = 0;
  const UString source = WithTrailingSlash(sourceFolder);
  const UString destination = WithTrailingSlash(destinationFolder);
  // Counting only touches nothing, the destination folder included.
  if (!CountOnly && !CreateFolderPath(destination)) return false;
  TList* list = WorkList();
  const bool complete = CopyFolder(source, destination, list);
  list->RemoveAll();
  return complete;
}

TFileCopyResult CopyFileWithCopier(const UString& source, const UString& destination, bool setMode, bool copyDates,
                                   bool overwrite) {
  // The copier has no OnConfirm, so with overwrite false an existing destination gives
  // fcr_DstCreateError.
  TRef<TFileCopier> copier = MakeRef<TFileCopier>();
  copier->SetMode = setMode;
  copier->CopyDates = copyDates;
  copier->Overwrite = overwrite;
  return copier->CopyFile(source, destination);
}

bool CopyFolderTree(const UString& source, const UString& destination, bool setMode, bool copyDates,
                    bool overwrite) {
  TRef<TFileCopier> copier = MakeRef<TFileCopier>();
  copier->SetMode = setMode;
  copier->CopyDates = copyDates;
  copier->Overwrite = overwrite;
  return copier->CopyTree(source, destination);
}

bool GetFileDates(const UString& path, TDateTime& creation, TDateTime& lastAccess, TDateTime& lastWrite) {
  TFileParams params;
  if (!GetFileInfo(path, params)) return false;
  creation = params.CreationTime;
  lastAccess = params.LastAccessTime;
  lastWrite = params.LastWriteTime;
  return true;
}

}  // namespace tamrel
