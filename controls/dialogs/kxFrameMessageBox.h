// The message box: a text with an optional icon over a row of buttons, run
// modally in a dialog window of its own; the index of the pressed button is
// the answer. ShowMessageBox is the one way the program asks a question or
// reports an error. Texts and captions lose every "&" before they are shown
// (StripHotkeyMarks), so hot-key markers of shared translations never
// appear; a literal ampersand cannot be shown.
//
// Sizes are 96-DPI units through the window's scale (ScaleX); the content
// and the window width are always even.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/kpTypes.h"
#include "imaging/icons/kxIconUtils.h"
#include "imaging/images/kxImage.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

class TFrameButton;
class TFrameCaption;

// The widest text line, in 96-DPI units.
inline constexpr int32_t kMessageBoxLineWidth = 420;

// The text without any "&".
UString StripHotkeyMarks(const UString& text);

class TFrameMessageBox : public TFormComponent {
public:
  using TFormComponent::TFormComponent;
  void Cleanup() override;
  // The owner resized: Realign. A button clicked: its index is the answer
  // and the modal run ends with 1.
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  // The two panels and the icon.
  void Init() override;

  // Each of these ends with a relayout.
  TFrameButton* AddButton(const UString& caption);
  // Nil outside 0..count - 1.
  TFrameButton* GetButton(int32_t index) const noexcept;
  // Wraps by words at maxWidth pixels; a word wider than that keeps a line
  // of its own at its full width.
  void AddTextLine(const UString& text, int32_t maxWidth);
  // Cut at every separator; the number of pieces added.
  int32_t AddTextLines(const UString& text, const UString& separator, int32_t maxWidth);
  // Placed under the text.
  void AddControl(TFrameControl* control);
  // The image is owned by the icon control from now on (the caller's
  // reference stays the caller's); a size differing from the image's
  // scales it.
  void SetIcon(const TIconRecord& icon);
  void Realign();

  TFramePanel* ContentPanel() const noexcept { return fContentPanel; }
  TFramePanel* ButtonStrip() const noexcept { return fButtonStrip; }
  TFrameImage* Icon() const noexcept { return fIcon; }
  int32_t ButtonCount() const noexcept { return static_cast<int32_t>(fButtons.size()); }
  int32_t LineCount() const noexcept { return static_cast<int32_t>(fLines.size()); }
  TFrameCaption* Line(int32_t index) const noexcept;
  int32_t ExtraCount() const noexcept { return static_cast<int32_t>(fExtras.size()); }
  int32_t ClickedIndex() const noexcept { return fClickedIndex; }
  void ResetClickedIndex() noexcept { fClickedIndex = -1; }

private:
  // Plain links: the panels own these controls.
  TFramePanel* fContentPanel = nullptr;
  TFramePanel* fButtonStrip = nullptr;
  std::vector<TFrameButton*> fButtons;
  TFrameImage* fIcon = nullptr;
  std::vector<TFrameCaption*> fLines;
  std::vector<TFrameControl*> fExtras;
  int32_t fClickedIndex = -1;
  bool fRealigning = false;
};

// A message box in a new dialog window ("MessageBox", kind 3), laid out
// once. Both empty when no window could be made.
struct TMessageBoxWindow {
  TRef<TFormServices> Window;
  TRef<TFrameMessageBox> Box;
};
TMessageBoxWindow NewMessageBox();

// Runs a message box over the owner (centred on it while it is visible,
// else on the screen). Without buttons one "Ok" is added; a box with one
// button also cancels with it. Answers the pressed button's index, or
// cancelIndex when the window was closed otherwise (also when that is no
// button's index). With a check-box caption the box shows a check box
// starting at *checkState and writes its state back; a check caption
// without a state pointer starts unchecked.
int32_t ExecuteMessageBox(TFormServices* owner, const UString& text, const UString& title, const UString* checkText,
                          const std::vector<UString>& buttons, bool* checkState, const TIconRecord& icon,
                          int32_t defaultIndex, int32_t cancelIndex);
int32_t ShowMessageBox(TFormServices* owner, const UString& text, const UString& title,
                       const std::vector<UString>& buttons, int32_t defaultIndex, const TIconRecord& icon,
                       int32_t cancelIndex);

// The standard icon of a kind (si_Error .. si_Folder) at the default icon
// size as the container offers it; no image for other kinds.
TIconRecord MessageBoxIcon(int32_t kind);

}  // namespace tamrel
