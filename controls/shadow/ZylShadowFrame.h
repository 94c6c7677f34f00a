// Drop-shadow editing: the option store that maps the shadow dialog's option
// paths onto the shadow keys of one or more slide objects' settings lists,
// and the named shadow presets kept in the presets file.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/SysObj.h"
#include "core/text/kxByteString.h"
#include "formats/options/kxFrameOptionsUtils.h"
#include "imaging/effects/DropShadow2.h"

namespace tamrel {

class TCurvesData;
class TFormServices;
class TImage;
class TIniFile;
class TIniList;
class TMenuDesc;

// Dialog kinds: which shadow keys the dialog edits.
enum TShadowDialogKind : int32_t { sdkObject = 0, sdkGlobal = 1, sdkComment = 2 };

// The key prefix of a kind; unknown kinds count as slide objects.
UString ShadowKeyPrefix(int32_t kind);

// Translates between the dialog's keys ("ShdColorA", "Distance", "3DShadow",
// the rest as they are) and the prefixed keys of the attached lists. Reads
// answer the mixed marker when the lists disagree; an empty or mixed value
// and a check box's third state are never written, so editing several
// objects only changes what the user touched.
class TShadowSerializer : public TOptionsStore {
public:
  static inline const TByteString kMixedMarker = TByteString::FromText(u"?");

  explicit TShadowSerializer(UString prefix = ShadowKeyPrefix(sdkObject));

  const UString& Prefix() const noexcept { return fPrefix; }
  void SetPrefix(UString prefix) { fPrefix = std::move(prefix); }

  // The lists are not owned; nil is ignored.
  void AddList(TIniList* list);
  void ClearLists() { fLists.clear(); }
  int32_t ListCount() const noexcept { return static_cast<int32_t>(fLists.size()); }

  // Remembers / writes back the raw colour of every list.
  void SaveColors();
  void RestoreColors();

  void SaveProp(IOptionsProp* prop) override;
  void LoadProp(IOptionsProp* prop) override;
  void WriteRaw(const TByteString& section, const TByteString& key, const TByteString& value) override;
  TByteString ReadRaw(const TByteString& section, const TByteString& key) override;

  void Cleanup() override;

private:
  TByteString ReadFromList(TIniList* list, const UString& key) const;
  void WriteToList(TIniList* list, const UString& key, const TByteString& value) const;
  UString StoredKey(const UString& key) const;

  UString fPrefix;
  std::vector<TIniList*> fLists;
  std::vector<TByteString> fSavedColors;
};

// The shadow dialog's values as its editors show them.
struct TShadowTexts {
  UString Color;  // colour text, alpha = opacity
  UString Opacity;
  UString Angle;
  UString Distance;  // ten times the stored distance
  UString Size;
  UString Spread;  // the spread button's caption
  int32_t ThreeDState = 0;  // check box: 0, 1 checked, 2 third state
};

// The dialog's values as numbers; texts that are no numbers give the
// editors' defaults (angle 45, distance 15, size 16, opacity 59).
struct TShadowDialogParams {
  double Angle = 0.0;
  double Distance = 0.0;
  double Size = 0.0;
  double Opacity = 0.0;
  int32_t SpreadIndex = -1;  // position among the spread names, -1 when absent
  uint8_t Red = 0;
  uint8_t Green = 0;
  uint8_t Blue = 0;
  uint8_t ThreeD = 0;
};

TShadowDialogParams ShadowParamsFromTexts(const TShadowTexts& texts, std::span<const UString> spreadNames);
// Fills a preset's shadow from the dialog's values (opacity into the alpha).
void StoreShadowTexts(const TShadowTexts& texts, std::span<const UString> spreadNames, TDropShadowWrapper* shadow);
// What the dialog shows for a preset's shadow; ThreeDState is left at 0.
TShadowTexts ShadowTextsOf(const TDropShadowWrapper* shadow, std::span<const UString> spreadNames);

// A 32 x 32 picture of a spread curve: one grey bar per sampled input,
// standing upright on a white field with a black frame.
TRef<TImage> NewSpreadCurvePreview(const TCurvesData& curves);
// The white field alone, for a spread that matches no curve.
TRef<TImage> NewSpreadPreviewPlaceholder();

// The process-wide presets file: the program settings' one once the settings
// object exists, else the bare "ovr_shadows.ini".
UString ShadowPresetsPath();

// A named set of shadow values: colour with the opacity in its alpha byte,
// angle, distance (as the dialog shows it), blur size and the spread curve.
class TDSPreset : public TRefObject {
public:
  TDSPreset();

  TDropShadowWrapper* Shadow() const noexcept { return fShadow.Get(); }
  UString Name;

  // False when the section is missing or its curves cannot be read.
  bool LoadFrom(TIniFile* document, int32_t index);
  void SaveTo(TIniFile* document, int32_t index) const;

  void Cleanup() override;

private:
  TRef<TDropShadowWrapper> fShadow;
};

using TDSPresetProc = TMethod<void(TDropShadowWrapper* shadow)>;

// The presets of the shadow dialog: read once when made, written once when
// cleaned up; the menu lists them in natural order.
class TDSPresetList : public TRefObject {
public:
  static constexpr int32_t kDefaultItemsCount = 10;
  // Main-menu items before the presets: save, delete (when any), separator.
  static constexpr int32_t kFirstPresetItem = 3;

  // owner shows the questions; fileName empty takes ShadowPresetsPath().
  TDSPresetList(TFormServices* owner, TDSPresetProc store, TDSPresetProc apply, UString fileName = UString());

  int32_t Count() const noexcept { return static_cast<int32_t>(fPresets.size()); }
  TDSPreset* At(int32_t index) const { return fPresets[static_cast<std::size_t>(index)].Get(); }
  TDSPreset* Current() const noexcept { return fCurrent; }
  int32_t ItemsCount() const noexcept { return fItemsCount; }
  const UString& FileName() const noexcept { return fFileName; }
  TMenuDesc* Menu() const noexcept { return fMenu.Get(); }
  // Nil without presets.
  TMenuDesc* DeleteMenu() const noexcept { return fDeleteMenu.Get(); }
  // The form whose window services ask the questions; may be nil.
  void SetOwner(TFormServices* owner) noexcept { fOwner = owner; }

  void LoadPresets();
  // False when the file could not be written.
  bool SavePresets() const;
  void BuildMenu();
  void OnPresetMenu(int32_t itemIndex);
  void SavePreset();
  void DeletePreset(int32_t index);

  void Cleanup() override;

private:
  bool Confirm(const UString& textKey) const;

  std::vector<TRef<TDSPreset>> fPresets;
  UString fFileName;
  int32_t fItemsCount = kDefaultItemsCount;
  TFormServices* fOwner = nullptr;
  TRef<TMenuDesc> fMenu;
  TRef<TMenuDesc> fDeleteMenu;
  TDSPreset* fCurrent = nullptr;
  TDSPresetProc fStore;
  TDSPresetProc fApply;
};

}  // namespace tamrel
