/*
 * Shows a folder of tasks as rows in a list box, with a New Task button in the list's top panel
 * and a show/hide-finished toggle placed under the last shown row. Each row loads its task from
 * its GUID's folder, builds its name caption, file-count caption, state bar and icon buttons on
 * the first Refresh, and keeps the running progress in fRunPercent so the bar does not go back.
 * Edit and delete clicks leave a row as kTaskRowEdit and kTaskRowDelete events, which the list
 * turns into OnEdit and OnDelete calls. Rescan matches rows to the folder's GUIDs, Sort moves open
 * tasks above finished ones, and ApplyShowFinished and PlaceToggle follow the toggle.
 */
#include "app/tasks/vcTaskList.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/data/vcProgramData.h"
#include "app/icons/vcAppIcons.h"
#include "controls/options/kxFrameCaptionUtils.h"
#include "controls/options/kxFrameHint.h"
#include "controls/options/kxFrameListBox.h"
#include "controls/progress/kxSmallProgress.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/containers/kxLists.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kpFileUtilsEx.h"
#include "core/time/kxDateTimeUtils.h"
#include "formats/local/kxLocal.h"
#include "project/walkers/kxTemplateIniUtils.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/controls/kxFrameList.h"
#include "ui/controls/kxFrameScrollBox.h"

