/*
 * Turns a project into the document written to its file, and binds a loaded document back to a
 * project. Saving and file collection both start from PrepareDocumentForSave. It copies the
 * project's document, rebuilds [Times] from the slides, strips per-section transient keys and adds
 * build keys unless the mode is kSaveMode. SaveProject then writes that copy through
 * SaveDocumentReplacing. Loading goes the other way: the document becomes the project's own,
 * slides are created from the stored count, durations come back from [Times], and file references
 * are resolved. WriteTimesSection and ReadTimesSection are inverses that store cumulative end
 * positions rather than durations.
 */
#include "project/document/ZylProjectSave.h"

#include <algorithm>

#include "core/files/kpFileUtils.h"
#include "core/files/kxFileReplacement.h"
#include "core/streams/kpFileStream.h"
#include "core/text/kxCaseFolding.h"
#include "core/text/kxStrings.h"
#include "formats/local/kxLanguageTexts.h"
#include "formats/objtext/kxIni.h"
#include "formats/services/ProjectServices.h"
#include "project/document/GetProjFiles.h"
#include "project/document/ZylObjectUtils.h"
#include "project/document/ZylProject.h"
#include "project/files/kxVirtFileResSys.h"
#include "project/files/kxZylFileAccessor2.h"
#include "project/layout/kxZylProjectLayout.h"
#include "project/program/ProgramTypes.h"
#include "project/undo/ZylUndo.h"
#include "project/undo/kxZylFunctions.h"
#include "project/walkers/ZylObjectUtilsLite.h"
#include "project/walkers/kxZylUtils.h"

