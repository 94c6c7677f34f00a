/*
 * Runs the main converter window. It builds the menus, tool panels, splitters, preset options list
 * and preview viewer, and keeps a list of source files in which each entry carries its own clone
 * of the chosen preset. Selecting files loads the values they share into the current preset, which
 * the options list shows. Edits are copied back to the focused and selected files, and a delayed
 * tick in FrameTick asks a builder thread for a new preview. Window geometry, the aspect list and
 * the preset name live in one settings document: Init loads it before the controls are built, and
 * SaveSettings writes it back. Creating a task hands the existing files and their presets to the
 * task creation step, then starts the task-list process and closes the window.
 */
#include "app/converter/ZYLVideoConverterFrame.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "app/actions/kxActions.h"
#include "app/converter/kxVCListView.h"
#include "app/converter/vcEmptyPreview.h"
#include "app/converter/kxVCThreadFileData.h"
#include "app/converter/vcTaskCreation.h"
#include "app/converter/vcToolPanels.h"
#include "app/data/vcProgramData.h"
#include "app/dialogs/FileInfoFrame2.h"
#include "app/dialogs/UnitAbout.h"
#include "app/tasks/vcTaskData.h"
#include "app/encoder/ZylAudioExport.h"
#include "app/media/vcClockTexts.h"
#include "app/media/vcFileDialogFilters.h"
#include "app/panels/kxVCViewerPanel.h"
#include "app/presets/kxVCPropHelper.h"
#include "app/presets/kxVideoConverterBuilder.h"
#include "app/presets/kxVideoPreset.h"
#include "controls/dialogs/kxFrameMessageBox.h"
#include "controls/edit/kxFrameEdit.h"
#include "controls/options/kxFrameOptionsList.h"
#include "controls/options/kxFrameOptionsProps.h"
#include "controls/options/kxFrameToolBar.h"
#include "controls/popup/kxFrameComboBox.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/time/kxClock.h"
#include "core/containers/kxLists.h"
#include "core/events/kxApplication.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kpFileUtilsEx.h"
#include "core/text/kxCaseFolding.h"
#include "core/text/kxStringUtils.h"
#include "core/text/kxStrings.h"
#include "core/text/kxUTF8.h"
#include "core/text/macStringUtils.h"
#include "formats/local/kxLocal.h"
#include "core/streams/kxStream.h"
#include "formats/objtext/kxIni.h"
#include "imaging/icons/kxIconUtils.h"
#include "media/video/kxVideoSource.h"
#include "platform/app/SDLApplication.h"
#include "platform/launch/linuxLaunch.h"
#include "project/files/kxZylFileAccessor2.h"
#include "project/walkers/kxTemplateIniUtils.h"
#include "ui/menus/kxMenuServices.h"
#include "ui/styles/kxControlStyles.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/dialogs/kxFrameDialogs.h"
#include "ui/input/kxInputTypes.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/themes/kxZYLDialogTheme.h"

