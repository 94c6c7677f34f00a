/*
 * Builds and lays out the converter window's two tool panels. The top panel holds the join check
 * box, the resolution caption and chooser with a combo filled by fFillHandler, the width and
 * height edits, and the show-tasks button. Its layout waits until a prop helper with a list is
 * set, because the chooser lines up with that list's column. The bottom panel puts a tool bar with
 * Add file and Convert over a status bar of four labels, the last of which takes the leftover
 * width. RouteToolButtonClick maps a clicked item to its action by the item's name.
 */
#include "app/converter/vcToolPanels.h"

#include <algorithm>

#include "app/presets/kxVCPropHelper.h"
#include "controls/bevels/kxFrameBevel.h"
#include "controls/edit/kxFrameEdit.h"
#include "controls/edit/kxFrameSpinEditHelper.h"
#include "controls/options/kxFrameOptionsList.h"
#include "controls/options/kxFrameToolBar.h"
#include "controls/popup/kxFrameComboBox.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/text/kxCaseFolding.h"
#include "formats/local/kxLocal.h"
#include "ui/controls/kxFrameCaption.h"

namespace tamrel {

namespace {

// Edges of a border: top and bottom (bit 1 top, bit 3 bottom).
constexpr int32_t kTopAndBottom = kBorderEdgeTop | kBorderEdgeBottom;

// Buttons take the width they are given (the layout decides it).
void FreeWidth(TFrameButton* button) {
  if (button) button->SetWidthMode(0);
}

void SetButtonText(TFrameButton* button, const UString& text) {
  if (button) button->GetCaption()->SetText(text);
}

TByteString ControlName(const char16_t* text) { return TByteString::FromText(text); }

// Integer halving rounds down: a control 23 high in a panel 40 high gets a top of 8.
int32_t CentredTop(int32_t panelHeight, int32_t height) { return (panelHeight - height) / 2; }

}  // namespace

// --- The top panel ---

TTopToolPanel::TTopToolPanel(TDrawFrame* frame) : TFramePanel(frame) {
  fJoinCheckBox = NewCheckBox(NewChildFrame(), ControlName(u"CheckBoxUnit"));
  // The creation reference is dropped at once, and the panel keeps the control through a plain
  // pointer; the other controls follow the same pattern.
  TRefObject::DropReference(fJoinCheckBox);
  fResolutionCaption = MakeCaption();
  fResolutionChooser = NewButton(NewChildFrame(), ControlName(u"GlobalAspect"));
  TRefObject::DropReference(fResolutionChooser);
  FreeWidth(fResolutionChooser);
  fResolutionCombo = AttachButtonCombo(this, fResolutionChooser, true);
  // The list is refilled every time the combo opens, through ChooserOpening.
  fResolutionCombo->BeforeOpen = TComboHelper::TBeforeOpen::Bind<&TTopToolPanel::ChooserOpening>(this);
  fWidthEdit = MakeSizeEdit(u"GlobalWidth", kDefaultWidth);
  fTimesCaption = MakeCaption();
  fTimesCaption->SetText(u"x");
  fHeightEdit = MakeSizeEdit(u"GlobalHeight", kDefaultHeight);
  fShowTasksButton = NewButton(NewChildFrame(), ControlName(u"BtnShowTasks"));
  TRefObject::DropReference(fShowTasksButton);
  FreeWidth(fShowTasksButton);
  CreateBorder(this, kBorderStyleOneColor, kTopAndBottom, 1);
  // Sets the translated texts. Its Layout call returns early until SetPropHelper supplies a list.
  UpdateTexts();
}

TFrameCaption* TTopToolPanel::MakeCaption() {
  auto* caption = new TFrameCaption(NewChildFrame());
  TRefObject::DropReference(caption);
  return caption;
}

// The size edits get their texts here, once: a layout pass never rewrites
// them, so a size the user typed survives resizes and text refreshes.
TFrameEdit* TTopToolPanel::MakeSizeEdit(const char16_t* name, const char16_t* text) {
  TFrameEdit* edit = NewFrameEdit(NewChildFrame());
  TRefObject::DropReference(edit);
  edit->SetNameText(ControlName(name));
  edit->SetAutoHeight(false);
  TSpinEditHelper* spin = GetSpinEditHelper(edit);
  spin->SetNumberKind(kSpinInteger);
  // The edits accept only whole numbers from 1 to 16384.
  spin->SetRange(1, 16384);
  edit->SetText(text);
  return edit;
}

void TTopToolPanel::Resized() {
  TFramePanel::Resized();
  Layout();
}

void TTopToolPanel::SetPropHelper(TVCPropHelper* helper) {
  fPropHelper = helper;
  Layout();
}

void TTopToolPanel::Layout() {
  // Without the list there is no column to line up with, so nothing is placed yet.
  if (!fPropHelper || !fPropHelper->List()) return;
  const int32_t height = Height();
  auto place = [height](TFrameControl* control, int32_t x, int32_t width, int32_t controlHeight) {
    control->SetBoundsRect(RectFromBounds(x, CentredTop(height, controlHeight), width, controlHeight));
  };
  place(fJoinCheckBox, ScaleX(20), fJoinCheckBox->GetWidth(), fJoinCheckBox->GetHeight());
  // The chooser lines up with the value column of the options below; a long
  // check box or caption text moves it and all after it to the right.
  const int32_t captionWidth = fResolutionCaption->GetWidth();
  const int32_t captionLeast = fJoinCheckBox->GetBounds().Right + ScaleX(20);
  // The chooser takes the larger of column 2 plus 3 and the point after the caption. For example,
  // column 200, a check box ending at 150 and a caption 70 wide at unit scale give max(203,
  // 150+20+70+10) = 250.
  const int32_t chooserX = std::max(fPropHelper->List()->GetLineFormat(kVCFormatBase)->Column(2) + 3,
                                    captionLeast + captionWidth + ScaleX(10));
  place(fResolutionChooser, chooserX, ScaleX(125), fResolutionChooser->GetHeight());
  // The caption sits 10 before the chooser, so it moves with it.
  place(fResolutionCaption, chooserX - ScaleX(10) - captionWidth, captionWidth, fResolutionCaption->GetHeight());
  const int32_t editWidth = ScaleX(75), editHeight = ScaleY(23);
  // Each of the next controls is placed from the previous one's right edge, so these calls must
  // stay in this order.
  place(fWidthEdit, fResolutionChooser->GetBounds().Right + ScaleX(30), editWidth, editHeight);
  const int32_t timesWidth = fTimesCaption->GetWidth();
  place(fTimesCaption, fWidthEdit->GetBounds().Right + ScaleX(10), timesWidth, fTimesCaption->GetHeight());
  place(fHeightEdit, fTimesCaption->GetBounds().Right + ScaleX(10), editWidth, editHeight);
  const int32_t buttonWidth = std::max(ScaleX(100), fShowTasksButton->GetWidth());
  // The button is right-aligned 20 from the panel's edge and is at least 100 wide.
  place(fShowTasksButton, Width() - ScaleX(20) - buttonWidth, buttonWidth, fShowTasksButton->GetHeight());
}

void TTopToolPanel::UpdateTexts() {
  fJoinCheckBox->GetCaption()->SetText(Translate(u"Menu", u"Menu_UnitAllFiles", u"?UnitAllFiles?"));
  fResolutionCaption->SetText(Translate(u"Common", u"Resolution", u"?Resolution?"));
  SetButtonText(fShowTasksButton, Translate(u"Common", u"BtnShowTasks", u"?Show Tasks?"));
  if (fFillHandler) {
    // The same entry, in the new language.
    const int32_t shown = fResolutionCombo->Items.PositionOf(fResolutionChooser->GetCaption()->Text());
    // Refilling replaces the items, and ShowEntry then ignores any index outside the new list.
    fFillHandler(&fResolutionCombo->Items);
    ShowEntry(shown);
  }
  Layout();
}

void TTopToolPanel::SetCustomSizeEnabled(bool enabled) {
  fWidthEdit->SetEnabled(enabled);
  fTimesCaption->SetEnabled(enabled);
  fHeightEdit->SetEnabled(enabled);
}

void TTopToolPanel::RefillResolutionList() {
  if (!fFillHandler) return;
  fFillHandler(&fResolutionCombo->Items);
  // Refilling always shows entry 0, so opening the chooser resets the button text to the first
  // entry.
  ShowEntry(0);
}

void TTopToolPanel::ChooserOpening(TFrameControl*) { RefillResolutionList(); }

void TTopToolPanel::ShowEntry(int32_t index) {
  // An out-of-range index, as with an empty list, leaves the button text unchanged.
  if (index < 0 || index >= fResolutionCombo->Items.ItemCount()) return;
  SetButtonText(fResolutionChooser, fResolutionCombo->Items.TextAt(index));
}

// --- The bottom panel ---

TVCBottomToolPanel::TVCBottomToolPanel(TDrawFrame* frame) : TFramePanel(frame) {
  fToolBarPanel = new TFramePanel(NewChildFrame());
  TRefObject::DropReference(fToolBarPanel);
  fToolBar = NewToolBarHelper(fToolBarPanel, u"ToolBarHelper", true);
  fStatusBarPanel = new TFramePanel(NewChildFrame());
  TRefObject::DropReference(fStatusBarPanel);
  fStatusBarPanel->SetNameText(ControlName(u"StatusBar"));
  fStatusBar = NewStatusBarHelper(fStatusBarPanel, u"StatusBarHelper", true);
  fBorder = CreateBorder(this, kBorderStyleOneColor, kBorderEdgeTop, 1);

  // The standard tool-bar items: the buttons are no tab stops, so a click
  // on one leaves the keyboard focus where it was (on the file list).
  const UString button = u",," + IntegerToText(fButtonWidth);
  // The third comma-separated field of the item parameters carries the button width.
  fToolBar->AddItem(0, ToolItemFactories.ToolButton, u"BtnAddFile", button);
  fToolBar->AddItem(1, ToolItemFactories.ToolButton, u"BtnConvert", button);
  // Realign is held while the labels are added, so the bar is arranged once, on release.
  fStatusBar->HoldRealign();
  // Only a label that was really added gets the ellipsis; the new one sits at count minus one.
  for (const char16_t* name : {u"Status_SelectCount", u"Status_Resolution", u"Status_Duration", u"Status_FileName"})
    if (fStatusBar->AddItem(fStatusBar->GetCount(), ToolItemFactories.StatusLabel, name, UString()) >= 0)
      StatusCaption(fStatusBar->GetCount() - 1)->SetShowEllipsis(true);
  fStatusBar->ReleaseRealign();
  for (TToolBarHelper* bar : {fToolBar, fStatusBar}) {
    bar->SetMargins(ScaleX(5), ScaleY(2), ScaleX(5), ScaleY(2));
    bar->SetSpacing(ScaleX(7));
  }
  CreateBorder(fStatusBarPanel, kBorderStyleOneColor, kBorderEdgeTop, 1);
  UpdateTexts();
}

void TVCBottomToolPanel::Cleanup() { TFramePanel::Cleanup(); }

void TVCBottomToolPanel::Resized() {
  TFramePanel::Resized();
  Layout();
}

// The panel height is fixed as the sum of the two scaled bar heights.
int32_t TVCBottomToolPanel::GetHeight() { return ScaleY(kToolBarHeight) + ScaleY(kStatusBarHeight); }

TFrameButton* TVCBottomToolPanel::Button(int32_t index) const {
  // dynamic_cast gives null when the control at an index is not a button, and every caller checks
  // for that.
  return dynamic_cast<TFrameButton*>(fToolBar->GetItemControl(index));
}

TFrameCaption* TVCBottomToolPanel::StatusCaption(int32_t index) const {
  return dynamic_cast<TFrameCaption*>(fStatusBar->GetItemControl(index));
}

void TVCBottomToolPanel::UpdateTexts() {
  SetButtonText(Button(0), Translate(u"Common", u"BtnAddFile", u"?Add file?"));
  SetButtonText(Button(1), Translate(u"Menu", u"Menu_File_Convert", u"?Convert?"));
  Layout();
}

void TVCBottomToolPanel::Layout() {
  fToolBarPanel->SetBoundsRect(RectFromBounds(0, 0, Width(), ScaleY(kToolBarHeight)));
  // A button only grows: one whose translated text is wider than fButtonWidth keeps its own width.
  for (int32_t i = 0; i < 2; ++i)
    if (TFrameButton* button = Button(i))
      button->SetSize(std::max(button->GetWidth(), ScaleX(fButtonWidth)), button->Height());
  const int32_t statusHeight = ScaleY(kStatusBarHeight);
  fStatusBarPanel->SetBoundsRect(RectFromBounds(0, Height() - statusHeight, Width(), statusHeight));
  const int32_t widths[] = {ScaleX(100), ScaleX(75), ScaleX(90)};
  fStatusBar->HoldRealign();
  // Only the first three labels get fixed widths; the file name label is sized below.
  for (int32_t i = 0; i < 3; ++i)
    if (TFrameCaption* caption = StatusCaption(i)) caption->SetSize(widths[i], caption->Height());
  fStatusBar->ReleaseRealign();
  if (TFrameCaption* name = StatusCaption(kStatusFileName); name && StatusCaption(kStatusDuration)) {
    // The file name gets what is left after the duration label, the spacing and the right margin.
    // For example, a bar 600 wide, a duration right edge of 300, spacing 7 and margin 5 give 288.
    const int32_t rest = fStatusBarPanel->Width() - StatusCaption(kStatusDuration)->GetBounds().Right -
                         fStatusBar->Spacing() - fStatusBar->GetMargins().Right;
    // A negative rest, in a narrow window, is clamped to 0.
    name->SetSize(std::max(0, rest), name->Height());
  }
  fToolBar->Realign();
  fStatusBar->Realign();
}

void RouteToolButtonClick(TToolBarHelper* toolBar, int32_t index, const TVCToolActions& actions) {
  // A null bar or an index outside the bar does nothing.
  if (!toolBar || index < 0 || index >= toolBar->GetCount()) return;
  const UString name = toolBar->GetItemName(index);
  // Items are told apart by name, compared without case, and an unset action is skipped.
  if (SameTextIgnoreCase(name, u"BtnAddFile")) {
    if (actions.AddFiles) actions.AddFiles();
  } else if (SameTextIgnoreCase(name, u"BtnConvert")) {
    if (actions.CreateTask) actions.CreateTask();
  }
}

}  // namespace tamrel
