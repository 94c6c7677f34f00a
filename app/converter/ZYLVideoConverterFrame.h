// The converter window, the program's default window: the top tool panel
// (join check box, resolution chooser, custom size, Show Tasks), the preset
// properties on the left and the preview on the right, a horizontal
// splitter, the file strip and the bottom tool panel (Add file, Convert, the
// status bar). It keeps one preset instance per listed file, rebuilds the
// preview 500 ms after the last change, refreshes the properties 100 ms
// after a list item changed and owns "MainSettings.ini" (splitters, window
// placement, preset, resolution list).
//
// Timed work runs on one-shot frame ticks; a delay is pending while its
// start time (low 32 bits of the interface clock, ClockMs) is not 0, and
// elapsed times are taken modulo 2^32.
//
// Namespace converter: the task-list window has a class of the same name.
// Main thread only; the workers post their results to it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

class TFrameButton;
class TFrameCaption;
class TFrameOptionsList;
class TFramePanel;
class TIniFile;
class TIniList;
class TKeyboardData;
class TMenuDesc;
class TOptionsProp;
class TSplitterPanel;
class TStringList;
class TThreadVCBuilder;
class TToolBarHelper;
class TAction;
class TActionsList;
class TActionsSet;
class TMainMenuActionsHelper;
class TVCViewerPanel;
class TThreadVCFileInfo;
class TTopToolPanel;
class TVCBottomToolPanel;
class TVCFileData;
class TVCListViewHelper;
class TVCPropHelper;
class TZYLVideoPreset;
class TZylAudioExport;
class TDragDropData;
namespace kxDrawFrameUtils {
class TMouseData;
}

namespace converter {

inline constexpr char16_t kMainSettingsFileName[] = u"MainSettings.ini";
inline constexpr char16_t kMainPlacementDefault[] = u"0,0,,,1";
inline constexpr int32_t kMainDefaultWidth = 1400;
inline constexpr int32_t kMainDefaultHeight = 960;
inline constexpr int32_t kMainMinWidth = 800;
inline constexpr int32_t kMainMinHeight = 600;
inline constexpr int32_t kPreviewHeightDefault = 240;
// The splitters' limits: the horizontal one keeps 240 from the top and 160
// from the bottom, the vertical one 480 from the left and 120 from the right.
inline constexpr int32_t kSplitTopMin = 240;
inline constexpr int32_t kSplitBottomMin = 160;
inline constexpr int32_t kSplitLeftMin = 480;
inline constexpr int32_t kSplitRightMin = 120;
inline constexpr int32_t kSplitterThickness = 5;
inline constexpr int32_t kTopPanelHeight = 40;
// Delays of the frame ticks, ms.
inline constexpr uint32_t kPreviewDelayMs = 500;
inline constexpr uint32_t kRefreshDelayMs = 100;
inline constexpr uint32_t kCloseDelayMs = 500;
inline constexpr uint32_t kFileMenuGuardMs = 200;
// The preview builder's message code.
inline constexpr int32_t kPreviewMessageCode = 4097;
inline constexpr int32_t kFileInfoMessageCode = 4098;

// The built-in resolution list, as object text.
extern const char kBuiltInAspectList[];

// The low 32 bits of ClockMs, never 0 (0 marks "no delay").
uint32_t DelayStartNow() noexcept;
// Milliseconds since the start, modulo 2^32.
constexpr uint32_t ElapsedSince(uint32_t start, uint32_t now) noexcept { return now - start; }

// The values every selected file shares: a copy of the first section in
// which, at every nesting level, a property object keeps its "Value" only
// where the other section's object of the same name holds the same value
// (compared exactly).
void NarrowCommonValues(TIniList* merged, const TIniList* other);

class TMainFrame : public TFormComponent {
public:
  // Use Create: the window is built by Init.
  TMainFrame(TFrameControl* owner, bool followOwner, const UString& taskId);
  static TRef<TMainFrame> Create(TFrameControl* owner, const UString& taskId);

  void Init() override;
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Resized() override;
  void FrameTick() override;
  void KeyBubble(TKeyboardData* key) override;

  // --- Settings, texts, commands ---
  void LoadSettings();
  void SaveSettings();
  void UpdateTexts();
  // The language at that index of the program's language list.
  void SetLanguage(int32_t index);
  // Asks for the restart; only the restart button writes and closes.
  void SetDarkMode(bool dark);
  // The command of an action id; index is the entry's index among repeated
  // entries (the languages). Other ids do nothing.
  void ExecuteCommand(int32_t id, int32_t index);
  // The action set's handlers.
  void ExecuteAction(TActionsSet* set, TAction* action);
  void UpdateAction(TActionsSet* set, TAction* action);
  // Whether the commands on one file (information, audio extraction) are
  // available: exactly one file selected, and it is the focused one.
  bool SingleFocusedSelection();

