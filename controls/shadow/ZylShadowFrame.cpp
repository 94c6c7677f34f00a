/*
 * Edits drop shadow settings: a serializer maps the dialog's option paths onto prefixed keys in
 * one or more settings lists, and reports a shared mixed marker wherever the lists disagree. Free
 * functions convert between the editors' texts, dialog parameters and drop shadow objects, and
 * draw the spread curve previews. A preset list keeps named shadows in their own ini file and
 * exposes them through a menu. The dialog links its edits, sliders, angle dial and colour editor;
 * TLock raises fUpdateLock so that changes the code makes itself are not handled again as user
 * edits. NewShadowDialog builds the dialog and then sets its kind; ShowShadowDialog loads the
 * settings, keeps a backup, runs the window modally, restores the backup on cancel and writes the
 * settings back.
 */
#include "controls/shadow/ZylShadowFrame.h"

#include <algorithm>
#include <cmath>

#include "controls/color/kxFrameColorHelper.h"
#include "controls/dialogs/kxFrameInputBox.h"
#include "controls/edit/kxFrameEdit.h"
#include "controls/edit/kxStdFrameEdit.h"
#include "controls/options/kxFrameOptionsList.h"
#include "controls/options/kxFrameOptionsProps.h"
#include "controls/popup/kxFrameComboBox.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/screen/kxScreen.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameList.h"
#include "ui/controls/kxFrameListItem.h"
#include "ui/frames/kxDrawFrameUtils.h"
#include "ui/input/kxInputTypes.h"
#include "ui/services/kxFormServices.h"
#include "controls/dialogs/kxFrameMessageBox.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "core/text/kxStringUtils.h"
#include "formats/options/OptionsList.h"
#include "imaging/effects/CurvesUnit.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/icons/kxIconUtils.h"
#include "imaging/images/SysImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "imaging/pixels/kxColorTypes.h"
#include "project/program/ProgramTypes.h"
#include "core/text/kxNaturalCompare.h"
#include "ui/menus/kxMenuServices.h"

