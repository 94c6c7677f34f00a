/*
 * Turns configured paths into real ones and keeps a reconciled listing of a folder.
 * ResolveConfigPath runs three steps in order: backslashes become slashes, ExpandFolderMacros
 * replaces each %NAME% through ExpandMacro and LookUpMacro (fixed macros, then the registered
 * table, then the environment), and ExpandRelativePath climbs the application folder for leading
 * "../" steps. The macro table is one process-wide vector that SetFolderMacro fills and
 * FinalizeKxFileUtils empties. TFolderSnapshot keeps its last scan in one list; Rescan appends a
 * fresh scan behind it, matches entries by key through a hash index, and compacts the list down to
 * the new scan.
 */
#include "core/files/kxFileUtils.h"

#include <algorithm>
#include <vector>

#include "core/files/kpFileUtils.h"
#include "core/files/kpFileUtilsEx.h"
#include "core/text/kxCaseFolding.h"
#include "core/time/kxDateTimeUtils.h"
#include "core/containers/kxLists.h"
#include "core/text/kxUTF8.h"
#include "core/files/linuxFolders.h"
#include "core/text/macStringUtils.h"

namespace tamrel {

namespace {

constexpr char16_t kPathSlash = u'/';
constexpr char16_t kPercent = u'%';

// --- Macro table ---

struct TEnvItem {
  UString Name;  // with its percent signs
  UString Value;
};

// Written at start-up and read afterwards; not locked.
std::vector<TEnvItem>& MacroTable() {
  // A function-local static is built on first use, so registering a macro does not depend on the
  // order in which files' static objects are constructed.
  static std::vector<TEnvItem> table;
  return table;
}

// Names are compared without case, so SetFolderMacro keeps at most one entry per name, whatever
// its case; the first match wins.
TEnvItem* FindRegisteredMacro(const UString& name) {
  auto& table = MacroTable();
  const auto found = std::find_if(table.begin(), table.end(),
                                  [&](const TEnvItem& item) { return SameTextIgnoreCase(item.Name, name); });
  return found == table.end() ? nullptr : &*found;
}

// Adds a percent sign at each end that lacks one: "LIBPATH" gives "%LIBPATH%"; a lone "%" counts
// only as the opening sign and becomes "%%", as does the empty name.
UString WithPercentSigns(const UString& name) {
  UString result = name;
  if (result.empty() || result.front() != kPercent) result.insert(result.begin(), kPercent);
  if (result.size() < 2 || result.back() != kPercent) result += kPercent;
  return result;
}

// --- Fixed macros ---

UString BundleName() { return ReplaceExtension(ExtractNamePart(BundlePath), u""); }

struct TFixedMacro {
  const char16_t* Name;
  UString (*Value)();
};

const TFixedMacro kFixedMacros[] = {
    {u"%TEMP%", [] { return TempFolder(false, false); }},
    {u"%TARGETOS%", [] { return UString(u"linux"); }},
    {u"%APPNAME%", &BundleName},
    {u"%APPPATH%", [] { return ExtractFolderPart(BundlePath, false); }},
    {u"%EXENAME%", [] { return BundlePath; }},
    {u"%APPDATA%", [] { return PreferencesFolder(2, false); }},
    {u"%LOCALAPPDATA%", [] { return PreferencesFolder(1, false); }},
    {u"%PROGRAMDATA%", [] { return PreferencesFolder(0, false); }},
    {u"%SYSTEMROOT%", [] { return SystemRootFolder(false); }},
};

// The fixed macros, the table, then the environment; the name has at least
// two characters.
UString LookUpMacro(const UString& name) {
  // Fixed macros are checked before the table, so registering one of their names never changes
  // what that name expands to.
  for (const TFixedMacro& macro : kFixedMacros)
    if (SameTextIgnoreCase(name, macro.Name)) return macro.Value();
  if (const TEnvItem* item = FindRegisteredMacro(name)) return item->Value;
  // Strips the first and last characters, the percent signs: "%HOME%" asks the environment for
  // HOME.
  return GetEnvironmentValue(name.substr(1, name.size() - 2));
}

UString WithSeparatorAsSlash(const UString& text, char16_t separator) {
  UString result = text;
  std::replace(result.begin(), result.end(), separator, kPathSlash);
  return result;
}

// The folder walk's callbacks: a sub-folder is accepted and ends the walk.
bool FoundSubFolder(TFileParams& params, bool& cancel, bool includeHidden) {
  // Setting cancel on a match is what stops the walk; a name beginning with '.' matches only when
  // hidden entries are included.
  cancel = params.Folder && (includeHidden || params.Name.empty() || params.Name.front() != u'.');
  return cancel;
}
bool AnySubFolder(TRefObject*, int32_t, TFileParams& params, bool& cancel) {
  return FoundSubFolder(params, cancel, true);
}
bool VisibleSubFolder(TRefObject*, int32_t, TFileParams& params, bool& cancel) {
  return FoundSubFolder(params, cancel, false);
}

}  // namespace

// --- Relative paths and separators -------------------------------------------------

UString ExpandRelativePath(const UString& base, const UString& path, char16_t separator) {
  // Both texts are rewritten with '/' and the call repeats with '/' as the separator, so the
  // recursion ends after one level.
  if (separator != kPathSlash && (base.find(separator) != UString::npos || path.find(separator) != UString::npos))
    return ExpandRelativePath(WithSeparatorAsSlash(base, separator), WithSeparatorAsSlash(path, separator), kPathSlash);
  if (IsAbsolutePath(path)) return path;

  size_t rest = 0;
  int32_t steps = 0;
  // Only the exact three characters "../" count as a step; a ".." without a slash stays part of
  // the rest.
  while (path.compare(rest, 3, u"../") == 0) {
    rest += 3;
    ++steps;
  }
  // One extra slash after the steps is dropped, so "..//x" joins "x" rather than an absolute "/x".
  if (rest < path.size() && path[rest] == kPathSlash) ++rest;

  // Climb: each step cuts the base just after the next '/' from its end.
  size_t length = base.size();
  // A trailing slash is ignored before climbing, so "/a/b/" and "/a/b" climb alike.
  if (length > 0 && base.back() == kPathSlash) --length;
  UString cut = base.substr(0, length);
  for (int32_t step = 0; step < steps; ++step) {
    // Searching from length - 1 finds the slash before the current last folder: for "/a/b" the
    // first step finds index 2 and keeps "/a/", the next finds index 0 and keeps "/", and a
    // further step finds none and empties the base.
    const size_t slash = length == 0 ? UString::npos : base.rfind(kPathSlash, length - 1);
    if (slash == UString::npos) {
      cut.clear();
      break;
    }
    cut = base.substr(0, slash + 1);
    length = slash;
  }
  // A path made only of steps yields the cut base without its trailing slash: "/a/b" + "../" gives
  // "/a".
  if (rest >= path.size()) return WithoutTrailingSlash(cut);
  return JoinPath(cut, path.substr(rest));
}

UString ExpandAppRelativePath(const UString& path, char16_t separator) {
  return ExpandRelativePath(AppFolder, path, separator);
}

UString ExpandRelativeToAppOrCurrent(const UString& path, bool useAppFolder, char16_t separator) {
  return ExpandRelativePath(useAppFolder ? AppFolder : GetCurrentFolder(true), path, separator);
}

void SetTrailingSlash(UString& path, bool withSlash) {
  if (path.empty()) return;
  path = withSlash ? WithTrailingSlash(path) : WithoutTrailingSlash(path);
}

bool IsRootPath(const UString& path) { return path == u"/" || path == u"//"; }

char16_t PathSeparatorOf(const UString& path) { return path.empty() || path.front() == kPathSlash ? kPathSlash : u'\\'; }

void BackslashesToSlashes(UString& path) { std::replace(path.begin(), path.end(), u'\\', kPathSlash); }

int32_t ReplaceInvalidNameChars(UString& name, char16_t replacement) {
  int32_t replaced = 0;
  for (char16_t& c : name) {
    if (c < 32)
      c = u' ';
    else if (c == u'\\' || c == u':' || c == kPathSlash)
      c = replacement;
    else
      continue;
    // Reached only for a replaced character; continue skips the count for every other one.
    ++replaced;
  }
  return replaced;
}

int32_t AsciiUpperToBuffer(uint8_t* buffer, int32_t high, const UString& text, int32_t start, int32_t count,
                           uint8_t replacement) {
  // start is 1-based, and anything below 1 is read as 1; n is clipped to the rest of the text and
  // to high + 1 bytes: for "abc", start 2, count 5 and high 0, n is 1 and buffer[0] becomes 'B'.
  const int32_t first = std::max(start, 1) - 1;
  const int32_t available = static_cast<int32_t>(text.size()) - first;
  const int32_t n = std::min({count, available, high + 1});
  for (int32_t i = 0; i < n; ++i) {
    const char16_t c = text[first + i];
    if (c > 127)
      buffer[i] = replacement;
    else
      buffer[i] = static_cast<uint8_t>(c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c);
  }
  // A start past the end makes n negative; no byte is written and 0 is answered.
  return std::max(n, 0);
}

bool HasSubFolders(const UString& folder, bool includeHidden) {
  try {
    // The callbacks set cancel on the first sub-folder, so the count is at most one; any exception
    // from the walk answers false.
    return EnumerateFolder(nullptr, folder, u"*", includeHidden ? &AnySubFolder : &VisibleSubFolder) > 0;
  } catch (...) {
    return false;
  }
}

// --- Folder macros -----------------------------------------------------------------------

UString ResolveConfigPath(const UString& path) {
  UString result = path;
  ResolveConfigPathInPlace(result);
  return result;
}

void ResolveConfigPathInPlace(UString& path) {
  BackslashesToSlashes(path);
  // The backslashes are changed before the macros are expanded, so backslashes inside a macro's
  // value are kept; the relative step comes last, so a macro that yields an absolute path is
  // returned as is.
  ExpandFolderMacros(path, false);
  path = ExpandAppRelativePath(path, kPathSlash);
}

bool ExpandFolderMacros(UString& path, bool leadingOnly) {
  bool replaced = false;
  size_t position = 0;
  for (;;) {
    // In leadingOnly mode the only candidate is a '%' at index 0, and it is tried once.
    const size_t open = leadingOnly ? (position == 0 && !path.empty() && path.front() == kPercent ? 0 : UString::npos)
                                    : path.find(kPercent, position);
    if (open == UString::npos) break;
    const size_t close = path.find(kPercent, open + 1);
    if (close == UString::npos) break;
    const UString value = ExpandMacro(path.substr(open, close - open + 1), false);
    if (value.empty()) {
      // A macro without a value stays in the text and the scan resumes after its closing sign, so
      // "%X%%TEMP%" still finds %TEMP% when X has no value.
      position = close + 1;
    } else {
      path.replace(open, close - open + 1, value);
      // Resuming after the inserted value keeps any percent signs inside it from being read as
      // macros.
      position = open + value.size();
      replaced = true;
    }
    if (leadingOnly) break;
  }
  return replaced;
}

UString ExpandMacro(const UString& name, bool withSlash) {
  // An empty name and a lone "%" have no value; every other name has at least two characters by
  // the time it reaches LookUpMacro, as its substr needs.
  if (name.empty() || name == u"%") return {};
  // A bare name is wrapped in percent signs and answered without the trailing-slash adjustment.
  if (name.front() != kPercent && name.back() != kPercent) return LookUpMacro(kPercent + name + kPercent);
  UString value = LookUpMacro(name);
  SetTrailingSlash(value, withSlash);
  return value;
}

bool SetFolderMacro(const UString& name, const UString& value, bool resolve) {
  if (name.empty()) return false;
  UString stored = value;
  if (resolve) {
    // The value loses one trailing slash before the folder test; a failed test stores nothing and
    // keeps any earlier value.
    stored = WithoutTrailingSlash(ResolveConfigPath(value));
    if (!PathIsFolder(stored)) return false;
  }
  const UString key = WithPercentSigns(name);
  // An existing name, in any case, has its value replaced; the key keeps the case it was first
  // registered with.
  if (TEnvItem* item = FindRegisteredMacro(key))
    item->Value = stored;
  else
    MacroTable().push_back({key, stored});
  return true;
}

bool GetFolderMacro(const UString& name, UString& value) {
  const TEnvItem* item = FindRegisteredMacro(WithPercentSigns(name));
  value = item ? item->Value : UString();
  return item != nullptr;
}

// --- Folder snapshots --------------------------------------------------------------------

TFolderSnapshot::TFolderSnapshot() : fItems(MakeRef<TList>()) { HashIndexInit(fKeyIndex); }

TFolderSnapshot::~TFolderSnapshot() = default;

int32_t TFolderSnapshot::Count() const { return fItems ? fItems->Count() : 0; }

TFileInfo* TFolderSnapshot::GetItem(int32_t index) const {
  return fItems ? static_cast<TFileInfo*>(static_cast<TRefObject*>(fItems->ItemAt(index))) : nullptr;
}

// Lower-casing lets names that differ only in case match one another across scans.
std::string TFolderSnapshot::KeyOf(const UString& name) { return Utf16ToUtf8(LocaleLowerCase(name)); }

bool TFolderSnapshot::Accept(TFileInfo*) { return true; }

bool TFolderSnapshot::IsModified(TFileInfo* oldEntry, TFileInfo* newEntry) {
  return oldEntry->Params.Name != newEntry->Params.Name || oldEntry->Params.Size != newEntry->Params.Size;
}

void TFolderSnapshot::ItemAdded(TFileInfo*) {}

void TFolderSnapshot::ItemRemoved(TFileInfo*) {}

int32_t TFolderSnapshot::Compare(TFileInfo* first, TFileInfo* second) {
  if (const int32_t byTime = CompareDateTimes(first->Params.CreationTime, second->Params.CreationTime)) return byTime;
  if (first->Tag != second->Tag) return first->Tag < second->Tag ? -1 : 1;
  return first->Params.Name.compare(second->Params.Name);
}

// Adapts the list's plain sort callback: the snapshot arrives as the data pointer and the call
// reaches the virtual Compare, so a descendant's order applies.
int32_t TFolderSnapshot::CompareEntries(void* snapshot, void* first, void* second) {
  auto entry = [](void* item) { return static_cast<TFileInfo*>(static_cast<TRefObject*>(item)); };
  return static_cast<TFolderSnapshot*>(snapshot)->Compare(entry(first), entry(second));
}

TFileInfo* TFolderSnapshot::TakeOldEntry(const std::string& key, int32_t oldCount) {
  const int32_t position = HashIndexFind(fKeyIndex, key, -1);
  // The index holds positions of the previous scan only; a slot taken already answers nil from
  // GetItem, so a second new entry with the same key counts as added.
  if (position < 0 || position >= oldCount) return nullptr;
  TFileInfo* entry = GetItem(position);
  fItems->PutAt(position, nullptr);
  return entry;
}

bool TFolderSnapshot::Rescan(const UString& folder) {
  // The previous scan stays at the front; this one is appended behind it.
  const int32_t oldCount = fItems->Count();
  if (PathIsFolder(folder)) {
    ListFolder(folder, fItems.Get());
    // Only the newly listed range is sorted; the previous scan at the front keeps the positions
    // that the key index points to.
    fItems->SortRangeByWithData(oldCount, fItems->Count() - 1, &CompareEntries, this);
  }

  bool changed = false;
  for (int32_t i = oldCount; i < fItems->Count(); ++i) {
    TFileInfo* entry = GetItem(i);
    if (!Accept(entry)) {
      // A rejected entry is released and its slot nilled; RemoveNils drops the slot at the end.
      fItems->PutAt(i, nullptr);
      TList::ReleaseItem(static_cast<TRefObject*>(entry));
      continue;
    }
    TFileInfo* old = TakeOldEntry(KeyOf(entry->Params.Name), oldCount);
    if (!old) {
      ItemAdded(entry);
      changed = true;
    } else if (IsModified(old, entry)) {
      // A modified entry keeps the new object; the old one is released without ItemRemoved or
      // ItemAdded, and changed stays unset.
      TList::ReleaseItem(static_cast<TRefObject*>(old));
    } else {
      // An unchanged entry puts its old object into the new slot, so the object callers saw before
      // is the one kept.
      fItems->PutAt(i, static_cast<TRefObject*>(old));
      TList::ReleaseItem(static_cast<TRefObject*>(entry));
    }
  }
  // Every previous entry not taken above has no match in the new scan and is reported removed;
  // when the folder is missing, that is all of them.
  for (int32_t i = 0; i < oldCount; ++i) {
    TFileInfo* gone = GetItem(i);
    if (!gone) continue;
    fItems->PutAt(i, nullptr);
    ItemRemoved(gone);
    TList::ReleaseItem(static_cast<TRefObject*>(gone));
    changed = true;
  }
  // Compacting drops the emptied front slots and the rejected entries, leaving just the new scan;
  // the index is rebuilt afterwards because positions have moved.
  fItems->RemoveNils();
  RebuildKeyIndex();
  return changed;
}

void TFolderSnapshot::RebuildKeyIndex() {
  HashIndexInit(fKeyIndex);
  // Of two entries with one key only the first can be matched later.
  for (int32_t i = 0; i < fItems->Count(); ++i) {
    const std::string key = KeyOf(GetItem(i)->Params.Name);
    if (!HashIndexContains(fKeyIndex, key)) HashIndexAdd(fKeyIndex, key, i);
  }
}

void TFolderSnapshot::Cleanup() {
  // The list is emptied and dropped, so Count and GetItem answer 0 and nil afterwards.
  if (fItems) fItems->ReleaseAll();
  fItems.Reset();
  HashIndexInit(fKeyIndex);
  TRefObject::Cleanup();
}

// SetFolderMacro resolves the backslashes and the macro, and stores the value only when the
// resulting folder exists.
void InitializeKxFileUtils() { SetFolderMacro(u"%LIBPATH%", u"%DOVURU%\\ZylX\\Common", true); }

void FinalizeKxFileUtils() { MacroTable().clear(); }

}  // namespace tamrel
