/*
 * Builds the "effectprops" page: a styled panel holds an options list with five rows, and a
 * separate tab list sits below it. Each row is a label property followed by an editor property in
 * line format 1, whose two columns are set up first. After the list is realigned, the angle row's
 * control is looked up as a dial and turned. Any missing part makes the builder return false.
 */
#include "tools/controlswindow/EffectPropsPage.h"

#include <numbers>

#include "controls/options/kxFrameOptionsList.h"
#include "controls/options/kxFrameOptionsProps.h"
#include "controls/options/kxFrameRoundAngle.h"
#include "controls/options/kxTabOptionsList.h"
#include "controls/options/zylEffectProps.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameControlStyles.h"

namespace tamrel {

namespace {

constexpr TRect kGridBounds = {20, 20, 420, 420};
constexpr TRect kTabsBounds = {20, 440, 420, 469};

// Returns the editor property, not the label, so the caller can reach the editor's control.
TOptionsProp* AddRow(TFrameOptionsList* list, const char16_t* label, TOptionsPropFactory factory,
                     const char16_t* value) {
  TOptionsLine* line = list->AddLine(1);
  line->AddProp(&NewLabelProp, UString(label));
  return line->AddProp(factory, std::nullopt, UString(value));
}

}  // namespace

bool BuildEffectPropsPage(TFrameControl* content) {
  TFramePanel* holder = NewFramePanel(content->NewChildFrame(), TByteString::FromText(u"effectprops"));
  if (!holder) return false;
  // The content's list holds the panel.
  TRefObject::DropReference(holder);
  holder->SetBoundsRect(kGridBounds);
  // The list is made with the panel as parent, and this TRef keeps a reference for the rest of the
  // build.
  TRef<TFrameOptionsList> list = NewFrameOptionsList(holder);
  TControlStyles* styles = list->GetStyles();
  if (!styles) return false;
  holder->SetColor(styles->DefaultBackground);
  list->SetBackgroundColor(styles->DefaultBackground);
  // Widths go through ScaleX, so the 12 and 120 units follow the list's scale.
  const int32_t columns[] = {list->ScaleX(12), list->ScaleX(120)};
  list->GetLineFormat(1)->AddColumns(columns, 2);

  // The top-left cell pressed.
  AddRow(list.Get(), u"Position:", &NewNinePositionProp, u"10000000");
  AddRow(list.Get(), u"Sides:", &NewCrossPositionProp, u"0101");
  AddRow(list.Get(), u"Opacity:", &NewPercentProp, u"0.75");
  AddRow(list.Get(), u"Duration (s):", &NewSecondsEditProp, u"2500");
  TOptionsProp* angle = AddRow(list.Get(), u"Angle:", &NewRoundAngleProp, u"");
  // The dial is looked for only after realigning; a row without a control, or a non-dial control,
  // fails the page.
  list->Realign(0);
  auto* dial = dynamic_cast<TFrameRoundAngle*>(angle ? angle->Control() : nullptr);
  if (!dial) return false;
  // Sets the dial to π/4, which is 45 degrees.
  dial->SetAngle(std::numbers::pi / 4);

  auto* tabs = NewFrameTabList(content->NewChildFrame());
  TRefObject::DropReference(tabs);
  tabs->SetBoundsRect(kTabsBounds);
  tabs->FitCaptions = true;
  // Adding at GetCount appends, so the tabs get indices 0, 1 and 2 in this order.
  for (const char16_t* text : {u"Normal", u"Hot", u"Pressed"}) tabs->AddTab(tabs->GetCount(), text);
  // Index 1 is "Hot".
  tabs->SetFocusedChild(tabs->GetTab(1));
  return true;
}

}  // namespace tamrel