namespace tamrel {

using tasklist::TTaskData;

namespace {

// 96-DPI units.
constexpr int32_t kRowMargin = 10;
constexpr int32_t kButtonGap = 3;
constexpr int32_t kStateBarHeight = 23;
constexpr int32_t kTopBarHeight = 40;  // the top panel and the toggle
constexpr int32_t kToggleSpacing = 10;
// Not below the default width, and wide enough for the caption.
constexpr uint8_t kNewTaskWidthMode = kButtonSizeAtLeastDefault | kButtonSizeFollowCaption;
// What TaskState reports for a row that has no loaded task.
constexpr uint8_t kNoState = 0xFF;

const char16_t* const kDocumentName = u"TaskData";

// The creator's reference goes: the parent's child list holds the control.
template <class T>
T* AdoptListControl(T* control) {
  // A null control passes through unchanged, so callers that can fail creation check the result;
  // the returned pointer is borrowed, which is why Cleanup only nulls the fields holding it.
  if (control) TRefObject::DropReference(control);
  return control;
}

// Yields null for list items that are not task rows, so Row and FocusedRow can return null at a
// valid index.
TFrameTaskListItem* AsRow(TFrameListItem* item) { return dynamic_cast<TFrameTaskListItem*>(item); }

UString TaskText(const char16_t* section, const char16_t* key, const char16_t* defaultText) {
  return Translate(section, key, defaultText);
}

int32_t Bottom(TFrameControl* control) { return control->GetPosition().Y + control->Height(); }

void CenterWithin(TFrameControl* control, TFrameControl* parent) {
  control->SetPosition((parent->Width() - control->Width()) / 2, (parent->Height() - control->Height()) / 2);
}

}  // namespace

// Only the first non-finished item adds a partial share; later items add to the total only.
// Example: durations {1000, 2000, 1000}, states {Finished, Waiting, Waiting}, percent 50 gives sum
// 1000 + 1000 = 2000 over 4000, so 50.
double TaskProgressPercent(std::span<const int32_t> durations, std::span<const uint8_t> states, double percent) {
  int64_t sum = 0;
  int64_t total = 0;
  bool current = true;
  for (std::size_t i = 0; i < durations.size(); ++i) {
    // Negative durations count as 0, in both the sum and the total.
    const int64_t d = std::max(durations[i], 0);
    total += d;
    // Items past the end of states count as waiting.
    const uint8_t state = i < states.size() ? states[i] : uint8_t{tasklist::ts_Waiting};
    if (state == tasklist::ts_Finished) {
      sum += d;
    } else if (current) {
      // The partial share is rounded to a whole unit of duration before the division below.
      sum += static_cast<int64_t>(std::nearbyint(static_cast<double>(d) * percent / 100.0));
      current = false;
    }
  }
  // Items without any duration: no fraction to show.
  if (total == 0) return 0;
  return static_cast<double>(sum) / static_cast<double>(total) * 100.0;
}

// ---- Rows ----

TFrameTaskListItem::TFrameTaskListItem(TFrameList* list, int32_t index, UString guid, UString taskListFolder,
                                       UString resourcesFolder, TTaskPausedProc isPaused)
    : TFrameListItem(list, index),
      fGuid(std::move(guid)),
      fTaskListFolder(std::move(taskListFolder)),
      fResourcesFolder(std::move(resourcesFolder)),
      fIsPaused(isPaused) {
  // The task is loaded, and the controls are built if the document's file info refreshes, before
  // the list gets the row.
  Reload();
}

void TFrameTaskListItem::Cleanup() {
  // The child controls belong to the row's child list, so the fields are only forgotten here.
  fTask.Reset();
  fNameCaption = nullptr;
  fMoreFilesCaption = nullptr;
  fStateBar = nullptr;
  fEditButton = nullptr;
  fDeleteButton = nullptr;
  TFrameListItem::Cleanup();
}

uint8_t TFrameTaskListItem::TaskState() const { return fTask ? fTask->GetTaskState() : kNoState; }

void TFrameTaskListItem::Reload() {
  fTask = MakeRef<TTaskData>(fGuid, fTaskListFolder, fResourcesFolder);
  // A task with no finished item starts (again) from nothing.
  bool underWay = false;
  // The loop stops at the first finished item. A reload in the middle of a run keeps fRunPercent,
  // so the bar does not drop back to 0 between items.
  for (int32_t i = 0; i < fTask->ItemCount() && !underWay; ++i)
    underWay = fTask->GetItemState(i) == tasklist::ts_Finished;
  if (!underWay) fRunPercent = 0;
  const UString folder = WithTrailingSlash(fTaskListFolder) + fGuid;
  // The task's folder is made if it is missing.
  if (!PathIsFolder(folder)) CreateFolderPath(folder);
  // Without file info the controls keep what they showed; a new row then has no controls at all.
  if (fTask->RefreshFileInfo()) Refresh();
}

void TFrameTaskListItem::SetShown(bool shown) {
  // Both flags are read elsewhere: Rescan and PlaceToggle take enabled rows as shown.
  SetEnabled(shown);
  SetVisible(shown);
}

bool TFrameTaskListItem::HasChanged() const {
  TFileParams info;
  // A missing document counts as changed, so UpdateRow reloads the row.
  if (!GetFileInfo(tasklist::TaskDocumentPath(fTaskListFolder, fGuid), info)) return true;
  return !fTask || CompareDateTimes(info.LastWriteTime, fTask->GetFileDate()) != 0;
}

TFrameCaption* TFrameTaskListItem::NewCaption(const char16_t* name) {
  // The name identifies the child within the row's frame.
  TFrameCaption* caption = AdoptListControl(NewFrameCaption(NewChildFrame(), TByteString::FromText(name)));
  caption->SetAlignment(kCaptionAlignLeft);
  return caption;
}

TFrameSpeedButton* TFrameTaskListItem::NewIconButton(const char16_t* name, uint8_t icon) {
  TFrameSpeedButton* button = AdoptListControl(NewSpeedButton(NewChildFrame(), TByteString::FromText(name)));
  // A failed button stays null; Layout and HandleEvent skip null buttons.
  if (!button) return nullptr;
  TControlStyles* styles = GetStyles();
  TRef<TImage> image =
      RowIconForStyles(static_cast<TRowIcon>(icon), styles, styles ? styles->ScaleX : 1.0);
  if (image) {
    TFrameImage* view = NewFrameImageShowing(button->GetCaption(), image.Detach(), true);
    TRefObject::DropReference(view);
  }
  button->SetAutoWidth(true);
  button->SetAutoHeight(true);
  // The row hears its own button clicks and forwards them in HandleEvent.
  TFrameControl::GetEvents(button)->Subscribe(kCtlClick, this);
  return button;
}

void TFrameTaskListItem::Refresh() {
  if (!fTask) return;
  // Controls are made only on the first Refresh; later calls update texts and layout, so reloads
  // add no duplicates.
  if (!fNameCaption) {
    fNameCaption = NewCaption(u"Name");
    TFontParams font;
    fNameCaption->GetParentFontParams(font);
    font.Style |= FontStyleBit(fs_Bold);
    fNameCaption->SetFontExcept(font, FontParamBit(fp_Style));
  }
  // Empty when the task names no paths.
  fNameCaption->SetText(fTask->PathCount() > 0 ? ExtractNamePart(fTask->ItemPath(0)) : UString());

  const int32_t count = fTask->ItemCount();
  if (count > 1) {
    if (!fMoreFilesCaption) fMoreFilesCaption = NewCaption(u"MoreFiles");
    // The "##" placeholder takes the count of further items: with 3 items the default text reads
    // "and 2 file(-s)".
    fMoreFilesCaption->SetText(
        kxTemplateIniUtils::ReplaceDoubleHash(TaskText(u"Common", u"MoreFiles_Header", u"and ## file(-s)"), IntegerToText(count - 1)));
  }

  if (!fStateBar) {
    fStateBar = AdoptListControl(NewFrameSmallProgress(NewChildFrame()));
    // The bar takes no mouse input of its own.
    fStateBar->MouseTransparent = 1;
    // Only the height is fixed here; Layout sets the width.
    fStateBar->SetSize(fStateBar->Width(), ScaleY(kStateBarHeight));
  }
  ShowState();

  // Delete is made first, and Layout puts the edit button to its left.
  if (!fDeleteButton) fDeleteButton = NewIconButton(u"Delete", static_cast<uint8_t>(TRowIcon::Delete));
  if (!fEditButton) fEditButton = NewIconButton(u"Edit", static_cast<uint8_t>(TRowIcon::Edit));
  Layout();
}

void TFrameTaskListItem::ShowState() {
  // Relies on fTask and fStateBar being set, which Refresh ensures before calling it.
  switch (fTask->GetTaskState()) {
    case tasklist::ts_Finished:
      fStateBar->SetPercent(100);
      fStateBar->SetText(TaskText(u"Task", u"Finished", u"Finished"));
      break;
    case tasklist::ts_Skipped:
      fStateBar->SetPercent(0);
      // The reason rides along, so the list tells why without opening the task.
      fStateBar->SetText(TaskText(u"Task", u"Skipped", u"Skipped") +
                         (fTask->SkipReason().empty() ? UString() : u": " + fTask->SkipReason()));
      break;
    case tasklist::ts_Waiting:
      if (fIsPaused && fIsPaused()) {
        // Only the text changes; the percent shown before the pause stays.
        fStateBar->SetText(TaskText(u"Task", u"Paused", u"Paused"));
      } else if (fRunPercent > 0) {
        // Between two items of a running task: what is done stays shown.
        fStateBar->SetText(UString());
        fStateBar->SetPercent(static_cast<float>(fRunPercent));
      } else {
        fStateBar->SetPercent(0);
        fStateBar->SetText(TaskText(u"Task", u"Wait", u"Wait"));
      }
      break;
    // Other states leave the bar as it was.
    default:
      break;
  }
  UpdateStateHint();
}

TFrameControlHint* TFrameTaskListItem::StateHint() {
  TFrameControlHint* hint = FindTagOfClass<TFrameControlHint>();
  // A hint tag without lines is reported as no hint.
  return hint && !hint->Lines().empty() ? hint : nullptr;
}

void TFrameTaskListItem::UpdateStateHint() {
  // With no bar, or with a text that fits, any hint tag is removed.
  if (!fStateBar || !fStateBar->TextElided()) {
    if (TList* tags = GetTagList()) tags->RemoveOfClass<TFrameControlHint>();
    return;
  }
  TFrameControlHint* hint = FindTagOfClass<TFrameControlHint>();
  // The row's tag list holds a new hint.
  if (!hint) hint = new TFrameControlHint(this, true);
  // The hint carries the bar's full text, not the cut one.
  hint->SetLines({fStateBar->DisplayText()});
}

void TFrameTaskListItem::ShowProgress(double percent) {
  if (!fTask || !fStateBar) return;
  std::vector<int32_t> durations;
  std::vector<uint8_t> states;
  for (int32_t i = 0; i < fTask->ItemCount(); ++i) {
    durations.push_back(fTask->ItemDuration(i));
    states.push_back(fTask->GetItemState(i));
  }
  // Progress never goes back while the task runs: an encode's own figure
  // may dip, and the items' durations are only estimates.
  fRunPercent = std::max(fRunPercent, TaskProgressPercent(durations, states, percent));
  // The text is cleared so the bar shows only the percent.
  fStateBar->SetText(UString());
  fStateBar->SetPercent(static_cast<float>(fRunPercent));
  UpdateStateHint();
}

// Buttons are right-aligned from the row's edge: with width 400, gap 3 and 24-wide buttons, delete
// sits at x 373 and edit at 346. The name may use the space up to the left button. The further
// captions are indented by two margins and narrowed by four, so both sides get equal space.
void TFrameTaskListItem::Layout() {
  const int32_t mx = ScaleX(kRowMargin), my = ScaleY(kRowMargin);
  const int32_t gx = ScaleX(kButtonGap), gy = ScaleY(kButtonGap);
  const int32_t w = Width();
  if (fDeleteButton) fDeleteButton->SetPosition(w - gx - fDeleteButton->Width(), gy);
  if (fEditButton)
    fEditButton->SetPosition((fDeleteButton ? fDeleteButton->GetPosition().X : w) - gx - fEditButton->Width(), gy);
  if (!fNameCaption) return;
  fNameCaption->SetPosition(mx, my);
  const int32_t right = fEditButton     ? fEditButton->GetPosition().X
                        : fDeleteButton ? fDeleteButton->GetPosition().X
                                        : w - mx;
  // The max with 0 keeps the width valid in very narrow rows.
  fNameCaption->SetSize(std::max(std::min(fNameCaption->GetWidth(), right - mx), 0), fNameCaption->GetHeight());
  int32_t y = Bottom(fNameCaption);
  for (TFrameControl* control : {static_cast<TFrameControl*>(fMoreFilesCaption), static_cast<TFrameControl*>(fStateBar)}) {
    if (!control) continue;
    control->SetPosition(2 * mx, y + my);
    // The bar's height is reset to the scaled constant on each layout.
    const int32_t height = control == fStateBar ? ScaleY(kStateBarHeight) : control->GetHeight();
    control->SetSize(std::max(w - 4 * mx, 0), height);
    y = Bottom(control);
  }
  // The bar's new width may cut its text, or no longer.
  UpdateStateHint();
}

void TFrameTaskListItem::Resized() {
  TFrameListItem::Resized();
  Layout();
}

// Adds a top margin, then each present control with the margin above it, then the padding. Example
// with margin 10 and heights 20, 16 and 23: 10 + 30 + 26 + 33 = 99, plus padding. The base class's
// height is the minimum.
int32_t TFrameTaskListItem::GetHeightForWidth(int32_t width) {
  const int32_t inherited = TFrameListItem::GetHeightForWidth(width);
  const int32_t my = ScaleY(kRowMargin);
  int32_t own = my;
  if (fNameCaption) own += my + fNameCaption->GetHeight();
  if (fMoreFilesCaption) own += my + fMoreFilesCaption->GetHeight();
  if (fStateBar) own += my + ScaleY(kStateBarHeight);
  const TRect padding = GetPadding();
  return std::max(inherited, own + padding.Top + padding.Bottom);
}

void TFrameTaskListItem::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // The base class sees every event before the buttons are checked.
  TFrameListItem::HandleEvent(sender, eventId, data);
  if (eventId != kCtlClick || !sender) return;
  // The row is passed as data; the list subscribed to these events in AddRow.
  if (sender == fEditButton) NotifyEvent(kTaskRowEdit, this);
  else if (sender == fDeleteButton) NotifyEvent(kTaskRowDelete, this);
}

