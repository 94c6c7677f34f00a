// The button generator: a button style (the look of a push button in its
// three states: normal, mouse over, pressed) carried as a compact JSON text,
// and the pictures drawn from it. Every picture is drawn at one base size
// (ButtonBaseSize) and scaled by its consumers, by mip level or by
// nine-patch stretching (GetNinePatchRect).
//
// Style texts come from project files and presets: nothing here raises on
// malformed input. Missing members take the readers' defaults, values that
// cannot be drawn (negative or not finite radii and widths, fill types above
// 4) draw as the nearest sensible look while the stored values are kept.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "controls/dialogs/kxFrameModalPanel.h"
#include "controls/options/kxFrameOptionsList.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "imaging/pixels/kxColorTypes.h"
#include "slides/generators/ButtonGenerator2.h"  // kButtonStateCount
#include "ui/controls/kxFrameControls.h"
#include "ui/controls/kxFrameListItem.h"

namespace tamrel {

class TImage;
class TJSONItem;
class TJSONObject;

// Button states by number, as in image names, the wizard's tabs and the
// member names of a style text ("None", "Hot", "Pressed"); the count is the
// slide buttons' own.
inline constexpr int32_t kButtonStateNone = 0;
inline constexpr int32_t kButtonStateHot = 1;
inline constexpr int32_t kButtonStatePressed = 2;

// Fill types of the button face.
inline constexpr uint8_t kButtonFillSolid = 0;          // Color1
inline constexpr uint8_t kButtonFillVertical = 1;       // Color1 at the top, Color2 at the bottom
inline constexpr uint8_t kButtonFillVertical3 = 2;      // ... and Color3 in the middle
inline constexpr uint8_t kButtonFillHorizontal = 3;     // Color1 at the left, Color2 at the right
inline constexpr uint8_t kButtonFillHorizontal3 = 4;    // ... and Color3 in the middle

// The look of one state. Radius is a fraction of half the base height
// (1: 200 pixels), Width a fraction of a quarter of it (1: 100 pixels).
// The own-value flags matter for states 1 and 2 only: false takes state
// 0's value.
struct TButtonStateParams {
  double Radius = 0;
  double Width = 0;
  TColor BorderColor = 0;
  uint8_t FillType = kButtonFillSolid;
  TColor Color1 = 0, Color2 = 0, Color3 = 0;
  bool OwnRadius = false;
  bool OwnWidth = false;
  bool OwnBorderColor = false;
  bool OwnFillType = false;
  bool OwnColor1 = false;
  bool OwnColor2 = false;
  bool OwnColor3 = false;
};

class TButtonGenerator : public TRefObject {
public:
  // State 0: Radius 0.1, Width 0.05, every colour opaque grey, fill type 0;
  // states 1 and 2 copies of it; no name.
  TButtonGenerator();

  const UString& Name() const noexcept { return fName; }
  void SetName(const UString& name) { fName = name; }

  // Reads a style text, then derives the own-value flags of states 1 and 2
  // from what they repeat of state 0. A text that does not parse as a JSON
  // object leaves the name and the records as they were and answers false.
  bool LoadFromText(const UString& styleText);
  // The compact style text (keys unquoted) of the stored records.
  UString SaveToText() const;
  // Reads Name and the three records from a parsed style; missing state
  // members are added to the root as empty objects. The flags stay. Nil or
  // a root that is no object changes nothing.
  void LoadFromJSON(TJSONItem* root);
  TRef<TJSONObject> SaveToJSON() const;

  // The stored record, as the wizard edits it; a state outside 0..2 is
  // state 0.
  TButtonStateParams& StoredState(int32_t state) noexcept { return fStates[StateIndex(state)]; }
  const TButtonStateParams& StoredState(int32_t state) const noexcept { return fStates[StateIndex(state)]; }
  // The resolved look: for states 1 and 2 each value whose own flag is
  // false comes from state 0 (the flags are answered as stored).
  TButtonStateParams GetStateParams(int32_t state) const;
  // The state's picture, (base width + 2) x (base height + 2) pixels; the
  // face covers the top-left base size, the rest stays transparent.
  TRef<TImage> GetImage(int32_t state) const;
  static TRef<TImage> DrawState(const TButtonStateParams& params);
  // The corners of the nine-patch in the base size (left, top, right,
  // bottom) from the stored record: the rounded corner and the border.
  TRect GetNinePatchRect(int32_t state) const;

private:
  static std::size_t StateIndex(int32_t state) noexcept {
    return state >= 0 && state < kButtonStateCount ? static_cast<std::size_t>(state) : 0;
  }
  void DeriveOwnFlags();

