/*
 * Builds the single program object, with its version texts, its folders, the settings document it
 * keeps, the interface language, and the path macros for documents and projects. ZylProgram makes
 * it on the first call, using the folders given to SetZylProgramFolders or else the platform's.
 * Start either loads the settings or, on a first start of this version, runs the importer, whose
 * end loads them. LoadSettings then runs the creation callback, so that callback may come only
 * after the import dialog closes. The TProgReal answers go through ZylProgram;
 * InitializeProgramTypes installs their factory and FinalizeProgramTypes drops the object and the
 * file-level state.
 */
#include "project/program/ProgramTypes.h"

#include <fstream>
#include <string>

#include "core/files/kpFileUtils.h"
#include "core/files/kxTempFolders.h"
#include "core/files/linuxFolders.h"
#include "core/text/kxCaseFolding.h"
#include "core/text/kxStrings.h"
#include "core/text/kxUTF8.h"
#include "formats/commandline/kpCommandLine.h"
#include "formats/local/kxLanguageTexts.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "formats/services/ProjectServices.h"
#include "project/files/kxVirtFileResSys.h"
#include "project/files/kxZylFileAccessor2.h"
#include "project/program/ImportSettings.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {

// While unset, BindColorCache and Cleanup skip it.
TBindColorCacheProc BindColorCacheHook;

namespace {

constexpr char16_t kBuildTag[] = u"Alpha 1";
constexpr char16_t kMajorVersion[] = u"12";
// In the constructor, an empty revision reads as "0" and an empty beta number gives no beta text.
constexpr char16_t kRevision[] = u"";
constexpr char16_t kBetaNumber[] = u"1";
constexpr char16_t kProductName[] = u"ZYL Orbis";
constexpr char16_t kLanguageExtension[] = u".ini";
constexpr char16_t kColorCacheSection[] = u"ColorCache";
constexpr char16_t kMirovane[] = u"Mirovane";
constexpr char16_t kTemplatesName[] = u"Templates";
constexpr char16_t kStylesName[] = u"Styles and Transitions";

constexpr const char16_t* kLanguageNames[] = {u"English", u"Chinese Simplified", u"French", u"German",
                                              u"Hungarian", u"Italian", u"Korean", u"Nederlands",
                                              u"Nederlands 2", u"Russian", u"Slovak", u"Slovenian",
                                              u"Spanish"};
// The position equals the TFileSortKey value: TextToFileSortKey casts the index and
// FileSortKeyToText indexes back.
constexpr const char16_t* kSortKeyNames[] = {u"Name", u"Ext", u"Size", u"ModifiedDate", u"ExifDate"};

TRef<TZylProgram> gProgram;
TZylProgramFolders gFolders;
// Decides, when the program is made, between gFolders and the platform folders.
bool gFoldersSet = false;
UString gWaveCacheFolder;
UString gShadowSettingsFile;
// Zero until a program has been constructed, one afterwards.
float gSlideHostFactor = 0.0f;

// Adds a slash only when the folder lacks one; name is appended as given, trailing slash included.
UString Join(const UString& folder, const UString& name) { return WithTrailingSlash(folder) + name; }

// The version file: the full version text in 8 bits and a carriage return,
// which the importer reads as the folder's version line.
void WriteVersionFile(const UString& path, const UString& text) {
  // A file that cannot be opened leaves no version file and raises nothing.
  std::ofstream file(ToFileSystemName(path), std::ios::binary);
  if (!file) return;
  const TUTF8String bytes = Utf16ToUtf8(text);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // No line feed is written; the CR alone ends the line for ReadVersionLine.
  file.put('\r');
}

// Folder creation that may raise: tried twice, a second failure ignored.
void CreateFolderTwice(const UString& folder) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      // An existing folder counts as success; a false result or an exception leads to the second
      // attempt.
      if (PathIsFolder(folder) || CreateFolderPath(folder)) return;
    } catch (...) {
    }
  }
}

bool HasSwitch(const UString& name) {
  TCommandsStorage* commands = Commands();
  // Without command storage the answer is false.
  return commands && FindCommand(commands, name) != nullptr;
}

}  // namespace

