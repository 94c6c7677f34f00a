/*
 * Builds one shared program-data object on first use. It holds fixed name and version texts,
 * folders derived from the platform's resource and data folders, the settings document read from
 * the version folder, and the interface-language document that the settings select. LoadSettings
 * reads the settings, picks a language and hands it to LoadLanguage, which installs the current
 * and fallback documents. LanguageTranslator reads those documents through ProgramData().
 * ReleaseProgramData drops the object and both documents, so a later call or translation builds
 * everything again and rereads the settings.
 */
#include "app/data/vcProgramData.h"

#include <string_view>

#include "core/files/kpFileUtils.h"
#include "core/files/linuxFolders.h"
#include "core/text/kxStrings.h"
#include "core/text/kxUTF8.h"
#include "formats/local/kxLanguageTexts.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"

namespace tamrel {

namespace {

// The program's version constants.
constexpr char16_t kProductName[] = u"ZYL Vantril";
constexpr char16_t kVersion[] = u"1";
constexpr char16_t kBetaFlag[] = u"1";
constexpr char16_t kBetaNumber[] = u"1";

constexpr char16_t kSettingsFileName[] = u"ovr.ini";
constexpr char16_t kLanguageFileExtension[] = u".ini";

// Steers the translator to "Common" and then to the default; never shown.
constexpr char16_t kTranslatorMarker[] = u"_Error_";

// UTF-8 with its byte-order mark, as the program carries it.
constexpr std::string_view kCreditsUtf8 =
    "\xEF\xBB\xBF"
    "ZYL Vantril\r\n"
    "Developed by:\r\n"
    "The Tamrel developers\r\n"
    "Special thanks:\r\n"
    "Video conversion: FFmpeg (LGPL), loaded at run time.\r\n"
    "Text: FreeType, HarfBuzz, fontconfig. Unicode: ICU.\r\n"
    "Windows and sound: SDL2.\r\n"
    "Pictures: libpng, libjpeg-turbo, Little CMS.\r\n"
    "Translators:\r\n"
    "Russian: the Tamrel developers\r\n";

TRef<TProgramData> gProgramData;

// "1" gives "1.0"; a version with a '.' stays as it is.
UString WithMinorVersion(const UString& version) {
  return version.find(u'.') == UString::npos ? version + u".0" : version;
}

// A language name names a document in the resources folder only when it is
// one plain file name.
bool IsPlainFileName(const UString& name) {
  // '../x' fails on its '/', '..' and '.' are refused by name, and an embedded NUL is refused, so
  // joining the name to the resources folder yields one entry directly inside it.
  return !name.empty() && name != u"." && name != u".." && name.find(u'/') == UString::npos &&
         name.find(u'\0') == UString::npos;
}

TRef<TIniFile> LoadDocument(const UString& path) {
  TRef<TIniFile> document = MakeRef<TIniFile>();
  document->LoadFromFile(path);  // an unreadable file leaves it empty
  return document;
}

}  // namespace

TProgramFolders PlatformProgramFolders() {
  return TProgramFolders{AppResourcesFolder(), AppSupportFolder(false)};
}

// Members are initialized in declaration order, which puts Version before VersionText and
// DataFolder before VersionFolder. A data folder 'D/' loses its slash and gives VersionFolder
// 'D/Versions/1.0'.
TProgramData::TProgramData(const TProgramFolders& folders)
    : ProductName(kProductName),
      Version(kVersion),
      PlatformText(u" (Intel)"),
      BetaText(UString(kBetaFlag).empty() ? UString() : u"Beta " + UString(kBetaNumber)),
      VersionText(WithMinorVersion(Version)),
      DataFolder(WithoutTrailingSlash(folders.Data)),
      // Without a data folder nothing is placed below the file-system root.
      VersionFolder(DataFolder.empty() ? UString() : DataFolder + u"/Versions/" + VersionText),
      ResourcesFolder(WithoutTrailingSlash(folders.Resources)),
      Settings(MakeRef<TIniFile>()),
      Languages(MakeRef<TStringList>()) {
  Languages->AppendString(u"English");
  Languages->AppendString(u"Russian");
  // The folders are created before LoadSettings because LoadSettings and later SaveSettings use
  // VersionFolder.
  CreateFolderPath(DataFolder);
  CreateFolderPath(VersionFolder);
  LoadSettings();
}

UString TProgramData::GetProgramName() { return Translate(u"Common", u"ProgName", ProductName); }

UString TProgramData::GetVersionText() const {
  return BetaText.empty() ? VersionText : VersionText + u" " + BetaText;
}

// WithTrailingSlash avoids a doubled '/': 'D/Versions/1.0' gives 'D/Versions/1.0/TaksList/'.
UString TProgramData::GetTaskListFolder() const { return WithTrailingSlash(VersionFolder) + u"TaksList/"; }

void TProgramData::LoadSettings() {
  const UString settingsPath = WithTrailingSlash(VersionFolder) + kSettingsFileName;
  if (PathIsFile(settingsPath)) Settings->LoadFromFile(settingsPath);
  UString language = IniReadSectionString(Settings.Get(), u"Options", u"CurrentLanguage", SystemInterfaceLanguage());
  // A stored but empty value also falls back to the system language.
  if (language.empty()) language = SystemInterfaceLanguage();
  SetLanguage(language);
  // Reads the name back after setting it, and LoadLanguage may still switch the current language
  // to English when no document exists for it.
  LoadLanguage(GetLanguage());
}

bool TProgramData::SaveSettings() {
  if (!PathIsFolder(VersionFolder)) CreateFolderPath(VersionFolder);
  return IniSaveToFile(Settings.Get(), WithTrailingSlash(VersionFolder) + kSettingsFileName);
}

const UString& TProgramData::GetLanguage() const { return CurrentLanguage(); }

void TProgramData::SetLanguage(const UString& name) { SetCurrentLanguage(name); }

void TProgramData::LoadLanguage(const UString& name) {
  const UString folder = WithTrailingSlash(ResourcesFolder);
  const UString englishFile = UString(kEnglishLanguage) + kLanguageFileExtension;
  const UString language = LanguageNameOrEnglish(name);
  UString path = folder + language + kLanguageFileExtension;
  // 'Russian' loads 'Russian.ini' from the resources folder when that file exists; a name without
  // a file, or '../x', loads the English file instead.
  if (!IsPlainFileName(language) || !PathIsFile(path)) {
    path = folder + englishFile;
    SetCurrentLanguage(kEnglishLanguage);
  }
  // Clears the current document first, so the old one is not held while the new one is read.
  SetCurrentLanguageDocument(nullptr);
  SetCurrentLanguageDocument(LoadDocument(path));
  if (!FallbackLanguageDocument()) SetFallbackLanguageDocument(LoadDocument(folder + englishFile));
}

TIniFile* TProgramData::GetLanguageDocument() const { return CurrentLanguageDocument(); }

UString TProgramData::GetCredits() const {
  std::string_view credits = kCreditsUtf8;
  const std::string_view mark(reinterpret_cast<const char*>(kUtf8ByteOrderMark), sizeof(kUtf8ByteOrderMark));
  if (credits.starts_with(mark)) credits.remove_prefix(mark.size());
  return Utf8ToUtf16(TUTF8String(credits));
}

void TProgramData::Cleanup() {
  Settings.Reset();
  Languages.Reset();
  TRefObject::Cleanup();
}

TProgramData* ProgramData() {
  // Builds with the platform folders; after ReleaseProgramData the next call builds a fresh object
  // and reloads the settings.
  if (!gProgramData) gProgramData = MakeRef<TProgramData>();
  return gProgramData.Get();
}

void ReleaseProgramData() {
  gProgramData.Reset();
  SetCurrentLanguageDocument(nullptr);
  SetFallbackLanguageDocument(nullptr);
}

void LanguageTranslator(UString& result, const UString& section, const UString& key, const UString& defaultText) {
  TIniFile* document = ProgramData()->GetLanguageDocument();
  result = section.empty() ? UString(kTranslatorMarker)
                           : IniReadSectionString(document, section, key, kTranslatorMarker);
  // Calling ProgramData() above rebuilds the data if it was released. Trace: section 'Main', key
  // 'Title' is looked up in 'Main' and then in 'Common', and an empty section goes straight to
  // 'Common'. A result equal to the marker counts as not found.
  if (result == kTranslatorMarker) result = IniReadSectionString(document, u"Common", key, kTranslatorMarker);
  if (result == kTranslatorMarker) result = defaultText;
}

}  // namespace tamrel
