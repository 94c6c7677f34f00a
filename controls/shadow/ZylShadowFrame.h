// Drop-shadow editing: the option store that maps the shadow dialog's option
// paths onto the shadow keys of one or more slide objects' settings lists,
// and the named shadow presets kept in the presets file.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "controls/dialogs/kxFrameDialogForm.h"
#include "controls/options/kxFrameRoundAngle.h"
#include "core/base/SysObj.h"
#include "core/text/kxByteString.h"
#include "formats/options/kxFrameOptionsUtils.h"
#include "imaging/effects/DropShadow2.h"

namespace tamrel {

class TCurvesData;
class TFormServices;
class TFrameButton;
class TFrameImage;
class TFrameOptionsList;
class TImage;
class TIniFile;
class TIniList;
class TMenuDesc;
class TOptionsLine;
class TOptionsProp;
class TOptionsPropTrackBar;
class TOptionsProp_Color;
class TComboProp;
struct TComboData;
class TFrameList;
class TFrameListItem;
class TZylShadowFrame;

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
  static constexpr int32_t kPresetPicked = 13;
  static constexpr int32_t kPresetDeletePicked = 1013;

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
  // The handler told of picks: kPresetPicked from the main menu,
  // kPresetDeletePicked from the delete submenu (the data is the menu).
  void SetMenuHandler(TEventHandler* handler);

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
  TEventHandler* fMenuHandler = nullptr;  // the dialog, which owns this list
};

// Told of every change while the dialog is open (live preview); the
// receiver reads the values with GetShadowParams.
using TShadowLiveProc = TMethod<void(TZylShadowFrame* dialog, TFormServices* window)>;

// The modal shadow dialog: an options list whose editors are bound by
// option paths to a TShadowSerializer. During the modal run the serializer
// holds no list, so edits reach the settings only through the final save.
class TZylShadowFrame : public TFrameDialogForm {
public:
  TZylShadowFrame(TFrameControl* owner, bool followOwner);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  // The lines, spread previews, presets and buttons; then FitDialog.
  void BuildDialog();
  // ScaleX(294) wide, as high as the lines and the buttons.
  void FitDialog();
  // Sets the prefix; the 3D line only for slide objects.
  void SetKind(int32_t kind);

  // The list is attached only for the call; nil does nothing.
  void LoadFromSettings(TIniList* list);
  void SaveToSettings(TIniList* list);
  void AddSettingsList(TIniList* list);
  void ClearSettingsLists();
  // Every editor from the serializer, the linked controls following.
  void Reload();
  void SaveControls();

  TShadowTexts Texts() const;
  TShadowDialogParams GetShadowParams() const;
  void ShowThreeDLine(bool show);
  bool IsThreeDLineShown() const;
  void UpdateSpreadPreview();
  void OnAngleDial(double radians);
  void NotifyLive();

  TShadowLiveProc LiveCallback;