TZylProgramFolders PlatformZylProgramFolders() {
  TZylProgramFolders folders;
  folders.Resources = AppResourcesFolder();
  // The folder above the one holding the executable.
  folders.Program = ExtractFolderPart(WithoutTrailingSlash(AppExecutableFolder()), false);
  folders.UserData = AppSupportFolder(false);
  folders.Caches = UserCachesFolder(false);
  folders.Documents = WithoutTrailingSlash(UserDocumentsFolder(0, false));
  return folders;
}

TProjectViewMode TextToProjectViewMode(const UString& text) {
  // Any text other than "timeline", ignoring case, gives Slides.
  return SameTextIgnoreCase(text, u"timeline") ? TProjectViewMode::Timeline : TProjectViewMode::Slides;
}

UString ProjectViewModeToText(TProjectViewMode mode) {
  return mode == TProjectViewMode::Timeline ? u"timeline" : u"slides";
}

TFileSortKey TextToFileSortKey(const UString& text) {
  // An exact, case-sensitive match; an unknown text gives Name.
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(kSortKeyNames)); ++i)
    if (text == kSortKeyNames[i]) return static_cast<TFileSortKey>(i);
  return TFileSortKey::Name;
}

UString FileSortKeyToText(TFileSortKey key) {
  const auto index = static_cast<std::size_t>(key);
  // A value outside the table writes "Name".
  return index < std::size(kSortKeyNames) ? UString(kSortKeyNames[index]) : UString(kSortKeyNames[0]);
}

