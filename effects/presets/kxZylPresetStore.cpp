/*
 * Implements the preset store over two TIniFile documents, along with the per-section helpers and
 * the sorter. Each store slot pairs a file name with a document, which exists only when the name
 * is non-empty, and a modified flag. Every successful edit sets that flag, and only a successful
 * write clears it; any index but 1 maps to slot 0. The helpers address presets by their position
 * among a section's child objects. The sorter orders those positions by name into fOrder without
 * reordering the section.
 */
#include "effects/presets/kxZylPresetStore.h"

#include <utility>

#include "core/containers/kxSort.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kxFileUtils.h"
#include "formats/objtext/kxIni.h"
#include "core/text/kxNaturalCompare.h"

namespace tamrel {

std::array<UString, 2> PresetStoreFolders;

namespace {

constexpr char16_t kNameKey[] = u"name";
constexpr char16_t kDataKey[] = u"data";

// Any field other than Data reads the name key.
const char16_t* FieldKey(TPresetField field) { return field == TPresetField::Data ? kDataKey : kNameKey; }

UString NewPresetId() { return GUIDToText(NewGUID()); }

TIniObject* NewPreset(TIniList* section, const UString& id) {
  // A parent adds its own reference and places the object after its last.
  return MakeRef<TIniObject>(section, id, UString()).Get();
}

}  // namespace

// --- TPresetStore ---

TPresetStore::TPresetStore(const UString& fileName0, const UString& fileName1) {
  SetUpFile(1, fileName1);
  SetUpFile(0, fileName0);
}

void TPresetStore::SetUpFile(int32_t index, const UString& fileName) {
  const size_t slot = Slot(index);
  fFileNames[slot] = fileName;
  if (fileName.empty()) return;
  // A named file always gets a document, even when it does not exist yet, so presets added now are
  // written there at the next save.
  fDocuments[slot] = MakeRef<TIniFile>();
  if (PathIsFile(fileName)) IniLoadFromFile(fDocuments[slot].Get(), fileName);
}

void TPresetStore::Cleanup() {
  // Saves file 1 and then file 0, releasing each document right after its save attempt.
  for (int32_t index : {1, 0}) {
    SavePresetFile(index);
    fDocuments[Slot(index)].Reset();
  }
  TRefObject::Cleanup();
}

bool TPresetStore::SavePresetFile(int32_t index) {
  const size_t slot = Slot(index);
  if (!fModified[slot] || !fDocuments[slot]) return false;
  const UString folder = ExtractFolderPart(fFileNames[slot], false);
  // The parent folder is created when it is missing; an empty folder part, from a bare file name,
  // skips this check.
  if (!folder.empty() && !PathIsFolder(folder) && !CreateFolderPath(folder)) return false;
  if (!IniSaveToFile(fDocuments[slot].Get(), fFileNames[slot])) return false;
  fModified[slot] = false;
  return true;
}

bool TPresetStore::SaveAllPresets() {
  // Both saves run before the results are combined, so a written file 1 does not keep file 0 from
  // saving, as a short-circuit || would.
  const bool saved1 = SavePresetFile(1);
  const bool saved0 = SavePresetFile(0);
  return saved1 || saved0;
}

TIniList* TPresetStore::GetPresetSection(int32_t index, const UString& kind, bool create) {
  TIniFile* document = Document(index);
  if (!document) return nullptr;
  return create ? IniAddSection(document, kind) : IniFindSection(document, kind);
}

UString TPresetStore::ReadPresetValue(const UString& kind, const UString& id, TPresetField field) {
  // The id is looked up in file 1's section and then in file 0's; the first object found wins,
  // whether or not its field holds text.
  for (int32_t index : {1, 0})
    if (TIniObject* preset = IniFindObject(GetPresetSection(index, kind, false), id))
      return IniGetString(IniFindItem(preset, FieldKey(field)));
  return UString();
}

UString TPresetStore::AddPreset(int32_t index, const UString& kind, const UString& name) {
  TIniList* section = GetPresetSection(index, kind, true);
  if (!section) return UString();
  const UString id = NewPresetId();
  // Scans from the last preset backwards, so among several presets with that name only the last is
  // re-keyed. With names A, B, A at positions 0 to 2, position 2 gets the new id and no object is
  // added.
  for (int32_t position = PresetCount(section) - 1; position >= 0; --position) {
    TIniObject* preset = PresetAt(section, position);
    if (IniGetString(IniFindItem(preset, kNameKey)) == name) {
      IniSetKey(preset, id);
      // The new id must reach the file, or the caller looks up an id no
      // file holds.
      fModified[Slot(index)] = true;
      return id;
    }
  }
  IniWriteString(NewPreset(section, id), kNameKey, name);
  fModified[Slot(index)] = true;
  return id;
}

bool TPresetStore::SetPresetName(int32_t index, const UString& kind, const UString& id, const UString& name) {
  TIniList* section = GetPresetSection(index, kind, true);
  if (!section) return false;
  TIniObject* preset = IniFindObject(section, id);
  // An id absent from the section is created under that exact id rather than under a new GUID.
  if (!preset) preset = NewPreset(section, id);
  IniWriteString(preset, kNameKey, name);
  fModified[Slot(index)] = true;
  return true;
}

bool TPresetStore::SetPresetField(int32_t index, const UString& kind, const UString& id, TPresetField field,
                                  const UString& value) {
  // With create false, a missing section or preset is not made and nothing is marked changed.
  TIniObject* preset = IniFindObject(GetPresetSection(index, kind, false), id);
  if (!preset) return false;
  IniWriteString(preset, FieldKey(field), value);
  fModified[Slot(index)] = true;
  return true;
}

bool TPresetStore::DeletePreset(int32_t index, const UString& kind, const UString& id) {
  TIniObject* preset = IniFindObject(GetPresetSection(index, kind, false), id);
  if (!preset || !IniDetachItem(preset)) return false;
  fModified[Slot(index)] = true;
  return true;
}

TRef<TPresetStore> OpenPresetStore(const UString& name) {
  std::array<UString, 2> files;
  // An empty configured folder leaves that file name empty, so the store keeps no document for it.
  for (size_t i = 0; i < files.size(); ++i)
    if (!PresetStoreFolders[i].empty())
      files[i] = WithTrailingSlash(ResolveConfigPath(PresetStoreFolders[i])) + name + u".ini";
  return MakeRef<TPresetStore>(files[0], files[1]);
}

// --- Sections ---

int32_t PresetCount(TIniList* section) { return section ? IniObjectListCount(section->ChildObjects()) : 0; }

TIniObject* PresetAt(TIniList* section, int32_t position) {
  // Negative or out-of-range positions, including IndexOfPresetName's -1, give null.
  if (!section || position < 0 || position >= PresetCount(section)) return nullptr;
  return IniObjectListItem(section->ChildObjects(), position);
}

UString PresetIdAt(TIniList* section, int32_t position) {
  TIniObject* preset = PresetAt(section, position);
  return preset ? IniGetKey(preset) : UString();
}

UString PresetNameAt(TIniList* section, int32_t position) {
  return PresetFieldAt(section, position, TPresetField::Name);
}

UString PresetFieldAt(TIniList* section, int32_t position, TPresetField field) {
  return IniGetString(IniFindItem(PresetAt(section, position), FieldKey(field)));
}

int32_t IndexOfPresetId(TIniList* section, const UString& id) {
  TIniObject* preset = IniFindObject(section, id);
  return preset ? preset->ListPosition() : -1;
}

int32_t IndexOfPresetName(TIniList* section, const UString& name) {
  const int32_t count = PresetCount(section);
  // Returns the first exact match by position, compared with ==.
  for (int32_t position = 0; position < count; ++position)
    if (PresetNameAt(section, position) == name) return position;
  return -1;
}

bool RenamePresetAt(TIniList* section, int32_t position, const UString& name) {
  TIniObject* preset = PresetAt(section, position);
  if (!preset) return false;
  IniWriteString(preset, kNameKey, name);
  return true;
}

TIniObject* FindOrAddPresetByName(TIniList* section, const UString& name) {
  if (!section) return nullptr;
  // A -1 from IndexOfPresetName makes PresetAt return null, which falls through to adding a new
  // preset.
  if (TIniObject* preset = PresetAt(section, IndexOfPresetName(section, name))) return preset;
  TIniObject* preset = NewPreset(section, NewPresetId());
  IniWriteString(preset, kNameKey, name);
  return preset;
}

// --- TPresetListSorter ---

void TPresetListSorter::SortPresets() {
  // The count and the identity order are rebuilt on each sort, so a sort after edits sees the
  // section's current presets.
  fCount = PresetCount(fSection);
  fOrder.resize(static_cast<size_t>(fCount));
  for (int32_t i = 0; i < fCount; ++i) fOrder[static_cast<size_t>(i)] = i;
  const TSortMethods methods{TCompareItemsFunc::Bind<&TPresetListSorter::Compare>(this),
                             TExchangeItemsProc::Bind<&TPresetListSorter::Exchange>(this)};
  IntroSort(methods, 0, fCount - 1);
}

int32_t TPresetListSorter::Compare(int32_t p, int32_t q) {
  // Names that differ only in case tie; their positions then decide.
  const int32_t order = CompareTextWithNumbersIgnoreCase(PresetNameAt(fSection, fOrder[static_cast<size_t>(p)]),
                                               PresetNameAt(fSection, fOrder[static_cast<size_t>(q)]));
  // Breaking ties by slot means distinct slots never compare equal. For names Item2 and item10,
  // digit runs compare by value, so Item2 sorts first.
  return order != 0 ? order : p - q;
}

void TPresetListSorter::Exchange(int32_t p, int32_t q) {
  std::swap(fOrder[static_cast<size_t>(p)], fOrder[static_cast<size_t>(q)]);
}

UString TPresetListSorter::GetPresetName(int32_t position) {
  if (position < 0 || position >= fCount) return UString();
  return PresetNameAt(fSection, fOrder[static_cast<size_t>(position)]);
}

UString TPresetListSorter::GetPresetId(int32_t position) {
  if (position < 0 || position >= fCount) return UString();
  return PresetIdAt(fSection, fOrder[static_cast<size_t>(position)]);
}

}  // namespace tamrel
