// The converter window's tool panels: the top panel (join check box,
// resolution chooser with its caption, the custom width and height edits,
// Show Tasks) and the bottom panel (Add file and Convert on a tool bar, a
// status bar of four captions under it). The panels create, caption and lay
// out their controls; the window listens to their events, fills the
// resolution list and writes the status captions. Sizes are 96-DPI units
// scaled with the panel's ScaleX and ScaleY.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "ui/controls/kxCommFrameControls.h"

namespace tamrel {

class TComboHelper;
class TFrameBorder;
class TFrameButton;
class TFrameCaption;
class TFrameCheckBox;
class TFrameEdit;
class TStringList;
class TToolBarHelper;
class TVCPropHelper;

// Empties the chooser's list (releasing what it attached) and fills it
// again: the window's resolution entries, translated.
using TVCResolutionFillProc = TMethod<void(TStringList* items)>;

class TTopToolPanel : public TFramePanel {
public:
  // The texts a new size edit starts with.
  static constexpr const char16_t* kDefaultWidth = u"1920";
  static constexpr const char16_t* kDefaultHeight = u"1280";

  explicit TTopToolPanel(TDrawFrame* frame);
  void Resized() override;

  // Places the controls; nothing until the window's property helper is
  // known, since the chooser lines up with its columns.
  void Layout();
  void UpdateTexts();
  void SetCustomSizeEnabled(bool enabled);
  // Refills the list and shows its entry 0 (the chooser's before-open step).
  void RefillResolutionList();
  void SetPropHelper(TVCPropHelper* helper);
  void SetFillHandler(TVCResolutionFillProc handler) noexcept { fFillHandler = handler; }

  TFrameCheckBox* JoinCheckBox() const noexcept { return fJoinCheckBox; }
  TFrameCaption* ResolutionCaption() const noexcept { return fResolutionCaption; }
  TFrameButton* ResolutionChooser() const noexcept { return fResolutionChooser; }
  TComboHelper* ResolutionCombo() const noexcept { return fResolutionCombo; }
  TFrameEdit* WidthEdit() const noexcept { return fWidthEdit; }
  TFrameCaption* TimesCaption() const noexcept { return fTimesCaption; }
  TFrameEdit* HeightEdit() const noexcept { return fHeightEdit; }
  TFrameButton* ShowTasksButton() const noexcept { return fShowTasksButton; }

private:
  void ChooserOpening(TFrameControl* control);
  void ShowEntry(int32_t index);
  TFrameEdit* MakeSizeEdit(const char16_t* name, const char16_t* text);
  TFrameCaption* MakeCaption();

  // Children of the panel (its child list holds them).
  TFrameCheckBox* fJoinCheckBox = nullptr;
  TFrameCaption* fResolutionCaption = nullptr;
  TFrameButton* fResolutionChooser = nullptr;
  TComboHelper* fResolutionCombo = nullptr;  // in the chooser's tags
  TFrameEdit* fWidthEdit = nullptr;
  TFrameCaption* fTimesCaption = nullptr;
  TFrameEdit* fHeightEdit = nullptr;
  TFrameButton* fShowTasksButton = nullptr;
  TVCPropHelper* fPropHelper = nullptr;  // the window's
  TVCResolutionFillProc fFillHandler;
};

class TVCBottomToolPanel : public TFramePanel {
public:
  static constexpr int32_t kToolBarHeight = 43;
  static constexpr int32_t kStatusBarHeight = 24;
  static constexpr int32_t kButtonWidth = 100;
  // The status captions, items 0 to 3 of the status bar.
  enum : int32_t { kStatusSelectCount = 0, kStatusResolution = 1, kStatusDuration = 2, kStatusFileName = 3 };

  explicit TVCBottomToolPanel(TDrawFrame* frame);
  void Cleanup() override;
  void Resized() override;
  // The tool-bar row and the status bar, scaled.
  int32_t GetHeight() override;

  void Layout();
  void UpdateTexts();

  TFramePanel* ToolBarPanel() const noexcept { return fToolBarPanel; }
  TToolBarHelper* ToolBar() const noexcept { return fToolBar; }
  TFramePanel* StatusBarPanel() const noexcept { return fStatusBarPanel; }
  TToolBarHelper* StatusBar() const noexcept { return fStatusBar; }
  TFrameButton* Button(int32_t index) const;
  TFrameCaption* StatusCaption(int32_t index) const;

private:
  int32_t fButtonWidth = kButtonWidth;
  TFramePanel* fToolBarPanel = nullptr;     // children of the panel
  TToolBarHelper* fToolBar = nullptr;       // in the tool-bar panel's tags
  TFramePanel* fStatusBarPanel = nullptr;
  TToolBarHelper* fStatusBar = nullptr;     // in the status panel's tags
  TFrameBorder* fBorder = nullptr;
};

// What the window's tool-bar click handler runs.
struct TVCToolActions {
  TMethod<void()> AddFiles;
  TMethod<void()> CreateTask;
};
// Runs the action of the clicked tool-bar item: "BtnAddFile" adds files,
// "BtnConvert" creates the task (names compared ignoring case); any other
// index or name does nothing.
void RouteToolButtonClick(TToolBarHelper* toolBar, int32_t index, const TVCToolActions& actions);

}  // namespace tamrel