namespace tamrel {
namespace {

// Keys as the dialog's option paths name them; the serializer turns them into stored keys.
constexpr char16_t kColorKey[] = u"ShdColorA";
constexpr char16_t kDistanceKey[] = u"Distance";
// Stored without the kind's prefix (see StoredKey).
constexpr char16_t kThreeDKey[] = u"3DShadow";
// A percentage; OpacityToAlpha turns it into 0..255.
constexpr double kDefaultOpacity = 59.0;
// The dialog shows ten times the stored distance; 15 is its editor default.
constexpr double kDefaultShownDistance = 15.0;
constexpr double kDefaultAngle = 45.0;
constexpr double kDefaultSize = 16.0;
constexpr TColor kDefaultShadowColor = 0;

// Number text used for the opacity and distance values this file writes to lists.
TByteString FloatBytes(double value) { return TByteString::FromFloat(10, value); }

// Decimal text of an index; it names preset sections, spread translation keys and delete menu
// entries.
UString ShadowIndexText(int32_t index) { return TByteString::FromInt(index).ToText(); }

// Percent to alpha by ×2.55, rounded and clamped: 59 gives 150.45, so 150; 120 gives 306, so 255;
// a negative value gives 0.
uint8_t OpacityToAlpha(double opacity) {
  return static_cast<uint8_t>(std::clamp(std::nearbyint(opacity * 2.55), 0.0, 255.0));
}

// The first button answers yes; everything else, closing included, is no.
bool AskYesNo(TFormServices* owner, const UString& text) {
  const std::vector<UString> buttons{TranslateWithMarker(u"Common", u"BtnOK"),
                                     TranslateWithMarker(u"Common", u"BtnCancel")};
  return ShowMessageBox(owner, text, TranslateWithMarker(u"Messages", u"Caption_Confirm"), buttons, 0,
                        MessageBoxIcon(si_Question), 1) == 0;
}

}  // namespace

// Every kind other than global and comment, object included, uses the plain "Shadow" prefix.
UString ShadowKeyPrefix(int32_t kind) {
  switch (kind) {
    case sdkGlobal: return u"opt_global_Shadow";
    case sdkComment: return u"Comment_Shadow";
    default: return u"Shadow";
  }
}

// --- TShadowSerializer ---

TShadowSerializer::TShadowSerializer(UString prefix) : fPrefix(std::move(prefix)) {}

// A null list is dropped, so fLists holds only real lists.
void TShadowSerializer::AddList(TIniList* list) {
  if (list) fLists.push_back(list);
}

// With the prefix "Shadow", "Angle" becomes "ShadowAngle", while "3DShadow" stays as it is.
UString TShadowSerializer::StoredKey(const UString& key) const { return key == kThreeDKey ? key : fPrefix + key; }

// Takes the raw Color value of each attached list, in list order, so RestoreColors can pair them
// by position.
void TShadowSerializer::SaveColors() {
  fSavedColors.clear();
  for (TIniList* list : fLists)
    fSavedColors.push_back(IniGetRawValue(IniFindItem(list, fPrefix + u"Color")));
}

// Only the first min(lists, saved) lists are restored, so a list added after the snapshot is left
// alone; a missing Color item is created.
void TShadowSerializer::RestoreColors() {
  const std::size_t count = std::min(fLists.size(), fSavedColors.size());
  for (std::size_t i = 0; i < count; ++i)
    if (TIniItem* item = IniFindOrAddItemBytes(fLists[i], TByteString::FromText(fPrefix + u"Color")))
      item->SetValue(fSavedColors[i]);
}

// Hands the editor's text to the store under the editor's name; an editor without a name is
// skipped.
void TShadowSerializer::SaveProp(IOptionsProp* prop) {
  const UString path = prop->GetNameText();
  if (path.empty()) return;
  const UString value = prop->GetValue();
  // Empty is what a mixed editor shows; "2" is a check box's third state.
  if (value.empty()) return;
  // A mixed 3D check box writes nothing, so each list keeps its own 3D flag.
  if (value == u"2" && path.find(kThreeDKey) != UString::npos) return;
  WriteString(path, value);
}

// kMixedMarker, which ReadRaw returns when the lists disagree, is shown as an empty editor, or as
// the third state "2" for the 3D box.
void TShadowSerializer::LoadProp(IOptionsProp* prop) {
  const UString path = prop->GetNameText();
  if (path.empty()) return;
  const TByteString value = ReadValue(path);
  if (value != kMixedMarker)
    prop->SetValue(value.ToText());
  else
    prop->SetValue(path.find(kThreeDKey) != UString::npos ? u"2" : u"");
}

// For the colour key, Color and Opacity are joined into one hex colour that carries alpha: Opacity
// 50 gives alpha 127.5, rounded to 128. A missing colour counts as 0 and a missing opacity as 59.
TByteString TShadowSerializer::ReadFromList(TIniList* list, const UString& key) const {
  if (key == kColorKey) {
    const TColor color = StrToColor(IniGetRawValue(IniFindItem(list, fPrefix + u"Color")), kDefaultShadowColor);
    const double opacity =
        IniGetRawValue(IniFindItem(list, fPrefix + u"Opacity")).ToFloatDef(kDefaultOpacity);
    return TByteString::FromText(ColorToStr(SetColorAlpha(color, OpacityToAlpha(opacity)), cfHex, true));
  }
  // Every other key is read raw under its stored key.
  return IniGetRawValue(IniFindItem(list, StoredKey(key)));
}

// Only the unnamed section is served, and with no lists the result is empty. Each list's value is
// compared with the first, so lists that differ only in Opacity are mixed too. The mixed check
// comes before the distance conversion.
TByteString TShadowSerializer::ReadRaw(const TByteString& section, const TByteString& key) {
  if (!section.IsEmpty() || fLists.empty()) return TByteString();
  const UString name = key.ToText();
  const TByteString first = ReadFromList(fLists.front(), name);
  for (std::size_t i = 1; i < fLists.size(); ++i)
    if (ReadFromList(fLists[i], name) != first) return kMixedMarker;
  // Distance is stored as a tenth of what the dialog shows: stored 1.5 is shown as 15, and empty
  // or unparsable text is shown as the default 15.
  if (name != kDistanceKey) return first;
  double stored = 0.0;
  if (TryTextToFloat(first.ToText(), stored) != 0 || first.IsEmpty()) return FloatBytes(kDefaultShownDistance);
  return FloatBytes(stored * 10.0);
}

// A colour is split into a byte list Color entry and Opacity = alpha / 2.55 (alpha 150 gives
// 58.82), and the whole value is also kept under the prefixed ShdColorA key. A shown distance is
// stored divided by ten; bad text stores 1.5.
void TShadowSerializer::WriteToList(TIniList* list, const UString& key, const TByteString& value) const {
  // Creates the item when the list lacks it.
  auto put = [list](const UString& name, const TByteString& bytes) {
    if (TIniItem* item = IniFindOrAddItemBytes(list, TByteString::FromText(name))) item->SetValue(bytes);
  };
  if (key == kColorKey) {
    const TColor color = StrToColor(value, kDefaultShadowColor);
    put(fPrefix + u"Color", TByteString::FromText(ColorToStr(color, cfByteList, false)));
    put(fPrefix + u"Opacity", FloatBytes(ColorAlpha(color) / 2.55));
    put(fPrefix + key, value);
  } else if (key == kDistanceKey) {
    double shown = 0.0;
    if (value.IsEmpty() || TryTextToFloat(value.ToText(), shown) != 0) shown = kDefaultShownDistance;
    put(StoredKey(key), FloatBytes(shown / 10.0));
  } else {
    put(StoredKey(key), value);
  }
}

// Writes the same value to every attached list; writes to a named section are ignored.
void TShadowSerializer::WriteRaw(const TByteString& section, const TByteString& key, const TByteString& value) {
  if (!section.IsEmpty()) return;
  const UString name = key.ToText();
  for (TIniList* list : fLists) WriteToList(list, name, value);
}

// Drops the list pointers before the base cleanup runs.
void TShadowSerializer::Cleanup() {
  fLists.clear();
  fSavedColors.clear();
  TOptionsStore::Cleanup();
}

// --- dialog values ---

namespace {

// Fallback for unparsable colour text in the dialog conversions, whereas the serializer falls back
// to 0.
constexpr TColor kOpaqueBlack = 0xFF000000u;

// Each field falls back on its own, so one bad text does not reset the others.
double NumberOr(const UString& text, double fallback) {
  double value = 0.0;
  return TextToFloatAnySep(text, value) ? value : fallback;
}

// Exact match against the names, which carry the leading spaces BuildSpreads adds; an empty or
// unknown caption gives -1.
int32_t SpreadIndexOf(const UString& caption, std::span<const UString> spreadNames) {
  const auto found = std::find(spreadNames.begin(), spreadNames.end(), caption);
  return found == spreadNames.end() ? -1 : static_cast<int32_t>(found - spreadNames.begin());
}

}  // namespace

// The colour is split into red, green and blue with its alpha dropped, since Opacity carries that.
// ThreeD is set only for state 1, so the mixed state 2 reads as off.
TShadowDialogParams ShadowParamsFromTexts(const TShadowTexts& texts, std::span<const UString> spreadNames) {
  TShadowDialogParams params;
  params.Angle = NumberOr(texts.Angle, kDefaultAngle);
  params.Distance = NumberOr(texts.Distance, kDefaultShownDistance);
  params.Size = NumberOr(texts.Size, kDefaultSize);
  params.Opacity = NumberOr(texts.Opacity, kDefaultOpacity);
  params.SpreadIndex = SpreadIndexOf(texts.Spread, spreadNames);
  const TColor color = StrToColor(TByteString::FromText(texts.Color), kOpaqueBlack);
  params.Red = ColorRed(color);
  params.Green = ColorGreen(color);
  params.Blue = ColorBlue(color);
  params.ThreeD = texts.ThreeDState == 1 ? 1 : 0;
  return params;
}

// Alpha comes from the opacity field and not from the colour text's own alpha. The distance is
// kept as shown, without the division by ten the settings use.
void StoreShadowTexts(const TShadowTexts& texts, std::span<const UString> spreadNames, TDropShadowWrapper* shadow) {
  const TShadowDialogParams params = ShadowParamsFromTexts(texts, spreadNames);
  const TColor color = StrToColor(TByteString::FromText(texts.Color), kOpaqueBlack);
  shadow->Color = SetColorAlpha(color, OpacityToAlpha(params.Opacity));
  shadow->Angle = params.Angle;
  shadow->Distance = params.Distance;
  shadow->DropShadow()->Curves()->SetPreset(params.SpreadIndex);
  shadow->DropShadow()->SetRadius(params.Size);
}

// The spread text stays empty when the preset index falls outside the names. Opacity is alpha ×
// 100 / 255 with one decimal (alpha 150 gives 58.8); size gets two decimals.
TShadowTexts ShadowTextsOf(const TDropShadowWrapper* shadow, std::span<const UString> spreadNames) {
  TShadowTexts texts;
  const int32_t spread = shadow->DropShadow()->Curves()->PresetIndex();
  if (spread >= 0 && spread < static_cast<int32_t>(spreadNames.size()))
    texts.Spread = spreadNames[static_cast<std::size_t>(spread)];
  texts.Color = ColorToStr(shadow->Color, cfByteList, false);
  texts.Opacity = FloatToTextSep(1, 0, ColorAlpha(shadow->Color) * 100.0 / 255.0);
  texts.Angle = FloatToTextSep(1, 0, shadow->Angle);
  texts.Distance = FloatToTextSep(1, 0, shadow->Distance);
  texts.Size = FloatToTextSep(2, 0, shadow->DropShadow()->GetRadius());
  return texts;
}

// --- spread previews ---

namespace {

// Side of the square spread previews, in pixels.
constexpr int32_t kPreviewSize = 32;
constexpr TColor kPreviewWhite = 0xFFFFFFFFu;

// White inside a one-pixel frame that stays as the zero-filled black.
TRef<TDirectBitmap> NewPreviewField() {
  auto bitmap = MakeRef<TDirectBitmap>(kPreviewSize, kPreviewSize, FormatR8G8B8);
  bitmap->FillRect({1, 1, kPreviewSize - 1, kPreviewSize - 1}, kPreviewWhite);
  return bitmap;
}

}  // namespace

// Row r samples the curve at x = 2427·(r−2)/256, so row 2 reads x 0 and row 29 reads 65529/256,
// which is 255. A bar runs from column 28 − y·27/256 to 29: y 0 covers columns 28..29 and y 255
// covers columns 2..29, so the bars stay inside the frame.
TRef<TImage> NewSpreadCurvePreview(const TCurvesData& curves) {
  auto bitmap = NewPreviewField();
  // Rows 2..29 sample the curve's input range; each bar is drawn lying and
  // the picture transposed after, so the bars stand upright.
  for (int32_t row = 2; row <= 29; ++row) {
    const int32_t x = std::clamp(2427 * (row - 2) / 256, 0, 255);
    const int32_t y = curves.GetValue(x);
    TFColor* pixels = bitmap->Row24(row);
    for (int32_t column = 28 - (y * 27) / 256; column <= 29; ++column) pixels[column] = {128, 128, 128};
  }
  // Swaps each pixel above the diagonal with its mirror below it, turning rows into columns in
  // place.
  for (int32_t y = 0; y < kPreviewSize; ++y)
    for (int32_t x = y + 1; x < kPreviewSize; ++x) std::swap(bitmap->Row24(y)[x], bitmap->Row24(x)[y]);
  return ImageFromBitmap(bitmap.Detach(), true, u"spread preview");
}

// The framed white field alone, shown when the caption matches no spread.
TRef<TImage> NewSpreadPreviewPlaceholder() {
  auto bitmap = NewPreviewField();
  return ImageFromBitmap(bitmap.Detach(), true, u"spread preview");
}

// --- presets ---

namespace {

// The indexes of the preset sections the document holds, below count, in
// order: the file's count alone could ask for billions of lookups.
std::vector<int32_t> PresetSectionIndexes(TIniFile* document, int32_t count) {
  std::vector<int32_t> indexes;
  const TSectionList* sections = document->Sections();
  for (int32_t i = 0; i < IniSectionListCount(sections); ++i) {
    const UString name = IniGetKey(IniSectionListItem(sections, i));
    int32_t index = 0;
    // The name must come back unchanged from ShadowIndexText: "07" parses to 7 but prints as "7",
    // so it is rejected, as are negative indexes and those at or past count.
    if (TryTextToInt(name, index) == 0 && index >= 0 && index < count && ShadowIndexText(index) == name)
      indexes.push_back(index);
  }
  // Presets load in index order, and a repeated section name is loaded once.
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  return indexes;
}

}  // namespace

// A bare file name is used when no shadow settings file is set.
UString ShadowPresetsPath() {
  const UString& settings = ShadowSettingsFile();
  return settings.empty() ? UString(u"ovr_shadows.ini") : settings;
}

// Every preset owns its own shadow object.
TDSPreset::TDSPreset() : fShadow(MakeRef<TDropShadowWrapper>()) {}

// Returns false when the section is missing. Otherwise the result depends only on the curves read;
// the name and numbers are taken either way, with defaults for missing keys.
bool TDSPreset::LoadFrom(TIniFile* document, int32_t index) {
  const UString section = ShadowIndexText(index);
  if (!IniFindSection(document, section)) return false;
  Name = IniReadSectionString(document, section, u"Name", UString());
  fShadow->Color = static_cast<TColor>(IniReadSectionInteger(document, section, u"Color", 0));
  fShadow->Angle = IniReadSectionFloat(document, section, u"Angle", kDefaultAngle);
  fShadow->Distance = IniReadSectionFloat(document, section, u"Distance", kDefaultShownDistance);
  fShadow->DropShadow()->SetRadius(IniReadSectionFloat(document, section, u"Size", kDefaultSize));
  return fShadow->DropShadow()->Curves()->ReadFromIni(document, section);
}

// Adds the section when it is missing; SavePresets always passes a fresh document, so no old keys
// remain.
void TDSPreset::SaveTo(TIniFile* document, int32_t index) const {
  const UString section = ShadowIndexText(index);
  if (!IniFindSection(document, section)) IniAddSection(document, section);
  IniWriteSectionString(document, section, u"Name", Name);
  IniWriteSectionInteger(document, section, u"Color", static_cast<int32_t>(fShadow->Color));
  IniWriteSectionFloat(document, section, u"Angle", fShadow->Angle);
  IniWriteSectionFloat(document, section, u"Distance", fShadow->Distance);
  IniWriteSectionFloat(document, section, u"Size", fShadow->DropShadow()->GetRadius());
  fShadow->DropShadow()->Curves()->WriteToIni(document, section);
}

void TDSPreset::Cleanup() {
  fShadow.Reset();
  TRefObject::Cleanup();
}

// Reads the presets file and builds the menu at once, so the file is read when the list is made.
TDSPresetList::TDSPresetList(TFormServices* owner, TDSPresetProc store, TDSPresetProc apply, UString fileName)
    : fFileName(fileName.empty() ? ShadowPresetsPath() : std::move(fileName)),
      fOwner(owner),
      fMenu(MakeRef<TMenuDesc>()),
      fStore(store),
      fApply(apply) {
  LoadPresets();
  BuildMenu();
}

// The list and the current preset are cleared first, so a missing or unreadable file leaves no
// presets, and the next save writes that empty list. ItemsCount changes only when the file loads.
void TDSPresetList::LoadPresets() {
  fPresets.clear();
  fCurrent = nullptr;
  auto document = MakeRef<TIniFile>();
  if (!IniLoadFromFile(document.Get(), fFileName)) return;
  const int32_t count = IniReadSectionInteger(document.Get(), u"General", u"Count", 0);
  fItemsCount = IniReadSectionInteger(document.Get(), u"General", u"ItemsCount", kDefaultItemsCount);
  // An unreadable preset is skipped rather than ending the load: the file is
  // rewritten on close, and stopping here would delete every later preset.
  for (const int32_t i : PresetSectionIndexes(document.Get(), count)) {
    auto preset = MakeRef<TDSPreset>();
    if (preset->LoadFrom(document.Get(), i)) fPresets.push_back(std::move(preset));
  }
}

// Uses a fresh document, so deleted presets disappear and sections are renumbered 0..Count−1 in
// the list's current, name-sorted order.
bool TDSPresetList::SavePresets() const {
  auto document = MakeRef<TIniFile>();
  IniWriteSectionInteger(document.Get(), u"General", u"Count", Count());
  IniWriteSectionInteger(document.Get(), u"General", u"ItemsCount", fItemsCount);
  for (int32_t i = 0; i < Count(); ++i) At(i)->SaveTo(document.Get(), i);
  return IniSaveToFile(document.Get(), fFileName);
}

// Save comes first, Delete follows only when presets exist, then a separator and the names.
// Sorting happens here, so that At(i), the menu rows and the delete entry names all use the same
// order.
void TDSPresetList::BuildMenu() {
  fMenu->Clear();
  fMenu->AddItem(TranslateWithMarker(u"DropShadowPreset", u"0"), UString(u"save"));
  if (!fPresets.empty()) fMenu->AddItem(TranslateWithMarker(u"DropShadowPreset", u"6"), UString(u"delete"));
  fMenu->AddSeparator();
  std::sort(fPresets.begin(), fPresets.end(), [](const TRef<TDSPreset>& a, const TRef<TDSPreset>& b) {
    return CompareTextWithNumbers(a->Name, b->Name) < 0;
  });
  fDeleteMenu.Reset();
  if (fPresets.empty()) return;
  // Delete entries are named by index, so names holding ',' or '|' are safe.
  auto deleteMenu = MakeRef<TMenuDesc>();
  // At most fItemsCount names are listed; later presets are still kept and saved but cannot be
  // picked from the menu.
  const int32_t shown = std::min(Count(), fItemsCount);
  for (int32_t i = 0; i < shown; ++i) {
    fMenu->AddItem(At(i)->Name, UString());
    deleteMenu->AddItem(At(i)->Name, ShadowIndexText(i));
  }
  fDeleteMenu = deleteMenu;
  // The delete submenu is made anew on each build, so the stored handler has to be attached to it
  // again.
  fMenu->SetSubMenuByName(u"delete", deleteMenu);
  if (fMenuHandler) fDeleteMenu->AddClickHandler(fMenuHandler, false, kPresetDeletePicked);
}

// Item 0 saves; the other items map to presets by subtracting kFirstPresetItem, and rows out of
// range are ignored. The picked preset becomes current, so a later save offers its name.
void TDSPresetList::OnPresetMenu(int32_t itemIndex) {
  if (itemIndex == 0) {
    SavePreset();
    return;
  }
  const int32_t preset = itemIndex - kFirstPresetItem;
  if (preset < 0 || preset >= Count()) return;
  fCurrent = At(preset);
  if (fApply) fApply(fCurrent->Shadow());
}

bool TDSPresetList::Confirm(const UString& textKey) const {
  return AskYesNo(fOwner, TranslateWithMarker(u"DropShadowPreset", textKey));
}

// Offers the current name, or "Preset 4" when there are three presets. A cancelled box or an empty
// name does nothing. Reusing the current name asks for confirmation and replaces that preset; a
// name matching any other preset adds a second one beside it.
void TDSPresetList::SavePreset() {
  UString name = fCurrent ? fCurrent->Name : u"Preset " + ShadowIndexText(Count() + 1);
  if (!InputBox(fOwner, name, TranslateWithMarker(u"DropShadowPreset", u"3"),
                TranslateWithMarker(u"DropShadowPreset", u"2")) ||
      name.empty())
    return;
  if (fCurrent && name == fCurrent->Name) {
    if (!Confirm(u"AskReplace")) return;
    // Removes by pointer identity; fCurrent is cleared so that it never points at the erased
    // preset.
    std::erase_if(fPresets, [this](const TRef<TDSPreset>& p) { return p.Get() == fCurrent; });
    fCurrent = nullptr;
  }
  auto preset = MakeRef<TDSPreset>();
  preset->Name = name;
  if (fStore) fStore(preset->Shadow());
  // fCurrent is a plain pointer; it stays valid because fPresets holds the preset.
  fCurrent = preset.Get();
  fPresets.push_back(std::move(preset));
  BuildMenu();
}

// The index is into the sorted list, the same index the delete entries carry as names. fCurrent is
// cleared before the erase so that it is not left dangling.
void TDSPresetList::DeletePreset(int32_t index) {
  if (index < 0 || index >= Count() || !Confirm(u"AskDelete")) return;
  if (fCurrent == At(index)) fCurrent = nullptr;
  fPresets.erase(fPresets.begin() + index);
  BuildMenu();
}

// Saves only while fMenu exists, and fMenu is reset below, so a repeated Cleanup does not write
// the file again.
void TDSPresetList::Cleanup() {
  if (fMenu) SavePresets();
  fCurrent = nullptr;
  fPresets.clear();
  fDeleteMenu.Reset();
  fMenu.Reset();
  TRefObject::Cleanup();
}

// The handler is kept so that BuildMenu can attach it to each new delete submenu; the main menu
// lasts, so it gets the handler here.
void TDSPresetList::SetMenuHandler(TEventHandler* handler) {
  fMenuHandler = handler;
  if (handler) fMenu->AddClickHandler(handler, false, kPresetPicked);
  if (handler && fDeleteMenu) fDeleteMenu->AddClickHandler(handler, false, kPresetDeletePicked);
}

// --- the dialog ---

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kSpreadCount = 10;
// 96-DPI units.
constexpr int32_t kShadowDialogWidth = 294;
// Line format 1 has one editor from column 140 to 280; format 2 splits the editor space at 230.
constexpr int32_t kFirstEditorColumn = 140;
constexpr int32_t kSecondEditorColumn = 230;
constexpr int32_t kLineEnd = 280;
constexpr int32_t kPreviewGap = 4;
constexpr int32_t kEntryPreviewSide = 20;

TByteString PathBytes(const char16_t* path) { return TByteString::FromText(path); }

// Null when the editor is missing or its control is not an edit.
TFrameEdit* EditOf(TOptionsProp* prop) { return prop ? dynamic_cast<TFrameEdit*>(prop->Control()) : nullptr; }

UString EditText(TOptionsProp* prop) {
  TFrameEdit* edit = EditOf(prop);
  return edit ? edit->GetText() : UString();
}

TFrameCaption* ButtonCaption(TComboProp* prop) {
  TFrameButton* button = prop ? prop->Button() : nullptr;
  return button ? button->GetCaption() : nullptr;
}

// The first display's area free of panels; empty without displays, which
// centres on the screen.
TRect MainWorkArea() {
  TScreen* screen = ScreenInstance();
  TDisplay* display = screen && screen->DisplayCount() > 0 ? screen->DisplayAt(0) : nullptr;
  return display ? display->AvailableBounds() : TRect{};
}

// Shows the control's picture scaled into a square of the side.
void FitSquare(TFrameImage* view, int32_t side) {
  // A width of at least 1 avoids dividing by zero; a 32-pixel picture fitted into 20 is scaled by
  // 0.625.
  const int32_t natural = std::max(1, view->Width());
  view->SetScaleAligned(static_cast<float>(side) / static_cast<float>(natural), 0, 0);
  view->SetSize(side, side);
}

}  // namespace

