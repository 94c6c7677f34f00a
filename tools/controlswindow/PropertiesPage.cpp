/*
 * Builds a grid of option props inside a panel, with one AddRow per captioned editor under two
 * group headers. It then takes the bit-rate prop's control, keeps it in gNumberEdit and attaches a
 * drop-down slider helper to it. OpenPropertiesPageSlider hands SliderOpen and OpenSlider to
 * HoldState. SliderOpen reports whether the helper's pop-up is open, and OpenSlider clicks the
 * edit and paints both windows. Both of them read gNumberEdit, so BuildPropertiesPage must run
 * first.
 */
#include "tools/controlswindow/PropertiesPage.h"

#include "controls/edit/kxFrameEdit.h"
#include "controls/options/kxFrameOptionsList.h"
#include "controls/options/kxFrameOptionsProps.h"
#include "controls/popup/kxFrameSliderCombobox.h"
#include "tools/controlswindow/HeldState.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

namespace {

constexpr TRect kGridBounds = {20, 20, 520, 420};

// Set during the build from the bit-rate prop's control; it is null when that control is not a
// TFrameEdit.
TFrameEdit* gNumberEdit = nullptr;  // an editor of the grid

TByteString NameOf(const char16_t* text) { return TByteString::FromText(text); }

// A captioned line: the label in the first column, the editor in the second.
TOptionsProp* AddRow(TFrameOptionsList* list, const char16_t* label, TOptionsPropFactory factory,
                     const char16_t* descriptor, const char16_t* value) {
  TOptionsLine* line = list->AddLine(1);
  line->AddProp(&NewLabelProp, UString(label));
  return line->AddProp(factory, UString(descriptor), UString(value));
}

// Reports false both when no helper is attached and when the pop-up is closed.
bool SliderOpen() {
  auto* helper = GetScrollHelper(gNumberEdit);
  return helper && helper->IsOpen();
}

void OpenSlider() {
  auto* helper = GetScrollHelper(gNumberEdit);
  TFormServices* window = FormServicesOfControl(gNumberEdit);
  if (!helper || !window) return;
  // The click is what the pop-up opening relies on; IsOpen is checked afterwards, before its
  // window is painted.
  gNumberEdit->Click();
  // A timer's call is no dispatch of either window: paint both now.
  if (TServiceForm* form = ServicesForm(window)) form->Paint();
  if (helper->IsOpen())
    if (TServiceForm* form = ServicesForm(helper->Form()->Window())) form->Paint();
}

}  // namespace

bool BuildPropertiesPage(TFrameControl* content) {
  TFramePanel* holder = NewFramePanel(content->NewChildFrame(), NameOf(u"properties"));
  if (!holder) return false;
  // The content's list holds the panel.
  TRefObject::DropReference(holder);
  holder->SetBoundsRect(kGridBounds);
  TRef<TFrameOptionsList> list = NewFrameOptionsList(holder);
  TControlStyles* styles = list->GetStyles();
  if (!styles) return false;
  // The panel and the grid get the same style background, so no other colour shows around the
  // grid's lines.
  holder->SetColor(styles->DefaultBackground);
  list->SetBackgroundColor(styles->DefaultBackground);
  list->MarginLeft = list->ScaleX(8);
  list->MarginRight = list->ScaleX(8);
  const int32_t columns[] = {list->ScaleX(12), list->ScaleX(150)};
  list->GetLineFormat(1)->AddColumns(columns, 2);

  list->AddGroup(u"Audio", 0);
  list->AddLine(0)->AddProp(&NewCheckBoxProp, u"&Normalise the volume", u"1");
  TOptionsProp* bitrate = AddRow(list.Get(), u"Bit rate (kbit/s):", &NewFloatEditProp,
                                 u"min:32;max:320;dec:0;def:128", u"192");
  AddRow(list.Get(), u"Volume:", &NewTrackBarProp, u"max:100;dec:0", u"80");
  AddRow(list.Get(), u"Format:", &NewComboProp, u"MP3|WAV", u"1");
  AddRow(list.Get(), u"Background:", &NewColorProp, u"Color_RGB,usealpha", u"255,0,0");
  list->AddGroup(u"Notes", 0);
  // The doubled backslash puts a literal backslash and n into the value, not a line break.
  AddRow(list.Get(), u"Comment:", &NewMemoProp, u"", u"Converted for the web.\\nKeep the original files.");
  AddRow(list.Get(), u"Quality:", &NewListBoxProp, u"Low|Medium|High", u"2");
  list->Realign(0);

  // The cast yields null when there is no bit-rate prop or its control is not an edit; then no
  // helper is attached and the build reports false.
  gNumberEdit = dynamic_cast<TFrameEdit*>(bitrate ? bitrate->Control() : nullptr);
  auto* helper = AttachEditSlider(nullptr, gNumberEdit);
  if (!helper) return false;
  helper->Minimum = 32;
  helper->Maximum = 320;
  // With a step of 8, the slider has (320 - 32) / 8 = 36 steps from its minimum to its maximum.
  helper->Step = 8;
  return true;
}

// SliderOpen is the check and OpenSlider the action handed to HoldState.
void OpenPropertiesPageSlider() { HoldState(&SliderOpen, &OpenSlider); }

}  // namespace tamrel