// ---- The toggle ----

TFrameShowHideTaskControl::TFrameShowHideTaskControl(TDrawFrame* frame, bool showFinished)
    : TFramePanel(frame), fShowFinished(showFinished) {}

void TFrameShowHideTaskControl::SetShowFinished(bool flag) {
  fShowFinished = flag;
  // The caption is made and subscribed to on the first call only.
  if (!fCaption) {
    fCaption = AdoptListControl(NewFrameCaption(NewChildFrame(), TByteString::FromText(u"Link")));
    fCaption->SetSpacing(kToggleSpacing);
    GetHyperlinkHelper(fCaption);
    TFrameControl::GetEvents(fCaption)->Subscribe(kCtlClick, this);
    // A new text or font measures anew: the link's hot font is narrower than
    // its plain one, and a caption sized while hot would be cut once the
    // pointer leaves.
    TFrameControl::GetEvents(fCaption)->Subscribe(kCtlChanged, this);
  }
  fCaption->SetText(flag ? TaskText(u"Common", u"HideFinishedTasks", u"?Hide Finished?")
                         : TaskText(u"Common", u"ShowFinishedTasks", u"?Show Finished?"));
  CenterCaption();
  // Fires on every call, even when the flag does not change; TVCTaskList masks its own calls with
  // fIgnoreToggle.
  NotifyEvent(kCtlChanged, nullptr);
}