// Change events of the editors are not acted upon while a lock is held.
class TZylShadowFrame::TLock {
public:
  // Locks nest as a count, and the destructor undoes each one, so early returns still release it.
  explicit TLock(TZylShadowFrame* dialog) : fDialog(dialog) { ++fDialog->fUpdateLock; }
  ~TLock() { --fDialog->fUpdateLock; }
  TLock(const TLock&) = delete;
  TLock& operator=(const TLock&) = delete;

private:
  TZylShadowFrame* fDialog;
};

// The serializer exists from construction; lists are attached only around loads and saves.
TZylShadowFrame::TZylShadowFrame(TFrameControl* owner, bool followOwner)
    : TFrameDialogForm(owner, followOwner), fSerializer(MakeRef<TShadowSerializer>()) {}

// The live callback is dropped first so that nothing reports out during teardown; the control
// pointers are only nulled, and the window reference is released last.
void TZylShadowFrame::Cleanup() {
  LiveCallback = TShadowLiveProc();
  // Written now, even while a menu still holds the presets list.
  if (fPresets) fPresets->Cleanup();
  fPresets.Reset();
  fSpreadPreviewControl = nullptr;
  fSpreadPreviews.clear();
  fSpreadNames.clear();
  fSpreadPlaceholder.Reset();
  fSerializer.Reset();
  fOptionsList.Reset();
  fAngleDial = nullptr;
  fColor = nullptr;
  fOpacity = fAngle = fDistance = fSize = nullptr;
  fOpacitySlider = fDistanceSlider = fSizeSlider = nullptr;
  fThreeDBox = nullptr;
  fThreeDLine = nullptr;
  fSpread = nullptr;
  fPresetsButton = nullptr;
  fOkButton = fCancelButton = nullptr;
  fWindow.Reset();
  TFrameDialogForm::Cleanup();
}