  UString fName;
  std::array<TButtonStateParams, kButtonStateCount> fStates;
};

// The button wizard's starting style, as the program holds it: the same
// look in all three states, a vertical three-part red gradient (red, light
// red in the middle, dark red), radius 0.2, width 0.1, an orange border.
inline constexpr char16_t kButtonWizardStartingStyle[] =
    uR"({"None":{"FillColor":{"FillType":2,"Color1":"FF0000FF","Color2":"FF000067","Color3":"FFA1A1FF"},)"
    uR"("Border":{"Radius":0.2,"Width":0.1,"Color":"FF01BAFF"}},)"
    uR"("Hot":{"FillColor":{"FillType":2,"Color1":"FF0000FF","Color2":"FF000067","Color3":"FFA1A1FF"},)"
    uR"("Border":{"Radius":0.2,"Width":0.1,"Color":"FF01BAFF"}},)"
    uR"("Pressed":{"FillColor":{"FillType":2,"Color1":"FF0000FF","Color2":"FF000067","Color3":"FFA1A1FF"},)"
    uR"("Border":{"Radius":0.2,"Width":0.1,"Color":"FF01BAFF"}}})";

// (1200, 400): the face every button picture is drawn for.
TPoint ButtonBaseSize() noexcept;

// Eight upper-case hexadecimal digits, byte order alpha, blue, green, red.
UString ButtonColorToText(TColor color);
// The pairs at offsets 0, 2, 4 and 6 as alpha, blue, green and red; a pair
// with a character that is no hexadecimal digit, or beyond the end, gives 0;
// a single last digit gives its own value.
TColor ButtonTextToColor(const UString& text);

// One state record from its JSON object ("Border" and "FillColor" are added
// when missing); the flags stay. Missing values: Radius and Width 0, a
// transparent border, fill type 0, grey fill colours.
void ReadButtonStateJSON(TButtonStateParams& params, TJSONItem* stateObject);
TRef<TJSONObject> WriteButtonStateJSON(const TButtonStateParams& params);

// The short text form of one record: "Radius,Width,BorderColor,FillType,
// Color1|Color2|Color3".
UString ButtonStateToText(const TButtonStateParams& params);
// False for a text without exactly five fields, a negative or malformed
// Radius or Width, or a fill type outside 0..4; fields read before the
// failing one keep their new values.
bool ButtonStateFromText(TButtonStateParams& params, const UString& text);

// The picture of one state of a parsed style, from a generator of its own.
TRef<TImage> MakeButtonThumbnail(TJSONItem* styleRoot, int32_t state);

// Slide buttons of the "CustomBtn:" kind draw their faces with this
// generator: start-up installs it behind the slide library's face-generator
// hook, and finalisation takes it away.
void InitializeBtnWizzard();
void FinalizeBtnWizzard();

// ---- The button wizard: a modal dialog designing a style for the three
// states, with a live preview. ----

class TButtonGenerationDialog;
class TButtonPresetList;
class TButtonPresetManager;
class TComboHelper;
class TFormServices;
class TFrameButton;
class TFrameCaption;
class TFrameCheckBox;
class TFrameImage;
class TFrameOptionsList;
class TFramePanel;
class TFrameListBox;
class TFrameSpeedButton;
class TFrameTabList;
class TPopupForm;
class TOptionsLine;
class TOptionsProp;

// The translation sections of the wizard's texts.
inline constexpr char16_t kButtonWizardSection[] = u"ButtonWizzardDialog";

// The fill type the drop-down's caption names: 1 to 4 by their texts,
// anything else 0.
uint8_t ButtonFillTypeOfCaption(const UString& caption);
// The drop-down's text of a fill type (types above 4 name type 0).
UString ButtonFillTypeCaption(uint8_t fillType);

// The editor: state tabs over a preview of the current state, and the
// options list of its values. Every edit goes into the generator's stored
// records at once.
class TBtnWizardPanel : public TFrameControl {
public:
  explicit TBtnWizardPanel(TDrawFrame* frame);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Resized() override;