void TFrameShowHideTaskControl::CenterCaption() {
  if (!fCaption) return;
  // Sizes the caption to what GetWidth and GetHeight report, so that the measure is current before
  // centering.
  fCaption->SetSize(fCaption->GetWidth(), fCaption->GetHeight());
  CenterWithin(fCaption, this);
}

int32_t TFrameShowHideTaskControl::GetNaturalWidth() {
  // Without a caption, the panel's own width.
  if (!fCaption) return TFramePanel::GetWidth();
  return fCaption->GetWidth() + 2 * ScaleX(kRowMargin);
}

void TFrameShowHideTaskControl::Resized() {
  TFramePanel::Resized();
  CenterCaption();
}

void TFrameShowHideTaskControl::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  if (sender && sender == fCaption) {
    if (eventId == kCtlClick) {
      // A click flips the state and is not passed on.
      SetShowFinished(!fShowFinished);
      return;
    }
    // A changed caption is centered again, then the event also goes to the base class.
    if (eventId == kCtlChanged) CenterCaption();
  }
  TFramePanel::HandleEvent(sender, eventId, data);
}

void TFrameShowHideTaskControl::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  TFramePanel::MouseEvent(mouse);
  // A left press anywhere on the panel flips the state too.
  if (mouse && mouse->Kind == kxDrawFrameUtils::kMouseDown && mouse->Button == kMouseButtonLeft)
    SetShowFinished(!fShowFinished);
}

