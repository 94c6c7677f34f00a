// The program settings of the slideshow units: one object per process, made
// on first use, that knows the version and product texts, the folders of the
// bundle, of the user and of the caches, the settings document "ovr.ini" in
// the version folder "12.0", the language documents, and the folders where
// styles, transitions and templates live. It is an option store over its
// settings document, so other code reads program options by path
// (":Main:sav_showfullslideduration:0"). It also fills the path-macro table
// and the resource roots for a document or a project, and provides the
// program data (TProgReal) to code that asks ProgInfo. Main thread only.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "formats/options/kxFrameOptionsUtils.h"
#include "formats/services/ProgData.h"

namespace tamrel {

class TIniFile;
class TIniList;
class TStringList;
class TZylImportSettings;

// Where the settings object lives; the platform answers by default, tests
// point it at folders of their own. No final '/'.
struct TZylProgramFolders {
  UString Resources;  // the bundle's Contents/Resources (language documents)
  UString Program;    // the folder that holds the bundle
  UString UserData;   // per-user data: the XDG data home + bundle identifier
  UString Caches;     // the XDG cache home + bundle identifier
  UString Documents;  // the user's documents folder
};
TZylProgramFolders PlatformZylProgramFolders();

using TZylProgramCallback = TMethod<void()>;

// Binds the colour cache of the controls to a section of the settings (nil
// unbinds). The controls link after this library and install it at start-up.
using TBindColorCacheProc = TMethod<void(TIniList* section)>;
extern TBindColorCacheProc BindColorCacheHook;

// Project view mode and file sort key.
enum class TProjectViewMode : int32_t { Slides = 0, Timeline = 1 };
enum class TFileSortKey : int32_t { Name = 0, Ext = 1, Size = 2, ModifiedDate = 3, ExifDate = 4 };
// Lower-cased "timeline" gives Timeline, anything else Slides.
TProjectViewMode TextToProjectViewMode(const UString& text);
UString ProjectViewModeToText(TProjectViewMode mode);
// Exact (case-sensitive) names; anything else gives Name.
TFileSortKey TextToFileSortKey(const UString& text);
UString FileSortKeyToText(TFileSortKey key);

class TZylProgram : public TIniOptionsStore {
public:
  // Builds every field and writes the version file on a first start.
  explicit TZylProgram(const TZylProgramFolders& folders, TZylProgramCallback creationCallback = {});
  // On a first start the system language and the settings import, which
  // ends in LoadSettings; otherwise LoadSettings now. Kept out of the
  // constructor so the creation callback sees a finished object.
  void Start();
  void Cleanup() override;

  // Loads "ovr.ini" (a missing file leaves every default), moves folders of
  // older versions to the defaults, sets the appearance and the language,
  // then calls the creation callback.
  void LoadSettings();
  // False when the file could not be written.
  [[nodiscard]] bool SaveSettings();
  // Name (English when empty) + ".ini" in ResourcesFolder, else "English.ini"
  // with CurrentLanguage "English". The English fallback loads once.
  void LoadLanguage(const UString& name);
  // The private temporary folder, made on the first call and again whenever
  // it is missing; with a final '/'.
  UString GetTempFolder();
  UString GetVersionText(bool withRevision) const;
  UString GetSampleProjectFile() const;
  TIniFile* GetSettingsDocument() const noexcept { return Document(); }

  // Each with a final '/'.
  UString GetBuiltInThemesFolder() const;
  UString GetBuiltInTransitionsFolder() const;
  UString GetBuiltInSlideStylesFolder() const;
  UString GetStylesFolder() const;
  UString GetUserSlideStylesFolder() const;
  UString GetUserThemesFolder() const;
  UString GetUserTransitionsFolder() const;

  const UString& CurrentLanguageName() const;

  TZylProgramCallback CreationCallback;

  UString BuildTag;
  UString MajorVersion;
  UString VersionText;
  UString RevisionText;
  UString BetaText;
  UString FullVersionText;
  UString ProductName;
  UString ProductTitle;
  UString ShortTitle;
  UString LongTitle;
  UString PlatformSuffix;
  TRef<TStringList> Languages;

  UString ProgramFolder;
  UString CommonFolder;
  UString ResourcesFolder;
  UString AllFolder;
  UString ButtonsFolder;
  UString ButtonsFolderSlash;
  UString DialogsFolder;
  UString PlayerProgramFile;
  UString PlayerDataFile;
  UString PlayerBundle;
  UString PlayerBundleApp;
  UString PreviewProjectFile;
  UString UserDataFolder;
  UString VersionFolder;
  bool FirstStart = false;
  UString UserDataFolderSlash;
  UString SettingsFile;
  UString UpdatedVersionFolder;
  UString SampleProjectFolder;
  UString ToolbarFile;
  UString DefaultToolbarFile;
  UString DefaultEditorToolbarFile;
  UString ConvertedImagesFolder;
  UString MusicTimesFolder;
  UString DefaultProjectFile;
  UString BrovendFolder;
  UString BrovendProgram;
  TRef<TZylImportSettings> Importer;
  UString BuiltInStylesFolder;
  UString StylesFolder;
  UString TemplatesFolder;
  TRef<TStringList> StylePackFolders;
  bool LanguageDetected = false;
  UString LoadedProjectFolder;
  UString NavigationBarFolder;
  UString ReferenceFile;
  bool PauseModeSetting = false;
  UString DocumentsFolder;  // where the "Mirovane" folders of older versions lie
  // Switches of the project undo's full slide durations; nothing in this
  // program sets them.
  bool KeepFullDurationOff = false;
  uint8_t FullDurationMode = 0;

private:
  void Translate(UString& result, const UString& section, const UString& key, const UString& defaultText);
  void BindColorCache();

  UString fPrivateTempFolder;
  UString fCachesFolder;
  TMethod<void(UString&, const UString&, const UString&, const UString&)> fPreviousTranslator;
};

// The process's caches folder / "Tamrel-WaveCache" / and the version folder's
// "ovr_shadows.ini", set by the settings object; empty before.
const UString& WaveCacheFolder();
const UString& ShadowSettingsFile();
// The factor every slide host copies; 1.0 once the settings object exists.
float SlideHostFactor();

// The singleton. When it does not exist it is made with the callback as its
// creation callback (run once the settings are loaded); when it exists a
// given callback runs at once.
TZylProgram* ZylProgram(TZylProgramCallback callback = {});
// The singleton or nil; makes nothing.
TZylProgram* ExistingZylProgram();
// The folders the singleton is made with (the platform's by default).
void SetZylProgramFolders(const TZylProgramFolders& folders);

// Fill the path-macro table and set the resource roots for a document (its
// overlap folder from [Main] "OverlapResourcePath", else fileName with
// ".resources", else none) or for a project by its resources folder.
void RegisterDocumentPathMacros(TIniFile* document, const UString& fileName);
void RegisterProjectPathMacros(const UString& projectResourcesFolder);

// The program data answered from the settings object.
class TProgReal : public TProgDummy {
public:
  UString GetButtonsFolder() override;
  UString GetVersion() override;
  UString GetSubVersion() override;
  // Registers the document's path macros.
  void PrepareProject(TIniFile* project) override;
  UString GetDataFolder() override;
  UString GetVersionFolder() override;
  UString GetResourcesFolder() override;
};

// Installs the TProgReal factory; the converter's provider starts later and
// replaces it.
void InitializeProgramTypes();
// Releases the singleton (restoring the previous translator).
void FinalizeProgramTypes();

}  // namespace tamrel