// A null editor or one without a control is skipped.
void TZylShadowFrame::Listen(TOptionsProp* prop, std::initializer_list<int32_t> events) {
  if (!prop || !prop->Control()) return;
  for (int32_t code : events) TFrameControl::GetEvents(prop->Control())->Subscribe(code, this);
}

// Order matters: line formats 1 and 2 are set up before any line uses them, the mappers are ready
// before Reload converts through them, and fThreeDLine exists before SetKind toggles it. Making
// the preset list here reads the presets file.
void TZylShadowFrame::BuildDialog() {
  if (TFormServices* window = FormServicesOfControl(this))
    window->SetCaption(Translate(u"Objects", u"M_Obj_ShadowCaption", u"Shadow Dialog"));
  TFramePanel* content = GetClientPanel();
  if (TControlStyles* styles = content->GetStyles()) content->SetColor(styles->DialogBackground);

  fOptionsList = TFormComponent::Create<TFrameOptionsList>(content, true, true, false);
  fOptionsList->MarginLeft = ScaleX(3);
  fOptionsList->MarginTop = ScaleY(4);
  fOptionsList->MarginRight = ScaleX(10);
  fOptionsList->MarginBottom = ScaleY(10);
  // Formats 1 and 2 start as copies of format 0 and then get their own columns.
  TOptionsLineFormat* defaults = fOptionsList->GetLineFormat(0);
  TOptionsLineFormat* single = fOptionsList->GetLineFormat(1);
  single->Assign(*defaults);
  single->SetColumns(std::vector<int32_t>{0, ScaleX(kFirstEditorColumn), ScaleX(kLineEnd)}, 0);
  TOptionsLineFormat* twin = fOptionsList->GetLineFormat(2);
  twin->Assign(*defaults);
  twin->SetColumns(
      std::vector<int32_t>{0, ScaleX(kFirstEditorColumn), ScaleX(kSecondEditorColumn), ScaleX(kLineEnd)}, 0);

  auto label = [](TOptionsLine* line, const char16_t* key) {
    line->AddProp(&NewCaptionProp, TranslateWithMarker(u"DropShadowFrame", key));
  };
  // The editor's name is the path that LoadProp and SaveProp use, so a number edit without a name
  // is never stored.
  auto numberEdit = [this](TOptionsLine* line, const char16_t* params, const char16_t* path) {
    TOptionsProp* prop = line->AddProp(&NewFloatEditProp, UString(params));
    prop->SetName(PathBytes(path));
    if (TFrameEdit* edit = EditOf(prop); edit && edit->Text()) {
      edit->Text()->SetAlignment(kEditAlignLeft);
      // The arrows reach the text first; it would take them as caret moves.
      TFrameControl::GetEvents(edit->Text())->Subscribe(kCtlKeyToFocused, this);
    }
    Listen(prop, {kCtlChanged, kCtlFocusState});
    return prop;
  };
  // Sliders get no name, so they are never stored and are instead set from their edits.
  auto slider = [this](TOptionsLine* line, const char16_t* params) {
    auto* prop = dynamic_cast<TOptionsPropTrackBar*>(line->AddProp(&NewTrackBarProp, UString(params)));
    Listen(prop, {kCtlChanged});
    return prop;
  };

  TOptionsLine* colorLine = fOptionsList->AddLine(1);
  label(colorLine, u"1");
  // The colour helper's own change events notify the live callback through HandleEvent, while the
  // colour editor's events reach ColorChanged.
  fColor = dynamic_cast<TOptionsProp_Color*>(colorLine->AddProp(&NewColorProp, UString(u"Color_RGB,usealpha")));
  if (fColor) {
    fColor->SetName(PathBytes(u"::ShdColorA:0"));
    if (TColorDlgHelper* helper = fColor->ColorHelper()) {
      helper->LivePreview = 1;
      TFrameControl::GetEvents(helper)->Subscribe(kCtlChanged, this);
    }
    Listen(fColor, {kCtlChanged});
  }

  TOptionsLine* opacityLine = fOptionsList->AddLine(2);
  label(opacityLine, u"7");
  // Opacity slider and edit share the range 0..100 and are linked directly, text for text.
  fOpacitySlider = slider(opacityLine, u"max:100;dec:1");
  fOpacity = numberEdit(opacityLine, u"max:100;dec:1;def:59", u"::Opacity:59");

  TOptionsLine* angleLine = fOptionsList->AddLine(2);
  label(angleLine, u"2");
  TOptionsProp* dial = angleLine->AddProp(&NewRoundAngleProp);
  fAngleDial = dial ? dynamic_cast<TFrameRoundAngle*>(dial->Control()) : nullptr;
  // The dial reports in radians to OnAngleDial.
  if (fAngleDial) fAngleDial->OnChange = TAngleChangeProc::Bind<&TZylShadowFrame::OnAngleDial>(this);
  fAngle = numberEdit(angleLine, u"max:360;dec:1;def:45", u"::Angle:45");

  TOptionsLine* distanceLine = fOptionsList->AddLine(2);
  label(distanceLine, u"3");
  // Slider positions 0..100 are mapped to edit values through fDistanceMapper and fSizeMapper; the
  // distance edit reaches 1000 and the size edit 100.
  fDistanceSlider = slider(distanceLine, u"min:0;max:100;dec:7");
  fDistance = numberEdit(distanceLine, u"min:0;max:1000;dec:1;def:15", u"::Distance:15");

  TOptionsLine* sizeLine = fOptionsList->AddLine(2);
  label(sizeLine, u"5");
  fSizeSlider = slider(sizeLine, u"min:0;max:100;dec:7");
  fSize = numberEdit(sizeLine, u"min:0;max:100;dec:2;def:16", u"::Size:16");

  fDistanceMapper.Init(7.3890461584, 0, 1000, 100);
  fDistanceMapper.SetDecimals(1, 7);
  fSizeMapper.Init(2.71828, 0, 100, 100);
  fSizeMapper.SetDecimals(2, 7);

  BuildSpreads(fOptionsList->AddLine(0));

  TOptionsLine* presetsLine = fOptionsList->AddLine(0);
  fPresetsButton = presetsLine->AddProp(&NewButtonProp, TranslateWithMarker(u"DropShadowPreset", u"4"));
  if (fPresetsButton) NewDropDownArrow(fPresetsButton->Control());
  Listen(fPresetsButton, {kCtlClick});
  fPresets = MakeRef<TDSPresetList>(FormServicesOfControl(this),
                                    TDSPresetProc::Bind<&TZylShadowFrame::StoreInPreset>(this),
                                    TDSPresetProc::Bind<&TZylShadowFrame::ApplyPreset>(this));
  fPresets->SetMenuHandler(this);

  // SetKind hides this line for every kind but object.
  fThreeDLine = fOptionsList->AddLine(0);
  fThreeDBox = fThreeDLine->AddProp(&NewCheckBoxProp, TranslateWithMarker(u"Objects", u"M_Obj_3DShadow"));
  if (fThreeDBox) fThreeDBox->SetName(PathBytes(u"::3DShadow:0"));
  Listen(fThreeDBox, {kCtlChanged});

  fOkButton = AddOkButton(TranslateWithMarker(u"Common", u"BtnOK"));
  fCancelButton = AddCancelButton(TranslateWithMarker(u"Common", u"BtnCancel"));
  FitDialog();
}

