/*
 * Unpacks a ZIP archive with TUnZipper, serving its input and output files through two events
 * bound to this object. The input is either a stream handed to UnzipFromStream or the archive
 * file, and each output file is created after its folders. fInputStream is set only for the
 * duration of one UnzipAll call.
 */
#include "formats/zip/kxFileUnzipper.h"

#include "core/streams/kpFileStream.h"
#include "core/files/kpFileUtils.h"
#include "core/text/kxUTF8.h"
#include "formats/zip/kxZipper.h"

namespace tamrel {

void TFileUnzipper::UnzipAll(const UString& archiveFileName, const UString& outputFolder) {
  TUnZipper unzipper;
  unzipper.OnOpenInputFile = TZipOpenFileEvent::Bind<&TFileUnzipper::OpenInputFile>(this);
  unzipper.OnOpenOutputFile = TZipOpenFileEvent::Bind<&TFileUnzipper::OpenOutputFile>(this);
  // The unzipper takes UTF-8 names, so both paths are converted.
  unzipper.SetFileName(Utf16ToUtf8(archiveFileName));
  unzipper.SetOutputPath(Utf16ToUtf8(outputFolder));
  unzipper.ExtractAll();
}

void TFileUnzipper::UnzipFromStream(TStream* stream, const UString& outputFolder) {
  fInputStream = TRef<TStream>::Share(stream);
  try {
    // The name is irrelevant: OpenInput returns fInputStream while it is set.
    UnzipAll(UString(), outputFolder);
  } catch (...) {
    // Cleared on failure as well, so a later UnzipAll opens its file again instead of reusing this
    // stream.
    fInputStream.Reset();
    throw;
  }
  fInputStream.Reset();
}

TRef<TStream> TFileUnzipper::OpenInput(const UString& fileName) {
  if (fInputStream) return fInputStream;
  return TFileStream::CreateOpen(fileName, am_Read, dm_DenyWrite, om_OpenExisting);
}

TRef<TStream> TFileUnzipper::OpenInputFile(const std::string& fileName, uint16_t) {
  // The mode argument is not used.
  return OpenInput(ZipNameToPath(fileName));
}

TRef<TStream> TFileUnzipper::OpenOutputFile(const std::string& fileName, uint16_t) {
  const UString path = ZipNameToPath(fileName);
  const UString folder = ExtractFolderPart(path, true);
  // An entry at the top level has an empty folder part and needs nothing created.
  if (!folder.empty() && !PathIsFolder(folder)) CreateFolderPath(folder);
  // Emptied once the lock is ours: a shorter entry must not keep the old tail.
  return TFileStream::CreateOpen(path, am_ReadWrite, dm_DenyReadWrite, om_CreateAlways);
}

}  // namespace tamrel
