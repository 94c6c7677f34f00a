/*
 * Builds the "edits" page: a panel inside the window holds six rows, each an edit or time edit
 * with a caption to its left, and the fourth row's edit ends up with the focus. Every row's
 * geometry comes from the four constants below, and each edit reaches its row through Place. Place
 * drops the new control's reference, sets its bounds and adds the caption. BuildEditsPage then
 * sets the text, the buttons or the time on what it returns.
 */
#include "tools/controlswindow/EditsPage.h"

#include "controls/edit/kxFrameEdit.h"
#include "controls/options/kxZylTimeEdit.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"

namespace tamrel {

namespace {

// Edits start here, so captions get the 20..130 span with a 10 px gap before the edit.
constexpr int32_t kLeft = 140;
constexpr int32_t kWidth = 220;
// Row r starts at 30 + 40·r; row 2, for example, spans y 110..132 for its edit.
constexpr int32_t kRowStep = 40;
constexpr int32_t kTop = 30;

TByteString NameOf(const char16_t* text) { return TByteString::FromText(text); }

// A caption left of the row's edit.
void AddCaption(TFrameControl* content, int32_t row, const char16_t* text) {
  // The caption sits 3 px lower than its edit and is 17 px tall: for row 2 that is y 113..130.
  TFrameCaption* caption = NewFrameCaption(content->NewChildFrame(), NameOf(u"caption"));
  TRefObject::DropReference(caption);
  caption->SetText(text);
  caption->SetBoundsRect({20, kTop + row * kRowStep + 3, kLeft - 10, kTop + row * kRowStep + 20});
}

// Shared by TFrameEdit and TFrameTimeEdit; edit must not be null, since nothing here checks it.
template <class T>
T* Place(TFrameControl* content, T* edit, int32_t row, const char16_t* caption) {
  // The content's list holds the edit.
  TRefObject::DropReference(edit);
  edit->SetBoundsRect({kLeft, kTop + row * kRowStep, kLeft + kWidth, kTop + row * kRowStep + 22});
  AddCaption(content, row, caption);
  return edit;
}

TFrameEdit* AddEdit(TFrameControl* content, int32_t row, int32_t kind, const char16_t* caption, const char16_t* text) {
  TFrameEdit* edit = Place(content, NewFrameEdit(content->NewChildFrame()), row, caption);
  edit->SetButtonKind(kind);
  edit->SetText(text);
  return edit;
}

}  // namespace

bool BuildEditsPage(TFrameControl* window) {
  // The edits stand on a dialog-coloured panel inside the window's content.
  TFramePanel* content = NewFramePanel(window->NewChildFrame(), NameOf(u"edits"));
  if (!content) return false;
  TRefObject::DropReference(content);
  content->SetBoundsRect({20, 20, 440, 300});
  // The background is set only when the panel has styles; otherwise its own colour stays.
  if (TControlStyles* styles = content->GetStyles()) content->SetColor(styles->DefaultBackground);
  AddEdit(content, 0, kEditButtonsNone, u"Plain:", u"Plain text");
  AddEdit(content, 1, kEditButtonDropDown, u"Drop-down:", u"H.264 / AVC");
  TFrameEdit* spin = AddEdit(content, 2, kEditButtonsSpin, u"Spin:", u"25");
  SetAutoRepeat(spin, 0, 0);
  AddEdit(content, 3, kEditButtonsSpin, u"Disabled:", u"Read only")->SetEnabled(false);
  TFrameEdit* focused = AddEdit(content, 4, kEditButtonsNone, u"Focused:", u"Has the focus");
  TFrameTimeEdit* time =
      Place(content, NewFrameTimeEdit(content->NewChildFrame(), NameOf(u"time")), 5, u"Time:");
  // The value is 3,725,500: (3600 + 2·60 + 5) seconds times 1000, plus 500.
  time->SetTime((int64_t{3600} + 2 * 60 + 5) * 1000 + 500);
  // Focus is taken last, once every row exists; a missing text part fails the page instead.
  if (!focused->Text()) return false;
  focused->Text()->TakeFocus();
  return true;
}

}  // namespace tamrel