TZylProgram::TZylProgram(const TZylProgramFolders& folders, TZylProgramCallback creationCallback)
    : TIniOptionsStore(MakeRef<TIniFile>()), CreationCallback(creationCallback) {
  // The translator installed before this one is kept so Cleanup can restore it.
  fPreviousTranslator = InstallTranslator(TTranslateProc::Bind<&TZylProgram::Translate>(this));

  BuildTag = kBuildTag;
  MajorVersion = kMajorVersion;
  // Example: "12" has no dot and becomes "12.0"; with RevisionText "0" and BetaText "Beta 1",
  // FullVersionText is "12.0 Beta 1", ShortTitle is "ZYL Orbis Pro 12 Beta 1" and LongTitle is
  // "ZYL Orbis Pro 12.00 Beta 1".
  VersionText = MajorVersion.find(u'.') == UString::npos ? MajorVersion + u".0" : MajorVersion;
  RevisionText = UString(kRevision).empty() ? UString(u"0") : UString(kRevision);
  BetaText = UString(kBetaNumber).empty() ? UString() : u"Beta " + UString(kBetaNumber);
  FullVersionText = BetaText.empty() ? VersionText : VersionText + u" " + BetaText;
  const UString betaSuffix = BetaText.empty() ? UString() : u" " + BetaText;
  ProductName = kProductName;
  ProductTitle = ProductName + u" Pro";
  ShortTitle = ProductTitle + u" " + MajorVersion + betaSuffix;
  LongTitle = ProductTitle + u" " + VersionText + RevisionText + betaSuffix;
  PlatformSuffix = u" (Intel)";

  Languages = MakeRef<TStringList>();
  for (const char16_t* name : kLanguageNames) Languages->AppendString(name);

  ProgramFolder = WithoutTrailingSlash(folders.Program);
  // The sibling "Common" of the program folder, with a trailing slash.
  CommonFolder = WithTrailingSlash(Join(ExtractFolderPart(ProgramFolder, false), u"Common"));
  ResourcesFolder = WithoutTrailingSlash(folders.Resources);
  AllFolder = Join(ResourcesFolder, u"All");
  ButtonsFolder = Join(AllFolder, u"Buttons");
  ButtonsFolderSlash = WithTrailingSlash(ButtonsFolder);
  DialogsFolder = Join(AllFolder, u"Dialogs/");
  PlayerProgramFile = Join(ResourcesFolder, u"ZylViewerX.exe");
  PlayerDataFile = Join(ResourcesFolder, u"PCExecutable.dat");
  PlayerBundle = Join(ResourcesFolder, u"ZylViewerX.app");
  PlayerBundleApp = PlayerBundle;
  fCachesFolder = WithoutTrailingSlash(folders.Caches);
  PreviewProjectFile = Join(fCachesFolder, u"PreviewZylProject.zyl");
  DocumentsFolder = WithoutTrailingSlash(folders.Documents);

  UserDataFolder = WithoutTrailingSlash(folders.UserData);
  const UString versionName = VersionText.size() == 1 ? VersionText + u".0" : VersionText;
  VersionFolder = Join(UserDataFolder, u"Versions/" + versionName);
  // Read before the folders are created below; afterwards the folder would always exist.
  FirstStart = !PathIsFolder(VersionFolder);
  CreateFolderPath(UserDataFolder);
  CreateFolderPath(VersionFolder);

  const UString versionFile = Join(VersionFolder, u"Version");
  // An existing version file is left as it is; the importer reads it to drop folders of newer
  // versions.
  if (!PathIsFile(versionFile)) WriteVersionFile(versionFile, FullVersionText);

  gWaveCacheFolder = Join(fCachesFolder, u"Tamrel-WaveCache/");
  UserDataFolderSlash = WithTrailingSlash(UserDataFolder);
  // The defaults hold while a first start waits for the import, so no
  // folder answer is ever empty (an empty root would be "/").
  BuiltInStylesFolder = Join(AllFolder, u"StylesAndTransitions");
  StylesFolder = UserDataFolderSlash + kStylesName;
  TemplatesFolder = UserDataFolderSlash + kTemplatesName;
  SettingsFile = Join(VersionFolder, u"ovr.ini");
  gShadowSettingsFile = Join(VersionFolder, u"ovr_shadows.ini");
  UpdatedVersionFolder = Join(UserDataFolder, u"UpdatedVersion");
  // Removed on every construction of the program.
  if (PathIsFolder(UpdatedVersionFolder)) RemovePathRecursive(UpdatedVersionFolder);  // failures ignored

  SampleProjectFolder = Join(AllFolder, u"Examples/Sample Project");
  StylePackFolders = MakeRef<TStringList>();
  ToolbarFile = Join(VersionFolder, u"Toolbar.ini");
  DefaultToolbarFile = Join(ResourcesFolder, u"toolbar-default.ini");
  DefaultEditorToolbarFile = Join(ResourcesFolder, u"toolbar-editor-default.ini");

  ConvertedImagesFolder = Join(fCachesFolder, u"ConvertedImages");
  // The cache folders are wanted before first use; failing to make them does not stop
  // construction.
  CreateFolderTwice(ConvertedImagesFolder);
  MusicTimesFolder = Join(fCachesFolder, u"MusicTimes");
  CreateFolderTwice(MusicTimesFolder);

  DefaultProjectFile = Join(VersionFolder, u"DefaultProject.zyl");
  // Binds against the still-empty settings document; LoadSettings binds again after the document
  // has been reloaded.
  BindColorCache();

  BrovendFolder = Join(VersionFolder, u"Brovend");
  const UString brovend = Join(BrovendFolder, u"Main/Brovend.exe");
  // Empty when that program file is not there.
  BrovendProgram = PathIsFile(brovend) ? brovend : UString();
  gSlideHostFactor = 1.0f;
}

void TZylProgram::Start() {
  // A known version folder loads its settings now; a first start loads them only when the importer
  // finishes.
  if (!FirstStart) {
    LoadSettings();
    return;
  }
  // The importer's dialog needs texts before any settings exist, so the system language is loaded
  // first.
  LoadLanguage(SystemInterfaceLanguage());
  Importer = MakeRef<TZylImportSettings>();
  Importer->OnDone = TImportDoneProc::Bind<&TZylProgram::LoadSettings>(this);
  // Example: the current text is "12.0 Beta 1" and the tag is "12.0 Beta", which lets tool bars
  // from other betas of 12.0 come along.
  Importer->ImportFromEarlierVersion(VersionFolder, GetVersionText(false),
                                     BetaText.empty() ? UString() : VersionText + u" Beta");
}

void TZylProgram::Cleanup() {
  // The importer keeps itself alive while its dialog is open, so it may outlive this object;
  // clearing OnDone stops it from calling LoadSettings here afterwards.
  if (Importer) Importer->OnDone = {};
  Importer.Reset();
  // Only our own translator is taken back; one installed after it stays.
  const TTranslateProc current = InstallTranslator(fPreviousTranslator);
  // current is whatever was installed; when it belongs to another object it is put back, so the
  // earlier translator is not restored over it.
  if (current.Data() != this) InstallTranslator(current);
  fPreviousTranslator = {};
  if (BindColorCacheHook) BindColorCacheHook(nullptr);
  Languages.Reset();
  StylePackFolders.Reset();
  TIniOptionsStore::Cleanup();
}

