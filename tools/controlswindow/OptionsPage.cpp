/*
 * Builds a property grid inside a panel. Line format 1 is given two columns. The grid then gets a
 * "Video" group with a link line and six label pairs, an "Audio" group with six more pairs, and a
 * closing note. Group headers, the link and the note are format-0 lines, while each pair is a
 * format-1 line with the name in the first column and the value in the second. After Realign lays
 * out the lines, the result is whether the grid's scroll bar is visible.
 */
#include "tools/controlswindow/OptionsPage.h"

#include <span>

#include "controls/options/kxFrameCaptionUtils.h"
#include "controls/options/kxFrameOptionsList.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"

namespace tamrel {

namespace {

// The grid inside the window's content, which shows around it.
constexpr TRect kGridBounds = {20, 20, 500, 340};

// One grid line: a name label and its value label.
struct TPair {
  const char16_t* Name;
  const char16_t* Value;
};

constexpr TPair kVideo[] = {{u"Codec:", u"H.264 / AVC"},   {u"Frame &size:", u"1920 x 1080"},
                            {u"Frame rate:", u"29.97 fps"}, {u"Bit rate:", u"8000 kbit/s"},
                            {u"Key frames:", u"every 2 s"}, {u"Colours:", u"BT.709, limited"}};
constexpr TPair kAudio[] = {{u"Codec:", u"AAC"},          {u"Sample rate:", u"48000 Hz"},
                            {u"Channels:", u"Stereo"},    {u"Bit rate:", u"192 kbit/s"},
                            {u"Normalise:", u"Off"},      {u"Delay:", u"0 ms"}};

TByteString NameOf(const char16_t* text) { return TByteString::FromText(text); }

// Each pair becomes one format-1 line with two label props, name first, so they fill the two
// columns in that order.
void AddPairs(TFrameOptionsList* list, std::span<const TPair> pairs) {
  for (const TPair& pair : pairs) {
    TOptionsLine* line = list->AddLine(1);
    line->AddProp(&NewLabelProp, pair.Name);
    line->AddProp(&NewLabelProp, pair.Value);
  }
}

}  // namespace

bool BuildOptionsPage(TFrameControl* content) {
  TFramePanel* holder = NewFramePanel(content->NewChildFrame(), NameOf(u"options"));
  if (!holder) return false;
  // The content's list holds the panel.
  TRefObject::DropReference(holder);
  holder->SetBoundsRect(kGridBounds);
  TRef<TFrameOptionsList> list = NewFrameOptionsList(holder);
  TControlStyles* styles = list->GetStyles();
  if (!styles) return false;
  list->SetBackgroundColor(styles->DefaultBackground);
  // The margins go through ScaleX and ScaleY, so 8 is in unscaled units, like the column widths
  // below.
  list->MarginLeft = list->ScaleX(8);
  list->MarginRight = list->ScaleX(8);
  list->MarginBottom = list->ScaleY(8);
  const int32_t columns[] = {list->ScaleX(12), list->ScaleX(150)};
  // The two scaled widths become line format 1's columns, and the count of 2 matches the array.
  list->GetLineFormat(1)->AddColumns(columns, 2);

  list->SetClipping(true);

  list->AddGroup(u"Video", 0);
  // The link is a format-0 label whose caption gets a hyperlink helper. The helper is enabled and
  // set to always show as a link.
  TOptionsProp* link = list->AddLine(0)->AddProp(&NewLabelProp, u"Open the encoder options");
  THyperlinkHelper* helper = GetHyperlinkHelper(link->Caption());
  helper->SetDisabled(false);
  helper->SetAlwaysLink(true);
  AddPairs(list.Get(), kVideo);
  list->AddGroup(u"Audio", 0);
  AddPairs(list.Get(), kAudio);
  list->AddLine(0)->AddProp(&NewLabelProp, u"Settings are saved with the preset.");
  // Layout happens here, so the scroll bar's visibility is read only after all the lines have been
  // placed.
  list->Realign(0);
  return list->ScrollBarVisible();
}

}  // namespace tamrel