// ---- The list ----

TVCTaskList::TVCTaskList(TFramePanel* owner, UString taskListFolder, UString resourcesFolder)
    : fOwner(owner), fTaskListFolder(std::move(taskListFolder)), fResourcesFolder(std::move(resourcesFolder)) {
  // Only the folders left empty are taken from the program data.
  if (fTaskListFolder.empty() || fResourcesFolder.empty()) {
    TProgramData* data = ProgramData();
    if (fTaskListFolder.empty()) fTaskListFolder = data->GetTaskListFolder();
    if (fResourcesFolder.empty()) fResourcesFolder = data->ResourcesFolder;
  }
  // Each resize of the owner runs Layout.
  TFrameControl::GetEvents(fOwner)->Subscribe(kCtlResized, this);

  fListBox = AdoptListControl(NewFrameListBox(fOwner->NewChildFrame(), TByteString::FromText(u"TaskList")));
  fListBox->FitWidth = true;
  fListBox->CapWidth = true;
  // Rows take the list's whole width, not their natural one.
  fListBox->Fill = true;
  if (TFramePanel* content = fListBox->Content()) content->SetColor(0);
  TFramePanel* top = fListBox->GetTopPanel();
  // The top bar height is scaled through ScaleY(1000) to keep fractions. If ScaleY(1000) gives
  // 1500, 40 becomes 60. ToggleHeight uses the same formula.
  top->SetSize(top->Width(), static_cast<int32_t>(std::nearbyint(kTopBarHeight * fOwner->ScaleY(1000) / 1000.0)));

  fNewTaskButton = AdoptListControl(NewButton(top->NewChildFrame(), TByteString::FromText(u"NewTask")));
  if (fNewTaskButton) {
    fNewTaskButton->SetWidthMode(kNewTaskWidthMode);
    fNewTaskButton->GetCaption()->SetText(TaskText(u"Common", u"BtnNew", u"?New Task?"));
    // The button is sized to its natural size under the width mode above.
    fNewTaskButton->SetSize(fNewTaskButton->GetWidth(), fNewTaskButton->GetHeight());
  }

  // The toggle is a child of the owner, not of the list box, so PlaceToggle can put it under the
  // rows.
  fToggle = AdoptListControl(new TFrameShowHideTaskControl(fOwner->NewChildFrame(), true));
  if (TControlStyles* styles = fOwner->GetStyles()) fToggle->SetColor(styles->DefaultBackground);
  // The guard keeps the first SetShowFinished from reaching ApplyShowFinished.
  fIgnoreToggle = true;
  fToggle->SetShowFinished(true);
  fIgnoreToggle = false;
  TFrameControl::GetEvents(fToggle)->Subscribe(kCtlChanged, this);
  Layout();
}