  // 0 "None", 1 "Hot", 2 "Pressed": the selected tab, 0 without one.
  int32_t CurrentState() const;
  void SelectState(int32_t state);
  TButtonStateParams GetStateParams() const;
  void RebuildOptions(const TButtonStateParams& params);
  void RefreshPreview();
  // Offered to callers; the dialog itself never calls it.
  void SetBorderEnabled(bool on);

  TButtonGenerator* Generator() const noexcept { return fGenerator.Get(); }
  TFrameOptionsList* OptionsList() const noexcept { return fOptions.Get(); }
  TFrameTabList* StateTabs() const noexcept { return fTabs; }
  TFrameImage* PreviewImage() const noexcept { return fPreview; }
  TFrameCaption* SampleCaption() const noexcept { return fSample; }
  TFramePanel* PreviewPanel() const noexcept { return fPreviewPanel; }
  TFramePanel* LeftColumn() const noexcept { return fLeft; }
  // A named control of the options list (lines, check boxes, editors).
  TFrameControl* FindOption(const char16_t* name) const;

private:
  UString Text(const char16_t* key, const char16_t* defaultText) const;
  void BuildColumnFormats();
  void LayoutLeftColumn();
  void PlaceFiller();
  void PlacePreviewPanel();
  void LayoutPreviewContents();
  void RebuildFillLines(uint8_t fillType);
  uint8_t ShownFillType() const;
  void FillTypeChosen(TComboHelper* helper, TFrameControl* display, const UString& text, bool final);
  void SwitchOwnValue(int32_t kind, TFrameCheckBox* box);
  void StateChanged();
  void ValueChanged(TFrameControl* sender);
  // The value editor of a line's third cell; a colour property keeps its
  // dialog helper there too.
  TOptionsProp* AddValueLine(int32_t index, const char16_t* lineName, const char16_t* checkName, bool own,
                             const UString& caption, TOptionsPropFactory editor, const char16_t* editorName);
  TOptionsProp* AddColorProp(TOptionsLine* line, const char16_t* name, TColor color);
  void ResizeSuspended(TFrameControl* panel, const TRect& bounds);

  TFrameImage* fPreview = nullptr;
  TFrameCaption* fSample = nullptr;
  TFrameTabList* fTabs = nullptr;
  TRef<TFrameOptionsList> fOptions;
  TFramePanel* fLeft = nullptr;
  TFramePanel* fRight = nullptr;
  TFramePanel* fPreviewPanel = nullptr;
  TFramePanel* fFiller = nullptr;
  TRef<TButtonGenerator> fGenerator;
  int32_t fUpdateDepth = 0;
};

// The bottom bar: OK and Cancel, the preset button and the link that saves
// the current style as a preset.
class TBTNWizardModalHelper : public TModalFormHelper {
public:
  TBTNWizardModalHelper(TFrameControl* host, uint8_t buttons, TModalTextProc textProc,
                        TButtonGenerationDialog* dialog);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void UpdateCaptions() override;
  void Realign() override;

  TFrameButton* PresetButton() const noexcept { return fPresetButton; }
  TFrameCaption* AddPresetLink() const noexcept { return fAddLink; }
  TButtonPresetManager* PresetManager() const noexcept { return fPresets.Get(); }

private:
  TFrameButton* fPresetButton = nullptr;  // a child of the host
  TFrameCaption* fAddLink = nullptr;      // a child of the host
  TButtonGenerationDialog* fDialog;       // owns this helper
  TRef<TButtonPresetManager> fPresets;
};

// ---- Button presets: named styles kept in theme files ----

class TIniFile;

// The theme folders: empty until a host program sets them (the converter
// sets none, so it offers no presets).
inline UString BuiltInButtonThemeFolder;
inline UString UserButtonThemeFolder;
inline constexpr char16_t kButtonThemeFileName[] = u"ButtonTheme.ini";
inline constexpr char16_t kButtonThemesFolderName[] = u"ButtonThemes";

// folder/ButtonThemes/ButtonTheme.ini.
UString ButtonThemeFilePath(const UString& themeFolder);

// One theme file's styles: "object button:description" blocks holding the
// compact style text under "Value". A built-in list is never changed or
// saved.
class TButtonPresetList : public TRefObject {
public:
  TButtonPresetList(bool builtIn, UString path);
  void Cleanup() override;

