/*
 * Offers the settings of an earlier version when this version's folder has none, and copies the
 * one the user picks. ImportFromEarlierVersion gathers candidates through FindVersionCandidates,
 * which lists the siblings, drops newer versions using ReadVersionLine and orders the rest by
 * VersionSortKey. It then either ends at once or opens the dialog, whose close calls FinishImport.
 * FinishImport runs CopyVersionSettings, a copy filtered by AcceptsEntry followed by
 * MigrateStyleFolders, and Done reports the end through OnDone. fSourceFolder must be set before
 * the copy starts, because the filter measures every path against it.
 */
#include "project/program/ImportSettings.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "core/containers/kxLists.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kpFileUtilsEx.h"
#include "core/files/kxFileCopyUtils.h"
#include "core/files/linuxFolders.h"
#include "core/streams/kpFileStream.h"
#include "core/text/kxCaseFolding.h"
#include "core/text/kxStrings.h"
#include "core/text/kxUTF8.h"
#include "formats/objtext/kxIni.h"
#include "project/dialogs/UnitImportSettings.h"
#include "core/text/kxNaturalCompare.h"
#include "project/undo/kxZylFunctions.h"

namespace tamrel {

namespace {

constexpr char16_t kSettingsFile[] = u"ovr.ini";
constexpr char16_t kVersionFile[] = u"Version";
// Only this many bytes are read, so a longer first line is cut at the limit rather than at its
// end.
constexpr int32_t kVersionLineLimit = 1024;

// Entries directly under the copied folder that never come along.
constexpr std::array<const char16_t*, 4> kSkippedTopEntries = {u"convertedimages", u"videotestcache",
                                                                u"sample project", u"brovend"};

// Folds the whole text so paths compare without regard to case; the skip names and the tool bar
// test match against folded paths.
UString Lowered(const UString& text) { return FoldCase(text, 0, static_cast<int32_t>(text.size())); }

// A case-sensitive search, so "developer" in lower case does not count.
bool Contains(const UString& text, const char16_t* part) { return text.find(part) != UString::npos; }

}  // namespace

// --- Candidates ---

bool ReadVersionLine(const UString& folder, UString& line) {
  // The buffer is zero-filled and count bounds what is used. An empty file, or one starting with
  // CR or LF, still answers true with an empty line.
  std::array<uint8_t, kVersionLineLimit> buffer{};
  int32_t count = 0;
  try {
    TRef<TFileStream> stream =
        TFileStream::CreateOpen(JoinPath(folder, kVersionFile), am_Read, dm_DenyNone, om_OpenExisting);
    count = stream->Read(buffer, kVersionLineLimit);
  } catch (...) {
    return false;
  }
  const auto first = buffer.begin();
  const auto end = std::find_if(first, first + count, [](uint8_t b) { return b == 13 || b == 10; });
  line = Utf8ToUtf16(TUTF8String(first, end));
  return true;
}

UString VersionSortKey(const UString& folder) {
  const UString name = ExtractNamePart(folder);
  if (Contains(name, u"Developer")) return UString();
  // Example: "12.0" becomes "12.0 Beta 1000000", which differs from "12.0 Beta 3" only in its
  // trailing number.
  if (!Contains(name, u"Beta")) return name + u" Beta 1000000";
  return name;
}

void SortVersionFolders(TStringList* list) {
  if (!list) return;
  struct TEntry {
    UString Key;
    UString Text;
    void* Object;
  };
  std::vector<TEntry> entries;
  const int32_t count = list->ItemCount();
  entries.reserve(static_cast<std::size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const UString text = list->TextAt(i);
    entries.push_back({VersionSortKey(text), text, list->ObjectAt(i)});
  }
  // Stable, so folders whose keys compare equal, such as two developer folders with empty keys,
  // keep their listed order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TEntry& a, const TEntry& b) { return CompareTextWithNumbers(a.Key, b.Key) < 0; });
  list->ReleaseItems();
  for (const TEntry& entry : entries) list->AppendWithObject(entry.Text, entry.Object);
}

void FindVersionCandidates(const UString& versionFolder, const UString& currentVersionText, TStringList* candidates) {
  // Example: ".../Versions/12.0/" loses its slash, and its folder part ".../Versions" is where the
  // siblings are listed.
  const UString parent = ExtractFolderPart(WithoutTrailingSlash(versionFolder), false);
  TRef<TList> entries = MakeRef<TList>();
  try {
    ListFolder(parent, entries.Get());
  } catch (...) {
    // An unreadable "Versions" folder offers nothing.
  }
  for (int32_t i = 0; i < entries->Count(); ++i) {
    auto* entry = static_cast<TFileInfo*>(entries->ItemAt(i));
    if (!entry->Params.Folder) continue;
    const UString folder = JoinPath(parent, entry->Params.Name);
    // The current version folder is never offered: the import runs only when that folder has no
    // settings file.
    if (PathIsFile(JoinPath(folder, kSettingsFile))) candidates->AppendString(folder);
  }
  entries->ReleaseAll();

  // A folder made by a newer version is dropped; one without a readable
  // "Version" file counts as older and stays.
  const int32_t current = kxZylFunctions::VersionToNumber(currentVersionText);
  // Walks backwards so that deleting an entry leaves the indices still to be visited unchanged.
  for (int32_t i = candidates->ItemCount() - 1; i >= 0; --i) {
    UString line;
    if (!ReadVersionLine(candidates->TextAt(i), line)) continue;
    const int32_t made = kxZylFunctions::VersionToNumber(line);
    // A zero from VersionToNumber on either side keeps the folder; only two readable numbers with
    // current below made remove it.
    if (current != 0 && made != 0 && current < made) candidates->DeleteAt(i);
  }
  SortVersionFolders(candidates);
}

// --- Style folders ---

bool MigrateStyleFolders(const UString& fromFolder, const UString& /*toFolder*/) {
  const UString settingsFile = JoinPath(fromFolder, kSettingsFile);
  if (!PathIsFile(settingsFile)) return false;
  // Without a documents folder the target would be a relative path.
  const UString documents = DocumentsFolder(false, false);
  if (documents.empty()) return false;
  const UString target = JoinPathList({documents, u"Mirovane", u"Styles and Transitions"}, false);
  // An existing target means the move was done before, so nothing is imported.
  if (PathIsFolder(target)) return false;
  try {
    TRef<TIniFile> settings = MakeRef<TIniFile>();
    if (!settings->LoadFromFile(settingsFile)) return false;
    const UString styles = IniReadSectionString(settings.Get(), u"Main", u"SlideStylesFolder", UString());
    const UString effects = IniReadSectionString(settings.Get(), u"Main", u"EffectsFolder", UString());
    const UString combined = IniReadSectionString(settings.Get(), u"Main", u"StylesAndEffectsFolder", UString());
    // Only the old layout, with separate folders that both still exist and no combined folder set,
    // is imported.
    if (!styles.empty() && !effects.empty() && PathIsFolder(styles) && PathIsFolder(effects) && combined.empty())
      ImportUserStylesAndEffects(styles, effects, target);
  } catch (...) {
    // An old settings file that cannot be read must not stop the settings
    // from loading.
    return false;
  }
  // True even when the folders did not qualify, because the check itself completed.
  return true;
}

// --- TZylImportSettings ---

void TZylImportSettings::ImportFromEarlierVersion(const UString& versionFolder, const UString& currentVersionText,
                                                  const UString& betaTag) {
  // An open dialog already ends an import; a second start would lose it.
  if (fPending) return;
  if (PathIsFile(JoinPath(versionFolder, kSettingsFile))) {
    Done();
    return;
  }
  fBetaTag = betaTag;
  TRef<TStringList> candidates = MakeRef<TStringList>();
  FindVersionCandidates(versionFolder, currentVersionText, candidates.Get());
  if (candidates->ItemCount() == 0) {
    // FinishImport with no folder copies nothing and only calls Done; fPending is still false, so
    // it adopts no reference.
    FinishImport(UString());
    return;
  }
  fPending = true;
  fTargetFolder = versionFolder;
  // The dialog's completion needs the importer, whoever else lets it go.
  TRefObject::AddReference(this);
  ShowImportSettingsDialog(candidates.Get(), TImportSettingsClosed::Bind<&TZylImportSettings::FinishImport>(this));
}

void TZylImportSettings::FinishImport(const UString& chosenFolder) {
  // The reference taken for an open dialog goes when this returns.
  TRef<TZylImportSettings> dialogReference;
  // exchange reads and clears the flag in one step, so the added reference is adopted only once.
  // It lives until this method returns, after Done, which keeps the importer alive while OnDone
  // runs.
  if (std::exchange(fPending, false)) dialogReference = TRef<TZylImportSettings>::Adopt(this);
  if (!chosenFolder.empty() && !fTargetFolder.empty()) CopyVersionSettings(chosenFolder, fTargetFolder);
  Done();
}

void TZylImportSettings::CopyVersionSettings(const UString& fromFolder, const UString& toFolder) {
  // Set first, because AcceptsEntry measures each path against this folder.
  fSourceFolder = fromFolder;
  TRef<TFileCopier> copier = MakeRef<TFileCopier>();
  copier->Overwrite = true;
  copier->OnFilter = TFileCopyFilter::Bind<&TZylImportSettings::AcceptsEntry>(this);
  copier->CopyTree(fromFolder, toFolder);
  MigrateStyleFolders(fromFolder, toFolder);
}

bool TZylImportSettings::AcceptsEntry(TFileCopier*, const UString& sourceFolder, TFileInfo* entry) {
  // Example: for the source "/a/Versions/12.0 Beta 1", the entry "Toolbar.ini" directly inside it
  // gives "/a/versions/12.0 beta 1/toolbar.ini" against "/a/versions/12.0 beta 1/".
  const UString top = Lowered(WithTrailingSlash(fSourceFolder));
  const UString path = Lowered(WithTrailingSlash(sourceFolder) + entry->Params.Name);
  for (const char16_t* name : kSkippedTopEntries)
    if (path == top + name) return false;
  if (entry->Params.Folder) return true;
  // The target keeps its own version file, so its version line stays that of the running version.
  if (path == top + u"version") return false;
  // Tool bars come along only from a beta of the same version.
  if (path == top + u"toolbar.ini") return !fBetaTag.empty() && path.find(Lowered(fBetaTag)) != UString::npos;
  return true;
}

void TZylImportSettings::Done() {
  if (OnDone) OnDone();
}

}  // namespace tamrel