void TVCTaskList::Cleanup() {
  fListBox = nullptr;
  fNewTaskButton = nullptr;
  fToggle = nullptr;
  // Callbacks are cleared so no row event reaches them after cleanup.
  OnEdit = {};
  OnDelete = {};
  IsPaused = {};
  TEventHandler::Cleanup();
}

int32_t TVCTaskList::RowCount() const { return fListBox && fListBox->List() ? fListBox->List()->Count() : 0; }

TFrameTaskListItem* TVCTaskList::Row(int32_t index) const {
  return fListBox && fListBox->List() ? AsRow(fListBox->List()->ItemAt(index)) : nullptr;
}

std::set<UString> TVCTaskList::ListedOutputs(const UString& exceptGuid) const {
  // The set keeps each output once, however many tasks name it.
  std::set<UString> outputs;
  for (int32_t i = 0; i < RowCount(); ++i) {
    const TFrameTaskListItem* row = Row(i);
    if (!row || !row->Task() || row->Guid() == exceptGuid) continue;
    outputs.insert(row->Task()->Outputs().begin(), row->Task()->Outputs().end());
  }
  return outputs;
}

TFrameTaskListItem* TVCTaskList::FocusedRow() const {
  return fListBox && fListBox->List() ? AsRow(fListBox->List()->FocusedItem()) : nullptr;
}