  bool BuiltIn() const noexcept { return fBuiltIn; }
  const UString& Path() const noexcept { return fPath; }
  int32_t Count() const noexcept { return static_cast<int32_t>(fStyles.size()); }
  // Nil outside 0..Count-1.
  TJSONObject* Items(int32_t index) const noexcept;
  // The first style whose "Name" equals the name ignoring case; -1 when none.
  int32_t IndexOfName(const UString& name) const;
  // False when the text does not parse as a JSON object.
  bool AddFromText(const UString& styleText);
  // In range only; the list keeps a reference of its own to the style.
  void Replace(int32_t index, TJSONObject* style);
  // The style object itself; false when it is not in the list.
  bool Remove(TJSONObject* style);
  void Delete(int32_t index);
  void DeleteByName(const UString& name);
  // Fills the list anew from the document's top-level "button" objects;
  // other objects, empty values and values that are no JSON object are
  // skipped.
  void LoadFromIni(TIniFile* document);
  void SaveToIni(TIniFile* document) const;

private:
  bool fBuiltIn;
  std::vector<TRef<TJSONObject>> fStyles;
  UString fPath;
};

// The compact style text (keys unquoted) of a parsed style; empty for nil.
UString ButtonStyleText(TJSONItem* style);
// The "Name" member of a style; empty without one.
UString ButtonStyleName(TJSONItem* style);

// Fired on a preset item when its delete button was clicked.
inline constexpr int32_t kButtonPresetDeleteEvent = 101;
// Hovering the sub-list entry this long opens it; the popup reopens and
// the sub list closes after this long.
inline constexpr int64_t kButtonPresetDelayMs = 500;

// The mip level of a picture height that brings it to at most maxHeight
// by halving (402 to 25: level 4).
int32_t ButtonThumbnailLevel(int32_t height, int32_t maxHeight);

// One preset of a list: its thumbnail and name; user presets carry a
// delete button. The item keeps its style object in its tag list.
class TButtonListItem : public TFrameListItem {
public:
  TButtonListItem(TFrameList* list, int32_t index, bool builtIn);
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Resized() override;
  int32_t GetHeightForWidth(int32_t width) override;

  void SetStyle(TJSONObject* style);
  TJSONObject* Style();
  bool BuiltIn() const noexcept { return fBuiltIn; }
  TFrameSpeedButton* DeleteButton() const noexcept { return fDeleteButton; }
  TFrameImage* Thumbnail() const noexcept { return fThumbnail; }
  TFrameCaption* SampleCaption() const noexcept { return fSample; }
  int32_t ThumbnailLevel() const noexcept { return fLevel; }

private:
  void BuildThumbnail(TJSONObject* style);

  bool fBuiltIn;
  TFrameSpeedButton* fDeleteButton = nullptr;  // children of the item
  TFrameImage* fThumbnail = nullptr;           // a child of the caption
  TFrameCaption* fSample = nullptr;            // a child of the thumbnail
  int32_t fLevel = 0;
};

class TButtonSubListItem;
using TSubListOpenProc = TMethod<void(TButtonSubListItem* item, int32_t value)>;

// The entry that opens the user's presets beside the main list: at a click,
// or after the mouse rested on it for the delay.
class TButtonSubListItem : public TFrameListItem {
public:
  TButtonSubListItem(TFrameList* list, int32_t index, const UString& text);
  void Cleanup() override;
  void Paint(TDrawSurface* surface) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void MouseLeave() override;
  void Resized() override;
  void FrameTick() override;
  void Click() override;
  int32_t GetHeightForWidth(int32_t width) override;

  bool HoverPending() const noexcept { return fHoverPending; }
  TImage* ArrowImage() const noexcept { return fArrow.Get(); }
  TFrameCaption* Caption() const noexcept { return fCaption; }
  TSubListOpenProc OnOpen;

private:
  void Open();

  bool fHoverPending = false;
  int64_t fHoverStart = 0;
  TFrameCaption* fCaption = nullptr;  // a child of the item
  TRef<TImage> fArrow;
};

// The popup under the wizard's preset button and the preset commands.
class TButtonPresetManager : public TEventHandler {
public:
  TButtonPresetManager(TFrameControl* anchor, TButtonGenerationDialog* dialog);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  void ShowPopup();
  void ApplyPreset(TButtonListItem* item);
  void SavePreset();
  void DeletePreset(TButtonListItem* item);
  // The n-th user list in the sub list, or the sub list hidden.
  void OpenSubList(int32_t userListIndex);