namespace tamrel {

namespace {

// The value of the file format that peers of the suite read; it names '/'
// paths, which Linux uses too.
constexpr char16_t kPlatformValue[] = u"macOS";
// The build kind of the copy a file collection reads (a plain save).
constexpr int32_t kCollectBuildKind = 5;
constexpr char16_t kOlderLayoutMessage[] =
    u"The project was saved in an older format and must be converted before it can be opened.";

UString Decimal(int32_t value) { return TByteString::FromInt(value).ToText(); }

// An empty name is returned as it is; any other name has its extension replaced by nothing.
UString WithoutExtension(const UString& name) { return name.empty() ? name : ReplaceExtension(name, UString()); }

}  // namespace

void WriteTimesSection(TIniList* times, TZylProject* project) {
  if (!times) return;
  // Cleared first so that keys left from a project with more slides do not survive.
  times->Clear();
  TSlides* slides = project->Slides.Get();
  const int32_t count = slides->Count();
  // Key k holds the start of the slide at index k, which is where slide k (1-based) ends. For
  // durations 2000, 3000 and 1000 starting at 0, this writes synchpos1 = 2000 and synchpos2 =
  // 5000.
  for (int32_t k = 1; k < count; ++k) IniWriteString(times, kSynchPosKeyPrefix + Decimal(k), Decimal(slides->StartTimeOf(k)));
  // No slide follows the last one, so its end is its start plus its duration: 5000 + 1000 = 6000
  // in the example above.
  if (count > 0) {
    TSlide* last = slides->Items.back().Get();
    IniWriteString(times, kSynchPosKeyPrefix + Decimal(count), Decimal(last->GetStartTime() + last->Duration));
  }
  IniWriteString(times, kSlidesCountKey, Decimal(count));
}

void ReadTimesSection(TIniList* times, TZylProject* project, bool apply) {
  if (!times) return;
  TSlides* slides = project->Slides.Get();
  // A missing count reads as 0, and the count is clamped to the slides that exist, so extra
  // positions in the section are ignored.
  const int32_t count = std::min(IniGetInteger(IniFindItem(times, kSlidesCountKey), 0), slides->Count());
  for (int32_t k = 1, previous = 0; k <= count; ++k) {
    const int32_t position = IniGetInteger(IniFindItem(times, kSynchPosKeyPrefix + Decimal(k)), 0);
    // The duration is the difference of consecutive positions: 2000, 5000 and 6000 give 2000, 3000
    // and 1000.
    if (apply) slides->Item(k - 1)->SetDurationRaw(position - previous);
    previous = position;
  }
}

void SetProjectFilePath(TIniFile* document, const UString& fileName) {
  IniWriteSectionString(document, kMainSection, kProjectFilePathKey, fileName);
}

bool PrepareDocumentForSave(TIniFile* document, const UString& fileName, const UString& mode, int32_t buildKind,
                            TZylProject* project) {
  try {
    // The project's own document is only read from; every change below lands in the copy.
    document->Assign(project->Document());
    IniWriteSectionString(document, kMainSection, u"Platform", kPlatformValue);
    // The old [Times] is detached before a new one is added, so the section is rebuilt only from
    // the current slides.
    IniDetachItem(IniFindSection(document, kTimesSection));
    WriteTimesSection(IniAddSection(document, kTimesSection), project);
    TSectionList* sections = document->Sections();
    for (int32_t i = 0; i < IniSectionListCount(sections); ++i)
      TZylProject::StripTransientKeys(IniSectionListItem(sections, i));
  } catch (const std::exception&) {
    return false;
  }
  // Done outside the try, after the copy succeeded; a failure above leaves the document half-made
  // and returns false.
  IniDetachItem(IniFindSection(document, u"RecoveryData"));
  SetProjectFilePath(document, fileName);
  // Any mode other than kSaveMode counts as a build.
  if (mode != kSaveMode) PrepareForBuild(document, project, buildKind);
  return true;
}

void PrepareForBuild(TIniFile* document, TZylProject* project, int32_t buildKind) {
  TZylProgram* program = ZylProgram();
  auto write = [document](const UString& key, const UString& value) {
    IniWriteSectionString(document, kMainSection, key, value);
  };
  CollectRotationStates(document, project);

  const UString macFolder = project->ReadString(u"::opt_macfolder:");
  // Written into the copy only: a build never changes the project.
  UString executable =
      buildKind == 4 ? ReplaceExtension(macFolder, u".exe") : project->ReadString(u"::opt_exefn:");
  const UString zip = project->ReadString(u"::opt_exezipfn:");
  // A zip name overrides a set executable name with its name part and ".exe", and a screen-saver
  // name overrides both. For example, "show.exe" plus zip "pack.zip" gives "pack.exe".
  if (executable.empty() || !zip.empty()) {
    if (!zip.empty()) executable = ReplaceExtension(ExtractNamePart(zip), u".exe");
    const UString screenSaver = project->ReadString(u"::opt_scrfn:");
    if (!screenSaver.empty()) executable = screenSaver;
  }
  write(u"opt_exefn", executable);

  UString caption = project->ReadString(u"::opt_scr_caption:");
  // Only a missing caption is derived. Kind 2 uses the project name; other kinds use the Mac
  // folder (kind 4) or the executable, then the language's default project name.
  if (caption.empty()) {
    if (buildKind == 2) {
      caption = project->ReadString(u"::projectname:Project1");
    } else {
      caption = ExtractNamePart(buildKind == 4 ? macFolder : executable);
      if (caption.empty()) caption = GetLanguageText(u"Messages", u"DefaultProjectName", UString());
    }
    // The extension is dropped only from a derived caption, never from an explicit
    // opt_scr_caption.
    caption = WithoutExtension(caption);
  }
  write(u"opt_scr_caption", caption);
  write(u"opt_newpausemode", program->PauseModeSetting ? u"1" : u"0");
  // The navigation bar file is named only when opt_fcp reads true; otherwise the key is written
  // empty.
  write(u"opt_nav_inifile", project->ReadBool(u"::opt_fcp:1")
                                ? program->NavigationBarFolder + u"/" + project->ReadString(u"::opt_nav_schema:Video style") +
                                      u".zl/NavBar.ini"
                                : UString());

  TRef<TStringList> fonts = MakeRef<TStringList>();
  CollectFontNames(fonts.Get(), project);
  // Sorting after collection fixes the order in which the FontNames keys are numbered.
  fonts->SetSorted(true);
  write(u"FontNamesCount", Decimal(fonts->ItemCount()));
  // Font keys are numbered from 1: FontNames1 up to FontNames<count>.
  for (int32_t i = 0; i < fonts->ItemCount(); ++i) write(u"FontNames" + Decimal(i + 1), fonts->TextAt(i));
}

bool SaveDocumentReplacing(TIniFile* document, const UString& fileName) {
  // The old file stays whole until the complete new one takes its name:
  // never deleted first.
  TFileReplacement replacement(fileName);
  // When the replacement cannot be opened, nothing is written and the old file stays.
  if (!replacement.Open()) return false;
  try {
    // A write that reports failure, or one that leaves no bytes, returns before Commit, so an
    // empty file never takes the old one's name.
    if (!IniSaveToStream(document, replacement.Output(), true) || replacement.Output()->GetPosition() == 0)
      return false;
  } catch (const std::exception&) {
    return false;
  }
  // A failed commit throws EFileWriteError instead of returning false, so callers must handle both
  // outcomes.
  if (!replacement.Commit()) throw EFileWriteError("Error Write File: " + ToFileSystemName(fileName));
  return true;
}

bool SaveProject(const UString& fileName, const UString& mode, int32_t buildKind, TZylProject* project,
                 const UString& overlapResourcePath) {
  TRef<TIniFile> copy = MakeRef<TIniFile>();
  if (!PrepareDocumentForSave(copy.Get(), fileName, mode, buildKind, project)) return false;
  // Added after preparation, so it goes only into the written copy.
  if (!overlapResourcePath.empty())
    IniWriteSectionString(copy.Get(), kMainSection, u"OverlapResourcePath", overlapResourcePath);
  if (!SaveDocumentReplacing(copy.Get(), fileName)) return false;
  // Path macros are registered again only after a successful write, and only for the current
  // project.
  if (GetCurrentProject() == project) RegisterProjectPathMacros(project->GetResourcesFolder(true));
  return true;
}

bool LoadProjectFromDocument(TIniFile* document, TZylProject* project) {
  // The document is copied in before the version check, so even a rejected load replaces the
  // project's document.
  project->Document()->Assign(document);
  TIniFile* own = project->Document();
  if (IniReadSectionString(own, kMainSection, kGlobalVersionKey, UString()) != u"1") {
    kxZylFunctions::MessageHook(kOlderLayoutMessage, 0);
    return false;
  }
  project->SetFileName(IniReadSectionString(own, kMainSection, kProjectFilePathKey, UString()));
  // The folder is taken from the stored project path after its slashes are normalised.
  ZylProgram()->LoadedProjectFolder = ExtractFolderPart(NormalizeSlashes(project->ProjectFileName), true);
  const int32_t count = IniReadSectionCount(own, kTimesSection, kSlidesCountKey, 0);
  for (int32_t k = 1; k <= count; ++k)
    project->Slides->AddNew(false)->SetSection(IniFindSection(own, kSlideSectionPrefix + Decimal(k)));
  // This runs after the slides exist, because ReadTimesSection clamps its count to the slides
  // present.
  ReadTimesSection(IniFindSection(own, kTimesSection), project, true);
  ResolveDocumentFiles(own);
  WriteFileHeaderKeys(project);
  TRef<TCBWrapper> wrapper = MakeRef<TCBWrapper>(project);
  // The callback is bound to the wrapper, which stays alive until this function returns.
  RemoveOrphanClips(TGetProjSectionCallBack::Bind<&TCBWrapper::GetProjSection>(wrapper.Get()));
  return true;
}

void ResolveDocumentFiles(TIniFile* document) {
  const bool isTemplate = IniReadSectionString(document, kMainSection, u"IsTemplate", UString()) == u"1";
  // The [Tracks] section is added when it is absent, so the scanner always has one.
  TObjectFilesScanner scanner(IniAddSection(document, kTracksSection), nullptr, ZylProgram()->ReferenceFile);
  TSectionList* sections = document->Sections();
  for (int32_t i = 0; i < IniSectionListCount(sections); ++i) {
    TIniSection* section = IniSectionListItem(sections, i);
    // These four keys are resolved in every section that has them, using the template flag read
    // from [Main].
    for (const char16_t* key : {u"bfn", u"opt_bfn", u"opt_iconfn1", u"opt_logo_fn"})
      if (TIniItem* item = IniFindItem(section, key))
        IniSetString(item, ResolveReferenceFile(IniGetString(item), isTemplate));
    if (TIniObject* root = IniFindObjectByClass(section, kRootClass)) scanner.ResolveFiles(root);
  }
  TIniList* main = IniAddSection(document, kMainSection);
  TIniObject* music = FindMusicObject(main);
  // A music object is created in [Main] when none exists, so the scanner always resolves one.
  if (!music) {
    TRef<TIniObject> made = MakeRef<TIniObject>(main, kMusicObjectName, kMusicClass);
    music = made.Get();
  }
  scanner.ResolveFiles(music);
}

void WritePathModifiers(TIniList* list, const UString& projectStorePath) {
  TIniList* section = nullptr;
  // A whole document gets its own [PathModifiers] section; any other list is written into
  // directly.
  if (auto* document = dynamic_cast<TIniFile*>(list))
    section = IniAddSection(document, u"PathModifiers");
  else
    section = list;
  TPathModifiersList table;
  GetMacroTable(table);
  // These keys are numbered from 0 (Env0, Path0, Def0), unlike the font keys.
  for (int32_t i = 0; i < table.Count(); ++i) {
    const TPathModifierItem& entry = table.Items[static_cast<size_t>(i)];
    IniWriteString(section, u"Env" + Decimal(i), entry.Name);
    IniWriteString(section, u"Path" + Decimal(i), entry.Folder);
    IniWriteString(section, u"Def" + Decimal(i), entry.IsDefault ? u"1" : u"0");
  }
  IniWriteString(section, u"Count", Decimal(table.Count()));
  UString paths = projectStorePath;
  // The loop stops at the first index with no store. A store whose root matches the project path
  // ignoring case is skipped, so the project path appears only once and first: project "A" with
  // stores "a" and "B" gives "A|B".
  for (int32_t i = 0; TVirtFileSystem* store = StoreAt(i); ++i) {
    if (SameTextIgnoreCase(store->Root(), projectStorePath)) continue;
    // With an empty project path, the first store root gets no leading separator.
    if (!paths.empty()) paths += u"|";
    paths += store->Root();
  }
  IniWriteString(section, u"storepaths", paths);
}

TRef<TGetProjFiles> CollectProjectFiles(TZylProject* project, bool withExtras, bool forBuild) {
  TRef<TIniFile> copy = MakeRef<TIniFile>();
  // With kSaveMode, PrepareForBuild is not called, so the build kind has no effect here.
  if (!PrepareDocumentForSave(copy.Get(), project->ProjectFileName, kSaveMode, kCollectBuildKind, project))
    return nullptr;
  // Files are collected from the prepared copy, the same form a save would write.
  TRef<TGetProjFiles> files = MakeRef<TGetProjFiles>(copy.Get());
  files->SetFilesForBuild(forBuild);
  files->Collect(withExtras, copy.Get(), nullptr);
  return files;
}

}  // namespace tamrel