void TVCTaskList::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  if (sender == fToggle && eventId == kCtlChanged) {
    // Toggle changes made by the list itself, under fIgnoreToggle, are not applied to the rows.
    if (!fIgnoreToggle) ApplyShowFinished();
  } else if (sender == fOwner && eventId == kCtlResized) {
    Layout();
  } else if (eventId == kTaskRowEdit || eventId == kTaskRowDelete) {
    // Null when the sender is not a task row, and then no callback runs.
    TFrameTaskListItem* row = AsRow(dynamic_cast<TFrameListItem*>(sender));
    const TTaskRowProc& callback = eventId == kTaskRowEdit ? OnEdit : OnDelete;
    if (row && callback) callback(row);
  }
  // The base handler gets every event, handled or not.
  TEventHandler::HandleEvent(sender, eventId, data);
}

TFrameTaskListItem* TVCTaskList::AddRow(const UString& guid) {
  TFrameList* list = fListBox->List();
  // The index is the count, so the new row goes to the end. It takes IsPaused as it is at this
  // call.
  auto* row = new TFrameTaskListItem(list, list->Count(), guid, fTaskListFolder, fResourcesFolder, IsPaused);
  // The list keeps the row alive from here on.
  TRefObject::DropReference(row);
  TFrameControl::GetEvents(row)->Subscribe(kTaskRowEdit, this);
  TFrameControl::GetEvents(row)->Subscribe(kTaskRowDelete, this);
  return row;
}

void TVCTaskList::UpdateRow(const UString& guid, TFrameTaskListItem* row, bool forced) {
  // The search runs only when no row is given, and takes the first row with the GUID.
  for (int32_t i = 0; !row && i < RowCount(); ++i)
    if (Row(i) && Row(i)->Guid() == guid) row = Row(i);
  if (!row) return;
  if (forced || row->HasChanged()) row->Reload();
}

void TVCTaskList::Rescan() {
  TFrameList* list = fListBox->List();
  // GUIDs are mapped to the rows now listed; entries still left after the walk are deleted below.
  std::unordered_map<UString, std::vector<TFrameTaskListItem*>> index;
  for (int32_t i = 0; i < RowCount(); ++i)
    if (TFrameTaskListItem* row = Row(i)) index[row->Guid()].push_back(row);

  TFrameTaskListItem* focused = FocusedRow();
  const int32_t focusedIndex = focused ? focused->Index() : -1;
  const UString focusedGuid = focused ? focused->Guid() : UString();
  // Focus is cleared before rows are deleted, and set again afterwards.
  list->FocusItem(nullptr);

  TFrameTaskListItem* toFocus = nullptr;
  bool finishedShown = false;
  {
    // List updates are held until the end of this scope.
    TFrameList::TUpdateHold hold(list);
    for (const UString& guid : TaskGuidsIn(fTaskListFolder)) {
      TFrameTaskListItem* row = nullptr;
      const auto found = index.find(guid);
      if (found != index.end()) {
        // An existing row is kept and reloaded only if its document changed.
        row = found->second.front();
        UpdateRow(guid, row, false);
        index.erase(found);
      } else {
        row = AddRow(guid);
      }
      if (focused && guid == focusedGuid) toFocus = row;
      // Any shown finished row makes the toggle read "Hide Finished".
      if (row->IsEnabled() && row->TaskState() == tasklist::ts_Finished) finishedShown = true;
    }
  }
  // Rows whose folder or document went leave the list.
  for (auto& [guid, rows] : index)
    for (TFrameTaskListItem* row : rows) list->DeleteItem(row);

  // A focused task that went is replaced by the row at its old index, clamped: old index 5 with 3
  // rows left focuses row 2.
  if (!toFocus && focusedIndex >= 0 && RowCount() > 0) toFocus = Row(std::min(focusedIndex, RowCount() - 1));
  if (toFocus) list->FocusItem(toFocus);
  Sort();
  if (!FocusedRow() && RowCount() > 0) list->FocusItem(Row(0));

  fIgnoreToggle = true;
  // The toggle's text follows the rows without changing which rows are shown.
  fToggle->SetShowFinished(finishedShown);
  fIgnoreToggle = false;
  PlaceToggle();
}