void TZylProgram::Translate(UString& result, const UString& section, const UString& key,
                            const UString& defaultText) {
  result = GetLanguageText(section, key, defaultText);
}

void TZylProgram::BindColorCache() {
  if (!BindColorCacheHook) return;
  BindColorCacheHook(IniAddSection(Document(), kColorCacheSection));
}

void TZylProgram::LoadSettings() {
  TIniFile* settings = Document();
  // Cleared first, so a missing or unreadable file leaves the defaults rather than earlier values.
  settings->Clear();
  if (PathIsFile(SettingsFile)) settings->LoadFromFile(SettingsFile);  // unreadable: stays empty
  // The clear dropped the color cache section with everything else, so it is added and bound
  // again.
  BindColorCache();

  BuiltInStylesFolder = Join(AllFolder, u"StylesAndTransitions");
  StylesFolder = IniReadSectionString(settings, u"Main", u"StylesAndEffectsFolder", UserDataFolderSlash + kStylesName);
  TemplatesFolder = IniReadSectionString(settings, u"Main", u"TemplatesFolder", UserDataFolderSlash + kTemplatesName);
  // Older versions kept these in the documents folder.
  const UString oldRoot = Join(DocumentsFolder, kMirovane);
  // Paths still naming the old places in the documents folder are moved to the user data folder.
  if (TemplatesFolder == Join(oldRoot, kTemplatesName)) TemplatesFolder = UserDataFolderSlash + kTemplatesName;
  if (StylesFolder == Join(oldRoot, kStylesName)) StylesFolder = UserDataFolderSlash + kStylesName;

  if (!StylePackFolders) StylePackFolders = MakeRef<TStringList>();

  bool dark;
  // The command-line switches outrank the setting, "dark" before "light"; an Appearance of 0, or
  // none at all, means dark.
  if (HasSwitch(u"dark"))
    dark = true;
  else if (HasSwitch(u"light"))
    dark = false;
  else
    dark = IniReadSectionInteger(settings, u"Options", u"Appearance", 0) == 0;
  ThemeKind = dark ? 1 : 0;

  UString language = IniReadSectionString(settings, u"Options", u"CurrentLanguage", UString());
  LanguageDetected = IniReadSectionBool(settings, u"Options", u"Language_Detected", false);
  // Until detection has happened once, the system language replaces the stored one; the flag is
  // then set, and SaveSettings writes it.
  if (!LanguageDetected) language = SystemInterfaceLanguage();
  LanguageDetected = true;
  LoadLanguage(language);

  // Runs on every settings load, including the deferred one after an import.
  if (CreationCallback) CreationCallback();
}

bool TZylProgram::SaveSettings() {
  IniWriteSectionBool(Document(), u"Options", u"Language_Detected", LanguageDetected);
  return IniSaveToFile(Document(), SettingsFile);
}

void TZylProgram::LoadLanguage(const UString& name) {
  const UString language = LanguageNameOrEnglish(name);
  const UString english = UString(kEnglishLanguage) + kLanguageExtension;
  UString path = Join(ResourcesFolder, language + kLanguageExtension);
  SetCurrentLanguage(language);
  // Only a plain name may pick a document of the resources folder.
  if (language.find(u'/') != UString::npos || !PathIsFile(path)) {
    path = Join(ResourcesFolder, english);
    SetCurrentLanguage(kEnglishLanguage);
  }
  // The old document is detached before the new one is loaded.
  SetCurrentLanguageDocument(nullptr);
  TRef<TIniFile> document = MakeRef<TIniFile>();
  document->LoadFromFile(path);  // a missing English file leaves it empty: the defaults answer
  SetCurrentLanguageDocument(document);
  // The fallback document is loaded only once and kept across later language changes.
  if (!FallbackLanguageDocument()) {
    TRef<TIniFile> fallback = MakeRef<TIniFile>();
    fallback->LoadFromFile(Join(ResourcesFolder, english));
    SetFallbackLanguageDocument(fallback);
  }
}

