/*
 * Gathers the files a project document refers to into fFiles: slide and dialog backgrounds, the
 * files of their objects, effect files, the project's pictures, navigation bar files and button
 * theme files. Collect then copies the distinct references into fUniqueFiles and lists in
 * fMissingFiles each reference whose path part, with macros expanded, is not a file. A replacement
 * document's "Files" section maps old names to new ones for the length of Collect, and MapItem
 * writes the new name into the document's item itself. The theme helpers turn objects' "Theme"
 * values into the plain files of folders under the program's buttons folder.
 */
#include "project/document/GetProjFiles.h"

#include <exception>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/containers/kxLists.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kpFileUtilsEx.h"
#include "core/log/kpLog.h"
#include "core/text/kxStrings.h"
#include "formats/objtext/kxIni.h"
#include "formats/services/ProjectServices.h"
#include "project/document/ZylObjectUtils.h"
#include "project/document/ZylProject.h"
#include "project/files/kxZylFileAccessor2.h"
#include "project/layout/kxZylProjectLayout.h"
#include "project/program/ProgramTypes.h"
#include "project/source/ZylThirdSlide3.h"
#include "project/walkers/ZylObjectUtilsLite.h"

namespace tamrel {

namespace {

constexpr char16_t kReplacementSection[] = u"Files";
constexpr char16_t kDefaultButtonTheme[] = u"aqua";
constexpr char16_t kDefaultNavigationSchema[] = u"Video style";

UString DecimalNumber(int32_t value) { return TByteString::FromInt(value).ToText(); }

// Theme names come from documents others write: one that could leave the
// buttons folder names no theme folder.
bool IsPlainFolderName(const UString& name) {
  // For example "../x" fails at the '/', and an empty theme value fails at once, so it falls back
  // to the default theme.
  if (name.empty() || name == u"." || name == u"..") return false;
  for (char16_t c : name)
    if (c == u'/' || c == u'\\' || c < 0x20) return false;
  return true;
}

// The entries of the folder ("." and ".." left out), each with whether it
// is a folder; none when the folder cannot be listed.
std::vector<std::pair<UString, bool>> FolderEntries(const UString& folder) {
  std::vector<std::pair<UString, bool>> result;
  TRef<TList> entries = MakeRef<TList>();
  try {
    ListFolder(folder, entries.Get());
  } catch (const std::exception&) {
    // Listed as far as it went.
  }
  for (int32_t i = 0; i < entries->Count(); ++i) {
    const auto* entry = static_cast<const TFileInfo*>(entries->ItemAt(i));
    result.emplace_back(entry->Params.Name, entry->Params.Folder);
  }
  // The pairs already hold their own name strings, so the file infos can be released before
  // returning.
  entries->ReleaseAll();
  return result;
}

// The sections whose objects may show themed buttons.
std::vector<UString> ThemedSectionNames(TIniFile* document) {
  std::vector<UString> names;
  // The slide count defaults to 1 and the custom dialog count to 0; two custom dialogs give the
  // sections "dialog_1_" and "dialog_2_", with the trailing underscore.
  const int32_t slides = IniReadSectionCount(document, kTimesSection, kSlidesCountKey, 1);
  for (int32_t k = 1; k <= slides; ++k) names.push_back(kSlideSectionPrefix + DecimalNumber(k));
  names.push_back(u"dialog_help");
  names.push_back(u"dialog_startup");
  const int32_t dialogs = IniReadSectionCount(document, kMainSection, u"opt_customdialogscount", 0);
  for (int32_t k = 1; k <= dialogs; ++k) names.push_back(u"dialog_" + DecimalNumber(k) + u"_");
  return names;
}

// The files of the theme folders; a missing folder brings the default
// theme's once.
void AddThemeFolderFiles(TStringList* themes, TStringList* list) {
  const UString buttons = ZylProgram()->ButtonsFolder;
  TRef<TStringList> folders = MakeRef<TStringList>();
  bool defaultAdded = false;
  for (int32_t i = 0; i < themes->ItemCount(); ++i) {
    const UString theme = themes->TextAt(i);
    const UString folder = buttons + u"/" + theme;
    // A theme is used only when its name is plain and its folder exists; each folder is kept once.
    if (IsPlainFolderName(theme) && PathIsFolder(folder)) {
      if (folders->PositionOf(folder) < 0) folders->AppendString(folder);
      continue;
    }
    // However many themes fail, the default theme folder is added only once: themes "blue", "..",
    // "gone" with only "blue" present give the "blue" and "aqua" folders.
    if (defaultAdded) continue;
    defaultAdded = true;
    const UString fallback = buttons + u"/" + kDefaultButtonTheme;
    if (folders->PositionOf(fallback) < 0) folders->AppendString(fallback);
  }
  // The default folder is checked again here because it may be missing too; only plain files are
  // listed, not subfolders.
  for (int32_t i = 0; i < folders->ItemCount(); ++i)
    if (PathIsFolder(folders->TextAt(i))) TGetProjFiles::ListFilesOfFolder(folders->TextAt(i), list);
}

}  // namespace

TGetProjFiles::TGetProjFiles(TIniFile* document)
    : fFiles(MakeRef<TStringList>()),
      fUniqueFiles(MakeRef<TStringList>()),
      fMissingFiles(MakeRef<TStringList>()),
      fDocument(TRef<TIniFile>::Share(document)) {}

void TGetProjFiles::Cleanup() {
  fFiles = nullptr;
  fUniqueFiles = nullptr;
  fMissingFiles = nullptr;
  fDocument = nullptr;
  TRefObject::Cleanup();
}

void TGetProjFiles::SetFilesForBuild(bool value) {
  // Logged only when build mode switches from off to on.
  if (value && !fForBuild) GetLog()->WriteLine(u"TGetProjFiles.SetFilesForBuild(True)");
  fForBuild = value;
}

void TGetProjFiles::Collect(bool withExtras, TIniFile* document, TIniFile* replacementDocument) {
  // Null when there is no replacement document or it has no "Files" section; reset to null at the
  // end of Collect.
  fReplacements = replacementDocument ? IniFindSection(replacementDocument, kReplacementSection) : nullptr;
  // fFiles and fMissingFiles start empty on every call; fUniqueFiles is emptied only just before
  // it is rebuilt.
  fFiles->ReleaseItems();
  fMissingFiles->ReleaseItems();

  TIniList* main = IniFindSection(document, kMainSection);
  TIniList* tracks = IniFindSection(document, kTracksSection);
  const int32_t slides = IniReadSectionCount(document, kTimesSection, kSlidesCountKey, 1);
  const int32_t dialogs = IniReadSectionCount(document, kMainSection, u"opt_customdialogscount", 0);
  // Sections are looked up in the document argument, while effect and button theme files below
  // come from the document given at construction.
  for (int32_t k = 1; k <= slides; ++k)
    AddSectionFiles(IniFindSection(document, kSlideSectionPrefix + DecimalNumber(k)), main, tracks);
  for (int32_t k = 1; k <= dialogs; ++k)
    AddSectionFiles(IniFindSection(document, u"dialog_" + DecimalNumber(k) + u"_"), main, tracks);

  if (withExtras) {
    TRef<TStringList> effectFiles = MakeRef<TStringList>();
    CollectEffectFiles(fDocument.Get(), effectFiles.Get(), fForBuild);
    for (int32_t i = 0; i < effectFiles->ItemCount(); ++i) AddFile(effectFiles->TextAt(i));
  }

  // The music object is scanned without a clip store and without the build flags.
  if (TIniObject* music = FindMusicObject(main)) AddScannedFiles(music, nullptr, false);

  if (main) {
    struct TSwitchedFile {
      const char16_t* Key;
      bool On;
    };
    // Each picture counts only when its switch is on: the background when opt_bstyle is "2"
    // (default "1"), the icon with opt_useicon, the logo with opt_logo.
    const TSwitchedFile pictures[] = {
        {u"opt_bfn", IniReadString(main, u"opt_bstyle", u"1") == u"2"},
        {u"opt_iconfn1", IniReadBool(main, u"opt_useicon", false)},
        {u"opt_logo_fn", IniReadBool(main, u"opt_logo", false)},
    };
    for (const TSwitchedFile& picture : pictures) {
      if (!picture.On) continue;
      TIniItem* item = IniFindItem(main, picture.Key);
      // Mapping comes first, so the listed name is the replacement.
      MapItem(item);
      AddFile(IniGetString(item));
    }

    // The navigation bar is on by default; with the default schema the file is NavigationBarFolder
    // + "/Video style.zl/NavBar.ini", and with extras every file name value inside it is added
    // relative to that folder.
    if (IniReadBool(main, u"opt_fcp", true)) {
      const UString folder = ZylProgram()->NavigationBarFolder + u"/" +
                             IniReadString(main, u"opt_nav_schema", kDefaultNavigationSchema) + u".zl/";
      AddFile(folder + u"NavBar.ini");
      if (withExtras) {
        TRef<TStringList> names = MakeRef<TStringList>();
        CollectFileNameValues(folder + u"NavBar.ini", names.Get());
        for (int32_t i = 0; i < names->ItemCount(); ++i) AddFile(folder + names->TextAt(i));
      }
    }
  }

  if (withExtras) CollectButtonThemeFiles(fFiles.Get(), fDocument.Get());

  fUniqueFiles->ReleaseItems();
  AddMissingStrings(fUniqueFiles.Get(), fFiles.Get());
  // Missing files are recorded by their path part, without macro expansion; a reference listed
  // several times is checked once.
  for (int32_t i = 0; i < fUniqueFiles->ItemCount(); ++i) {
    const UString path = ReferencePath(fUniqueFiles->TextAt(i));
    if (!PathIsFile(ExpandPathMacros(path))) fMissingFiles->AppendString(path);
  }
  fReplacements = nullptr;
}

void TGetProjFiles::AddSectionFiles(TIniList* section, TIniList* main, TIniList* tracks) {
  if (!section) return;
  if (IniReadString(section, u"bstyle", UString()) == u"2") {
    TIniItem* background = IniFindItem(section, u"bfn");
    // The project's own background is collected with the project's pictures.
    const bool isMain = main && IniReadString(main, u"opt_bstyle", u"1") == u"2" &&
                        IniReadString(main, u"opt_bfn", UString()) == IniGetString(background);
    // A mapped background is listed under the name the document now holds.
    MapItem(background);
    if (!isMain) AddFile(IniGetString(background));
  }
  // The section's root container is scanned with the tracks section as its clip store and with the
  // build flags applied.
  AddScannedFiles(GetOrCreateRootContainer(section), tracks, true);
}

void TGetProjFiles::AddScannedFiles(TIniList* list, TIniList* clipStore, bool buildFlags) {
  TObjectFilesScanner scanner(clipStore, fReplacements, ZylProgram()->ReferenceFile);
  // Both build-only checks follow fForBuild, and only for slide and dialog sections.
  if (buildFlags) {
    scanner.ExpandGifAtlas = fForBuild;
    scanner.CheckLoadFromDisk = fForBuild;
  }
  TRef<TStringList> files = scanner.CollectFiles(list);
  for (int32_t i = 0; i < files->ItemCount(); ++i) AddFile(files->TextAt(i));
}

void TGetProjFiles::MapItem(TIniItem* item) {
  // Does nothing outside Collect; the item's current text is the key in the "Files" section.
  if (!fReplacements || !item) return;
  if (TIniItem* mapping = IniFindItem(fReplacements, IniGetString(item))) IniSetString(item, IniGetString(mapping));
}

void TGetProjFiles::AddFile(const UString& reference) {
  // Empty references are dropped; duplicates stay until AddMissingStrings.
  if (!reference.empty()) fFiles->AppendString(reference);
}

void TGetProjFiles::SplitReference(const UString& reference, UString& path, UString& rest) {
  SplitAtPipe(reference, path, rest);
}

UString TGetProjFiles::ReferencePath(const UString& reference) {
  UString path, rest;
  SplitReference(reference, path, rest);
  return path;
}

void TGetProjFiles::DumpList(TStringList* list) {
  for (int32_t i = 0; i < list->ItemCount(); ++i)
    ConsoleWriteLine(u"List[" + DecimalNumber(i) + u"] = " + list->TextAt(i));
  ConsoleWriteLineInt(u"List Total Count: ", list->ItemCount());
}

void TGetProjFiles::CollectThemes(TIniList* object, TStringList* list) {
  // Searching the sorted list keeps each theme name once, empty names included.
  list->SetSorted(true);
  ForEachObjectBelow(object, false, [&](TIniObject* child) {
    TIniItem* theme = IniFindItem(child, u"Theme");
    if (!theme) return;
    const UString name = IniGetString(theme);
    int32_t at = 0;
    if (!list->Search(name, at)) list->AppendString(name);
  });
}

void TGetProjFiles::ListFilesOfFolder(const UString& folder, TStringList* list) {
  for (const auto& [name, isFolder] : FolderEntries(folder))
    if (!isFolder) list->AppendString(folder + u"/" + name);
}

void TGetProjFiles::CollectButtonThemeFiles(TStringList* list, TIniFile* document) {
  TRef<TStringList> themes = MakeRef<TStringList>();
  for (const UString& name : ThemedSectionNames(document))
    if (TIniList* section = IniFindSection(document, name)) CollectThemes(section, themes.Get());
  AddThemeFolderFiles(themes.Get(), list);
}

void TGetProjFiles::CollectProjectThemeFiles(TStringList* list, TZylProject* project) {
  TRef<TStringList> themes = MakeRef<TStringList>();
  for (const TRef<TSlide>& slide : project->Slides->Items) CollectThemes(slide->GetRootContainer(), themes.Get());
  AddThemeFolderFiles(themes.Get(), list);
}

void TGetProjFiles::ListButtonThemes(TStringList* list) {
  // The list is emptied first; it then receives the name of every subfolder of the buttons folder.
  if (list->ItemCount() > 0) list->ReleaseItems();
  for (const auto& [name, isFolder] : FolderEntries(ZylProgram()->ButtonsFolder))
    if (isFolder) list->AppendString(name);
}

void TGetProjFiles::AddMissingStrings(TStringList* target, TStringList* source) {
  // Texts already in the target and repeats within the source are both skipped, and the source
  // order is kept: target [a] with source [b, a, b] gives [a, b].
  std::unordered_set<UString> present;
  for (int32_t i = 0; i < target->ItemCount(); ++i) present.insert(target->TextAt(i));
  for (int32_t i = 0; i < source->ItemCount(); ++i) {
    const UString text = source->TextAt(i);
    if (present.insert(text).second) target->AppendString(text);
  }
}

}  // namespace tamrel
