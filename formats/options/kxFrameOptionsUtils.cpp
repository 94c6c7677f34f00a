/*
 * Splits option path texts into section, key, optional match and default, and maps single values
 * and whole options lists onto a store's raw reads and writes. Each property's name is its path,
 * so ForEachProp with a bound member walks a list once to load, save or compare it. TOptionsStore
 * holds the path logic. TIniOptionsStore and TItemOptionsStore only supply ReadRaw and WriteRaw,
 * over a document or over one list, and TOptionLink pairs a path with a store it keeps referenced.
 */
#include "formats/options/kxFrameOptionsUtils.h"

#include "core/text/kxByteStringLists.h"
#include "formats/options/OptionsList.h"
#include "formats/objtext/kxIni.h"

namespace tamrel {

namespace {

// The fields of a valid path: ":" section ":" key-spec [":" default].
struct TPathFields {
  TByteString Section;
  TByteString KeySpec;
  TByteString Default;
};

bool SplitPathFields(const UString& path, TPathFields& fields) {
  TCommaList list;
  list.SplitText(path, u':');
  const int32_t count = list.Count();
  // The leading colon gives an empty first item: ":Main:sav_autorecovery:1" splits into "",
  // "Main", "sav_autorecovery", "1". Any other count, or text before the first colon, makes the
  // path invalid.
  if ((count != 3 && count != 4) || !list.ItemBytes(0).IsEmpty()) return false;
  fields.Section = list.ItemBytes(1);
  fields.KeySpec = list.ItemBytes(2);
  fields.Default = count == 4 ? list.ItemBytes(3) : TByteString();
  return true;
}

// Cuts the key-spec at its first '=' into the key (without trailing bytes
// below 33) and the match (without leading ones); false without '='.
bool SplitKeySpec(const TByteString& keySpec, TByteString& key, TByteString& match) {
  const int32_t length = keySpec.ByteCount();
  const int32_t equals = keySpec.FindByteInSet(0, TByteSet("="));
  // A position at or past the length means no '=' was found, so the whole spec is the key.
  if (equals >= length) {
    key = keySpec;
    match.Clear();
    return false;
  }
  int32_t keyEnd = equals;
  while (keyEnd > 0 && keySpec.ByteAt(keyEnd - 1) < 33) --keyEnd;
  int32_t matchStart = equals + 1;
  while (matchStart < length && keySpec.ByteAt(matchStart) < 33) ++matchStart;
  key = TByteString::CopyRange(keySpec, 0, keyEnd);
  match = TByteString::CopyRange(keySpec, matchStart, length - matchStart);
  return true;
}

// A path the store can act on. An empty key would address the document's
// comment and blank lines, so such a path counts as invalid too.
struct TOptionPath {
  TByteString Section;
  TByteString Key;
  TByteString Match;
  TByteString Default;
  bool HasMatch = false;
};

bool ParseOptionPath(const UString& path, TOptionPath& parsed) {
  TPathFields fields;
  if (!SplitPathFields(path, fields)) return false;
  parsed.Section = fields.Section;
  parsed.Default = fields.Default;
  parsed.HasMatch = SplitKeySpec(fields.KeySpec, parsed.Key, parsed.Match);
  // The key is checked after the split, so a spec such as "=1" is invalid too.
  return !parsed.Key.IsEmpty();
}

TByteString OneOrZero(bool value) { return TByteString::FromInt(value ? 1 : 0); }

}  // namespace

// --- TOptionsStore ---

void TOptionsStore::SaveProp(IOptionsProp* prop) {
  const UString path = prop->GetNameText();
  // An editor without a name has no path and is skipped; LoadProp and CompareProp do the same.
  if (!path.empty()) WriteString(path, prop->GetValue());
}

void TOptionsStore::LoadProp(IOptionsProp* prop) {
  const UString path = prop->GetNameText();
  if (!path.empty()) prop->SetValue(ReadString(path));
}

void TOptionsStore::CompareProp(IOptionsProp* prop, bool& changed) {
  const UString path = prop->GetNameText();
  if (!path.empty() && ReadString(path) != prop->GetValue()) changed = true;
}

TByteString TOptionsStore::ReadValue(const UString& path) {
  TOptionPath parsed;
  if (!ParseOptionPath(path, parsed)) return TByteString();
  const TByteString raw = ReadRaw(parsed.Section, parsed.Key);
  // An empty stored value counts as absent, and the default comes back as written, even for a
  // match path. With "::opt_bstyle=1:1", a stored "1" reads "1", a stored "2" reads "0", and
  // nothing stored reads "1".
  if (raw.IsEmpty()) return parsed.Default;
  if (!parsed.HasMatch) return raw;
  return OneOrZero(raw == parsed.Match);
}

void TOptionsStore::WriteValue(const UString& path, const TByteString& value) {
  TOptionPath parsed;
  if (!ParseOptionPath(path, parsed)) return;
  // A match path ignores every value but "1", so writing "0" to one radio path leaves alone what a
  // sibling path stored.
  if (!parsed.HasMatch)
    WriteRaw(parsed.Section, parsed.Key, value);
  else if (value.IsOne())
    WriteRaw(parsed.Section, parsed.Key, parsed.Match);
}

UString TOptionsStore::ReadString(const UString& path) { return ReadValue(path).ToText(); }
int32_t TOptionsStore::ReadInteger(const UString& path) { return ReadValue(path).ToInt(); }
double TOptionsStore::ReadFloat(const UString& path) { return ReadValue(path).ToFloat(); }
bool TOptionsStore::ReadBool(const UString& path) { return ReadValue(path).IsOne(); }

void TOptionsStore::WriteString(const UString& path, const UString& text) {
  WriteValue(path, TByteString::FromText(text));
}

void TOptionsStore::WriteInteger(const UString& path, int32_t value) { WriteValue(path, TByteString::FromInt(value)); }

void TOptionsStore::WriteFloat(const UString& path, double value) {
  WriteValue(path, TByteString::FromFloat(16, value));
}

void TOptionsStore::WriteBool(const UString& path, bool value) { WriteValue(path, OneOrZero(value)); }

// For a match path the default writes only when it is "1", which stores the match.
void TOptionsStore::ResetToDefault(const UString& path) { WriteValue(path, PathDefaultBytes(path)); }

void TOptionsStore::LoadVisited(IOptionsProp* prop, bool& /*stop*/) { LoadProp(prop); }

void TOptionsStore::SaveVisited(IOptionsProp* prop, bool& /*stop*/) { SaveProp(prop); }

void TOptionsStore::CompareVisited(IOptionsProp* prop, bool& stop) {
  bool changed = false;
  CompareProp(prop, changed);
  // Setting stop makes ForEachProp return false, which OptionsListChanged turns into true.
  if (changed) stop = true;
}

void TOptionsStore::LoadOptionsList(IFrameOptionsList* list) {
  ForEachProp(list, TOptionsPropVisitor::Bind<&TOptionsStore::LoadVisited>(this), true);
}

void TOptionsStore::SaveOptionsList(IFrameOptionsList* list) {
  ForEachProp(list, TOptionsPropVisitor::Bind<&TOptionsStore::SaveVisited>(this), true);
}

bool TOptionsStore::OptionsListChanged(IFrameOptionsList* list) {
  return !ForEachProp(list, TOptionsPropVisitor::Bind<&TOptionsStore::CompareVisited>(this), true);
}

// --- TIniOptionsStore ---

TIniOptionsStore::TIniOptionsStore(TRef<TIniFile> document) : fDocument(std::move(document)) {}

TIniOptionsStore::~TIniOptionsStore() = default;

void TIniOptionsStore::SetDocument(TRef<TIniFile> document) { fDocument = std::move(document); }

void TIniOptionsStore::WriteRaw(const TByteString& section, const TByteString& key, const TByteString& value) {
  if (!fDocument) return;
  TIniList* list = IniFindSectionBytes(fDocument.Get(), section);
  // A missing section is created before the key is looked up or added.
  if (!list) list = IniAddSection(fDocument.Get(), section.ToText());
  if (TIniItem* item = IniFindOrAddItemBytes(list, key)) item->SetValue(value);
}

TByteString TIniOptionsStore::ReadRaw(const TByteString& section, const TByteString& key) {
  if (!fDocument) return TByteString();
  return IniGetRawValue(IniFindItemBytes(IniFindSectionBytes(fDocument.Get(), section), key));
}

void TIniOptionsStore::Cleanup() {
  fDocument.Reset();
  // The document reference is dropped before the base cleanup runs.
  TOptionsStore::Cleanup();
}

// --- TItemOptionsStore ---

TItemOptionsStore::TItemOptionsStore(TRef<TIniList> list) : fList(std::move(list)) {}

TItemOptionsStore::~TItemOptionsStore() = default;

void TItemOptionsStore::SetList(TRef<TIniList> list) { fList = std::move(list); }

void TItemOptionsStore::WriteRaw(const TByteString& section, const TByteString& key, const TByteString& value) {
  // Only paths with an empty section apply here; reads of any other section answer empty.
  if (!section.IsEmpty()) return;
  if (TIniItem* item = IniFindOrAddItemBytes(fList.Get(), key)) item->SetValue(value);
}

TByteString TItemOptionsStore::ReadRaw(const TByteString& section, const TByteString& key) {
  if (!section.IsEmpty()) return TByteString();
  return IniGetRawValue(IniFindItemBytes(fList.Get(), key));
}

void TItemOptionsStore::Cleanup() {
  fList.Reset();
  TOptionsStore::Cleanup();
}

// --- TOptionLink ---

TOptionLink::TOptionLink(TRef<TOptionsStore> store, UString path) : fStore(std::move(store)), fPath(std::move(path)) {}

void TOptionLink::Cleanup() {
  fStore.Reset();
  TRefObject::Cleanup();
}

// --- Paths without a store ---

bool PathParts(const UString& path, UString& section, UString& keySpec, UString& defaultText) {
  TPathFields fields;
  if (!SplitPathFields(path, fields)) return false;
  section = fields.Section.ToText();
  keySpec = fields.KeySpec.ToText();
  defaultText = fields.Default.ToText();
  return true;
}

bool SplitKeyMatch(UString& keySpec, UString& match) {
  TByteString key, matchBytes;
  // The key-spec is cut by the same byte rules as a stored path; without '=', keySpec and match
  // stay as they were.
  if (!SplitKeySpec(TByteString::FromText(keySpec), key, matchBytes)) return false;
  keySpec = key.ToText();
  match = matchBytes.ToText();
  return true;
}

TByteString PathDefaultBytes(const UString& path) {
  TPathFields fields;
  // Only the fields are split, so a path with an empty key still gives its default here.
  return SplitPathFields(path, fields) ? fields.Default : TByteString();
}

UString PathDefaultText(const UString& path) { return PathDefaultBytes(path).ToText(); }
int32_t PathDefaultInteger(const UString& path) { return PathDefaultBytes(path).ToInt(); }
bool PathDefaultBool(const UString& path) { return PathDefaultBytes(path).IsOne(); }

}  // namespace tamrel
