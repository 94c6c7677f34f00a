/*
 * Reads project documents for rendering or for effect use. OpenProjectFile opens the file and
 * hands the stream to LoadProjectFromStream. That function stores the buttons folder and the
 * effect flag in TOpenZylProjectFile's statics and reads the document through ReadDocument. It
 * then fills music identifiers, optionally merges stored effects and updates custom slide effects.
 * The statics must be set before reading, because the converter gets ExtraParams as its callback.
 */
#include "project/source/OpenZylProject.h"

#include "core/files/kpFileUtils.h"
#include "core/streams/kpFileStream.h"
#include "core/text/kxStringUtils.h"
#include "formats/objtext/kxIni.h"
#include "formats/services/ProjectServices.h"
#include "project/layout/kxZylProjectLayout.h"
#include "project/walkers/kxZylUtils.h"

namespace tamrel {

UString TOpenZylProjectFile::ButtonsFolder;
bool TOpenZylProjectFile::IsEffect = false;

// Answers converters from the values of the last load. Any other parameter type leaves text
// unchanged.
void TOpenZylProjectFile::ExtraParams(TConverterParamType type, UString& text) {
  switch (type) {
    case TConverterParamType::path_buttons: text = ButtonsFolder; break;
    case TConverterParamType::is_effect: text = IsEffect ? u"1" : u"0"; break;
  }
}

namespace {

// Both names start with the %effects% macro and are expanded only when merging.
inline constexpr char16_t kUserEffectsFile[] = u"%effects%effectuser.ini";
inline constexpr char16_t kEffectStoreFile[] = u"%effects%effectstore.ini";

// "11.01" gives 1101; raises for a text that is then not an integer.
int32_t WantedLayoutVersion(const UString& programVersion) {
  UString digits = programVersion;
  // Only the first dot is removed: "11.01" gives "1101", and "12" stays "12".
  if (const size_t dot = digits.find(u'.'); dot != UString::npos) digits.erase(dot, 1);
  int32_t version = 0;
  if (TryTextToInt(digits, version) != 0) throw EConvertError("invalid program version");
  return version;
}

TRef<TIniFile> ReadDocument(TStream* stream, const UString& fileName, int32_t wanted, bool& newer, bool& converted) {
  // Without a converter chain the text is read as it stands; a document of
  // a newer layout is still reported, so no caller renders it unknowingly.
  if (!ProjectConverterFactory) {
    TRef<TIniFile> document = ParseProjectText(stream);
    // Only the [Main] minor version is compared, and a missing key counts as 0. On this path
    // converted is left as the caller set it.
    newer = IniGetInteger(IniFindItem(MainSection(document.Get()), kMinorVersionKey), 0) > kMinorVersion;
    return document;
  }
  const TRef<TProjectConverter> converter =
      ProjectConverterFactory(stream, wanted, fileName, TOpenZylProjectFile::Callback());
  // When the factory gives no converter, the result is nil and the caller returns nil.
  if (!converter) return nullptr;
  TRef<TIniFile> document = converter->ConvertToDocument();
  newer = converter->IsNewerVersion();
  // Converted means the source layout was older than the target, e.g. 1000 read for 1101.
  converted = converter->SourceVersion < converter->TargetVersion;
  return document;
}

// Merges the project's effects with those of a stored effects file; true
// when the stored file's effects changed.
bool MergeWithStoredFile(TAbstractEffectManager* project, const UString& fileName, TEffectDocumentKind kind) {
  const TRef<TIniFile> stored = MakeRef<TIniFile>();
  // A missing stored file merges as an empty document.
  if (PathIsFile(fileName)) IniLoadFromFile(stored.Get(), fileName);
  const TRef<TAbstractEffectManager> manager =
      CreateEffectManager(stored.Get(), kind, ExtractFolderPart(fileName, true));
  // Bit 2 of MergeEffects' result marks a change in the stored effects.
  const bool storedChanged = (project->MergeEffects(manager.Get()) & 2) != 0;
  // Only the user's effects file is written back. The effect store is never saved, even when it
  // changed.
  if (storedChanged && kind == TEffectDocumentKind::UserEffects) IniSaveToFile(stored.Get(), fileName);
  return storedChanged;
}

}  // namespace

void MergeStoredEffectsIntoProject(TIniFile* document) {
  if (!document) return;
  const TRef<TAbstractEffectManager> project = CreateEffectManager(document);
  // Both stored files merge into the same project manager, the user's effects first.
  MergeWithStoredFile(project.Get(), ExpandPathMacros(kUserEffectsFile), TEffectDocumentKind::UserEffects);
  MergeWithStoredFile(project.Get(), ExpandPathMacros(kEffectStoreFile), TEffectDocumentKind::EffectStore);
}

TRef<TIniFile> LoadProjectFromStream(TStream* stream, const UString& fileName, const UString& buttonsFolder,
                                     const UString& programVersion, bool isEffect, bool& newer, bool& converted,
                                     bool mergeStoredEffects) {
  // The flags are reset first so they are defined on every return. A failure after ReadDocument
  // still leaves whatever ReadDocument set.
  newer = false;
  converted = false;
  // Set before reading, since the converter's callback reads them while converting.
  TOpenZylProjectFile::ButtonsFolder = buttonsFolder;
  TOpenZylProjectFile::IsEffect = isEffect;
  try {
    TRef<TIniFile> document = ReadDocument(stream, fileName, WantedLayoutVersion(programVersion), newer, converted);
    if (!document) return nullptr;
    FillMusicGUIDs(document.Get());
    if (mergeStoredEffects) MergeStoredEffectsIntoProject(document.Get());
    // Runs on every load, with or without merging, so the custom slide effects are brought up to
    // date with the document.
    CreateEffectManager(document.Get())->UpdateCustomSlideEffects();
    return document;
  } catch (...) {
    return nullptr;
  }
}

TRef<TIniFile> OpenProjectFile(const UString& fileName, const UString& buttonsFolder, const UString& programVersion,
                               bool isEffect, bool& newer, bool& converted, bool mergeStoredEffects) {
  // The open happens outside LoadProjectFromStream's try, so an open failure reaches the caller.
  // Writers are denied while the stream is read.
  const TRef<TFileStream> stream = TFileStream::CreateOpen(fileName, am_Read, dm_DenyWrite, om_OpenExisting);
  return LoadProjectFromStream(stream.Get(), fileName, buttonsFolder, programVersion, isEffect, newer, converted,
                               mergeStoredEffects);
}

// IsEffect is not reset here.
void FinalizeOpenZylProject() { TOpenZylProjectFile::ButtonsFolder = UString(); }

}  // namespace tamrel
