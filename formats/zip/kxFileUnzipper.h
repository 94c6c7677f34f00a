// Extracts every entry of a ZIP archive into a folder, reading the archive
// and writing the files through the framework's file streams: the way the
// system unpacks preset and effect packages.
#pragma once

#include <cstdint>
#include <string>

#include "core/streams/kxStream.h"

namespace tamrel {

class TFileUnzipper : public TRefObject {
public:
  // Extracts all entries into the folder, which should exist; missing
  // sub-folders are created, dates and modes applied, and an existing file
  // of an entry's name is replaced. Failures raise (EZipError, the file
  // streams' errors, zlib's); files extracted before a failure stay.
  void UnzipAll(const UString& archiveFileName, const UString& outputFolder);
  // The same for an archive held in a stream, used from its current state;
  // the caller keeps its reference.
  void UnzipFromStream(TStream* stream, const UString& outputFolder);

  // The stream to read the archive from: the stream handed to
  // UnzipFromStream, otherwise the existing file opened read-only. Raises
  // EFileOpenError when the file cannot be opened.
  virtual TRef<TStream> OpenInput(const UString& fileName);

private:
  TRef<TStream> OpenInputFile(const std::string& fileName, uint16_t mode);
  // Creates the file's folders, then the file (emptied when it exists),
  // held under an exclusive lock until the entry is written.
  TRef<TStream> OpenOutputFile(const std::string& fileName, uint16_t mode);

  TRef<TStream> fInputStream;
};

}  // namespace tamrel