const UString& TZylProgram::CurrentLanguageName() const { return CurrentLanguage(); }

UString TZylProgram::GetTempFolder() {
  // Made on first request and made again if it was removed since; an empty answer from
  // NewTempFolder stays empty.
  if (fPrivateTempFolder.empty()) fPrivateTempFolder = NewTempFolder(true, false);
  if (!fPrivateTempFolder.empty() && !PathIsFolder(fPrivateTempFolder)) CreateFolderPath(fPrivateTempFolder);
  return fPrivateTempFolder;
}

UString TZylProgram::GetVersionText(bool withRevision) const {
  UString text = VersionText;
  if (withRevision) text += RevisionText;
  if (!BetaText.empty()) text += u" " + BetaText;
  return text;
}

UString TZylProgram::GetSampleProjectFile() const {
  // Only French has its own sample project file.
  return Join(SampleProjectFolder, CurrentLanguage() == u"French" ? u"Sample Project FR.zyl" : u"Sample Project.zyl");
}

UString TZylProgram::GetBuiltInThemesFolder() const { return Join(BuiltInStylesFolder, u"Themes/"); }
UString TZylProgram::GetBuiltInTransitionsFolder() const { return Join(BuiltInStylesFolder, u"Transitions/"); }
UString TZylProgram::GetBuiltInSlideStylesFolder() const { return Join(BuiltInStylesFolder, u"Slide Styles/"); }
UString TZylProgram::GetStylesFolder() const { return WithTrailingSlash(StylesFolder); }
UString TZylProgram::GetUserSlideStylesFolder() const { return Join(StylesFolder, u"Slide Styles/"); }
UString TZylProgram::GetUserThemesFolder() const { return Join(StylesFolder, u"Themes/"); }
UString TZylProgram::GetUserTransitionsFolder() const { return Join(StylesFolder, u"Transitions/"); }

const UString& WaveCacheFolder() { return gWaveCacheFolder; }
const UString& ShadowSettingsFile() { return gShadowSettingsFile; }
float SlideHostFactor() { return gSlideHostFactor; }

TZylProgram* ZylProgram(TZylProgramCallback callback) {
  if (gProgram) {
    // An existing program runs the callback at once; a new one passes it on, to run when its
    // settings load.
    if (callback) callback();
    return gProgram.Get();
  }
  // Folders given to SetZylProgramFolders count only when set before this first call.
  gProgram = MakeRef<TZylProgram>(gFoldersSet ? gFolders : PlatformZylProgramFolders(), callback);
  gProgram->Start();
  return gProgram.Get();
}

TZylProgram* ExistingZylProgram() { return gProgram.Get(); }

void SetZylProgramFolders(const TZylProgramFolders& folders) {
  gFolders = folders;
  gFoldersSet = true;
}

namespace {

// The existing folders of the style packs, in list order.
void AddStylePackMacros(TPathModifiersList& table, TZylProgram* program) {
  TStringList* packs = program->StylePackFolders.Get();
  if (!packs) return;
  for (int32_t i = 0; i < packs->ItemCount(); ++i)
    if (PathIsFolder(packs->TextAt(i))) AddMacro(table, u"%styles%", packs->TextAt(i), false);
}

}  // namespace

