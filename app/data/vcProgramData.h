// The converter's program data: its name and version texts, its per-user
// folders (the data folder and the version folder that holds every settings
// document and the task folders), the settings document "ovr.ini", the
// interface languages and the request to relaunch at exit. Made on first
// use; main thread only, except that workers may read the fields that never
// change after construction (folders, names, version texts).
//
// Layout below the data folder ($XDG_DATA_HOME/<bundle identifier>):
//   Versions/1.0/              ovr.ini, MainSettings.ini, TaskSettings.ini,
//                              EncoderSettings.ini, the lock file task.run
//   Versions/1.0/TaksList/     one folder per conversion task ("{GUID}")
#pragma once

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TIniFile;
class TStringList;

// The two folders the program data is built on, without a final '/'.
struct TProgramFolders {
  UString Resources;  // the language documents lie here
  UString Data;       // the per-user data folder
};
// The bundle's Contents/Resources and the XDG data home + bundle identifier.
TProgramFolders PlatformProgramFolders();

class TProgramData : public TRefObject {
public:
  // Creates the data and version folders (failures are not reported: the
  // writes into them fail later) and loads the settings.
  explicit TProgramData(const TProgramFolders& folders = PlatformProgramFolders());

  UString ProductName;    // "ZYL Vantril", before translation
  UString Version;        // "1"
  UString BuildNumber;    // empty
  UString PlatformText;   // " (Intel)"
  UString VersionSuffix;  // empty
  UString BetaText;       // "Beta 1"
  UString VersionText;    // "1.0"
  UString DataFolder;     // no final '/'
  UString VersionFolder;  // DataFolder + "/Versions/" + VersionText
  UString ResourcesFolder;
  TRef<TIniFile> Settings;  // "ovr.ini"
  // Set once the user asks for a restart; never stored.
  bool RestartOnExit = false;
  // The selectable interface languages: "English", "Russian".
  TRef<TStringList> Languages;

  // Translated from "Common"/"ProgName"; ProductName without a translation.
  UString GetProgramName();
  // "1.0 Beta 1".
  UString GetVersionText() const;
  // VersionFolder + "/TaksList/".
  UString GetTaskListFolder() const;

  // Loads "ovr.ini" when it exists and chooses the language: "Options"/
  // "CurrentLanguage", else the system's language; the choice is not
  // written back.
  void LoadSettings();
  // Writes Settings as "ovr.ini" (UTF-8 with its mark, CR LF), creating the
  // version folder first; false when it could not be written.
  [[nodiscard]] bool SaveSettings();

  const UString& GetLanguage() const;
  void SetLanguage(const UString& name);
  // Loads the language's document from ResourcesFolder; a name without a
  // document (or one that is not a plain file name) loads English and makes
  // English the current language. The English fallback document is loaded
  // once, with the first language.
  void LoadLanguage(const UString& name);
  // The current language's document; nil before LoadLanguage.
  TIniFile* GetLanguageDocument() const;

  // The credits of the About dialog.
  UString GetCredits() const;

  void Cleanup() override;
};

// The program data, made by the first call.
TProgramData* ProgramData();
// Releases the program data and both language documents; the next
// ProgramData makes it anew.
void ReleaseProgramData();

// The translator the converter installs for Translate: the key in the
// section of the current language's document, else in its "Common"
// section, else the caller's default. It never consults English: a missing
// text shows the caller's built-in default.
void LanguageTranslator(UString& result, const UString& section, const UString& key, const UString& defaultText);

}  // namespace tamrel
