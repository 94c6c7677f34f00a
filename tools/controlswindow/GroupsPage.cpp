/*
 * Builds the "groups" page: a dialog-coloured panel holds three group panels, two check boxes and
 * a small host control carrying a popup hint. The hint's icon sets the host's size. The host sits
 * 6 px right of the first check box, so its place depends on that box's width when it is placed. A
 * missing check box fails the page.
 */
#include "tools/controlswindow/GroupsPage.h"

#include "controls/dialogs/kxFrameGroupPanel.h"
#include "controls/dialogs/kxFrameIconHint.h"
#include "controls/standard/kxStdFrameControls.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"

namespace tamrel {

namespace {

// Used both for the panel's width and for each group's width, so the groups span the whole panel.
constexpr int32_t kWidth = 400;

TByteString NameOf(const char16_t* text) { return TByteString::FromText(text); }

// Each group is a 24 px strip running across the panel from x 0.
TFrameGroupPanel* AddGroup(TFrameControl* content, int32_t top, const char16_t* caption) {
  TFrameGroupPanel* group = NewFrameGroupPanel(content->NewChildFrame());
  TRefObject::DropReference(group);
  group->SetBoundsRect({0, top, kWidth, top + 24});
  group->SetCaption(caption);
  return group;
}

TFrameCheckBox* AddCheckBox(TFrameControl* content, int32_t top, const char16_t* caption, bool checked) {
  TFrameCheckBox* check = NewCheckBox(content->NewChildFrame(), NameOf(u"check"));
  // A box that cannot be made gives nullptr, which BuildGroupsPage checks after all parts are
  // added.
  if (!check) return nullptr;
  TRefObject::DropReference(check);
  check->GetCaption()->SetText(caption);
  // The box takes its caption's width at its next size change.
  check->SetBoundsRect(MakeRect(20, top, 20, top));
  check->SetChecked(checked);
  return check;
}

}  // namespace

bool BuildGroupsPage(TFrameControl* window) {
  TFramePanel* content = NewFramePanel(window->NewChildFrame(), NameOf(u"groups"));
  if (!content) return false;
  TRefObject::DropReference(content);
  content->SetBoundsRect({20, 20, 20 + kWidth, 300});
  // Without styles, the panel keeps its default colour.
  if (TControlStyles* styles = content->GetStyles()) content->SetColor(styles->DialogBackground);

  AddGroup(content, 10, u"Video");
  TFrameCheckBox* twoPass = AddCheckBox(content, 40, u"Two-pass encoding", true);
  AddGroup(content, 80, u"Audio");
  TFrameCheckBox* normalize = AddCheckBox(content, 110, u"Normalize volume", false);
  // A group with an empty caption below the audio section.
  AddGroup(content, 150, u"");
  if (!twoPass || !normalize) return false;

  // The info icon stands right of the check box.
  auto* host = new TFrameControl(content->NewChildFrame());
  TRefObject::DropReference(host);
  // With the box at x 20 and, for example, 150 px wide, the host starts at x 176, on the box's
  // row.
  host->SetBoundsRect({twoPass->GetPosition().X + twoPass->Width() + 6, 40, 0, 0});
  TPopupHintHelper* hint = GetPopupHint(host);
  GetHintLines(hint)->AppendString(u"Two passes measure the video first and then spend the bit rate where it");
  GetHintLines(hint)->AppendString(u"is needed; the conversion takes about twice as long.");
  // The host is sized to the icon only when the hint has one.
  if (TFrameImage* icon = hint->IconImage()) host->SetSize(icon->Width(), icon->Height());
  return true;
}

}  // namespace tamrel