// Ten names, each given three leading spaces, are joined with '|' into the combo items. One curves
// object is set to each preset in turn to draw the ten previews.
void TZylShadowFrame::BuildSpreads(TOptionsLine* line) {
  UString items;
  for (int32_t i = 0; i < kSpreadCount; ++i) {
    fSpreadNames.push_back(u"   " + TranslateWithMarker(u"Spreads", ShadowIndexText(i)));
    if (i > 0) items += u'|';
    items += fSpreadNames.back();
  }
  fSpread = dynamic_cast<TComboProp*>(line->AddProp(&NewComboProp, items));
  if (!fSpread) return;
  fSpread->SetName(PathBytes(u"::SpreadIndex:0"));
  TCurvesData curves;
  for (int32_t i = 0; i < kSpreadCount; ++i) {
    curves.SetPreset(i);
    fSpreadPreviews.push_back(NewSpreadCurvePreview(curves));
  }
  if (TComboHelper* combo = fSpread->Combo())
    combo->ItemFactory = TComboHelper::TItemFactory::Bind<&TZylShadowFrame::NewSpreadItem>(this);
  Listen(fSpread, {kCtlChanged});
  UpdateSpreadPreview();
  // A pick in the list changes the button caption, and that caption event is what refreshes the
  // preview.
  if (TFrameCaption* caption = ButtonCaption(fSpread)) TFrameControl::GetEvents(caption)->Subscribe(kCtlChanged, this);
}