  // --- Files ---
  void AddFiles();
  // Appends each non-empty path of the range; the last appended index, -1.
  int32_t InsertFiles(TStringList* files, int32_t first, int32_t count);
  void RemoveSelectedFiles();
  void RemoveFileAt(int32_t index);
  int32_t GetSelectedFiles(TStringList* files);
  bool MoveDroppedFiles(int32_t index);
  void RefreshFileList();
  void RebindPresets();
  void FocusChanged();
  void FilesChanged(TRefObject* sender, bool apply);
  // Appends every listed file that exists, in list order, with its preset
  // instance (still owned by the file list); the number appended.
  int32_t CollectTaskFiles(TStringList* files);

  // --- Convert ---
  // Writes the task of the listed files through the encoder options
  // dialog; once confirmed, starts the task list and closes the window
  // 500 ms later.
  void CreateTask();
  // Starts this program's task-list mode in a session of its own, so it
  // outlives the converter; a failed start is ignored.
  void LaunchTaskList();
  // The task's GUID text in braces, made on first use.
  UString GetTaskGuid();
  // "Auto", the chosen entry's value ("1280x720"), or for "Custom" the
  // width and height edits joined by "x".
  UString GetGlobalAspect();

  // --- Preview ---
  // Mode 1: the focused entry, else the first selected; mode 0: the task's
  // files. Paths with their preset instances, without references.
  void CollectPreviewFiles(TStringList* files);
  void RequestPreview();
  void PreviewReady(int32_t code, TRefObject* data);
  // Where a newly built preview starts: after a reset 0 in mode 1, else the
  // focused file's start; otherwise the preview's current position.
  int32_t PreviewStartTime(TIniFile* project);

  // --- Presets ---
  void LoadPresetNames(TStringList* items);
  void BuildPresetChooser();
  void SelectPreset(const UString& packageName);
  // The stored name is a package name; the chooser shows its translation.
  bool ShowPresetName(const UString& packageName);
  void UpdatePresetHeader();
  void RefreshPresetProperties();

  // --- Resolution, join mode, status ---
  void ApplyResolution();
  void FillResolutionList(TStringList* items);
  UString GetResolutionChoice();
  void SetPresetMode(uint8_t mode);
  void UpdateStatusBar();
  // The focused file's information: its frame size and duration, or empty
  // ones for a file that cannot be read.
  void FileInfoReady(int32_t code, TRefObject* data);

  // --- File menu, information, audio ---
  void ShowFileMenu(TFrameControl* item, kxDrawFrameUtils::TMouseData* mouse);
  void ShowFileInfo(int32_t index);
  void ExtractAudio(int32_t index);
  void LoadTask(const UString& taskId);

