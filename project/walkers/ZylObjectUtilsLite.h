// The files that the objects of a project, a style or a slide use: listed
// (to copy a project with its media, to pack a style, to find a music
// object's files) or looked up again after they moved and written back.
// A missing file is sought beside the reference file (the project or
// document), under the reference folder in place of the program's project
// folder, in the folder of the document being repaired, and finally as its
// converted copy.
//
// Converted pictures: a PNG or BMP, or the frames atlas of an animated GIF
// ("a.gif|framesatlas"), converted into a cached-image container is stored
// as the source path followed by "_zylconv_" and ".kxgfx", beside the
// source or in the reference file's folder.
//
// Macro paths ("%store%..." and folder macros) are never looked up or
// mapped. Nothing here takes locks; a document is used by one thread.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TIniList;
class TIniObject;
class TStringList;
class TZylFileScanner;

// What the main-picture replacement did to an object.
enum TReplaceActionType : uint8_t {
  rat_Image2Image,
  rat_Image2Video,
  rat_Video2Image,
  rat_Video2Video,
  rat_Mask2Video,
  rat_Video2Mask,
};

// A document's folder searched for missing media while its references are
// repaired; empty otherwise. Main thread.
extern UString RepairDocumentPath;

class TObjectFilesScanner {
public:
  // The clip store and the path map (keys: old paths, values: new ones)
  // may be nil; the reference file's folder is searched for missing media.
  TObjectFilesScanner(const TIniList* clipStore, const TIniList* pathMap, const UString& referenceFile);
  ~TObjectFilesScanner();
  TObjectFilesScanner(const TObjectFilesScanner&) = delete;
  TObjectFilesScanner& operator=(const TObjectFilesScanner&) = delete;

  // Every reference below the list, mapped through the path map; the caller
  // owns the list. Clips loaded from disk are left out with
  // CheckLoadFromDisk.
  TRef<TStringList> CollectFiles(TIniList* list);
  // Looks every missing file up and writes the found path back (an object
  // named after its file follows it).
  void ResolveFiles(TIniList* list);

  // The new file put into the slide's main pictures (those of the smallest
  // image index, with every object sharing their index); the GUID of the
  // last of them. The first two answer whether there was one.
  bool ReplaceMainFile(TIniList* slide, const UString& newFile, UString& guid);
  bool ReplaceMainFileMode3(TIniList* slide, const UString& newFile, UString& guid);
  bool ReplaceMainFileEither(TIniList* slide, const UString& newFile, UString& guid);
  void ReplaceMainFileGetGUID(TIniList* slide, const UString& newFile, UString& guid);
  void ReplaceMainFileNoGUID(TIniList* slide, const UString& newFile);

  // List an animated GIF shown by an image object as its frames atlas.
  bool ExpandGifAtlas = false;
  bool CheckLoadFromDisk = false;

private:
  void FoundFile(TZylFileScanner* sender, TIniObject* currentSection, UString& filePath, bool& replace,
                 bool replaceOnly, bool mainClip);
  void ReplaceMainObject(TIniObject* object);
  bool RunMainReplacement(TIniList* slide, const UString& newFile, uint8_t mode, UString& guid);

  TRef<TZylFileScanner> fScanner;
  bool fResolvePaths = false;
  bool fCollectPaths = false;
  TRef<TStringList> fFiles;
  const TIniList* fClipStore;
  const TIniList* fPathMap;
  uint8_t fReplaceMode = 0;
  UString fNewFile;
  UString fMainGUID;
  bool fMainFound = false;
  UString fReferenceFile;
};

// The path under which the reference's file exists now; the normalised
// path when it is found nowhere. With force the path itself is not tried
// first.
UString ResolveObjectFile(const UString& path, const UString& referenceFile, bool force);
// '\' as '/', and a drive letter ("C:/...") as a first folder ("/C/...").
UString NormalizeObjectPath(const UString& path);
// '\' as '/' only.
UString NormalizeSlashes(const UString& path);
// A frames atlas of an existing GIF, or an existing PNG (or BMP when asked),
// after macro expansion.
bool IsConvertibleImage(const UString& path, bool includeBmp);
bool IsConvertibleImageOrBmp(const UString& path);
// The text before the first '|'.
UString StripResourceSuffix(const UString& path);
// The converted copy's path: the path + "_zylconv_" + ".kxgfx".
UString ConvertedImageName(const UString& path);

// Binds ListFiles (formats/services/ProjectServices) to CollectFiles.
void InitializeZylObjectUtilsLite();
void FinalizeZylObjectUtilsLite();

}  // namespace tamrel