// Items are appended, so an item's index is its spread index; an item without a preview is
// returned without a picture.
TFrameListItem* TZylShadowFrame::NewSpreadItem(TComboData*, TFrameList* list, int32_t index, const UString& text) {
  TFrameListItem* item = list ? list->InsertItem(list->Count(), text) : nullptr;
  TImage* picture = SpreadPreview(index);
  if (!item || !picture) return item;
  // The entry shows the picture without owning it; the list's item holds
  // the picture control, and the anchor keeps it at the entry's right edge.
  if (TFrameImage* view = NewFrameImageShowing(item, picture, false)) {
    TRefObject::DropReference(view);
    FitSquare(view, ScaleY(kEntryPreviewSide));
    new TIconAnchorHelper(item, view);
  }
  return item;
}

TImage* TZylShadowFrame::SpreadPreview(int32_t index) const {
  if (index < 0 || index >= static_cast<int32_t>(fSpreadPreviews.size())) return nullptr;
  return fSpreadPreviews[static_cast<std::size_t>(index)].Get();
}

// The width is fixed; the height is the realigned content plus margins plus the buttons panel, and
// both the frame and the window's client area are resized. This runs again when the 3D line is
// shown or hidden.
void TZylShadowFrame::FitDialog() {
  if (!fOptionsList) return;
  const int32_t width = ScaleX(kShadowDialogWidth);
  fOptionsList->SetSize(width, fOptionsList->Height());
  const int32_t height = fOptionsList->Realign(0) + fOptionsList->MarginTop + fOptionsList->MarginBottom +
                         GetButtonsPanel()->GetHeight();
  SetSize(width, height);
  if (TFormServices* services = FormServicesOfControl(this)) services->SetClientSize(width, height);
}

// The prefix decides which keys the serializer uses, so the kind has to be set before any settings
// load.
void TZylShadowFrame::SetKind(int32_t kind) {
  fSerializer->SetPrefix(ShadowKeyPrefix(kind));
  ShowThreeDLine(kind == sdkObject);
}

void TZylShadowFrame::ShowThreeDLine(bool show) {
  // Does nothing when the visibility already matches, which spares a resize.
  if (!fThreeDLine || fThreeDLine->IsVisible() == show) return;
  fThreeDLine->SetVisible(show);
  FitDialog();
}

bool TZylShadowFrame::IsThreeDLineShown() const { return fThreeDLine && fThreeDLine->IsVisible(); }

// --- settings ---

void TZylShadowFrame::WithSettingsList(TIniList* list, void (TZylShadowFrame::*work)()) {
  if (!list) return;
  fSerializer->ClearLists();
  fSerializer->AddList(list);
  struct TDetach {
    TShadowSerializer* Serializer;
    ~TDetach() { Serializer->ClearLists(); }
  } detach{fSerializer.Get()};
  (this->*work)();
}

void TZylShadowFrame::LoadFromSettings(TIniList* list) { WithSettingsList(list, &TZylShadowFrame::Reload); }

void TZylShadowFrame::SaveToSettings(TIniList* list) { WithSettingsList(list, &TZylShadowFrame::SaveControls); }

void TZylShadowFrame::AddSettingsList(TIniList* list) { fSerializer->AddList(list); }

void TZylShadowFrame::ClearSettingsLists() { fSerializer->ClearLists(); }

// Loading is done under the lock, so editor changes are not followed or reported. The sliders and
// dial have no stored value and are set from their edits. The caption event is ignored under the
// lock, so the spread preview is refreshed afterwards.
void TZylShadowFrame::Reload() {
  fSerializer->SaveColors();
  {
    TLock lock(this);
    for (TOptionsProp* prop : {static_cast<TOptionsProp*>(fColor), fOpacity, fAngle, fDistance, fSize,
                               static_cast<TOptionsProp*>(fSpread), fThreeDBox})
      if (prop) fSerializer->LoadProp(prop);
    if (fOpacitySlider) fOpacitySlider->SetValue(EditText(fOpacity));
    SetDialAngle(EditText(fAngle));
    SetSliderFromValue(fDistanceSlider, fDistanceMapper, EditText(fDistance));
    SetSliderFromValue(fSizeSlider, fSizeMapper, EditText(fSize));
  }
  UpdateSpreadPreview();
}

// Only named editors are written; an editor showing a mixed value writes nothing.
void TZylShadowFrame::SaveControls() {
  for (TOptionsProp* prop : {static_cast<TOptionsProp*>(fColor), fOpacity, fAngle, fDistance, fSize,
                             static_cast<TOptionsProp*>(fSpread), fThreeDBox})
    if (prop) fSerializer->SaveProp(prop);
}

