// Named presets of any kind (a style, a set of options) kept in two INI
// files: file 1 is searched first, file 0 is the fall-back. Each kind is a
// section; a preset is an object of it named by its id (a braced GUID for
// presets made here) with a display "name" and an opaque "data" text.
// Changes are written at a save or when the store is released.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TIniFile;
class TIniList;
class TIniObject;

// The fields of a preset.
enum class TPresetField : int32_t { Name = 0, Data = 1 };

class TPresetStore : public TRefObject {
public:
  // An empty name has no document.
  TPresetStore(const UString& fileName0, const UString& fileName1);
  // Saves what changed, then releases both documents.
  void Cleanup() override;

  // Writes the changed document; false when it was unchanged or could not
  // be written (it then stays changed for the next save).
  bool SavePresetFile(int32_t index);
  // File 1, then file 0; true when either was written.
  bool SaveAllPresets();

  TIniList* GetPresetSection(int32_t index, const UString& kind, bool create);
  // From the first file, 1 then 0, that holds the preset; empty when none.
  UString ReadPresetValue(const UString& kind, const UString& id, TPresetField field);
  // The new preset's id; a preset of that name already there is given a new
  // id instead. Empty without the document.
  UString AddPreset(int32_t index, const UString& kind, const UString& name);
  // Makes the section and the preset when missing.
  bool SetPresetName(int32_t index, const UString& kind, const UString& id, const UString& name);
  // Only for an existing preset.
  bool SetPresetField(int32_t index, const UString& kind, const UString& id, TPresetField field,
                      const UString& value);
  bool DeletePreset(int32_t index, const UString& kind, const UString& id);

  const UString& FileName(int32_t index) const { return fFileNames[Slot(index)]; }
  TIniFile* Document(int32_t index) const { return fDocuments[Slot(index)].Get(); }
  bool Modified(int32_t index) const { return fModified[Slot(index)]; }

private:
  static size_t Slot(int32_t index) { return index == 1 ? 1 : 0; }
  void SetUpFile(int32_t index, const UString& fileName);

  std::array<UString, 2> fFileNames;
  std::array<TRef<TIniFile>, 2> fDocuments;
  std::array<bool, 2> fModified = {false, false};
};

// The folders of the two files of every store (file 0, file 1); empty
// unless set, and a file without a folder has no document.
extern std::array<UString, 2> PresetStoreFolders;

// A store over "<folder>/<name>.ini" of each configured folder.
TRef<TPresetStore> OpenPresetStore(const UString& name);

// --- The presets of one section, by position ---

int32_t PresetCount(TIniList* section);
TIniObject* PresetAt(TIniList* section, int32_t position);
UString PresetIdAt(TIniList* section, int32_t position);
UString PresetNameAt(TIniList* section, int32_t position);
UString PresetFieldAt(TIniList* section, int32_t position, TPresetField field);
// -1 when none.
int32_t IndexOfPresetId(TIniList* section, const UString& id);
int32_t IndexOfPresetName(TIniList* section, const UString& name);
bool RenamePresetAt(TIniList* section, int32_t position, const UString& name);
// The preset of that name, else a new one under a new id.
TIniObject* FindOrAddPresetByName(TIniList* section, const UString& name);

// The presets of a section in natural order of their names (digit runs by
// value, other text ignoring case); equal names keep their positions' order.
class TPresetListSorter : public TRefObject {
public:
  // The section is not owned.
  explicit TPresetListSorter(TIniList* section) : fSection(section) {}

  void SortPresets();
  int32_t GetPresetCount() const { return fCount; }
  // Empty outside 0 .. count - 1.
  UString GetPresetName(int32_t position);
  UString GetPresetId(int32_t position);

private:
  int32_t Compare(int32_t p, int32_t q);
  void Exchange(int32_t p, int32_t q);

  TIniList* fSection;
  std::vector<int32_t> fOrder;
  int32_t fCount = 0;
};

}  // namespace tamrel