  // --- State, for the owner and for tests ---
  TStringList* Files() const noexcept { return fFiles.Get(); }
  TIniFile* Settings() const noexcept { return fSettings.Get(); }
  TVCListViewHelper* ListViewHelper() const noexcept { return fListViewHelper.Get(); }
  TFrameOptionsList* OptionsList() const noexcept { return fOptionsList.Get(); }
  TSplitterPanel* HorizontalSplitter() const noexcept { return fHorzSplitter; }
  TSplitterPanel* VerticalSplitter() const noexcept { return fVertSplitter; }
  TFramePanel* TopArea() const noexcept { return fTopArea; }
  TFramePanel* ListArea() const noexcept { return fListArea; }
  TTopToolPanel* TopToolPanel() const noexcept { return fTopToolPanel; }
  TVCBottomToolPanel* BottomToolPanel() const noexcept { return fBottomToolPanel; }
  TZYLVideoPreset* CurrentPreset() const noexcept { return fCurrentPreset.Get(); }
  TZYLVideoPreset* PackagePreset() const noexcept { return fPackagePreset.Get(); }
  TVCPropHelper* PropHelper() const noexcept { return fPropHelper.Get(); }
  TThreadVCBuilder* PreviewBuilder() const noexcept { return fPreviewBuilder.Get(); }
  TThreadVCFileInfo* FileInfoWorker() const noexcept { return fFileInfo.Get(); }
  TZylAudioExport* AudioExport() const noexcept { return fAudioExport.Get(); }
  const UString& PreviewRequestId() const noexcept { return fPreviewRequest; }
  uint8_t PresetMode() const noexcept { return fPresetMode; }
  bool ResetPreview() const noexcept { return fResetPreview != 0; }
  bool TaskLoaded() const noexcept { return fTaskLoaded != 0; }
  bool SettingsLoaded() const noexcept { return fSettingsLoaded != 0; }
  uint32_t PreviewDelay() const noexcept { return fPreviewDelay; }
  uint32_t RefreshDelay() const noexcept { return fRefreshDelay; }
  uint32_t CloseDelay() const noexcept { return fCloseDelay; }
  const UString& TaskGuid() const noexcept { return fTaskGuid; }
  const UString& FileMenuPath() const noexcept { return fFileMenuPath; }
  TFrameButton* PresetChooser() const noexcept { return fPresetChooser; }
  TVCViewerPanel* PreviewPanel() const noexcept { return fPreviewPanel.Get(); }
  TActionsSet* Actions() const noexcept { return fActions.Get(); }
  TActionsList* MainMenu() const noexcept { return fMainMenu.Get(); }
  TActionsList* FileMenu() const noexcept { return fFileMenu.Get(); }
  TMainMenuActionsHelper* MenuHelper() const noexcept { return fMenuHelper.Get(); }
  // The focused entry (-1 when none) and the number of selected entries.
  int32_t FocusedIndex() const;
  int32_t SelectedCount() const;
  bool IsSelected(int32_t index) const;

protected:
  // Seams for tests: a message box (the pressed index), the audio export,
  // the window's close, the file menu's pop-up (at window coordinates).
  virtual int32_t Ask(const UString& text, const UString& title, const std::vector<UString>& buttons,
                      int32_t defaultIndex, int32_t cancelIndex, int32_t iconKind);
  virtual TRef<TZylAudioExport> NewAudioExport();
  virtual void CloseWindow();
  virtual void PopupFileMenu(TRef<TMenuDesc> menu, TPoint at);

private:
  // Nil: empty figures.
  void ShowMediaFigures(const TVCFileData* info);
  void BuildMenus();
  void BuildControls();
  static void LanguageCaption(TMainFrame* self, UString& caption, TAction* action, int32_t item, bool& isDefault);
  void LayoutPanels();
  void LayoutTopArea();
  void SetSplittersFollowed(bool followed);
  void LoadSettingsDocument();
  bool CloseQuery(TFormServices* services);
  void ToolButtonClick(int32_t index);
  static void ToolBarClicked(TMainFrame* self, TToolBarHelper* bar, int32_t index);
  void PresetChosen();
  int32_t FileIndexOf(const UString& path) const;
  void ReleaseFileAt(int32_t index);
  void ReleaseAllFiles();
  void ShowEmptyPreview();
  void SetStatusText(int32_t index, const UString& text, int32_t minWidth);
  void GetTrimContext(TRefObject* asker, int32_t& position, int32_t& duration);
  void GetFocusedFile(UString& path, TRefObject* asker);
  void PropertyChanged(TOptionsProp* cell, bool changed);
  int32_t DragFiles(TStringList* files);
  bool DropFiles(int32_t index, TDragDropData* data, kxDrawFrameUtils::TMouseData* mouse);
  void ReportMissingPreset(const UString& packageName);

  UString fTaskId;
  TFormServices* fServices = nullptr;  // the window's; forgotten when it goes
  // Fields in the window's order.
  TFramePanel* fTopArea = nullptr;   // children of the window
  TRef<TStringList> fFiles;          // path + owned TZYLVideoPreset
  TFramePanel* fListArea = nullptr;
  TRef<TVCListViewHelper> fListViewHelper;
  uint32_t fLastMenuTime = 0;
  bool fMenuShown = false;
  uint8_t fResetPreview = 0;
  uint8_t fTaskLoaded = 0;
  TSplitterPanel* fHorzSplitter = nullptr;
  TSplitterPanel* fVertSplitter = nullptr;
  TRef<TFrameOptionsList> fOptionsList;
  TRef<TVCViewerPanel> fPreviewPanel;
  TRef<TMainMenuActionsHelper> fMenuHelper;
  TRef<TActionsSet> fActions;
  TRef<TActionsList> fMainMenu;
  TRef<TActionsList> fFileMenu;
  TTopToolPanel* fTopToolPanel = nullptr;
  TVCBottomToolPanel* fBottomToolPanel = nullptr;
  TRef<TZYLVideoPreset> fCurrentPreset;
  TRef<TZYLVideoPreset> fPackagePreset;
  TRef<TVCPropHelper> fPropHelper;
  uint32_t fPreviewDelay = 0;
  uint32_t fRefreshDelay = 0;
  uint32_t fCloseDelay = 0;
  TRef<TZylAudioExport> fAudioExport;
  TRef<TThreadVCBuilder> fPreviewBuilder;
  UString fPreviewRequest;
  uint8_t fPresetMode = 1;
  TRef<TThreadVCFileInfo> fFileInfo;
  // The file whose figures the status bar shows; empty when none.
  UString fStatusInfoFile;
  TRef<TIniFile> fSettings;
  uint8_t fSettingsLoaded = 0;
  UString fTaskGuid;
  // The file menu's path: the file it was last opened on (or the focused).
  UString fFileMenuPath;
  TFrameButton* fPresetChooser = nullptr;  // in the options list's line 1
  bool fEmptyPreviewShown = false;
  TFrameControl* fRoot = nullptr;          // whose keys reach the window
};

}  // namespace converter
}  // namespace tamrel