void RegisterDocumentPathMacros(TIniFile* document, const UString& fileName) {
  TZylProgram* program = ZylProgram();
  TIniFile* settings = program->GetSettingsDocument();
  UString overlap = document ? IniReadSectionString(document, u"Main", u"OverlapResourcePath", UString()) : UString();
  // The document's own OverlapResourcePath wins; otherwise the file name with ".resources" as its
  // extension is used, and with neither there are no overlap entries.
  if (overlap.empty() && !fileName.empty()) overlap = ReplaceExtension(fileName, u".resources");

  TPathModifiersList table;
  // Each macro gets its built-in entry first, then the one from the settings, then the packs, then
  // the overlap.
  AddMacro(table, u"%styles%", program->GetBuiltInSlideStylesFolder(), false);
  AddMacro(table, u"%styles%",
           IniReadSectionString(settings, u"Main", u"SlideStylesFolder", program->UserDataFolderSlash + u"Slide Styles"),
           true);
  AddStylePackMacros(table, program);
  AddMacro(table, u"%effects%", program->GetBuiltInTransitionsFolder(), false);
  AddMacro(table, u"%effects%",
           IniReadSectionString(settings, u"Main", u"EffectsFolder", program->UserDataFolderSlash + u"Transitions"),
           true);
  AddMacro(table, u"%store%", program->GetStylesFolder(), true);
  if (!overlap.empty()) {
    AddMacro(table, u"%styles%", Join(overlap, u"Slide Styles/"), true);
    AddMacro(table, u"%effects%", Join(overlap, u"Transitions/"), false);
    AddMacro(table, u"%store%", WithTrailingSlash(overlap), false);
  }
  SetMacroTable(table);

  std::vector<UString> roots;
  // The resource roots are the overlap first when there is one, then the user styles folder, then
  // the built-in folder.
  if (!overlap.empty()) roots.push_back(WithTrailingSlash(overlap));
  roots.push_back(program->GetStylesFolder());
  roots.push_back(program->BuiltInStylesFolder);
  BuildResourceStores(roots, 0);
}

void RegisterProjectPathMacros(const UString& projectResourcesFolder) {
  TZylProgram* program = ZylProgram();
  const UString resources = WithTrailingSlash(projectResourcesFolder);

  TPathModifiersList table;
  // Each macro gets the built-in folder first, then the user folders, then the project's
  // resources, with packs after the styles.
  AddMacro(table, u"%styles%", program->GetBuiltInSlideStylesFolder(), false);
  AddMacro(table, u"%styles%", program->GetUserSlideStylesFolder(), true);
  AddMacro(table, u"%styles%", program->GetStylesFolder() + u"Slide Styles/Mirror/", false);
  AddMacro(table, u"%styles%", resources + u"Slide Styles/", false);
  AddStylePackMacros(table, program);
  AddMacro(table, u"%effects%", program->GetBuiltInTransitionsFolder(), false);
  AddMacro(table, u"%effects%", program->GetUserTransitionsFolder(), true);
  AddMacro(table, u"%effects%", resources + u"Transitions/", false);
  AddMacro(table, u"%store%", program->GetStylesFolder(), true);
  AddMacro(table, u"%store%", resources, false);
  SetMacroTable(table);
  // "%effects%" resolves through the resource store, so the roots go first:
  // against the previous roots it could land in another project's store or,
  // with none, relative to the working folder.
  BuildResourceStores({resources, program->GetStylesFolder(), program->BuiltInStylesFolder}, 1);
  const UString effects = ExpandPathMacros(u"%effects%");
  // Only an absolute result is created on disk.
  if (!effects.empty() && effects.front() == u'/') CreateFolderPath(WithoutTrailingSlash(effects));
}

// Each of these answers makes the program on its first use.
UString TProgReal::GetButtonsFolder() { return ZylProgram()->ButtonsFolder; }
UString TProgReal::GetVersion() { return ZylProgram()->VersionText; }
UString TProgReal::GetSubVersion() { return ZylProgram()->RevisionText; }
// With no file name, only the document's OverlapResourcePath can add overlap entries.
void TProgReal::PrepareProject(TIniFile* project) { RegisterDocumentPathMacros(project, UString()); }
// No settings object yet means no project has been loaded: nothing is made
// (and no user folder created) just to answer that.
UString TProgReal::GetDataFolder() {
  TZylProgram* program = ExistingZylProgram();
  return program ? program->LoadedProjectFolder : UString();
}
UString TProgReal::GetVersionFolder() { return ZylProgram()->VersionFolder; }
UString TProgReal::GetResourcesFolder() { return ZylProgram()->ResourcesFolder; }

namespace {
TRef<TProgDummy> MakeProgReal() { return MakeRef<TProgReal>(); }
}  // namespace

void InitializeProgramTypes() { InstallHook(ProgInfoFactory, TProgInfoFactory::Of<&MakeProgReal>()); }

void FinalizeProgramTypes() {
  // The program goes first; gFoldersSet is cleared so a later program uses the platform folders
  // unless new ones are set.
  gProgram.Reset();
  gFoldersSet = false;
  gWaveCacheFolder.clear();
  gShadowSettingsFile.clear();
}

}  // namespace tamrel