  TShadowSerializer* Serializer() const noexcept { return fSerializer.Get(); }
  TDSPresetList* Presets() const noexcept { return fPresets.Get(); }
  TFrameOptionsList* OptionsList() const noexcept { return fOptionsList.Get(); }
  const std::vector<UString>& SpreadNames() const noexcept { return fSpreadNames; }
  TImage* SpreadPreview(int32_t index) const;
  TImage* SpreadPlaceholder() const noexcept { return fSpreadPlaceholder.Get(); }
  TFrameImage* SpreadPreviewControl() const noexcept { return fSpreadPreviewControl; }
  TFrameRoundAngle* AngleDial() const noexcept { return fAngleDial; }
  TOptionsProp_Color* ColorEditor() const noexcept { return fColor; }
  TOptionsProp* OpacityEdit() const noexcept { return fOpacity; }
  TOptionsProp* AngleEdit() const noexcept { return fAngle; }
  TOptionsProp* DistanceEdit() const noexcept { return fDistance; }
  TOptionsProp* SizeEdit() const noexcept { return fSize; }
  TOptionsPropTrackBar* OpacitySlider() const noexcept { return fOpacitySlider; }
  TOptionsPropTrackBar* DistanceSlider() const noexcept { return fDistanceSlider; }
  TOptionsPropTrackBar* SizeSlider() const noexcept { return fSizeSlider; }
  TOptionsProp* ThreeDBox() const noexcept { return fThreeDBox; }
  TComboProp* SpreadEditor() const noexcept { return fSpread; }
  TOptionsProp* PresetsButton() const noexcept { return fPresetsButton; }
  TFrameButton* OkButton() const noexcept { return fOkButton; }
  TFrameButton* CancelButton() const noexcept { return fCancelButton; }
  const TExpScale& DistanceMapper() const noexcept { return fDistanceMapper; }
  const TExpScale& SizeMapper() const noexcept { return fSizeMapper; }

private:
  class TLock;
  // Runs work with list as the serializer's only list, detached afterwards
  // even when work throws; nothing without a list.
  void WithSettingsList(TIniList* list, void (TZylShadowFrame::*work)());
  void BuildSpreads(TOptionsLine* line);
  // A drop-down entry of the spread list, showing the spread's picture.
  TFrameListItem* NewSpreadItem(TComboData* data, TFrameList* list, int32_t index, const UString& text);
  void Listen(TOptionsProp* prop, std::initializer_list<int32_t> events);
  UString SpreadCaption() const;
  void SetSpreadCaption(const UString& caption);
  // The controls that follow an edit's text (or a slider's) with the lock held.
  void FollowEditor(TRefObject* sender);
  void FollowOpacityInColor();
  void SetDialAngle(const UString& degrees);
  void SetSliderFromValue(TOptionsPropTrackBar* slider, const TExpScale& mapper, const UString& value);
  void ColorChanged();
  bool StepByKey(TRefObject* sender, TRefObject* data);
  void PopupPresets();
  void StoreInPreset(TDropShadowWrapper* shadow);
  void ApplyPreset(TDropShadowWrapper* shadow);

  TRef<TShadowSerializer> fSerializer;
  std::vector<UString> fSpreadNames;
  TRef<TImage> fSpreadPlaceholder;
  std::vector<TRef<TImage>> fSpreadPreviews;
  TRef<TDSPresetList> fPresets;
  TFrameRoundAngle* fAngleDial = nullptr;  // editors: children of their lines
  TRef<TFrameOptionsList> fOptionsList;
  TOptionsProp_Color* fColor = nullptr;
  TOptionsProp* fOpacity = nullptr;
  TOptionsProp* fAngle = nullptr;
  TOptionsProp* fDistance = nullptr;
  TOptionsProp* fSize = nullptr;
  TOptionsPropTrackBar* fOpacitySlider = nullptr;
  TOptionsPropTrackBar* fDistanceSlider = nullptr;
  TOptionsPropTrackBar* fSizeSlider = nullptr;
  TOptionsProp* fThreeDBox = nullptr;
  TOptionsLine* fThreeDLine = nullptr;
  TComboProp* fSpread = nullptr;
  TOptionsProp* fPresetsButton = nullptr;
  TFrameButton* fOkButton = nullptr;  // the buttons panel holds them
  TFrameButton* fCancelButton = nullptr;
  TFrameImage* fSpreadPreviewControl = nullptr;  // a child of the spread button
  int32_t fUpdateLock = 0;
  TExpScale fDistanceMapper;
  TExpScale fSizeMapper;
  // The dialog window lives as long as its dialog; ReleaseShadowDialog
  // takes the dialog off it first, which breaks the cycle.
  TRef<TFormServices> fWindow;
  friend TRef<TZylShadowFrame> NewShadowDialog(int32_t kind);
  friend void ReleaseShadowDialog(TRef<TZylShadowFrame>& dialog);
};

// The dialog on a new dialog window (kind 3), set up for the kind.
TRef<TZylShadowFrame> NewShadowDialog(int32_t kind);

// Takes the dialog off its window and drops both; nil-safe.
void ReleaseShadowDialog(TRef<TZylShadowFrame>& dialog);

// Runs the dialog modally over the owner (the screen without one) on the
// shadow keys of settings. True after OK. Otherwise the values from before
// are restored and the live callback is told once. The controls are saved
// into settings in both cases.
bool ShowShadowDialog(TFormServices* owner, int32_t kind, TIniList* settings, TShadowLiveProc live);

}  // namespace tamrel