int32_t CompareTaskRows(TFrameTaskListItem* a, TFrameTaskListItem* b) {
  return tasklist::CompareTasks(a->Task(), b->Task());
}

// Stable sorting keeps rows that compare equal in their current order. Waiting and skipped rows
// take the first indices and finished rows follow; rows in any other state are not given a new
// index.
void TVCTaskList::Sort() {
  std::vector<TFrameTaskListItem*> open;
  std::vector<TFrameTaskListItem*> finished;
  for (int32_t i = 0; i < RowCount(); ++i) {
    TFrameTaskListItem* row = Row(i);
    if (!row) continue;
    const uint8_t state = row->TaskState();
    if (state == tasklist::ts_Waiting || state == tasklist::ts_Skipped) open.push_back(row);
    else if (state == tasklist::ts_Finished) finished.push_back(row);
  }
  const auto before = [](TFrameTaskListItem* a, TFrameTaskListItem* b) { return CompareTaskRows(a, b) < 0; };
  std::stable_sort(open.begin(), open.end(), before);
  std::stable_sort(finished.begin(), finished.end(), before);
  TFrameList::TUpdateHold hold(fListBox->List());
  int32_t next = 0;
  for (TFrameTaskListItem* row : open) row->SetIndex(next++);
  for (TFrameTaskListItem* row : finished) row->SetIndex(next++);
}

void TVCTaskList::ApplyShowFinished() {
  const bool showFinished = fToggle->ShowFinished();
  for (int32_t i = 0; i < RowCount(); ++i)
    if (TFrameTaskListItem* row = Row(i)) row->SetShown(row->TaskState() != tasklist::ts_Finished || showFinished);
  // The items are laid out again after the visibility change.
  if (TFrameList* list = fListBox->List()) list->LayoutItems();
  PlaceToggle();
}

int32_t TVCTaskList::ToggleHeight() {
  return static_cast<int32_t>(std::nearbyint(kTopBarHeight * fOwner->ScaleY(1000) / 1000.0));
}

void TVCTaskList::Layout() {
  // The toggle is at least as wide as its caption needs, even if that is wider than the owner.
  fToggle->SetSize(std::max(fOwner->Width(), fToggle->GetNaturalWidth()), ToggleHeight());
  // The list takes the owner's height less the toggle's, never below 0.
  fListBox->SetSize(fOwner->Width(), std::max(fOwner->Height() - fToggle->Height(), 0));
  if (fNewTaskButton) CenterWithin(fNewTaskButton, fListBox->GetTopPanel());
  PlaceToggle();
}

// Works in form coordinates: the toggle goes at the lowest bottom among enabled rows, starting at
// the viewport's top and capped at its bottom. Example: viewport top 100, height 300, last shown
// row ending at 450 puts the toggle at 400. The result is then made relative to the owner.
void TVCTaskList::PlaceToggle() {
  TFramePanel* viewport = fListBox->Viewport();
  const TPoint area = TFrameControl::LocalToForm(viewport, 0, 0);
  int32_t y = area.Y;
  for (int32_t i = 0; i < RowCount(); ++i) {
    TFrameTaskListItem* row = Row(i);
    if (!row || !row->IsEnabled()) continue;
    y = std::max(y, TFrameControl::LocalToForm(row, 0, row->Height()).Y);
  }
  y = std::min(y, area.Y + viewport->Height());
  const TPoint origin = TFrameControl::LocalToForm(fOwner, 0, 0);
  fToggle->SetPosition(area.X - origin.X, y - origin.Y);
}

bool TVCTaskList::FocusTask(const UString& guid) {
  for (int32_t i = 0; i < RowCount(); ++i) {
    if (TFrameTaskListItem* row = Row(i); row && row->Guid() == guid) {
      fListBox->List()->FocusItem(row);
      return true;
    }
  }
  return false;
}

}  // namespace tamrel
