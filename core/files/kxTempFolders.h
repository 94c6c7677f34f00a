// Temporary folders shared by all processes of the application. Each request
// gets a new folder named by a GUID inside one common root,
// "TAMREL_TEMP_ROOT1" in the user's caches folder for the application. Beside
// each folder lies "<name>.lock", which the creating process holds open under
// an exclusive lock for as long as it runs, so that the lock itself tells
// whether a folder is still in use: the first request of every process
// removes the folders whose lock nobody holds (left by a process that
// crashed or was killed), and a normal exit removes the process's own.
//
// Folders may be made and released on any thread: the registry is locked.
#pragma once

#include "core/base/SysObj.h"
#include "core/base/kpExceptions.h"

namespace tamrel {

class TFileStream;

// A root in which no folder can be made.
TAMREL_EXCEPTION(ETempFolderError, TCommonException);

// The root, with a final '/'. The first call creates it when missing and
// sweeps it; later calls answer the same path.
UString TempRoot();
// A new folder "{GUID}" (bracketed: "[GUID]") in the root with its lock file
// held, answered with a final '/' when withSlash is set. A name that exists,
// a folder that cannot be made or a lock file that cannot be opened makes it
// try another name; after a few failures in a row it raises ETempFolderError.
UString NewTempFolder(bool withSlash, bool bracketed);
// Removes a folder this process made, and forgets it when that succeeded.
// False for a path that is not one of them, or when the removal failed.
bool ReleaseTempFolder(const UString& path);
// Closes the lock stream (ending the lock), deletes the lock file and then
// the folder with everything in it. True when the folder is gone. A folder
// that cannot be removed gets an empty, unheld lock file again, so that a
// later sweep tries again; when the lock file itself cannot be deleted
// nothing else is done.
bool RemoveTempFolder(const UString& folder, TRef<TFileStream> lock);

// Whether the path can be a folder NewTempFolder made: a folder (not a
// link) directly inside the root (the one TempRoot answers, or would), named
// "{GUID}" or "[GUID]", with its lock file beside it. Whoever removes
// folders by a list that others could have written removes only these.
bool IsTempRootFolder(const UString& path);

// A new temporary folder (NewTempFolder, with a final '/') that is
// released, its lock file closed, with the last reference.
class TTempFolderHold : public TRefObject {
public:
  TTempFolderHold() : fPath(NewTempFolder(true, false)) {}
  void Cleanup() override;
  const UString& Path() const noexcept { return fPath; }

private:
  const UString fPath;
};

// Removes every folder of this process; runs at process end.
void FinalizeKxTempFolders();

}  // namespace tamrel
