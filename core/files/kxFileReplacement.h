// Replaces the whole contents of a named file without ever losing the old
// ones to a failed write.
//
// The usual way is staged: the new contents go to a hidden file beside the
// target (".{GUID}.tmp", short enough that every name the file system takes
// still saves), which is flushed to the disk, given the target's mode, owner
// and group (as far as the process may set them) and renamed over the target.
// Until the rename the old file is untouched; a replacement that is not
// committed deletes its staged file.
//
// Some targets cannot be replaced by renaming, and are written in place:
// - an object that is not a regular file (a character or block device, a
//   FIFO; a socket cannot be opened and so is never written) - it is neither
//   sized nor cut, and never becomes a regular file;
// - a file with more than one hard link, so that every link shows the new text;
// - a writable file in a folder that refuses a new file;
// - another user's writable file in a sticky folder (such as /tmp), where
//   only the owners may rename over it.
// In place, nothing is emptied before the new contents are written; a
// regular file is cut to the new length only at the commit. A failed write
// there leaves what was written so far, and is reported.
//
// Symbolic links are followed: the file they lead to is replaced, the links
// stay. Files only: the streams are real file streams, never the named-file
// hooks' (a rename needs a real file).
#pragma once

#include <exception>
#include <utility>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TFileStream;
class TStream;

class TFileReplacement {
public:
  explicit TFileReplacement(const UString& fileName);
  TFileReplacement(const TFileReplacement&) = delete;
  TFileReplacement& operator=(const TFileReplacement&) = delete;
  // Without a commit, a staged file is deleted; the target keeps its old
  // contents (in place: what was written over them so far).
  ~TFileReplacement();

  // Chooses the way and opens the stream the new contents go to, at
  // position 0; false (nothing changed on the disk) when the target is a
  // folder or neither way can write it.
  bool Open();
  TFileStream* Stream() const { return fStream.Get(); }
  // The same stream as a plain stream.
  TStream* Output() const;
  bool WritesInPlace() const noexcept { return fInPlace; }
  // The stream's file is a regular file (staged, or a regular target written
  // in place): sizes, dates and modes apply to it.
  bool WritesRegularFile() const noexcept { return fRegular; }
  // The file that is replaced: the given name with its links followed.
  const UString& Target() const noexcept { return fTarget; }
  // The file the stream writes: the staged file, or the target in place.
  const UString& WrittenPath() const noexcept { return fInPlace ? fTarget : fStagedPath; }

  // Ends the contents at the stream's position (regular files only), puts
  // them on the disk and, when staged, gives the file the target's name.
  // False when any step fails: a staged target then keeps its old contents.
  bool Commit();

private:
  bool OpenStaged(bool replacing);
  bool OpenInPlace();
  void TakeOwnerAndMode();
  bool CommitStaged();
  bool CommitInPlace();
  void Abandon();

  UString fTarget;
  UString fStagedPath;
  TRef<TFileStream> fStream;
  bool fInPlace = false;
  bool fRegular = false;
  bool fCommitted = false;
};

// Opens a replacement of the file, calls write (TStream* -> bool) with its
// stream and commits when write answers true; false when any step fails or
// write raises a stream or file error.
template <class TWrite>
bool ReplaceFileContents(const UString& fileName, TWrite&& write) {
  TFileReplacement replacement(fileName);
  if (!replacement.Open()) return false;
  try {
    if (!std::forward<TWrite>(write)(replacement.Output())) return false;
  } catch (const std::exception&) {
    return false;
  }
  return replacement.Commit();
}

}  // namespace tamrel
