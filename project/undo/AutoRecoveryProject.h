// Recovery copies of the project being edited. Every so often (more than
// seven minutes after the previous copy, or when forced) the whole project
// document is written, with a [RecoveryData] section, into a file of the
// per-user "RecoveredProjects" folder. The file stays open, under an
// exclusive lock, for as long as the object lives, and is deleted when it is
// released, so a file found there at a later start is the copy of a run
// that did not end normally; a file another running process holds is never
// taken. Nothing here disturbs the project: every file error is swallowed.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TFileStream;
class TIniFile;
class TStringList;

class TZylRecoveryProject : public TRefObject {
public:
  // More than this many milliseconds lie between two unforced copies.
  static constexpr uint32_t kWriteInterval = 420000;

  // Names the folder and the file; makes neither.
  TZylRecoveryProject();

  // Writes a copy of the document when the program option allows it and
  // the interval has passed (or force is set).
  void Write(TIniFile* document, bool force);
  // The first file of the folder that can be opened for reading and
  // writing (and locked), or empty.
  UString FindRecoverable();
  // The full paths of every entry of the folder; empty without the folder.
  TRef<TStringList> ListRecoveryFiles() const;
  // An existing file opened read-write under the exclusive lock, or nil.
  static TRef<TFileStream> TryOpenExisting(const UString& fileName);

  const UString& Folder() const noexcept { return fFolder; }
  const UString& FileName() const noexcept { return fFileName; }

  void Cleanup() override;

private:
  uint32_t fLastWrite = 0;
  UString fFileName;
  UString fFolder;
  TRef<TFileStream> fStream;
};

// The process's recovery object, or nil (nothing makes one by default).
TZylRecoveryProject* RecoveryProject();
// Replaces the process's recovery object (nil removes it).
void SetRecoveryProject(TRef<TZylRecoveryProject> recovery);

// Releases the recovery object, deleting its file.
void FinalizeAutoRecoveryProject();

}  // namespace tamrel
