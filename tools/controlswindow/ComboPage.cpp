/*
 * Builds a panel with a caption and an edit whose combo offers the codec names, and a caption and
 * a button whose combo offers the frame rates. OpenComboPageList hands HoldState ListOpen as its
 * check and OpenList as its action. OpenList clicks the button to drop its list down, makes the
 * second row hot and paints both windows. Both read gComboButton, which the build sets, so the
 * build must come first.
 */
#include "tools/controlswindow/ComboPage.h"

#include "controls/edit/kxFrameEdit.h"
#include "controls/popup/kxFrameComboBox.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/time/kxClock.h"
#include "tools/controlswindow/HeldState.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/controls/kxFrameList.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

namespace {

const UString kCodecs[] = {u"H.264 / AVC", u"H.265 / HEVC", u"-", u"VP9", u"AV1", u"MPEG-4 Part 2"};
const UString kRates[] = {u"23.976 fps", u"25 fps", u"29.97 fps", u"30 fps", u"50 fps", u"60 fps"};

TFrameButton* gComboButton = nullptr;  // the page's button, a child of the window

TByteString NameOf(const char16_t* text) { return TByteString::FromText(text); }

// Captions sit 3 pixels below the field's top, from x 20 to 120, left of fields that start at x
// 130.
void AddCaption(TFrameControl* content, int32_t top, const char16_t* text) {
  TFrameCaption* caption = NewFrameCaption(content->NewChildFrame(), NameOf(u"caption"));
  TRefObject::DropReference(caption);
  caption->SetText(text);
  caption->SetBoundsRect({20, top + 3, 120, top + 20});
}

bool ListOpen() {
  TComboHelper* helper = GetComboHelper(gComboButton);
  return helper && helper->IsOpen();
}

void OpenList() {
  TComboHelper* helper = GetComboHelper(gComboButton);
  TFormServices* window = FormServicesOfControl(gComboButton);
  if (!helper || !window) return;
  // A list just closed by a choice stays shut a moment: a later check opens
  // it.
  const bool guarded = helper->LastChoiceTick() != 0 &&
                       static_cast<uint32_t>(ClockMs()) - helper->LastChoiceTick() < kComboReopenGuardMs;
  if (guarded) return;
  gComboButton->Click();
  // Only when the click actually opened the list.
  if (TFrameList* list = helper->IsOpen() ? helper->Popup()->List() : nullptr) list->FocusItem(list->ItemAt(1));
  // A timer's call is no dispatch of either window: paint both now.
  if (TServiceForm* form = ServicesForm(window)) form->Paint();
  if (helper->IsOpen())
    if (TServiceForm* form = ServicesForm(helper->Popup()->Window())) form->Paint();
}

}  // namespace

bool BuildComboPage(TFrameControl* window) {
  TFramePanel* content = NewFramePanel(window->NewChildFrame(), NameOf(u"combo"));
  if (!content) return false;
  TRefObject::DropReference(content);
  content->SetBoundsRect({20, 20, 440, 300});
  if (TControlStyles* styles = content->GetStyles()) content->SetColor(styles->DefaultBackground);

  TFrameEdit* edit = NewFrameEdit(content->NewChildFrame());
  if (!edit) return false;
  TRefObject::DropReference(edit);
  edit->SetBoundsRect({130, 30, 350, 52});
  edit->SetText(kCodecs[0]);
  AddCaption(content, 30, u"Codec:");
  TComboHelper* editCombo = AttachEditCombo(nullptr, edit, true);
  if (!editCombo) return false;
  editCombo->AddStrings(kCodecs);

  gComboButton = NewButton(content->NewChildFrame(), NameOf(u"rate"));
  if (!gComboButton) return false;
  TRefObject::DropReference(gComboButton);
  gComboButton->SetBoundsRect({130, 80, 280, 104});
  gComboButton->GetCaption()->SetText(kRates[1]);
  AddCaption(content, 82, u"Frame rate:");
  TComboHelper* buttonCombo = AttachButtonCombo(nullptr, gComboButton, true);
  if (!buttonCombo) return false;
  buttonCombo->AddStrings(kRates);
  return true;
}

void OpenComboPageList() { HoldState(&ListOpen, &OpenList); }

}  // namespace tamrel