namespace tamrel {
namespace converter {

// Fallback list for the resolution chooser, parsed as an INI document by LoadSettingsDocument when
// the settings hold fewer than two aspect items. FillResolutionList reads its itemN keys in order,
// and GetResolutionChoice treats the Auto and Custom values specially.
const char kBuiltInAspectList[] =
    "[AspectList]\r\n"
    "item1=Auto\r\n"
    "item2=800x600\r\n"
    "item3=1024x768\r\n"
    "item4=1280x720\r\n"
    "item5=1280x960\r\n"
    "item6=1440x1080\r\n"
    "item7=1920x1080\r\n"
    "item8=3840x2160\r\n"
    "item9=Custom\r\n";


namespace {

// Names used by LoadPresetNames: the folder under the resources folder, the document there that
// holds display names for each package, and the mask of the package files it lists.
constexpr char16_t kPresetListFolderName[] = u"PresetList";
constexpr char16_t kPresetListDocument[] = u"presetlist.data";
constexpr char16_t kPresetPackageMask[] = u"*.zylvc";
// The chooser starts on the entry with this shown text, matched without case, and falls back to
// the first entry when none has it.
constexpr char16_t kMainPresetShownName[] = u"Main";
// Set as OptionsDividerColor in BuildControls.
constexpr TColor kGroupSeparatorGrey = 0xFF808080u;
// The options list's column formats.
constexpr int32_t kCaptionColumn = 20;
// Offset of the value stop from the caption stop: at a scale of 1, format 1's value stop lands at
// 20 + 240 = 260.
constexpr int32_t kValueColumn = 240;
// Gap that SetLineEnds keeps between the last column stop and the list's right edge.
constexpr int32_t kLineEndMargin = 20;

// Returns the preset attached to a list entry. It returns null for a missing list, an index
// outside 0..count-1, or an entry whose object is not a TZYLVideoPreset; callers use the null to
// skip files that have no preset yet.
TZYLVideoPreset* PresetOf(TStringList* list, int32_t index) {
  if (!list || index < 0 || index >= list->ItemCount()) return nullptr;
  return dynamic_cast<TZYLVideoPreset*>(static_cast<TRefObject*>(list->ObjectAt(index)));
}

// The frame size a file is converted at: the window's size choice.
void SetResolutionOf(TZYLVideoPreset* preset, const UString& aspect) {
  if (TVCPropItem* prop = preset ? preset->FindProp(u"Resolution") : nullptr) prop->SetValue(aspect);
}

// The list holds a reference of its own to every attached object.
void AppendOwned(TStringList* list, const UString& text, TRef<TRefObject> object) {
  // Detach hands over the caller's reference without adding one, so the caller is left holding
  // nothing.
  list->AppendWithObject(text, object.Detach());
}

// Accepts null. Used for every list here whose objects were stored with a reference of their own,
// either through AppendOwned or through AddReference as in LoadPresetNames.
void ReleaseObjects(TStringList* list) {
  if (list) list->ReleaseItemsAndObjects(true);
}

// Recomputed on each call from the program data's resources folder.
UString PresetListFolder() { return WithTrailingSlash(ProgramData()->ResourcesFolder) + kPresetListFolderName; }

// Parses in-memory text into a fresh INI document through a string stream; only the document
// outlives the call.
TRef<TIniFile> IniFromText(const char* text) {
  TRef<TIniFile> document = MakeRef<TIniFile>();
  TRef<TStringStream> stream = MakeRef<TStringStream>(text);
  IniLoadFromStream(document.Get(), stream.Get());
  return document;
}

// Case-insensitive match on a control's name. A sender that is not a frame control never matches,
// so HandleEvent can test any sender.
bool IsNamed(TRefObject* sender, const char16_t* name) {
  auto* control = dynamic_cast<TFrameControl*>(sender);
  return control && SameTextIgnoreCase(control->Name().ToText(), name);
}

// Formats 1 and 2 end 20 short of the list's right edge, which moves with
// the vertical splitter: their last stop follows the list's width.
void SetLineEnds(TFrameOptionsList* list, int32_t listWidth) {
  // Worked at a scale of 1: a list 600 wide gives end = 580, and format 1's stops at 20 and 260
  // gain a third stop at 580. A list 200 wide gives end = 180, so the stop is held at 260 and
  // never falls before the previous one.
  const int32_t end = listWidth - list->ScaleX(kLineEndMargin);
  // Each pair names a line format and the index of the stop to set: index 2 is just past format
  // 1's two stops, and index 6 is just past format 2's six stops from BuildPresetChooser.
  for (const auto& [format, last] : {std::pair{1, 2}, std::pair{2, 6}}) {
    TOptionsLineFormat* columns = list->GetLineFormat(format);
    const int32_t stop = std::max(columns->Column(last - 1), end);
    // Writes a single value starting at index last and touches no other stop.
    columns->SetColumns(std::span<const int32_t>(&stop, 1), last);
  }
}

// The "Value" of a property object, when it has one.
TIniItem* ValueItem(const TIniList* object) { return IniFindItem(object, u"Value"); }

}  // namespace

// FrameTick reads a stamp of 0 as no wait pending, so a clock reading of 0 is moved to 1 to keep
// the wait armed.
uint32_t DelayStartNow() noexcept {
  const auto now = static_cast<uint32_t>(ClockMs());
  return now == 0 ? 1 : now;
}

// Keeps in merged only the Value items that other holds with the same raw text, and recurses into
// nested objects. RefreshPresetProperties folds each selected file's values into the first file's
// values this way. Example: an object whose Value reads 800 on both sides keeps it, while one
// reading 25 against 30 loses it. Objects of merged that other lacks are skipped and keep their
// values, and a null on either side does nothing.
void NarrowCommonValues(TIniList* merged, const TIniList* other) {
  if (!merged || !other) return;
  for (TIniObject* object = IniFirstObject(merged); object; object = IniNextObject(object)) {
    const TIniObject* twin = IniFindObject(other, IniGetKey(object));
    if (!twin) continue;
    if (TIniItem* value = ValueItem(object)) {
      const TIniItem* twinValue = ValueItem(twin);
      // A twin without a Value counts as different, so the value is detached here as well.
      if (!twinValue || IniGetRawValue(twinValue) != IniGetRawValue(value)) IniDetachItem(value);
    }
    NarrowCommonValues(object, twin);
  }
}

// --- Construction ---

TMainFrame::TMainFrame(TFrameControl* owner, bool followOwner, const UString& taskId)
    : TFormComponent(owner, followOwner), fTaskId(taskId) {}

// Create passes the task id on to the constructor; the controls are built later in Init.
TRef<TMainFrame> TMainFrame::Create(TFrameControl* owner, const UString& taskId) {
  return TFormComponent::Create<TMainFrame>(owner, true, true, false, taskId);
}

// Order matters here. The settings document must exist before BuildControls, whose resolution list
// is filled from its AspectList. fFiles must also exist before BuildControls ends, because the
// change event from BuildPresetChooser selects a preset, and that walks the file list.
void TMainFrame::Init() {
  fServices = FormServices();
  if (fServices) {
    // The destroying event clears fServices in HandleEvent, and CloseQuery saves the settings when
    // the window is asked to close.
    fServices->Events()->Subscribe(kServicesDestroying, this);
    fServices->OnCloseQuery = TCloseQueryProc::Bind<&TMainFrame::CloseQuery>(this);
  }
  // Media information for the focused file is read on a worker thread and comes back through
  // FileInfoReady.
  fFileInfo = MakeRef<TThreadVCFileInfo>(kFileInfoMessageCode, TPostHandler::Bind<&TMainFrame::FileInfoReady>(this));
  if (TFormServices* services = fServices) services->SetMinSize({ScaleX(kMainMinWidth), ScaleY(kMainMinHeight)});
  fRoot = GetRoot();
  // Key events bubble to the root control, so subscribing there lets KeyBubble see Delete and
  // shortcuts from any child. This is skipped when the frame is its own root.
  if (fRoot && fRoot != this) GetEvents(fRoot)->Subscribe(kCtlKeyBubble, this);

  // While this is 0, splitter moves made during building are laid out but do not overwrite the
  // stored PreviewHeight and PreviewWidth.
  fSettingsLoaded = 0;
  LoadSettingsDocument();

  fPreviewDelay = 0;
  fRefreshDelay = 0;
  // Mode 1 previews one file at a time, and mode 0 previews all existing files together. In
  // HandleEvent, a checked join box gives 0 and an unchecked one gives 1.
  fPresetMode = 1;
  fFiles = MakeRef<TStringList>();

  BuildMenus();
  BuildControls();

  TProgramData* program = ProgramData();
  // The language stored in this window's settings wins over the program's current one. A name not
  // in the list gives -1, which SetLanguage ignores.
  const UString language = IniReadSectionString(fSettings.Get(), u"Main", u"Localization", program->GetLanguage());
  SetLanguage(program->Languages ? program->Languages->PositionOf(language) : -1);

  // From here on, splitter moves are stored, and LoadSettings restores the placement, the
  // splitters and the last preset.
  fSettingsLoaded = 1;
  LoadSettings();
  fTaskLoaded = 0;

  // With a task id, the task's files and values are loaded and the focus-dependent state is
  // brought up to date. Without one, the GUID is cleared so that GetTaskGuid makes a new one.
  if (!fTaskId.empty()) {
    LoadTask(fTaskId);
    FocusChanged();
  } else {
    fTaskGuid.clear();
  }
  // Lays the panels out for the restored size and fills in every text in the chosen language.
  Resized();
  UpdateTexts();
}

void TMainFrame::LoadSettingsDocument() {
  fSettings = MakeRef<TIniFile>();
  const UString path = WithTrailingSlash(ProgramData()->VersionFolder) + kMainSettingsFileName;
  // A missing or unreadable document leaves it empty: the defaults apply.
  if (PathIsFile(path) && !IniLoadFromFile(fSettings.Get(), path)) fSettings->Clear();
  // Two or more stored items are kept as they are. A missing section, or one with 0 or 1 item, is
  // replaced by the built-in list.
  TIniList* aspects = IniFindSection(fSettings.Get(), u"AspectList");
  if (aspects && aspects->Count() > 1) return;
  TRef<TIniFile> builtIn = IniFromText(kBuiltInAspectList);
  if (!aspects) aspects = IniAddSection(fSettings.Get(), u"AspectList");
  // The section is emptied before the copy, so a single stale item does not sit beside the
  // built-in ones.
  aspects->Clear();
  IniCopyItems(aspects, IniFindSection(builtIn.Get(), u"AspectList"));
}

void TMainFrame::BuildMenus() {
  // Every action shares the same pair of handlers: ExecuteCommand dispatches by id, and
  // UpdateAction sets checks, enabled states and item lists.
  fActions = CreateMainMenuActions();
  fActions->SetHandlers(TActionProc::Bind<&TMainFrame::ExecuteAction>(this),
                        TActionProc::Bind<&TMainFrame::UpdateAction>(this));
  TActionsSet* set = fActions.Get();
  fMainMenu = set->ListFromIds({kActionFile, kActionSettings, kActionHelpMenu, kActionAppMenu});
  TRef<TActionsList> file =
      set->ListFromIds({kActionFileAdd, kActionFileInfo, kActionFileExtractAudio, kActionFileConvert});
  // One entry stands for every language: the update gives it one item each.
  TRef<TActionsList> language = set->ListFromIds({kActionLanguageItems});
  TRef<TActionsList> darkMode = set->ListFromIds({kActionDarkModeTrue, kActionDarkModeFalse});
  TRef<TActionsList> settings = set->ListFromIds({kActionLanguage, kActionDarkMode});
  settings->SetSubmenu(set->FindById(kActionLanguage), language);
  settings->SetSubmenu(set->FindById(kActionDarkMode), darkMode);
  TRef<TActionsList> help = set->ListFromIds({kActionHelpWebsite, -1, kActionHelpAbout});
  TRef<TActionsList> application = set->ListFromIds(
      {kActionHelpAbout, -1, kActionHide, kActionHideOthers, kActionShowAll, -1, kActionFileExit});
  // This list is the per-file context menu that ShowFileMenu pops up; it is not added to the menu
  // bar.
  fFileMenu = set->ListFromIds({kActionFileRemove, -1, kActionItemExtractAudio, -1, kActionItemInfo});
  fMenuHelper = MakeRef<TMainMenuActionsHelper>(fServices, nullptr);
  fMenuHelper->BeginUpdate();
  fMenuHelper->AddTopItem(set->FindById(kActionAppMenu), application);
  fMenuHelper->AddTopItem(set->FindById(kActionFile), file);
  fMenuHelper->AddTopItem(set->FindById(kActionSettings), settings);
  fMenuHelper->AddTopItem(set->FindById(kActionHelpMenu), help);
  fMenuHelper->EndUpdate();
}

// Caption callback for the language submenu. item indexes the program's language list, and an
// index past its end gives an empty caption. The entry whose locale-lowercased name equals the
// current language is marked as the default.
void TMainFrame::LanguageCaption(TMainFrame* /*self*/, UString& caption, TAction* /*action*/, int32_t item,
                                 bool& isDefault) {
  TProgramData* program = ProgramData();
  TStringList* languages = program->Languages.Get();
  caption = languages && item < languages->ItemCount() ? languages->TextAt(item) : UString();
  isDefault = !caption.empty() && LocaleLowerCase(caption) == LocaleLowerCase(program->GetLanguage());
}

// SelectedItem carries the chosen sub-item, such as the language index for the language entry.
void TMainFrame::ExecuteAction(TActionsSet* /*set*/, TAction* action) {
  if (action) ExecuteCommand(action->Id(), action->SelectedItem);
}

void TMainFrame::UpdateAction(TActionsSet* /*set*/, TAction* action) {
  // Nothing is updated before the list view helper exists, because the enabled state below reads
  // the list view.
  if (!action || !fListViewHelper) return;
  if (action->Id() == kActionLanguageItems) {
    TStringList* languages = ProgramData()->Languages.Get();
    action->ItemCount = languages ? languages->ItemCount() : 0;
    action->ItemCaption = TActionItemCaptionProc::Of<&TMainFrame::LanguageCaption>(this);
  } else if (action->Id() == kActionDarkModeTrue || action->Id() == kActionDarkModeFalse) {
    // Example: ThemeKind 1 checks the dark-true entry and unchecks dark-false; any other ThemeKind
    // does the opposite.
    action->Checked = (ThemeKind == 1) == (action->Id() == kActionDarkModeTrue);
  }
  // The two file entries are matched by name, without case, and are enabled only when exactly one
  // file is selected and it is the focused one.
  const TByteString& name = action->Name();
  if (name.CompareTextIgnoreCase(u"Menu_File_ExtractAudio") == 0 || name.CompareTextIgnoreCase(u"Menu_File_Info") == 0)
    action->Disabled = !SingleFocusedSelection();
}

void TMainFrame::BuildControls() {
  // The panel is kept as a plain pointer: its creation reference is dropped at once, and Cleanup
  // only clears the pointer. The splitters and tool panels below follow the same pattern.
  fTopArea = new TFramePanel(NewChildFrame());
  TRefObject::DropReference(fTopArea);
  fTopArea->SetNameText(TByteString::FromText(u"TopArea"));
  fTopArea->SetColor(0);
  fListArea = new TFramePanel(NewChildFrame());
  TRefObject::DropReference(fListArea);
  fListArea->SetNameText(TByteString::FromText(u"ListArea"));
  fListArea->SetColor(0);

  // The helper drives the file list view inside fListArea. Dragging, dropping and the context menu
  // come back through DragFiles, DropFiles and ShowFileMenu.
  fListViewHelper = MakeRef<TVCListViewHelper>(fListArea);
  fListViewHelper->OnDragFiles = TVCDragFilesProc::Bind<&TMainFrame::DragFiles>(this);
  fListViewHelper->OnDrop = TVCDropProc::Bind<&TMainFrame::DropFiles>(this);
  fListViewHelper->OnContextMenu = TVCContextMenuProc::Bind<&TMainFrame::ShowFileMenu>(this);
  if (kxVCListView::TFrameFileListView* view = fListViewHelper->ListView()) {
    view->SetMultiSelect(true);
    // Focus changes in the view reach FocusChanged through HandleEvent.
    GetEvents(view)->Subscribe(kCtlFocusChangeEnd, this);
  }

  fOptionsList = NewFrameOptionsList(fTopArea);
  // Hidden until a file is listed; RefreshFileList and RefreshPresetProperties show it.
  fOptionsList->SetVisible(false);
  if (TControlStyles* styles = GetStyles()) fOptionsList->SetBackgroundColor(styles->DialogBackground);
  fOptionsList->SetClipping(true);
  OptionsDividerColor = kGroupSeparatorGrey;

  fPreviewPanel = NewVCViewerPanel(fTopArea);
  NamePreviewViewer(fPreviewPanel.Get(), u"ViewerScreen");

  fHorzSplitter = NewSplitterPanel(NewChildFrame(), kSplitMovesY);
  TRefObject::DropReference(fHorzSplitter);
  // The horizontal splitter starts the default preview height above the bottom edge; Resized and
  // LoadSettings place it again from the stored value.
  fHorzSplitter->SetBoundsRect(RectFromBounds(0, Height() - ScaleY(kPreviewHeightDefault), Width(),
                                              ScaleY(kSplitterThickness)));
  fHorzSplitter->Helper()->SetMinSizes(ScaleY(kSplitTopMin), ScaleY(kSplitBottomMin));
  GetEvents(fHorzSplitter)->Subscribe(kCtlMoved, this);

  fVertSplitter = NewSplitterPanel(NewChildFrame(), kSplitMovesX);
  TRefObject::DropReference(fVertSplitter);
  fVertSplitter->SetBoundsRect(RectFromBounds(Width() / 2, 0, ScaleX(kSplitterThickness), Height()));
  fVertSplitter->Helper()->SetMinSizes(ScaleX(kSplitLeftMin), ScaleX(kSplitRightMin));
  GetEvents(fVertSplitter)->Subscribe(kCtlMoved, this);

  fTopToolPanel = new TTopToolPanel(NewChildFrame());
  TRefObject::DropReference(fTopToolPanel);
  // The join check box and the three size controls all report through kCtlChanged, and HandleEvent
  // tells them apart by name.
  for (TFrameControl* control : {static_cast<TFrameControl*>(fTopToolPanel->JoinCheckBox()),
                                 static_cast<TFrameControl*>(fTopToolPanel->ResolutionChooser()),
                                 static_cast<TFrameControl*>(fTopToolPanel->WidthEdit()),
                                 static_cast<TFrameControl*>(fTopToolPanel->HeightEdit())})
    if (control) GetEvents(control)->Subscribe(kCtlChanged, this);
  if (TFrameButton* showTasks = fTopToolPanel->ShowTasksButton()) GetEvents(showTasks)->Subscribe(kCtlClick, this);
  // The resolution chooser is filled through FillResolutionList from the AspectList section that
  // Init loaded.
  fTopToolPanel->SetFillHandler(TVCResolutionFillProc::Bind<&TMainFrame::FillResolutionList>(this));
  fTopToolPanel->RefillResolutionList();

  fBottomToolPanel = new TVCBottomToolPanel(NewChildFrame());
  TRefObject::DropReference(fBottomToolPanel);
  // Clicks arrive at the static ToolBarClicked, with this frame as its bound object.
  if (TToolBarHelper* bar = fBottomToolPanel->ToolBar())
    bar->SetClickHandler(TToolClickHandler::Of<&TMainFrame::ToolBarClicked>(this));

  // These two notifications run the layout once now. fSettingsLoaded is still 0, so nothing is
  // stored.
  fHorzSplitter->NotifyEvent(kCtlMoved, nullptr);
  fVertSplitter->NotifyEvent(kCtlMoved, nullptr);
  // Built last because its change event selects a preset, and that reaches the tool panels, the
  // options list and the file list.
  BuildPresetChooser();
}

// Static trampoline that matches TToolClickHandler; self is the frame bound in BuildControls.
void TMainFrame::ToolBarClicked(TMainFrame* self, TToolBarHelper* /*bar*/, int32_t index) {
  self->ToolButtonClick(index);
}

// RouteToolButtonClick decides what each button means; the frame only supplies how to add files
// and how to create a task.
void TMainFrame::ToolButtonClick(int32_t index) {
  TVCToolActions actions;
  actions.AddFiles = TMethod<void()>::Bind<&TMainFrame::AddFiles>(this);
  actions.CreateTask = TMethod<void()>::Bind<&TMainFrame::CreateTask>(this);
  RouteToolButtonClick(fBottomToolPanel ? fBottomToolPanel->ToolBar() : nullptr, index, actions);
}

// --- Clean-up ---

void TMainFrame::Cleanup() {
  // Settings are saved first, while the document, the splitters and the services still exist to be
  // measured.
  if (fSettings) SaveSettings();
  fSettings.Reset();
  // The close handler is cleared only while it is still this frame's, so a handler set by other
  // code is left alone.
  if (fServices && fServices->OnCloseQuery == TCloseQueryProc::Bind<&TMainFrame::CloseQuery>(this))
    fServices->OnCloseQuery = TCloseQueryProc();
  fMenuHelper.Reset();
  fActions.Reset();
  fMainMenu.Reset();
  fFileMenu.Reset();
  if (fServices && fServices->Events()) fServices->Events()->Unsubscribe(kServicesDestroying, this);
  fServices = nullptr;
  if (fRoot && fRoot != this) {
    if (TEventsWithTags* events = GetEvents(fRoot)) events->Unsubscribe(kCtlKeyBubble, this);
  }
  fRoot = nullptr;
  if (fPresetChooser) {
    if (TComboHelper* combo = GetComboHelper(fPresetChooser)) ReleaseObjects(&combo->Items);
  }
  if (fTopToolPanel && fTopToolPanel->ResolutionCombo()) ReleaseObjects(&fTopToolPanel->ResolutionCombo()->Items);
  ReleaseAllFiles();
  fFiles.Reset();
  fCurrentPreset.Reset();
  fPackagePreset.Reset();
  if (fPropHelper && fTopToolPanel) fTopToolPanel->SetPropHelper(nullptr);
  fPropHelper.Reset();
  // Worker threads are told to stop before their references go. The audio export is also waited
  // for, so it cannot run on after its frame is gone.
  if (fPreviewBuilder) fPreviewBuilder->Terminate();
  fPreviewBuilder.Reset();
  if (fFileInfo) fFileInfo->Terminate();
  fFileInfo.Reset();
  fListViewHelper.Reset();
  if (fAudioExport) {
    fAudioExport->Terminate();
    fAudioExport->WaitForThread();
  }
  fAudioExport.Reset();
  fOptionsList.Reset();
  fPreviewPanel.Reset();
  fTopToolPanel = nullptr;
  fBottomToolPanel = nullptr;
  fHorzSplitter = nullptr;
  fVertSplitter = nullptr;
  fPresetChooser = nullptr;
  TFormComponent::Cleanup();
  // Tearing the frame down also ends the application.
  if (TApplication* application = Application.load()) application->Terminate();
}

// --- Events ---

void TMainFrame::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // Base handling runs first, and a null sender stops here.
  TFormComponent::HandleEvent(sender, eventId, data);
  if (!sender) return;
  if (fServices && sender == static_cast<TRefObject*>(fServices)) {
    // The window goes before the component: its placement is saved now.
    // The window is torn down by now (its size reads 0): the settings were
    // saved when it was asked to close. The event table goes with the
    // services: no unsubscribing here.
    if (eventId == kServicesDestroying) fServices = nullptr;
    return;
  }
  switch (eventId) {
    case kCtlChanged:
      // Change events are told apart by control name: the preset chooser, the join check box
      // (checked gives mode 0) and the three global size controls.
      if (IsNamed(sender, u"PresetComboList"))
        PresetChosen();
      else if (IsNamed(sender, u"CheckBoxUnit"))
        SetPresetMode(fTopToolPanel->JoinCheckBox()->IsChecked() ? 0 : 1);
      else if (IsNamed(sender, u"GlobalAspect") || IsNamed(sender, u"GlobalWidth") || IsNamed(sender, u"GlobalHeight"))
        ApplyResolution();
      break;
    case kCtlMoved: {
      TFormServices* services = fServices;
      // Splitter moves while minimized are ignored, so the collapsed sizes are never stored.
      if (services && services->IsMinimized()) break;
      if (sender == static_cast<TRefObject*>(fHorzSplitter)) {
        // Stored as the distance from the bottom edge. With Height 700 and the splitter at Y 450,
        // PreviewHeight is 250, and Resized reapplies it at whatever height the window has.
        if (fSettingsLoaded)
          IniWriteSectionInteger(fSettings.Get(), u"Main", u"PreviewHeight", Height() - fHorzSplitter->GetPosition().Y);
        LayoutPanels();
      } else if (sender == static_cast<TRefObject*>(fVertSplitter)) {
        // The vertical splitter's X is the width of the options list and is stored as it is.
        if (fSettingsLoaded)
          IniWriteSectionInteger(fSettings.Get(), u"Main", u"PreviewWidth", fVertSplitter->GetPosition().X);
        LayoutTopArea();
      }
      break;
    }
    case kCtlClick:
      if (IsNamed(sender, u"BtnShowTasks")) LaunchTaskList();
      break;
    case kCtlKeyBubble:
      // Only key events that bubble from the root are taken, and only when nothing has handled
      // them yet.
      if (sender == static_cast<TRefObject*>(fRoot))
        if (auto* key = dynamic_cast<TKeyboardData*>(data); key && !key->Handled) KeyBubble(key);
      break;
    case kCtlFocusChangeEnd:
      if (fListViewHelper && sender == static_cast<TRefObject*>(fListViewHelper->ListView())) FocusChanged();
      break;
    case kListItemSelectionChanged:
      // Selection changes are delayed: FrameTick updates the status bar and the options only once
      // the refresh delay has passed since the latest change.
      fRefreshDelay = DelayStartNow();
      RequestFrameTick();
      break;
    default:
      break;
  }
}

void TMainFrame::KeyBubble(TKeyboardData* key) {
  // Only key-down events are handled. Delete removes the selected files; otherwise the action set
  // may claim the key as a shortcut.
  if (!key || key->Kind != kKeyboardDown) return;
  if (key->Key == kKeyDelete) {
    RemoveSelectedFiles();
    key->Handled = 1;
  } else if (fActions && fActions->HandleShortcut(key->Key, key->Shift)) {
    key->Handled = 1;
  }
  // Anything left unhandled goes on to the base class.
  if (!key->Handled) TFormComponent::KeyBubble(key);
}

// --- Layout ---

void TMainFrame::Resized() {
  TFormComponent::Resized();
  TFormServices* services = fServices;
  // While the window is minimized, the layout is left as it was.
  if (services && services->IsMinimized()) return;
  if (!fTopToolPanel || !fHorzSplitter) return;
  fTopToolPanel->SetBoundsRect(RectFromBounds(0, 0, Width(), ScaleY(kTopPanelHeight)));
  // Makes sure a Main section exists before it is read.
  if (!IniFindSection(fSettings.Get(), u"Main")) IniAddSection(fSettings.Get(), u"Main");
  const int32_t previewHeight =
      IniReadSectionInteger(fSettings.Get(), u"Main", u"PreviewHeight", ScaleY(kPreviewHeightDefault));
  // The listener is dropped around this move, so a move event it raises neither writes
  // PreviewHeight back nor lays the panels out twice.
  GetEvents(fHorzSplitter)->Unsubscribe(kCtlMoved, this);
  fHorzSplitter->SetBoundsRect(
      RectFromBounds(0, Height() - previewHeight, Width(), ScaleY(kSplitterThickness)));
  GetEvents(fHorzSplitter)->Subscribe(kCtlMoved, this);
  LayoutPanels();
}

// Stacks the areas from top to bottom: top tool panel, options and preview area down to the
// horizontal splitter, file list below it, and the bottom tool panel last. Example: with Height
// 700, a bottom panel 40 high, the top panel ending at 50 and the splitter spanning 450 to 455,
// the top area spans 50 to 450 and the list area spans 456 to 660.
void TMainFrame::LayoutPanels() {
  if (!fBottomToolPanel || !fTopToolPanel || !fHorzSplitter || !fVertSplitter) return;
  const int32_t bottomHeight = fBottomToolPanel->GetHeight();
  fBottomToolPanel->SetBoundsRect(RectFromBounds(0, Height() - bottomHeight, Width(), bottomHeight));
  const int32_t top = fTopToolPanel->GetBounds().Bottom;
  const TRect split = fHorzSplitter->GetBounds();
  // The max keeps the bottom edge from rising above the top edge when the splitter is dragged
  // high.
  fTopArea->SetBoundsRect(MakeRect(0, top, Width(), std::max(top, split.Top)));
  fListArea->SetBoundsRect(
      MakeRect(0, split.Bottom + 1, Width(), std::max(split.Bottom + 1, Height() - bottomHeight)));
  // The vertical splitter spans only the top area and keeps its X. The notify that follows lays
  // out the top area and, once settings are loaded, stores that X.
  fVertSplitter->SetBoundsRect(RectFromBounds(fVertSplitter->GetPosition().X, top, ScaleX(kSplitterThickness),
                                              std::max(0, split.Top - top)));
  fVertSplitter->NotifyEvent(kCtlMoved, nullptr);
  if (fListViewHelper) fListViewHelper->Relayout();
}

void TMainFrame::LayoutTopArea() {
  if (!fOptionsList || !fVertSplitter) return;
  const TRect split = fVertSplitter->GetBounds();
  // The options list's last column stops follow its new width before the list itself is resized.
  SetLineEnds(fOptionsList.Get(), split.Left);
  fOptionsList->SetBoundsRect(MakeRect(0, 0, split.Left, fTopArea->Height()));
  if (fPreviewPanel) fPreviewPanel->SetBoundsRect(MakeRect(split.Right, 0, Width(), fTopArea->Height()));
}

// Adds or removes this frame as a listener for both splitters' move events; a null splitter is
// skipped.
void TMainFrame::SetSplittersFollowed(bool followed) {
  for (TSplitterPanel* splitter : {fHorzSplitter, fVertSplitter}) {
    if (!splitter) continue;
    if (followed)
      GetEvents(splitter)->Subscribe(kCtlMoved, this);
    else
      GetEvents(splitter)->Unsubscribe(kCtlMoved, this);
  }
}

// --- Settings ---

void TMainFrame::LoadSettings() {
  // Move events are not followed while restoring, so the intermediate splitter places are neither
  // stored nor laid out twice.
  SetSplittersFollowed(false);
  const int32_t previewHeight =
      IniReadSectionInteger(fSettings.Get(), u"Main", u"PreviewHeight", ScaleY(kPreviewHeightDefault));
  const UString placement = IniReadSectionString(fSettings.Get(), u"Main", u"MainFormSizePos", kMainPlacementDefault);
  // The window is placed before the splitters, because both splitter positions are worked out from
  // its size.
  if (TFormServices* services = fServices)
    services->RestorePlacement(placement, {0, 0}, {0, 0}, ScaleX(kMainDefaultWidth), ScaleY(kMainDefaultHeight));
  // Example: a restored Height of 700 and a stored PreviewHeight of 250 put the splitter at Y 450.
  fHorzSplitter->SetPosition(0, Height() - previewHeight);
  LayoutPanels();
  // Without a stored place the splitter halves the window as it now is.
  const int32_t previewWidth = IniReadSectionInteger(fSettings.Get(), u"Main", u"PreviewWidth", Width() / 2);
  fVertSplitter->SetPosition(previewWidth, fVertSplitter->GetPosition().Y);
  LayoutTopArea();
  SetSplittersFollowed(true);
  const UString presetName = IniReadSectionString(fSettings.Get(), u"Main", u"PresetName", UString());
  // An empty stored name keeps the preset that BuildPresetChooser picked.
  if (!presetName.empty()) ShowPresetName(presetName);
}

// Saves the settings and ends the application; returning true lets the window close.
bool TMainFrame::CloseQuery(TFormServices* /*services*/) {
  SaveSettings();
  // Closing the window ends the program.
  if (TApplication* application = Application.load()) application->Terminate();
  return true;
}

void TMainFrame::SaveSettings() {
  if (!fSettings) return;
  // The current preset's name is stored so LoadSettings can pick it again.
  if (fCurrentPreset) IniWriteSectionString(fSettings.Get(), u"Main", u"PresetName", fCurrentPreset->GetName());
  TFormServices* services = fServices;
  // Geometry only from a window that is there to measure: a minimized one,
  // or one being torn down, keeps the stored places.
  const bool measurable = services && !services->IsMinimized() && Width() > 0 && Height() > 0;
  if (measurable && fHorzSplitter && fVertSplitter) {
    IniWriteSectionInteger(fSettings.Get(), u"Main", u"PreviewHeight", Height() - fHorzSplitter->GetPosition().Y);
    IniWriteSectionInteger(fSettings.Get(), u"Main", u"PreviewWidth", fVertSplitter->GetPosition().X);
  }
  if (measurable)
    IniWriteSectionString(fSettings.Get(), u"Main", u"MainFormSizePos", FormPlacementToText(services, {0, 0}, {0, 0}));
  const UString folder = ProgramData()->VersionFolder;
  // The version folder is created when missing, so the file has a folder to be written to.
  if (!PathIsFolder(folder)) CreateFolderPath(folder);
  IniSaveToFile(fSettings.Get(), WithTrailingSlash(folder) + kMainSettingsFileName);
}

// --- Frame ticks ---

void TMainFrame::FrameTick() {
  // Three independent waits share the tick. Each one keeps asking for ticks until more than its
  // delay has passed since it was armed, then fires once and is cleared.
  TFormComponent::FrameTick();
  const auto now = static_cast<uint32_t>(ClockMs());
  if (fPreviewDelay != 0) {
    if (ElapsedSince(fPreviewDelay, now) <= kPreviewDelayMs) {
      RequestFrameTick();
    } else {
      RequestPreview();
      fPreviewDelay = 0;
    }
  }
  if (fRefreshDelay != 0) {
    if (ElapsedSince(fRefreshDelay, now) <= kRefreshDelayMs) {
      RequestFrameTick();
    } else {
      fRefreshDelay = 0;
      // The refresh wait comes from selection changes, so the status bar and the options list
      // follow the selection only once it settles.
      UpdateStatusBar();
      RefreshPresetProperties();
    }
  }
  if (fCloseDelay != 0) {
    if (ElapsedSince(fCloseDelay, now) <= kCloseDelayMs) {
      RequestFrameTick();
    } else {
      fCloseDelay = 0;
      // CreateTask arms the close wait after it has launched the task list.
      CloseWindow();
    }
  }
}

// Saves the settings, ends the modal loop and tells the application to stop.
void TMainFrame::CloseWindow() {
  SaveSettings();
  if (TFormServices* services = fServices) services->EndModal(1);
  if (TApplication* application = Application.load()) application->Terminate();
}

// --- Texts, language, theme ---

void TMainFrame::UpdateTexts() {
  // Every visible text is refreshed from the current language, and the list view is laid out again
  // after its texts change.
  if (TFormServices* services = fServices)
    services->SetCaption(Translate(u"Common", u"ProgName", u"?ZYL Video Converter?"));
  if (fTopToolPanel) fTopToolPanel->UpdateTexts();
  if (fBottomToolPanel) fBottomToolPanel->UpdateTexts();
  UpdateStatusBar();
  UpdatePresetHeader();
  if (fActions) RetranslateMainMenuActions(fActions.Get());
  if (fListViewHelper) {
    fListViewHelper->UpdateTexts();
    fListViewHelper->Relayout();
  }
}

// An index outside the language list, including the -1 that Init passes for an unknown name,
// changes nothing.
void TMainFrame::SetLanguage(int32_t index) {
  TProgramData* program = ProgramData();
  TStringList* languages = program->Languages.Get();
  if (!languages || index < 0 || index >= languages->ItemCount()) return;
  const UString name = languages->TextAt(index);
  program->SetLanguage(name);
  program->LoadLanguage(name);
  // The choice goes to the program's own settings under Options, which is a separate document from
  // the window settings read in Init.
  IniWriteSectionString(program->Settings.Get(), u"Options", u"CurrentLanguage", name);
  (void)program->SaveSettings();
  UpdateTexts();
  // The menu is rebuilt so the language items pick up the new captions and default mark.
  if (fMenuHelper) fMenuHelper->Rebuild();
}

// Asks first. Answer 0 (Restart) stores the mode in the program settings, saves this window's
// settings, marks the program to restart on exit and closes the window. Any other answer leaves
// everything as it was.
void TMainFrame::SetDarkMode(bool dark) {
  TProgramData* program = ProgramData();
  const std::vector<UString> buttons = {Translate(u"Common", u"BtnRestart", u"?Restart?"),
                                        Translate(u"Common", u"BtnContinue", u"?Continue?")};
  const int32_t answer = Ask(Translate(u"Messages", u"RestartRequired", u"?RestartRequired?"),
                             program->GetProgramName(), buttons, 0, 1, si_Question);
  if (answer != 0) return;
  IniWriteSectionString(program->Settings.Get(), u"Main", u"DarkMode", dark ? u"1" : u"0");
  (void)program->SaveSettings();
  SaveSettings();
  program->RestartOnExit = true;
  CloseWindow();
}

int32_t TMainFrame::Ask(const UString& text, const UString& title, const std::vector<UString>& buttons,
                        int32_t defaultIndex, int32_t cancelIndex, int32_t iconKind) {
  // Shows the shared message box owned by this window. Buttons are given as texts, and callers
  // read the answer as the index of the chosen button.
  return ShowMessageBox(fServices, text, title, buttons, defaultIndex, MessageBoxIcon(iconKind), cancelIndex);
}

// The cases given as bare numbers act on the list. Those that run ShowFileInfo or ExtractAudio on
// FocusedIndex use the focused file, while 8194 and 8196 look up fFileMenuPath, which ShowFileMenu
// set.
void TMainFrame::ExecuteCommand(int32_t id, int32_t index) {
  switch (id) {
    case kActionHide:
      HideApplication();
      break;
    case kActionHideOthers:
      HideOtherApplications();
      break;
    case kActionShowAll:
      UnhideAllApplications();
      break;
    case kActionHelpWebsite:
      OpenURL(ProductWebAddress());
      break;
    case kActionHelpAbout:
      ShowAboutDialog(fServices);
      break;
    case 4097:
      if (FocusedIndex() >= 0) ShowFileInfo(FocusedIndex());
      break;
    case 4098:
      AddFiles();
      break;
    case 4099:
      CreateTask();
      break;
    case 4100:
      if (FocusedIndex() >= 0) ExtractAudio(FocusedIndex());
      break;
    case 6528:
      SetLanguage(index);
      break;
    case 6657:
    case 6658:
      // Both ids come here, and only 6657 asks for dark mode.
      SetDarkMode(id == 6657);
      break;
    case 8191:
      CloseWindow();
      break;
    case 8193:
      RemoveSelectedFiles();
      break;
    case 8194:
      // FileIndexOf returns the first entry with that path, so when a path is listed twice, the
      // first entry is used.
      if (const int32_t file = FileIndexOf(fFileMenuPath); file >= 0) ShowFileInfo(file);
      break;
    case 8196:
      if (const int32_t file = FileIndexOf(fFileMenuPath); file >= 0) ExtractAudio(file);
      break;
    default:
      break;
  }
}

// True only when exactly one file is selected and it is the focused one.
bool TMainFrame::SingleFocusedSelection() {
  const int32_t focused = FocusedIndex();
  return SelectedCount() == 1 && focused >= 0 && IsSelected(focused);
}

// --- The file list ---

int32_t TMainFrame::FocusedIndex() const {
  // The view's focus can point past the file list while the two are out of step; such an index is
  // reported as -1.
  kxVCListView::TFrameFileListView* view = fListViewHelper ? fListViewHelper->ListView() : nullptr;
  if (!view || !fFiles) return -1;
  const int32_t index = view->GetFocusedIndex();
  return index >= 0 && index < fFiles->ItemCount() ? index : -1;
}

bool TMainFrame::IsSelected(int32_t index) const {
  kxVCListView::TFrameFileListView* view = fListViewHelper ? fListViewHelper->ListView() : nullptr;
  return view && fFiles && index >= 0 && index < fFiles->ItemCount() && view->IsItemSelected(index);
}

int32_t TMainFrame::SelectedCount() const {
  int32_t count = 0;
  // Asks the view about each index in turn, so it costs one check per listed file.
  for (int32_t i = 0; fFiles && i < fFiles->ItemCount(); ++i)
    if (IsSelected(i)) ++count;
  return count;
}

int32_t TMainFrame::FileIndexOf(const UString& path) const {
  // Paths are compared as exact text. The first match wins, and an empty path gives -1.
  if (path.empty() || !fFiles) return -1;
  for (int32_t i = 0; i < fFiles->ItemCount(); ++i)
    if (fFiles->TextAt(i) == path) return i;
  return -1;
}

void TMainFrame::ReleaseFileAt(int32_t index) {
  // The slot is cleared before the release, so the list never holds a released object.
  void* object = fFiles->ObjectAt(index);
  fFiles->SetObjectAt(index, nullptr);
  TList::ReleaseItem(object);
}

void TMainFrame::ReleaseAllFiles() { ReleaseObjects(fFiles.Get()); }

void TMainFrame::AddFiles() {
  // Nothing changes when there is no dialog factory, when it yields no dialog, or when the user
  // cancels.
  if (!OpenDialogFactory) return;
  TRef<TFrameFormOpenDialog> dialog = OpenDialogFactory(fServices);
  if (!dialog) return;
  const int32_t kinds[] = {dfk_Video};
  dialog->Filter = OpenDialogFilters(kinds);
  dialog->FilterIndex = 1;
  dialog->Options |= kOpenAllowMultiSelect;
  if (!dialog->ExecuteOpen()) return;
  // Example: with 3 files listed and 2 chosen, the new entries are at 3 and 4 and index is 4. The
  // view then shows only that last entry, selected and focused.
  const int32_t index = InsertFiles(dialog->Files.Get(), 0, dialog->Files->ItemCount());
  if (index < 0) return;
  RefreshFileList();
  if (kxVCListView::TFrameFileListView* view = fListViewHelper->ListView()) {
    view->DeselectAll();
    view->SelectItem(index, true);
    view->SetFocusedIndex(index);
  }
}

int32_t TMainFrame::InsertFiles(TStringList* files, int32_t first, int32_t count) {
  int32_t last = -1;
  if (!files) return last;
  // first and count are clamped. With first -2, count 5 and 3 names, end = min(3, 3) = 3 and the
  // loop starts at 0, so all three names are read.
  const int32_t end = std::min(files->ItemCount(), first + std::max(0, count));
  for (int32_t i = std::max(0, first); i < end; ++i) {
    const UString path = files->TextAt(i);
    // Empty names are skipped, but duplicates are appended again, so a file can be listed twice.
    if (path.empty()) continue;
    // AppendString attaches no object; the file gets its preset later from RebindPresets.
    last = fFiles->AppendString(path);
  }
  return last;
}

void TMainFrame::RemoveFileAt(int32_t index) {
  ReleaseFileAt(index);
  fFiles->DeleteAt(index);
}

void TMainFrame::RemoveSelectedFiles() {
  // By place, not by name: a file listed twice loses the selected entry,
  // with its own values.
  bool removed = false;
  // Walks backwards so that removing an entry does not shift the indexes still to be visited.
  for (int32_t i = fFiles->ItemCount() - 1; i >= 0; --i) {
    if (!IsSelected(i)) continue;
    RemoveFileAt(i);
    removed = true;
  }
  if (removed) RefreshFileList();
}

// Copies the selected entries together with their object pointers. No reference is added, so the
// objects stay held by fFiles.
int32_t TMainFrame::GetSelectedFiles(TStringList* files) {
  int32_t added = 0;
  for (int32_t i = 0; files && i < fFiles->ItemCount(); ++i) {
    if (!IsSelected(i)) continue;
    files->AppendWithObject(fFiles->TextAt(i), fFiles->ObjectAt(i));
    ++added;
  }
  return added;
}

int32_t TMainFrame::DragFiles(TStringList* files) { return GetSelectedFiles(files); }

bool TMainFrame::DropFiles(int32_t index, TDragDropData* /*data*/, kxDrawFrameUtils::TMouseData* /*mouse*/) {
  return MoveDroppedFiles(index);
}

// Rebuilds the list as the unselected entries before index, then the dragged ones, then the
// unselected ones from index on. Example: A B C D with B selected, dropped at 3, gives A, C, B, D.
bool TMainFrame::MoveDroppedFiles(int32_t index) {
  TStringList* dragged = fListViewHelper->DraggedNames();
  // The selected entries leave their places only to come back as the dragged
  // ones: without any, nothing moves (rather than losing the selection).
  if (!dragged || dragged->ItemCount() == 0) return true;
  TRef<TStringList> moved = MakeRef<TStringList>();
  for (int32_t i = 0; i < std::min(index, fFiles->ItemCount()); ++i)
    if (!IsSelected(i)) moved->AppendWithObject(fFiles->TextAt(i), fFiles->ObjectAt(i));
  for (int32_t i = 0; dragged && i < dragged->ItemCount(); ++i)
    moved->AppendWithObject(dragged->TextAt(i), dragged->ObjectAt(i));
  for (int32_t i = std::max(0, index); i < fFiles->ItemCount(); ++i)
    if (!IsSelected(i)) moved->AppendWithObject(fFiles->TextAt(i), fFiles->ObjectAt(i));
  // References follow the entries: the new list takes one for each of its
  // entries before the old list gives its own back, so an instance listed
  // in both lives on and one left out is released.
  for (int32_t i = 0; i < moved->ItemCount(); ++i)
    if (auto* object = static_cast<TRefObject*>(moved->ObjectAt(i))) TRefObject::AddReference(object);
  ReleaseAllFiles();
  for (int32_t i = 0; i < moved->ItemCount(); ++i) fFiles->AppendWithObject(moved->TextAt(i), moved->ObjectAt(i));
  if (dragged) dragged->ReleaseItems();
  RefreshFileList();
  return true;
}

// The focused path is noted before the view gets the new list, so the focus can follow that file
// to its new place.
void TMainFrame::RefreshFileList() {
  kxVCListView::TFrameFileListView* view = fListViewHelper->ListView();
  int32_t focus = view ? view->GetFocusedIndex() : -1;
  const UString focusedPath = focus >= 0 && focus < fFiles->ItemCount() ? fFiles->TextAt(focus) : UString();
  fListViewHelper->SetFiles(fFiles.Get());
  // Files without a preset of the current name get one before anything reads them.
  RebindPresets();
  int32_t selected = 0;
  for (int32_t i = 0; view && i < view->GetCount(); ++i) {
    if (TListViewItem* item = view->GetItem(i)) {
      TEventsWithTags* events = GetEvents(item);
      // This frame's subscriptions on each item are cleared first, so repeated refreshes leave one
      // selection listener per item.
      events->UnsubscribeAll(this);
      events->Subscribe(kListItemSelectionChanged, this);
    }
    if (view->IsItemSelected(i)) ++selected;
  }
  FilesChanged(this, false);
  // Example: the focused file X moves from 2 to 0 after a drop. Index 2 no longer holds X, so the
  // search finds 0 and the focus moves there.
  if (!focusedPath.empty() && (focus >= fFiles->ItemCount() || !PathsEqual(fFiles->TextAt(focus), focusedPath))) {
    for (int32_t i = 0; i < fFiles->ItemCount(); ++i)
      if (PathsEqual(fFiles->TextAt(i), focusedPath)) {
        focus = i;
        break;
      }
  }
  // With no previous focus, the first entry is focused, as long as the view has one.
  if (focus < 0) focus = 0;
  if (view && focus < view->GetCount() && focus != view->GetFocusedIndex()) view->SetFocusedIndex(focus);
  fOptionsList->SetVisible(fFiles->ItemCount() > 0);
  // When nothing is selected but files are listed, the focused entry is selected so the options
  // list has values to show.
  if (view && selected == 0 && fFiles->ItemCount() > 0) view->SelectItem(view->GetFocusedIndex(), true);
}

// A file keeps its preset only while the preset has the current name, so its own values last until
// another preset is chosen. Any other preset is dropped and replaced by a fresh clone of the
// package preset.
void TMainFrame::RebindPresets() {
  if (!fCurrentPreset) return;
  const UString name = fCurrentPreset->GetName();
  // A file added after a size was chosen is converted at that size too.
  const UString aspect = GetGlobalAspect();
  for (int32_t i = 0; i < fFiles->ItemCount(); ++i) {
    TZYLVideoPreset* preset = PresetOf(fFiles.Get(), i);
    if (preset && preset->GetName() != name) {
      // The slot is emptied before the reference is dropped.
      fFiles->SetObjectAt(i, nullptr);
      TRefObject::DropReference(preset);
      preset = nullptr;
    }
    if (!preset && fPackagePreset) {
      TRef<TZYLVideoPreset> clone = fPackagePreset->Clone();
      if (!aspect.empty()) SetResolutionOf(clone.Get(), aspect);
      fFiles->SetObjectAt(i, static_cast<TRefObject*>(clone.Detach()));
    }
  }
}

// Runs when the focused file changes. It notes the file's path for the context-menu commands,
// reloads the options and the status bar at once, and marks the preview to restart from its start
// point.
void TMainFrame::FocusChanged() {
  const int32_t focused = FocusedIndex();
  fFileMenuPath = focused >= 0 ? fFiles->TextAt(focused) : UString();
  RefreshPresetProperties();
  UpdateStatusBar();
  fResetPreview = 1;
  FilesChanged(this, false);
  // The pending delayed refresh is cancelled, since its work has just been done.
  fRefreshDelay = 0;
}

// With apply set, the values now in the current preset, which the options list shows, are copied
// into the presets of the focused file and every selected file. Either way the preview is rebuilt
// once the preview delay passes. An empty list shows the empty preview instead and arms no wait.
void TMainFrame::FilesChanged(TRefObject* /*sender*/, bool apply) {
  if (fFiles->ItemCount() == 0) {
    ShowEmptyPreview();
    if (fPreviewPanel) fPreviewPanel->SetVisible(false);
    return;
  }
  fEmptyPreviewShown = false;
  if (fPreviewPanel) {
    fPreviewPanel->SetVisible(true);
    SetPreviewViewerEnabled(fPreviewPanel.Get(), true);
  }
  if (apply && fCurrentPreset) {
    TRef<TIniSection> values = MakeRef<TIniSection>();
    fCurrentPreset->SaveValues(values.Get());
    const int32_t focused = FocusedIndex();
    for (int32_t i = 0; i < fFiles->ItemCount(); ++i)
      if (i == focused || IsSelected(i))
        if (TZYLVideoPreset* preset = PresetOf(fFiles.Get(), i)) preset->LoadValues(values.Get());
  }
  fPreviewDelay = DelayStartNow();
  RequestFrameTick();
}

// Takes only paths that are files on disk, with their preset objects, and adds no reference.
// Returns how many entries were appended.
int32_t TMainFrame::CollectTaskFiles(TStringList* files) {
  int32_t appended = 0;
  for (int32_t i = 0; files && i < fFiles->ItemCount(); ++i)
    if (PathIsFile(fFiles->TextAt(i))) {
      files->AppendWithObject(fFiles->TextAt(i), fFiles->ObjectAt(i));
      ++appended;
    }
  return appended;
}

// --- Preview ---

void TMainFrame::CollectPreviewFiles(TStringList* files) {
  // Mode 1 previews one file: the focused one or, with no focus, the first selected one. Mode 0
  // previews every file that exists.
  if (fPresetMode == 1) {
    int32_t index = FocusedIndex();
    for (int32_t i = 0; index < 0 && i < fFiles->ItemCount(); ++i)
      if (IsSelected(i)) index = i;
    // Also a file that is gone: the preview then shows what the builder makes of it.
    if (index >= 0) files->AppendWithObject(fFiles->TextAt(index), fFiles->ObjectAt(index));
  } else {
    CollectTaskFiles(files);
  }
}

void TMainFrame::RequestPreview() {
  TRef<TStringList> files = MakeRef<TStringList>();
  CollectPreviewFiles(files.Get());
  // Without a current preset there is nothing to build with.
  if (files->ItemCount() > 0 && fCurrentPreset) {
    // The builder thread is made on first use and then kept.
    if (!fPreviewBuilder)
      fPreviewBuilder =
          MakeRef<TThreadVCBuilder>(kPreviewMessageCode, TPostHandler::Bind<&TMainFrame::PreviewReady>(this));
    // The request id is kept so PreviewReady can tell answers to older requests apart.
    fPreviewRequest = fPreviewBuilder->Request(fCurrentPreset.Get(), files.Get());
  }
  fPreviewDelay = 0;
}

// Runs on the builder's post, which carries the built project.
void TMainFrame::PreviewReady(int32_t code, TRefObject* data) {
  if (code != kPreviewMessageCode) return;
  auto* project = dynamic_cast<TIniFile*>(data);
  // An answer to an older request is dropped with the post.
  if (!project || project->Key().ToText() != fPreviewRequest || !fPreviewPanel) return;
  const int32_t start = PreviewStartTime(project);
  // The preview loads stopped when the viewer was stopped, when its bottom bar is hidden, or when
  // the position is being reset; otherwise it keeps playing from where it was.
  const bool stopped = fPreviewPanel->IsStopped() || !fPreviewPanel->BottomBar()->IsVisible() || fResetPreview;
  fPreviewPanel->LoadProject(DefaultAccessor(), project, start, stopped);
  fPreviewPanel->Stop(stopped);
  fResetPreview = 0;
}

// With no reset pending, the preview resumes at the viewer's current position. A reset in
// single-file mode starts at 0.
int32_t TMainFrame::PreviewStartTime(TIniFile* project) {
  if (!fResetPreview) return fPreviewPanel ? fPreviewPanel->CurrentPosition() : 0;
  if (fPresetMode == 1) return 0;
  // Just past the end of the slide before the focused file's.
  return kxTemplateIniUtils::GetSlideEndTime(IniFindSection(project, u"Times"), FocusedIndex()) + 1;
}

void TMainFrame::ShowEmptyPreview() {
  // Once per empty spell: the viewer already shows the empty project.
  if (!fPreviewPanel || fEmptyPreviewShown) return;
  ShowEmptyPreviewProject(fPreviewPanel.Get());
  fEmptyPreviewShown = true;
}

// --- Presets ---

void TMainFrame::LoadPresetNames(TStringList* items) {
  // Fills the chooser with one entry for each package in the preset folder; a missing folder
  // leaves it empty.
  ReleaseObjects(items);
  const UString folder = PresetListFolder();
  if (!PathIsFolder(folder)) return;
  TRef<TIniFile> document = MakeRef<TIniFile>();
  // The load result is not checked. A package without a section gets an empty one added in memory
  // and is shown under its own name.
  IniLoadFromFile(document.Get(), WithTrailingSlash(folder) + kPresetListDocument);
  TRef<TList> packages = MakeRef<TList>();
  ListFolderMasked(folder, kPresetPackageMask, packages.Get());
  for (int32_t i = 0; i < packages->Count(); ++i) {
    auto* info = static_cast<TFileInfo*>(static_cast<TRefObject*>(packages->ItemAt(i)));
    if (!info) continue;
    // The package name is the file name without its extension. It also keys the section in the
    // list document and is the name SelectPreset loads.
    const UString name = ReplaceExtension(info->Params.Name, UString());
    TIniList* section = IniFindSection(document.Get(), name);
    if (!section) section = IniAddSection(document.Get(), name);
    const UString key = IniReadString(section, u"PresetName", UString());
    // A PresetName entry is a translation key under PresetList, with the package name as the
    // fallback text.
    const UString shown = key.empty() ? name : Translate(u"PresetList", key, name);
    // The item keeps the section alive after the document's reference ends, and Cleanup releases
    // it along with the chooser's items.
    TRefObject::AddReference(section);
    items->AppendWithObject(shown, static_cast<TRefObject*>(section));
  }
  packages->ReleaseAll();
}

// Column stops at a scale of 1: format 0 indents 10; format 1 puts captions at 20 and values at
// 260; format 2 has stops at 20, 260, 335, 345, 420 and 430. SetLineEnds then adds each format's
// end stop.
void TMainFrame::BuildPresetChooser() {
  TFrameOptionsList* list = fOptionsList.Get();
  const int32_t format0[] = {ScaleX(10)};
  list->GetLineFormat(0)->SetColumns(format0, 0);
  const int32_t format1[] = {ScaleX(kCaptionColumn), ScaleX(kCaptionColumn + kValueColumn)};
  list->GetLineFormat(1)->SetColumns(format1, 0);
  const int32_t format2[] = {ScaleX(kCaptionColumn), ScaleX(kCaptionColumn + 240),
                             ScaleX(kCaptionColumn + 240 + 75), ScaleX(kCaptionColumn + 240 + 75 + 10),
                             ScaleX(kCaptionColumn + 240 + 75 + 10 + 75),
                             ScaleX(kCaptionColumn + 240 + 75 + 10 + 75 + 10)};
  list->GetLineFormat(2)->SetColumns(format2, 0);
  SetLineEnds(list, list->Width());
  list->AddGroup(Translate(u"Common", u"PresetSettings", u"?Preset Settings?"), 6);
  TOptionsLine* line = list->AddLine(1);
  line->AddProp(&NewLabelProp, Translate(u"Common", u"PresetName", u"?PresetName?"));
  TOptionsProp* cell = line->AddProp(&NewButtonProp);
  fPresetChooser = dynamic_cast<TFrameButton*>(cell->Control());
  if (!fPresetChooser) return;
  fPresetChooser->SetNameText(TByteString::FromText(u"PresetComboList"));
  TComboHelper* combo = AttachButtonCombo(this, fPresetChooser, true);
  LoadPresetNames(&combo->Items);
  combo->Items.SetIgnoreCase(true);
  int32_t chosen = combo->Items.PositionOf(kMainPresetShownName);
  if (chosen < 0 && combo->Items.ItemCount() > 0) chosen = 0;
  if (chosen >= 0) fPresetChooser->GetCaption()->SetText(combo->Items.TextAt(chosen));
  GetEvents(fPresetChooser)->Subscribe(kCtlChanged, this);
  line->SetEnabled(false);
  list->Realign(0);
  // Firing the change event now loads the shown preset through PresetChosen; LoadSettings may
  // switch to another preset afterwards.
  fPresetChooser->NotifyEvent(kCtlChanged, nullptr);
}

// Finds the entry whose text matches the shown caption and loads the package named by its section
// key. A caption that matches no entry does nothing.
void TMainFrame::PresetChosen() {
  if (!fPresetChooser) return;
  TComboHelper* combo = GetComboHelper(fPresetChooser);
  if (!combo) return;
  const int32_t index = combo->Items.PositionOf(fPresetChooser->GetCaption()->Text());
  if (index < 0) return;
  if (auto* section = dynamic_cast<TIniList*>(static_cast<TRefObject*>(combo->Items.ObjectAt(index))))
    SelectPreset(IniGetKey(section));
}

// fCurrentPreset is cleared first, so a failed load leaves neither preset set. fPackagePreset
// stays the untouched template for new files, while fCurrentPreset is the copy that the options
// list edits.
void TMainFrame::SelectPreset(const UString& packageName) {
  fCurrentPreset.Reset();
  TRef<TZYLVideoPreset> loaded;
  try {
    loaded = LoadPresetPackage(packageName, PresetListFolder());
  } catch (...) {
    // An unreadable package counts as a missing one.
  }
  fPackagePreset = std::move(loaded);
  if (!fPackagePreset) {
    ReportMissingPreset(packageName);
    return;
  }
  fCurrentPreset = fPackagePreset->Clone();
  RebindPresets();
  // The current resolution choice is pushed into the new presets before the options are shown.
  ApplyResolution();
  RefreshPresetProperties();
  fResetPreview = 1;
  FilesChanged(this, false);
}

void TMainFrame::ReportMissingPreset(const UString& packageName) {
  // The ## in the message is replaced with the package name.
  const UString text = kxTemplateIniUtils::ReplaceDoubleHash(
      Translate(u"Messages", u"PresetMissing", u"?The preset ## cannot be loaded.?"), packageName);
  Ask(text, ProgramData()->GetProgramName(), {Translate(u"Common", u"BtnOK", u"?OK?")}, 0, 0, si_Error);
}

// Matches the package name against each entry's section key, without case, and loads the match
// through PresetChosen. Returns false when no entry matches, leaving the preset as it was.
bool TMainFrame::ShowPresetName(const UString& packageName) {
  TComboHelper* combo = fPresetChooser ? GetComboHelper(fPresetChooser) : nullptr;
  if (!combo) return false;
  for (int32_t i = 0; i < combo->Items.ItemCount(); ++i) {
    auto* section = dynamic_cast<TIniList*>(static_cast<TRefObject*>(combo->Items.ObjectAt(i)));
    if (!section || !SameTextIgnoreCase(IniGetKey(section), packageName)) continue;
    fPresetChooser->GetCaption()->SetText(combo->Items.TextAt(i));
    PresetChosen();
    return true;
  }
  return false;
}

void TMainFrame::UpdatePresetHeader() {
  TFrameOptionsList* list = fOptionsList.Get();
  // Needs the header line and the preset name line that BuildPresetChooser adds.
  if (!list || list->LineCount() < 2) return;
  if (TOptionsProp* header = list->Line(0)->Prop(0)) {
    header->SetCaption(Translate(u"Common", u"PresetSettings", u"?Preset Settings?"));
    header->SetSize(header->GetWidth(), header->Height());
  }
  if (TOptionsProp* caption = list->Line(1)->Prop(0))
    caption->SetCaption(Translate(u"Common", u"PresetName", u"?PresetName?"));
  const int32_t width = list->Width();
  // Shrinking by one and restoring the width puts the list through a resize without changing its
  // final size.
  list->SetSize(width - 1, list->Height());
  list->SetSize(width, list->Height());
}

// Rebuilds the property lines below the first two from the selected files. Their values are merged
// with NarrowCommonValues, so a value shows only when every selected file has the same one, and
// the result is loaded into the current preset. A call made while the helper holds updates returns
// at once.
void TMainFrame::RefreshPresetProperties() {
  if (fPropHelper && fPropHelper->IsHolding()) return;
  TFrameOptionsList* list = fOptionsList.Get();
  if (fPropHelper) fPropHelper->HoldUpdates();
  // Lines from 2 on are deleted under a hold, so the helper does not react to their removal.
  if (list->LineCount() > 2) list->DeleteLines(2, list->LineCount() - 1);
  if (fPropHelper) fPropHelper->ReleaseUpdates();

  TRef<TIniSection> merged;
  int32_t selected = 0;
  for (int32_t i = 0; i < fFiles->ItemCount(); ++i) {
    if (!IsSelected(i)) continue;
    ++selected;
    TZYLVideoPreset* preset = PresetOf(fFiles.Get(), i);
    TRef<TIniSection> values = MakeRef<TIniSection>();
    if (preset) preset->SaveValues(values.Get());
    if (!merged)
      merged = std::move(values);
    else
      NarrowCommonValues(merged.Get(), values.Get());
  }
  if (!fCurrentPreset) return;
  // With no selection, an empty value set is loaded.
  if (!merged) merged = MakeRef<TIniSection>();
  fCurrentPreset->LoadValues(merged.Get());
  // The property helper is made on first use and handed to the tool panel. It reports edits to
  // PropertyChanged and asks this frame for the trim context and the focused file name.
  if (!fPropHelper) {
    fPropHelper = MakeRef<TVCPropHelper>(list);
    fPropHelper->OnValueChanged = TVCValueChangedProc::Bind<&TMainFrame::PropertyChanged>(this);
    fPropHelper->TrimInfoProvider = TVCTrimInfoProc::Bind<&TMainFrame::GetTrimContext>(this);
    fPropHelper->FileNameProvider = TVCFileNameProc::Bind<&TMainFrame::GetFocusedFile>(this);
    fTopToolPanel->SetPropHelper(fPropHelper.Get());
  }
  fPropHelper->SetGlobalResolution(GetResolutionChoice());
  fPropHelper->ShowPreset(fCurrentPreset.Get(), selected);
  // The options list shows only while at least one file is selected.
  list->SetVisible(selected > 0);
  // An open trim editor follows the focused file.
  if (TTrimHelper* trim = fPropHelper->TrimHelper(); trim && trim->IsShown()) {
    const int32_t focused = FocusedIndex();
    trim->SetFileName(focused >= 0 ? fFiles->TextAt(focused) : UString());
  }
  list->Realign(0);
}

// Only a real change copies the values to the files and rebuilds the preview.
void TMainFrame::PropertyChanged(TOptionsProp* /*cell*/, bool changed) {
  if (changed) FilesChanged(this, true);
}

// Gives the trim editor the viewer's current position and the focused file's duration, read from
// the file on each call. Both stay 0 when no file is focused.
void TMainFrame::GetTrimContext(TRefObject* /*asker*/, int32_t& position, int32_t& duration) {
  position = 0;
  duration = 0;
  const int32_t focused = FocusedIndex();
  if (focused < 0) return;
  if (fPreviewPanel) position = fPreviewPanel->CurrentPosition();
  TVideoParams params{};
  GetVideoParams(params, fFiles->TextAt(focused));
  duration = static_cast<int32_t>(VideoDurationMsExact(params));
}

void TMainFrame::GetFocusedFile(UString& path, TRefObject* /*asker*/) {
  const int32_t focused = FocusedIndex();
  path = focused >= 0 ? fFiles->TextAt(focused) : UString();
}

// --- Resolution and join mode ---

void TMainFrame::FillResolutionList(TStringList* items) {
  // Reads item1, item2 and so on from the AspectList section and stops at the first missing
  // number, so a gap hides every later item. Each entry shows the value's translation and keeps
  // its own clone of the INI item, whose raw value GetResolutionChoice reads back.
  ReleaseObjects(items);
  TIniList* aspects = IniFindSection(fSettings.Get(), u"AspectList");
  for (int32_t n = 1;; ++n) {
    TIniItem* item = IniFindItemNumbered(aspects, u"item", n);
    if (!item) break;
    const UString value = IniGetString(item);
    AppendOwned(items, Translate(u"VideoOutput", value, value), item->Clone());
  }
}

// Maps the shown, translated caption back to the raw value stored with its entry, and spells auto
// in any case as Auto. Returns empty when the combo is missing or no entry matches.
UString TMainFrame::GetResolutionChoice() {
  TComboHelper* combo = fTopToolPanel ? fTopToolPanel->ResolutionCombo() : nullptr;
  if (!combo) return UString();
  const UString shown = fTopToolPanel->ResolutionChooser()->GetCaption()->Text();
  for (int32_t i = 0; i < combo->Items.ItemCount(); ++i) {
    if (combo->Items.TextAt(i) != shown) continue;
    const UString value = IniGetString(dynamic_cast<TIniItem*>(static_cast<TRefObject*>(combo->Items.ObjectAt(i))));
    return SameTextIgnoreCase(value, u"Auto") ? UString(u"Auto") : value;
  }
  return UString();
}

// Enables the width and height edits only for Custom, then writes the resulting size into the
// current preset and into each file's preset.
void TMainFrame::ApplyResolution() {
  fTopToolPanel->SetCustomSizeEnabled(SameTextIgnoreCase(GetResolutionChoice(), u"Custom"));
  const UString aspect = GetGlobalAspect();
  if (fPropHelper) fPropHelper->SetGlobalResolution(aspect);
  if (fCurrentPreset) {
    SetResolutionOf(fCurrentPreset.Get(), aspect);
    for (int32_t i = 0; i < fFiles->ItemCount(); ++i) SetResolutionOf(PresetOf(fFiles.Get(), i), aspect);
  }
  RefreshPresetProperties();
  // Every file's project has the new frame: the preview is built again.
  if (fFiles->ItemCount() > 0) FilesChanged(this, false);
}

// fPresetMode is set before the check box is synced. A change event raised by SetChecked therefore
// comes back here with the same mode and returns at once.
void TMainFrame::SetPresetMode(uint8_t mode) {
  if (mode == fPresetMode) return;
  fPresetMode = mode;
  if (fTopToolPanel && fTopToolPanel->JoinCheckBox()) fTopToolPanel->JoinCheckBox()->SetChecked(mode == 0);
  fResetPreview = 1;
  if (fFiles->ItemCount() > 0) FilesChanged(this, false);
}

// --- Status bar and media information ---

void TMainFrame::SetStatusText(int32_t index, const UString& text, int32_t minWidth) {
  // Entries only grow: the width is the larger of the scaled minimum and the current width.
  TFrameCaption* caption = fBottomToolPanel ? fBottomToolPanel->StatusCaption(index) : nullptr;
  if (!caption) return;
  caption->SetText(text);
  caption->SetSize(std::max(ScaleX(minWidth), caption->GetWidth()), caption->Height());
}

// Realignment is held while the captions change and released once at the end. With fewer than two
// files selected, the text shows the focused position (focused + 1, so 0 with no focus); otherwise
// it shows the selection count. Either is followed by the total: 5 files with the third focused
// give 3 and 5.
void TMainFrame::UpdateStatusBar() {
  TToolBarHelper* bar = fBottomToolPanel ? fBottomToolPanel->StatusBar() : nullptr;
  if (!bar) return;
  bar->HoldRealign();
  const int32_t selected = SelectedCount();
  const int32_t focused = FocusedIndex();
  UString text;
  if (selected < 2)
    text = kxTemplateIniUtils::ReplaceDoubleHash(Translate(u"StatusBar", u"Status_SelectCountN", u"File ## from ##?"),
                             IntegerToText(focused + 1));
  else
    text = kxTemplateIniUtils::ReplaceDoubleHash(Translate(u"StatusBar", u"Status_SelectCount", u"Selected ## from ##?"),
                             IntegerToText(selected));
  text = kxTemplateIniUtils::ReplaceDoubleHash(text, IntegerToText(fFiles->ItemCount()));
  SetStatusText(TVCBottomToolPanel::kStatusSelectCount, text, 100);
  if (focused >= 0)
    SetStatusText(TVCBottomToolPanel::kStatusFileName, ExtractNamePart(fFiles->TextAt(focused)), 170);
  // Another file's figures never stand beside this one's name: they come
  // with its information, or stay empty when it cannot be read.
  if (!PathsEqual(fStatusInfoFile, focused >= 0 ? fFiles->TextAt(focused) : UString())) ShowMediaFigures(nullptr);
  bar->ReleaseRealign();
  // The media figures for the focused file arrive later through FileInfoReady.
  if (fFileInfo) fFileInfo->Request(focused >= 0 ? fFiles->TextAt(focused) : UString());
}

// Answers for a file that is no longer focused are dropped. An unreadable file clears the figures
// but is still noted as the shown file, so UpdateStatusBar does not clear them again.
void TMainFrame::FileInfoReady(int32_t /*code*/, TRefObject* data) {
  auto* info = dynamic_cast<TVCFileData*>(data);
  if (!info) return;
  const int32_t focused = FocusedIndex();
  if (fFiles->ItemCount() == 0 && focused < 0) return;
  if (focused < 0 || !PathsEqual(info->FileName, fFiles->TextAt(focused))) return;
  ShowMediaFigures(info->IsValid() ? info : nullptr);
  fStatusInfoFile = info->FileName;
}

// Null gives empty figures; otherwise the width x height, such as 1920x1080, and the duration as
// clock text.
void TMainFrame::ShowMediaFigures(const TVCFileData* info) {
  fStatusInfoFile.clear();
  SetStatusText(TVCBottomToolPanel::kStatusResolution,
                info ? IntegerToText(info->Params.Size.X) + u"x" + IntegerToText(info->Params.Size.Y) : UString(), 75);
  SetStatusText(TVCBottomToolPanel::kStatusDuration,
                info ? MsToClockText(static_cast<int64_t>(VideoDurationMsExact(info->Params))) : UString(), 90);
}

// --- File menu, information, audio ---

void TMainFrame::ShowFileMenu(TFrameControl* item, kxDrawFrameUtils::TMouseData* mouse) {
  // Once a menu has been shown, another request within the guard time of the last one is ignored.
  const uint32_t now = static_cast<uint32_t>(ClockMs());
  if (fMenuShown && ElapsedSince(fLastMenuTime, now) < kFileMenuGuardMs) return;
  fMenuShown = true;
  fLastMenuTime = now;
  kxVCListView::TFrameFileListView* view = fListViewHelper->ListView();
  if (!view) return;
  int32_t index = -1;
  TPoint at{0, 0};
  // A mouse request maps the pointer to form coordinates and finds the item under it. A request
  // without mouse data uses the given item and pops the menu at its centre.
  if (mouse) {
    TFrameControl* receiver = item ? item : view;
    at = TFrameControl::LocalToForm(receiver, mouse->Pos.X, mouse->Pos.Y);
    index = view->IndexOfItem(view->ItemAtPoint(at, false));
  } else if (item) {
    index = view->IndexOfItemChild(item);
    at = TFrameControl::LocalToForm(item, item->Width() / 2, item->Height() / 2);
  }
  if (index < 0 || index >= fFiles->ItemCount()) return;
  // The path is kept rather than the index, so the context-menu commands find the file even if the
  // list is reordered before they run.
  fFileMenuPath = fFiles->TextAt(index);
  if (TRef<TMenuDesc> menu = BuildMenu(fFileMenu.Get())) PopupFileMenu(std::move(menu), at);
}

void TMainFrame::PopupFileMenu(TRef<TMenuDesc> menu, TPoint at) {
  // Detach hands the menu's reference on to PopupMenu.
  PopupMenu(fServices, menu.Detach(), at.X, at.Y, true);
}

void TMainFrame::ShowFileInfo(int32_t index) {
  if (index < 0 || index >= fFiles->ItemCount()) return;
  tamrel::ShowFileInfo(fFiles->TextAt(index), 2, fServices);
}

TRef<TZylAudioExport> TMainFrame::NewAudioExport() { return TZylAudioExport::Create(); }

// Builds a one-file project from a clone of the current preset loaded with an empty value set, so
// none of the file's own values apply. The audio is exported beside the source with its extension
// replaced by .mp3. The export object is made once and reused.
void TMainFrame::ExtractAudio(int32_t index) {
  if (!fCurrentPreset || index < 0 || index >= fFiles->ItemCount()) return;
  const UString path = fFiles->TextAt(index);
  const UString output = ReplaceExtension(path, u".mp3");
  TRef<TZYLVideoPreset> reset = fCurrentPreset->Clone();
  TRef<TIniSection> empty = MakeRef<TIniSection>();
  reset->LoadValues(empty.Get());
  TRef<TStringList> one = MakeRef<TStringList>();
  one->AppendString(path);
  TRef<TIniFile> project;
  {
    // The builder sits in its own scope, so it is released before the export starts.
    TRef<TVideoConvertBuilder> builder = MakeRef<TVideoConvertBuilder>(one.Get());
    project = builder->Build(reset.Get(), 0, 1);
  }
  if (!project) return;
  const int32_t duration = kxTemplateIniUtils::GetSlideDuration(IniFindSection(project.Get(), u"Times"), 1);
  if (!fAudioExport) fAudioExport = NewAudioExport();
  if (!fAudioExport) return;
  // Whether the project's first slide lasts longer than 0 is passed to the export as a flag.
  fAudioExport->Start(fServices, duration > 0, fListViewHelper->ListView(), output, std::move(project));
}

// --- Tasks ---

void TMainFrame::LoadTask(const UString& taskId) {
  // Reads TaskData from the task's folder and does nothing when it is missing. The stored preset
  // is chosen first; then each itemN path becomes a file whose preset clone takes the values of
  // section fileN.
  const UString path = ProgramData()->GetTaskListFolder() + WithTrailingSlash(taskId) + u"TaskData";
  if (taskId.empty() || !PathIsFile(path)) return;
  fTaskGuid = taskId;
  TRef<TIniFile> document = IniLoadFileObject(path);
  if (!document) return;
  const UString presetName = IniReadString(document.Get(), u"PresetName", UString());
  if (presetName.empty()) return;
  // The task's values then show under the current preset: the user must know.
  if (!ShowPresetName(presetName)) ReportMissingPreset(presetName);
  // Without a preset the task's values cannot be shown: the window starts
  // empty, keeping the task's GUID.
  if (!fCurrentPreset) return;
  ReleaseAllFiles();
  int32_t mode = 1;
  // When TryTextToInt reports non-zero, or the mode is neither 0 nor 1, mode 1 is used.
  if (TryTextToInt(IniReadString(document.Get(), u"PresetMode", UString()), mode) != 0 || (mode != 0 && mode != 1))
    mode = 1;
  SetPresetMode(static_cast<uint8_t>(mode));
  if (fTopToolPanel) fTopToolPanel->JoinCheckBox()->SetChecked(fPresetMode == 0);
  for (int32_t n = 1;; ++n) {
    TIniItem* item = IniFindItemNumbered(document.Get(), u"item", n);
    if (!item) break;
    TIniList* values = IniFindSectionNumbered(document.Get(), u"file", n);
    // A file without a value section gets an empty one, so its clone keeps the preset's own
    // values.
    if (!values) values = IniAddSectionNumbered(document.Get(), u"file", n);
    TRef<TZYLVideoPreset> clone = fCurrentPreset->Clone();
    clone->LoadValues(values);
    AppendOwned(fFiles.Get(), tasklist::TaskPathOfValue(IniGetString(item)), std::move(clone));
  }
  RefreshFileList();
  // Marks the task as loaded, which CreateTask passes on as EditsTask.
  fTaskLoaded = 1;
}

// Pauses the preview while the task is made. Nothing happens when no listed file exists on disk.
// Once the task is created, the task list is started and the window closes through FrameTick after
// the close delay.
void TMainFrame::CreateTask() {
  PausePreview(fPreviewPanel.Get());
  TTaskCreation task;
  task.Owner = fServices;
  task.TaskListFolder = ProgramData()->GetTaskListFolder();
  task.VersionFolder = ProgramData()->VersionFolder;
  task.ResourcesFolder = ProgramData()->ResourcesFolder;
  task.ApplicationFolder = AppFolder;
  task.Guid = GetTaskGuid();
  task.EditsTask = fTaskLoaded != 0;
  task.Preset = fCurrentPreset.Get();
  task.PresetMode = fPresetMode;
  task.GlobalAspect = GetGlobalAspect();
  task.ListedCount = fFiles->ItemCount();
  task.Asker = TTaskAskProc::Bind<&TMainFrame::Ask>(this);
  TRef<TStringList> files = MakeRef<TStringList>();
  if (CollectTaskFiles(files.Get()) == 0) return;
  if (task.Run(files.Get()) != tcr_Created) return;
  LaunchTaskList();
  fCloseDelay = DelayStartNow();
  RequestFrameTick();
}

void TMainFrame::LaunchTaskList() {
  try {
    // The bundle path is quoted so that a path with spaces stays one argument.
    RunCommandLine(u"\"" + BundlePath + u"\" -TaskListMode");
  } catch (...) {
    // The task waits in its folder for the next task-list run.
  }
}

// Made on first need and then kept; a loaded task keeps its own GUID.
UString TMainFrame::GetTaskGuid() {
  if (fTaskGuid.empty()) fTaskGuid = GUIDToText(NewGUID());
  return fTaskGuid;
}

// For Custom, the size is built from the two edits as typed: 1000 and 500 give 1000x500. Every
// other choice is returned as it is.
UString TMainFrame::GetGlobalAspect() {
  const UString choice = GetResolutionChoice();
  if (!SameTextIgnoreCase(choice, u"Custom") || !fTopToolPanel) return choice;
  return fTopToolPanel->WidthEdit()->GetText() + u"x" + fTopToolPanel->HeightEdit()->GetText();
}

}  // namespace converter
}  // namespace tamrel
