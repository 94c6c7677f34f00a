// Every file a project document uses: the backgrounds, program icon and
// logo, the objects' pictures, videos and music, the navigation-bar
// definition, and with the extras the files of effect slides, those named
// inside the navigation bar and the button themes. It works on a saved form
// of the project and may map old file names to new ones while it collects.
//
// A reference is a path that may hold path macros and may carry a '|' with
// further data; only the part before the first '|' names the file. Missing
// files are listed, never raised. Main thread only.
#pragma once

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TIniFile;
class TIniItem;
class TIniList;
class TStringList;
class TZylProject;

class TGetProjFiles : public TRefObject {
public:
  // The document is held for the collector's life, so a collection made
  // over a temporary copy keeps a valid document.
  explicit TGetProjFiles(TIniFile* document);
  void Cleanup() override;

  // When it turns on, the process log is told.
  void SetFilesForBuild(bool value);
  bool FilesForBuild() const noexcept { return fForBuild; }

  // Fills the lists from the document; the replacement document's "Files"
  // section (old reference = new reference) rewrites the references it
  // names while they are collected.
  void Collect(bool withExtras, TIniFile* document, TIniFile* replacementDocument);
  // Appends a non-empty reference.
  void AddFile(const UString& reference);

  static void SplitReference(const UString& reference, UString& path, UString& rest);
  static UString ReferencePath(const UString& reference);
  // A diagnostic listing on standard output.
  static void DumpList(TStringList* list);

  // The "Theme" values of every object below the list (key points skipped),
  // into a sorted list without repeats.
  static void CollectThemes(TIniList* object, TStringList* list);
  // folder + "/" + name of every entry of the folder that is not a folder;
  // a folder that cannot be listed adds nothing.
  static void ListFilesOfFolder(const UString& folder, TStringList* list);
  // The files of the button themes the document's slides and dialogs use;
  // a theme whose folder is missing brings the default theme once.
  static void CollectButtonThemeFiles(TStringList* list, TIniFile* document);
  static void CollectProjectThemeFiles(TStringList* list, TZylProject* project);
  // The names of the theme folders of the buttons folder.
  static void ListButtonThemes(TStringList* list);
  // Each entry of the source the target lacks (case-sensitive).
  static void AddMissingStrings(TStringList* target, TStringList* source);

  // Every reference found, in order, repeats included.
  TStringList* Files() const noexcept { return fFiles.Get(); }
  // Files without repeats, in first-seen order.
  TStringList* UniqueFiles() const noexcept { return fUniqueFiles.Get(); }
  // The path parts (unexpanded) of the unique references whose files do
  // not exist.
  TStringList* MissingFiles() const noexcept { return fMissingFiles.Get(); }
  TIniFile* Document() const noexcept { return fDocument.Get(); }

private:
  void AddSectionFiles(TIniList* section, TIniList* main, TIniList* tracks);
  void AddScannedFiles(TIniList* list, TIniList* clipStore, bool buildFlags);
  // The item's value replaced by its mapping, when the replacements hold one.
  void MapItem(TIniItem* item);

  TRef<TStringList> fFiles;
  TRef<TStringList> fUniqueFiles;
  TRef<TStringList> fMissingFiles;
  TRef<TIniFile> fDocument;
  TIniList* fReplacements = nullptr;
  bool fForBuild = false;
};

}  // namespace tamrel