// --- values ---

UString TZylShadowFrame::SpreadCaption() const {
  TFrameCaption* caption = ButtonCaption(fSpread);
  return caption ? caption->Text() : UString();
}

void TZylShadowFrame::SetSpreadCaption(const UString& caption) {
  if (TFrameCaption* shown = ButtonCaption(fSpread)) shown->SetText(caption);
}

// Gathers what the editors currently show, not what the settings hold.
TShadowTexts TZylShadowFrame::Texts() const {
  TShadowTexts texts;
  if (fColor) texts.Color = fColor->GetValue();
  texts.Opacity = EditText(fOpacity);
  texts.Angle = EditText(fAngle);
  texts.Distance = EditText(fDistance);
  texts.Size = EditText(fSize);
  texts.Spread = SpreadCaption();
  if (fThreeDBox) TryTextToInt(fThreeDBox->GetValue(), texts.ThreeDState);
  return texts;
}

TShadowDialogParams TZylShadowFrame::GetShadowParams() const {
  // The 3D flag is set by the checked state only, never by the third state.
  TShadowTexts texts = Texts();
  return ShadowParamsFromTexts(texts, fSpreadNames);
}

// The preset takes the values as shown, with the distance in dialog units.
void TZylShadowFrame::StoreInPreset(TDropShadowWrapper* shadow) { StoreShadowTexts(Texts(), fSpreadNames, shadow); }

// All fields are set under one lock, so the separate changes neither follow each other nor report;
// the sliders, dial and colour alpha are then synced explicitly, followed by one preview update
// and one live notification.
void TZylShadowFrame::ApplyPreset(TDropShadowWrapper* shadow) {
  const TShadowTexts texts = ShadowTextsOf(shadow, fSpreadNames);
  {
    TLock lock(this);
    SetSpreadCaption(texts.Spread);
    if (fColor) fColor->SetValue(texts.Color);
    if (TFrameEdit* edit = EditOf(fOpacity)) edit->SetText(texts.Opacity);
    if (TFrameEdit* edit = EditOf(fAngle)) edit->SetText(texts.Angle);
    if (TFrameEdit* edit = EditOf(fDistance)) edit->SetText(texts.Distance);
    if (TFrameEdit* edit = EditOf(fSize)) edit->SetText(texts.Size);
    if (fOpacitySlider) fOpacitySlider->SetValue(texts.Opacity);
    // Brings the colour's alpha in line with the opacity just written.
    FollowOpacityInColor();
    SetDialAngle(texts.Angle);
    SetSliderFromValue(fDistanceSlider, fDistanceMapper, texts.Distance);
    SetSliderFromValue(fSizeSlider, fSizeMapper, texts.Size);
  }
  UpdateSpreadPreview();
  NotifyLive();
}

// --- linked controls ---

void TZylShadowFrame::SetDialAngle(const UString& degrees) {
  double angle = 0;
  if (fAngleDial && TextToFloatAnySep(degrees, angle)) fAngleDial->SetAngle(angle / 180.0 * kPi);
}

void TZylShadowFrame::SetSliderFromValue(TOptionsPropTrackBar* slider, const TExpScale& mapper,
                                         const UString& value) {
  if (slider) slider->SetValue(mapper.ValueTextToPositionText(value));
}

// Keeps the colour's RGB and replaces only its alpha: opacity 50 gives alpha 128.
void TZylShadowFrame::FollowOpacityInColor() {
  TColorDlgHelper* helper = fColor ? fColor->ColorHelper() : nullptr;
  double opacity = 0;
  if (!helper || !TextToFloatAnySep(EditText(fOpacity), opacity)) return;
  helper->SetColor(SetColorAlpha(helper->Color(), OpacityToAlpha(opacity)));
}

// The sender decides the direction: an edit moves its slider or the dial, and a slider rewrites
// its edit. Callers hold the lock, so the change events these writes raise are not handled again.
void TZylShadowFrame::FollowEditor(TRefObject* sender) {
  auto from = [sender](TOptionsProp* prop) { return prop && sender == prop->Control(); };
  if (from(fOpacity) && fOpacitySlider) fOpacitySlider->SetValue(EditText(fOpacity));
  if (from(fSize)) SetSliderFromValue(fSizeSlider, fSizeMapper, EditText(fSize));
  if (from(fDistance)) SetSliderFromValue(fDistanceSlider, fDistanceMapper, EditText(fDistance));
  if (from(fAngle)) SetDialAngle(EditText(fAngle));
  if (from(fOpacitySlider)) {
    // The slider's text uses '.'; the edit gets the locale's decimal separator.
    if (TFrameEdit* edit = EditOf(fOpacity))
      edit->SetText(ReplaceFirstChar(fOpacitySlider->GetValue(), u'.', DecimalSeparator()));
  }
  if (from(fSizeSlider))
    if (TFrameEdit* edit = EditOf(fSize)) edit->SetText(fSizeMapper.PositionTextToValueText(fSizeSlider->GetValue()));
  if (from(fDistanceSlider))
    if (TFrameEdit* edit = EditOf(fDistance))
      edit->SetText(fDistanceMapper.PositionTextToValueText(fDistanceSlider->GetValue()));
  if (from(fOpacity) || from(fOpacitySlider)) FollowOpacityInColor();
}

void TZylShadowFrame::ColorChanged() {
  TColorDlgHelper* helper = fColor ? fColor->ColorHelper() : nullptr;
  if (!helper) return;
  // A cancelled colour dialog has put the colour from before it back; only
  // the opacity follows, so the session's other edits stay.
  const bool restored = helper->RunState() == kColorRunRestored;
  // Under the lock only a restore gets through; a mixed colour never rewrites the opacity. Alpha
  // 255 gives opacity 100.0.
  if ((!restored && fUpdateLock > 0) || helper->Mixed()) return;
  TLock lock(this);
  const UString opacity = FloatToTextSep(1, DecimalSeparator(), ColorAlpha(helper->Color()) / 2.55);
  if (TFrameEdit* edit = EditOf(fOpacity)) edit->SetText(opacity);
  if (fOpacitySlider) fOpacitySlider->SetValue(opacity);
}

// Up and Down step one of the four number edits by 1, so 15.5 becomes 16.5, with no clamp here.
// Unrelated keys and unparsable text return false and the key goes on.
bool TZylShadowFrame::StepByKey(TRefObject* sender, TRefObject* data) {
  auto* key = dynamic_cast<TKeyboardData*>(data);
  if (!key || key->Handled || key->Kind != kKeyboardDown || (key->Key != kKeyUp && key->Key != kKeyDown))
    return false;
  TOptionsProp* stepped = nullptr;
  for (TOptionsProp* prop : {fSize, fDistance, fOpacity, fAngle}) {
    TFrameEdit* edit = EditOf(prop);
    if (edit && sender == edit->Text()) stepped = prop;
  }
  TFrameEdit* edit = EditOf(stepped);
  double value = 0;
  if (!edit || !TextToFloatAnySep(edit->GetText(), value)) return false;
  value += key->Key == kKeyUp ? 1.0 : -1.0;
  {
    TLock lock(this);
    edit->SetText(FloatToTextSep(1, DecimalSeparator(), value));
    FollowEditor(edit);
  }
  NotifyLive();
  key->Handled = 1;
  return true;
}