  TPopupForm* Popup() const noexcept { return fPopup.Get(); }
  TFrameListBox* MainList() const noexcept { return fMainList; }
  TFrameListBox* SubList() const noexcept { return fSubList; }
  // The preset list the sub list shows; nil while none.
  TButtonPresetList* SubListPresets() const noexcept { return fSubPresets.Get(); }
  bool LeavePending() const noexcept { return fLeavePending; }

private:
  void BuildPopup();
  TFrameListBox* AddListBox(const char16_t* name);
  void FillMainList();
  void LayoutPopup();
  void Closed(TPopupForm* popup, int32_t reason);
  void SubListOpen(TButtonSubListItem* item, int32_t value);
  void WatchItem(TButtonListItem* item);
  void StartLeave();
  void SubListTick();
  UString Text(const UString& key, const UString& defaultText) const;

  TFrameControl* fAnchor;             // the preset button; not owned
  TButtonGenerationDialog* fDialog;   // owns the bar that owns this
  TRef<TPopupForm> fPopup;
  TFrameListBox* fMainList = nullptr;  // children of the popup
  TFrameListBox* fSubList = nullptr;
  TFramePanel* fSeparator = nullptr;
  TRef<TButtonPresetList> fSubPresets;
  bool fLeavePending = false;
  int64_t fLeaveStart = 0;
  int64_t fClosedAt = 0;
  bool fHasClosed = false;
};

class TButtonGenerationDialog : public TEventHandler {
public:
  // Builds the window (not shown) over an owner window or none.
  explicit TButtonGenerationDialog(TFormServices* owner);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  // Runs the window modally; true when closed with OK. Runs again after a
  // close.
  bool Execute();
  // A text that does not parse leaves the style as it was.
  void SetStyleText(const UString& styleText);
  UString GetStyleText() const;
  void SetStyleJSON(TJSONObject* style);
  TRef<TJSONObject> GetStyleJSON() const;
  void SetName(const UString& name);
  TRef<TImage> GetImage(int32_t state) const;
  TRect GetNinePatchRect(int32_t state) const;
  TColor GetPreviewColor() const;
  void SetPreviewColor(TColor color);
  // "ButtonWizzardDialog" without a default, then "Common" with it.
  UString GetText(const UString& key, const UString& defaultText) const;

  TFormServices* Window() const noexcept { return fWindow.Get(); }
  TBtnWizardPanel* Editor() const noexcept { return fEditor; }
  TBTNWizardModalHelper* ModalHelper() const noexcept { return fHelper.Get(); }
  TFramePanel* ContentPanel() const noexcept { return fContent; }
  TFramePanel* BottomPanel() const noexcept { return fBottom; }
  int32_t ModalResult() const noexcept { return fModalResult; }
  TJSONObject* CurrentStyle() const noexcept { return fStyle.Get(); }

  // The built-in folder's list, then the user folder's.
  void LoadThemes();
  // Nothing for an empty folder; a missing file gives an empty list that
  // keeps its path.
  void LoadThemeFile(const UString& folder, bool builtIn);
  // Writes the list (nil: every user list) to its path, making its folders;
  // built-in lists are never written. False when a file could not be
  // written.
  bool SavePresetList(TButtonPresetList* list);
  bool FindPreset(const UString& name, int32_t& listIndex, int32_t& styleIndex) const;
  TButtonPresetList* FirstUserList() const;
  int32_t PresetListCount() const noexcept { return static_cast<int32_t>(fPresetLists.size()); }
  TButtonPresetList* PresetList(int32_t index) const noexcept;

private:
  void Layout();
  void Finish(TModalFormHelper* helper, int32_t result);
  void ModalText(UString& text, const UString& key, const UString& defaultText);

  TFormServices* fOwner;  // may be nil; not owned
  TRef<TFormServices> fWindow;
  TFramePanel* fBottom = nullptr;   // children of the window's root
  TFramePanel* fContent = nullptr;
  TRef<TBTNWizardModalHelper> fHelper;
  int32_t fModalResult = 0;
  TBtnWizardPanel* fEditor = nullptr;  // a child of the content panel
  TRef<TJSONObject> fStyle;
  std::vector<TRef<TButtonPresetList>> fPresetLists;  // built-in lists first
};

}  // namespace tamrel