// Ignored under the lock, where SetDialAngle moves the dial itself. Radians to degrees with two
// decimals: π/4 gives 45.00.
void TZylShadowFrame::OnAngleDial(double radians) {
  if (fUpdateLock > 0) return;
  {
    TLock lock(this);
    if (TFrameEdit* edit = EditOf(fAngle)) edit->SetText(FloatToTextSep(2, DecimalSeparator(), radians / kPi * 180.0));
  }
  NotifyLive();
}

// Nothing happens without a callback or a window.
void TZylShadowFrame::NotifyLive() {
  if (!LiveCallback) return;
  if (TFormServices* window = FormServicesOfControl(this)) LiveCallback(this, window);
}

// Removes the previous picture control from its parent and puts a new one on the spread button;
// the placeholder is made once and reused. The lock covers the change events this may raise.
void TZylShadowFrame::UpdateSpreadPreview() {
  TFrameButton* button = fSpread ? fSpread->Button() : nullptr;
  if (!button) return;
  TLock lock(this);
  if (TFrameImage* old = std::exchange(fSpreadPreviewControl, nullptr))
    if (TFrameControl* parent = old->Parent()) parent->RemoveChildAt(old->IndexInParent());
  const int32_t index = SpreadIndexOf(SpreadCaption(), fSpreadNames);
  TImage* picture = SpreadPreview(index);
  if (!picture) {
    if (!fSpreadPlaceholder) fSpreadPlaceholder = NewSpreadPreviewPlaceholder();
    picture = fSpreadPlaceholder.Get();
  }
  TFrameImage* view = NewFrameImageShowing(button, picture, false);
  if (!view) return;
  // The button's child list holds the picture control.
  TRefObject::DropReference(view);
  // Side = the smaller of the picture control's width and the button height minus the gap, at
  // least 1: with a 24-pixel button at 96 DPI and a 32-pixel picture, the side is 20.
  const int32_t side = std::max(1, std::min(view->Width(), button->Height() - ScaleY(kPreviewGap)));
  FitSquare(view, side);
  // Left of the drop-down arrow.
  view->SetPosition(button->Width() - ScaleX(24) - side, (button->Height() - side) / 2);
  fSpreadPreviewControl = view;
}

// --- events ---

void TZylShadowFrame::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  auto from = [sender](TOptionsProp* prop) { return prop && prop->Control() && sender == prop->Control(); };
  TColorDlgHelper* colorHelper = fColor ? fColor->ColorHelper() : nullptr;
  if (eventId == kCtlChanged && sender) {
    // The caption belongs to the spread button, not to the spread editor's control, so it is
    // tested first.
    if (sender == ButtonCaption(fSpread)) {
      if (fUpdateLock == 0) UpdateSpreadPreview();
    } else if (from(fColor)) {
      ColorChanged();
    } else if (fUpdateLock == 0 &&
               (from(fOpacity) || from(fAngle) || from(fDistance) || from(fSize) || from(fOpacitySlider) ||
                from(fDistanceSlider) || from(fSizeSlider) || from(fSpread) || from(fThreeDBox) ||
                (colorHelper && sender == colorHelper))) {
      {
        TLock lock(this);
        FollowEditor(sender);
      }
      NotifyLive();
    }
  } else if (eventId == kCtlKeyToFocused) {
    StepByKey(sender, data);
  } else if (eventId == kCtlClick && from(fPresetsButton)) {
    PopupPresets();
  } else if (fPresets && eventId == TDSPresetList::kPresetPicked && data == fPresets->Menu()) {
    fPresets->OnPresetMenu(fPresets->Menu()->Selected());
  } else if (fPresets && eventId == TDSPresetList::kPresetDeletePicked && data && data == fPresets->DeleteMenu()) {
    int32_t index = -1;
    // Delete entries are named by the preset's index; a name that is not a number is ignored.
    if (TryTextToInt(fPresets->DeleteMenu()->GetSelectedName().ToText(), index) == 0) fPresets->DeletePreset(index);
  }
  TFrameDialogForm::HandleEvent(sender, eventId, data);
}

void TZylShadowFrame::PopupPresets() {
  TFrameControl* button = fPresetsButton ? fPresetsButton->Control() : nullptr;
  TFormServices* window = FormServicesOfControl(this);
  if (!button || !window || !fPresets) return;
  // The menu opens at the button's bottom left, converted to form coordinates.
  const TPoint below = TFrameControl::LocalToForm(button, 0, button->Height());
  PopupMenu(window, fPresets->Menu(), below.X, below.Y, false);
}

// --- running ---

TRef<TZylShadowFrame> NewShadowDialog(int32_t kind) {
  TRef<TFormServices> window = CreateFormServices(kWindowKindDialog, true);
  if (!window || !window->RootControl()) return {};
  window->SetFreeOnClose(false);
  auto dialog = TFormComponent::Create<TZylShadowFrame>(window->RootControl(), true, false, false);
  if (!dialog) return {};
  dialog->fWindow = window;
  dialog->BuildDialog();
  dialog->SetKind(kind);
  return dialog;
}

void ReleaseShadowDialog(TRef<TZylShadowFrame>& dialog) {
  if (!dialog) return;
  // The local copy keeps the window alive through the dialog's Cleanup, which resets fWindow; the
  // window is released last.
  TRef<TFormServices> window = dialog->fWindow;
  if (TFrameControl* parent = dialog->Parent()) parent->RemoveChildAt(dialog->IndexInParent()).Reset();
  dialog->Cleanup();
  dialog.Reset();
  window.Reset();
}

// The guard releases the dialog on every return. The loaded values are copied to a backup; on
// cancel they are reloaded and reported live, so a live preview returns to them. The settings are
// written back in both cases, with mixed values left untouched.
bool ShowShadowDialog(TFormServices* owner, int32_t kind, TIniList* settings, TShadowLiveProc live) {
  TRef<TZylShadowFrame> dialog = NewShadowDialog(kind);
  if (!dialog) return false;
  struct TRelease {
    TRef<TZylShadowFrame>& Dialog;
    ~TRelease() { ReleaseShadowDialog(Dialog); }
  } release{dialog};
  // A reference of its own keeps the window alive for this call.
  TRef<TFormServices> window = TRef<TFormServices>::Share(FormServicesOfControl(dialog.Get()));
  dialog->LoadFromSettings(settings);
  auto backup = MakeRef<TIniList>();
  dialog->SaveToSettings(backup.Get());
  window->CenterInRect(owner ? GetBoundsOrEmpty(owner) : MainWorkArea());
  // Set only after loading, so the load and the backup never call it.
  dialog->LiveCallback = live;
  const bool confirmed = window->ExecuteModal(owner) == kDialogResultOk;
  if (!confirmed) {
    dialog->LoadFromSettings(backup.Get());
    dialog->NotifyLive();
  }
  dialog->SaveToSettings(settings);
  return confirmed;
}

}  // namespace tamrel
