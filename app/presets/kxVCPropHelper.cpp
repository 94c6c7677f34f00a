/*
 * Turns the properties of a video preset into lines of an options list and keeps both in step.
 * TVCPropHelper builds one line per property according to its subtype, tags each control with its
 * property, and listens for changes: a change writes the value back to the property and is
 * reported through OnValueChanged. Choosing an enum entry or a checkbox state replaces the
 * sub-lines below it, and the start, duration and end time edits of a trim group keep one another
 * consistent. TTrimHelper links those edits to a segment editor (TFrameTrimControl) and shows a
 * floating frame preview (TTrimVideoFrame). TVideoFrameLoader decodes the preview frames on its
 * own thread and posts them back to the main thread. HoldUpdates and ReleaseUpdates bracket the
 * helper's own writes so that they are not taken for user changes.
 */
#include "app/presets/kxVCPropHelper.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

#include "app/data/vcProgramData.h"
#include "app/presets/kxVideoPreset.h"
#include "controls/color/kxFrameColorHelper.h"
#include "controls/edit/kxFrameEdit.h"
#include "controls/edit/kxFrameSpinEditHelper.h"
#include "controls/options/kxFrameCaptionUtils.h"
#include "controls/options/kxFrameOptionsProps.h"
#include "controls/options/kxFrameSegmentEditor.h"
#include "controls/options/kxZylFrameOptionsProps.h"
#include "controls/options/kxZylTimeEdit.h"
#include "controls/popup/kxFrameSliderCombobox.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/base/kpTime.h"
#include "core/containers/kxLists.h"
#include "core/log/kxLog.h"
#include "core/streams/kpFileStream.h"
#include "core/text/kxCaseFolding.h"
#include "core/text/kxStringUtils.h"
#include "core/text/kxUTF8.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxColorTypes.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "imaging/scaling/kxScaledImages.h"
#include "media/video/kxVideoSource.h"
#include "project/undo/kxZylFunctions.h"
#include "text/elements/kxTextElement.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/dialogs/kxFrameDialogs.h"
#include "ui/drawing/kxDrawSurface.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

namespace {

// Range of each resolution spin edit; the width and the height use the same range.
constexpr int32_t kResolutionMin = 1;
constexpr int32_t kResolutionMax = 262144;
// The least time between two results of the frame loader.
constexpr uint32_t kFramePostSpacingMs = 100;
// The preview is this many scaled pixels wide.
constexpr double kPreviewWidth = 160;

bool SameText(const UString& a, const UString& b) { return SameTextIgnoreCase(a, b); }

TByteString NameText(const UString& text) { return TByteString::FromText(text); }

// The caption translated in the property section; the untranslated caption is the fallback.
UString CaptionOf(TVCPropItem* prop) {
  const UString caption = prop->GetCaption();
  return Translate(kPropertySection, caption, caption);
}

// At most 16 fractional digits, trailing zeros and a bare point removed.
UString NumberText(double value) { return FloatToTextTrimmed(value, 16); }

// A time edit shows 0 for what does not read as a number.
int64_t TimeValueOf(const UString& text) {
  // TryTextToInt64 returns 0 on success; any other result, as for "abc" or an empty text, gives 0.
  int64_t value = 0;
  return TryTextToInt64(text, value) == 0 ? value : 0;
}

TVCPropItem* PropTagOf(TFrameControl* control) {
  return control ? control->FindTagOfClass<TVCPropItem>() : nullptr;
}

// The property of a control, or else of its options line.
TVCPropItem* PropOfControl(TFrameControl* control) {
  if (TVCPropItem* prop = PropTagOf(control)) return prop;
  return PropTagOf(OptionsLineOf(control));
}

// Walks up the parents to the nearest options cell; nullptr when the control lies outside any
// cell.
TOptionsProp* CellOf(TFrameControl* control) {
  for (TFrameControl* c = control; c; c = c->Parent())
    if (auto* cell = dynamic_cast<TOptionsProp*>(c)) return cell;
  return nullptr;
}

// Cells are indexed in the order they were added: on an editor line, 0 is the caption label, 1 the
// spacer and 2 the editor.
TFrameControl* CellControl(TOptionsLine* line, int32_t index) { return line ? line->GetPropControl(index) : nullptr; }

// --- The open-file button ------------------------------------------------------------

// The icon of the open-file button, in the bundle's resources.
constexpr char16_t kOpenDialogIconFile[] = u"OpenDialogEdit.bmp";

// Integer halves: a 20-wide image in a 25-wide button sits at x 2.
void CenterIn(TFrameControl* control, TFrameControl* parent) {
  control->SetPosition((parent->Width() - control->Width()) / 2, (parent->Height() - control->Height()) / 2);
}

TFrameButton* ButtonOf(TFrameControl* control) { return dynamic_cast<TFrameButton*>(control); }

UString ButtonText(TFrameButton* button) {
  TFrameCaption* caption = button ? button->Caption() : nullptr;
  return caption ? caption->Text() : UString();
}

// Red, green and blue, then the top byte as alpha, all as decimal fields: 0x80FF0000 gives
// "255,0,0,128".
UString ColorText(TColor color) {
  return Int64ToText((color >> 16) & 0xFF) + u"," + Int64ToText((color >> 8) & 0xFF) + u"," +
         Int64ToText(color & 0xFF) + u"," + Int64ToText(color >> 24);
}

// "Yes" in any case, or exactly "1", reads as checked; any other text, "No" and "0" included,
// reads as unchecked.
bool ReadsChecked(const UString& text) { return SameText(text, u"Yes") || text == u"1"; }

// Factory for the open-file cell: one button named kOpenDialogButtonName, showing either the
// bundle's icon or the text "...".
TOptionsProp* NewOpenButtonCell(TDrawFrame* frame) {
  auto* cell = new TOptionsProp(frame);
  TFrameButton* button = NewButton(cell->NewChildFrame(), NameText(kOpenDialogButtonName));
  // The cell frame's child list keeps the button, so the creation reference is dropped here.
  TRefObject::DropReference(button);
  // The folder icon of the bundle; without it the button reads "...".
  if (TRef<TImage> icon = LoadImageFromFile(ProgramData()->ResourcesFolder + u"/" + kOpenDialogIconFile)) {
    // The view keeps the icon: the loaded reference is handed over.
    TFrameImage* image = NewFrameImageShowing(button, icon.Detach(), true);
    TRefObject::DropReference(image);
    image->SetNameText(NameText(u"icon"));
    image->HitAlpha = 256;  // clicks reach the button
    CenterIn(image, button);
  } else {
    button->GetCaption()->SetText(u"...");
  }
  cell->SetControls(button, nullptr);
  return cell;
}

TFrameEdit* EditOf(TFrameControl* control) { return dynamic_cast<TFrameEdit*>(control); }

TFrameCheckBox* CheckBoxOf(TFrameControl* control) { return dynamic_cast<TFrameCheckBox*>(control); }

// The index of the child whose translated caption the text is; -1 when none.
int32_t EntryIndexOf(TVCPropItem* prop, const UString& text) {
  // An empty text matches no entry, not even a child whose caption translates to an empty string.
  if (text.empty()) return -1;
  for (int32_t i = 0; i < prop->ChildCount(); ++i)
    if (SameText(CaptionOf(prop->ChildAt(i)), text)) return i;
  return -1;
}

}  // namespace

// --- TVCPropHelper ----------------------------------------------------------------

TVCPropHelper::TVCPropHelper(TFrameOptionsList* list) : fList(list), fFirstLine(list->LineCount()) {
  // A later resize of the list reaches HandleEvent, which rebuilds the column formats.
  TFrameControl::GetEvents(list)->Subscribe(kCtlResized, this);
  ComputeFormats();
}

void TVCPropHelper::Cleanup() {
  // The path index is emptied before the base cleanup, so no line pointer is kept past it.
  fLineIndex.clear();
  // The trim line may outlive the helper.
  if (TTrimHelper* trim = std::exchange(fTrimHelper, nullptr)) trim->ForgetOwner();
  TEventHandler::Cleanup();
}

// Rebuilds the kVCFormatCount formats starting at kVCFormatBase from the list's width and scale. u
// rounds a design length to scaled pixels: at scale 1.5, u(10) is 15 and u(240) is 360. The
// formats are 0 for generic editors, 1 for open-file, 2 for plain edits, 3 for full-width lines, 4
// for checkboxes and 5 for resolution.
void TVCPropHelper::ComputeFormats() {
  const double scale = fList->ScaleX(1000) / 1000.0;
  auto u = [scale](int32_t k) { return static_cast<int32_t>(std::nearbyint(k * scale)); };
  const int32_t w = fList->Width();
  // Editors start at column 1 of the list's format 1, so they line up with the lines that came
  // before the helper's own.
  const int32_t column1 = fList->GetLineFormat(1)->Column(1);
  const int32_t first = 2 * u(10);
  const int32_t second = first + u(240);
  // Format 0: caption, spacer, editor from column1, a 125-wide cell such as a measure label, then
  // a gap up to the right margin.
  const int32_t base0[] = {first, second, column1, column1 + u(125), column1 + u(125) + 2 * u(10), w - 2 * u(10)};
  // Leaves room for a 24-wide button at the right; at width 600 and scale 1 the button starts at
  // 600-24-30-3 = 543.
  const int32_t openRight = w - u(24) - 3 * u(10) - u(3);
  const int32_t base1[] = {first, second, column1, openRight, openRight + u(24)};
  const int32_t base2[] = {first, second, column1, w - 2 * u(10)};
  // Format 3 spans nearly the whole line, for group headers and the trim panel; format 4 is
  // indented by first, for checkboxes.
  const int32_t base3[] = {u(10), w - 2 * u(10)};
  const int32_t base4[] = {first, w - 2 * u(10)};
  // Each column adds its own rounded step: u(75) + u(10) need not be u(85).
  const int32_t widthEdit = second + u(75);
  const int32_t heightEdit = widthEdit + u(10) + u(75);
  // Format 5: the resolution label, the width edit, a 10-wide gap, the height edit, another gap,
  // then the rest of the line.
  const int32_t base5[] = {first, second, widthEdit, widthEdit + u(10), heightEdit, heightEdit + u(10), w - 2 * u(10)};
  const std::span<const int32_t> formats[kVCFormatCount] = {base0, base1, base2, base3, base4, base5};
  for (int32_t i = 0; i < kVCFormatCount; ++i) {
    TOptionsLineFormat* format = fList->GetLineFormat(kVCFormatBase + i);
    format->Clear();
    format->AddColumns(formats[i], static_cast<int32_t>(formats[i].size()));
  }
}

// Only the lines from fFirstLine on belong to the helper; fFirstLine is the line count when the
// helper was made. Global properties are inserted in order right after that point, and all other
// properties are appended.
void TVCPropHelper::ShowPreset(TZYLVideoPreset* preset, int32_t fileCount) {
  fFileCount = fileCount;
  // Held so that the controls set while the lines are built do not count as user changes.
  HoldUpdates();
  fList->DeleteLines(fFirstLine, fList->LineCount() - 1);
  int32_t insertAt = fFirstLine;
  for (int32_t i = 0; preset && i < preset->PropCount(); ++i) {
    TVCPropItem* prop = preset->PropAt(i);
    if (SameText(prop->GetAttribute(u"global"), u"Yes")) {
      const int32_t before = fList->LineCount();
      AddPropLine(prop, insertAt);
      // One property can add several lines (a header, sub-lines), so the insertion point moves on
      // by however much the list grew.
      insertAt += fList->LineCount() - before;
    } else {
      AddPropLine(prop, -1);
    }
  }
  // A closing spacer line follows the last property.
  fList->AddLine(0)->AddProp(&NewSpacerProp);
  fList->Realign(fFirstLine);
  ReleaseUpdates();
}

// Adds a property's line or lines at index and returns the index of its own line, or -1 when it
// has none. The call nests through HoldUpdates, so a call from ShowPreset or ReplaceSubLines stays
// held until the outer release.
int32_t TVCPropHelper::AddPropLine(TVCPropItem* prop, int32_t index) {
  if (!prop) return -1;
  // Building a line sets its controls; none of that is a user's change.
  HoldUpdates();
  // An index below zero or past the end appends.
  int32_t at = index < 0 || index > fList->LineCount() ? fList->LineCount() : index;
  // Only direct children of the root property get a group header.
  const bool isTopLevel = prop->Parent() && !prop->Parent()->Parent();
  // A property with children counts as a group unless its isheader attribute is exactly "0".
  const bool isGroup = prop->ChildCount() > 0 && prop->GetAttribute(u"isheader") != u"0";
  TOptionsLine* header = nullptr;
  if (isGroup && isTopLevel) {
    header = fList->InsertLine(at, kVCFormatBase + 3);
    header->AddProp(&NewGroupHeaderProp, CaptionOf(prop));
    ++at;
  }
  const UString subtype = prop->GetSubtype();
  // A group whose subtype makes a line, such as enum or checkbox, shows only the sub-lines of its
  // chosen child, added later by ReplaceSubLines. Any other group has no line of its own and lists
  // all its children below.
  TOptionsLine* made = MakeLine(prop, subtype, at);
  if (made) ++at;
  // With more than one file, a property whose multiselect is "No" is hidden.
  const bool hidden = fFileCount > 1 && SameText(prop->GetAttribute(u"multiselect"), u"No");
  // A "Resolution" or trim line may have hidden itself already.
  if (TOptionsLine* line = made ? made : header) line->SetVisible(!hidden && line->IsVisible());
  if (isGroup && !made) {
    for (int32_t i = 0; i < prop->ChildCount(); ++i) {
      const int32_t before = fList->LineCount();
      AddPropLine(prop->ChildAt(i), at);
      at += fList->LineCount() - before;
    }
  }
  ReleaseUpdates();
  // A group without a line of its own still returns -1, even though its children's lines were
  // added.
  if (!made) return -1;
  // The line is named by the property path, so it can be found by name.
  made->SetNameText(NameText(prop->GetPath()));
  return made->Index();
}

// Builds the line for one subtype at index, or returns nullptr for a subtype it does not know.
// editorLine gives the caption cells, the editor as cell 2 (tagged with the property) and an entry
// in the path index.
TOptionsLine* TVCPropHelper::MakeLine(TVCPropItem* prop, const UString& subtype, int32_t index) {
  const UString path = prop->GetPath();
  auto lineOf = [&](int32_t format) { return fList->InsertLine(index, kVCFormatBase + format); };
  auto editorLine = [&](int32_t format, TOptionsPropFactory factory,
                        std::optional<UString> descriptor = std::nullopt) {
    TOptionsLine* line = lineOf(format);
    AddCaptionCells(line, prop);
    TFrameControl* editor = line->AddProp(factory, descriptor)->Control();
    TagControl(editor, prop);
    IndexLine(line, path);
    return line;
  };
  if (SameText(subtype, u"function")) {
    TOptionsLine* line = editorLine(0, &NewEditProp);
    auto* edit = static_cast<TFrameEdit*>(CellControl(line, 2));
    // The edit gets a slider; the attributes a and b bound it and dec sets its decimals. An
    // attribute that does not read as a number leaves the slider's own setting.
    kxFrameSliderCombobox::TScrollHelper* slider = AttachEditSlider(nullptr, edit);
    double limit = 0;
    if (TryTextToFloat(prop->GetAttribute(u"a"), limit) == 0) slider->Minimum = limit;
    if (TryTextToFloat(prop->GetAttribute(u"b"), limit) == 0) slider->Maximum = limit;
    int32_t decimals = 0;
    if (TryTextToInt(prop->GetAttribute(u"dec"), decimals) == 0) slider->SetDecimals(decimals);
    edit->SetText(prop->GetValue());
    const UString measure = prop->GetAttribute(u"measure");
    // An optional unit label, translated, after the editor.
    if (!measure.empty()) line->AddProp(&NewLabelProp, Translate(kPropertySection, measure, measure));
    Follow(edit);
    return line;
  }
  if (SameText(subtype, u"edit") || SameText(subtype, u"opendialog")) {
    const bool open = SameText(subtype, u"opendialog");
    TOptionsLine* line = editorLine(open ? 1 : 2, &NewEditProp);
    TFrameControl* edit = CellControl(line, 2);
    static_cast<TFrameEdit*>(edit)->SetText(prop->GetValue());
    if (open) {
      // Clicks on the open button reach HandleEvent, which opens the file dialog.
      TFrameControl* button = line->AddProp(&NewOpenButtonCell)->Control();
      TFrameControl::GetEvents(button)->Subscribe(kCtlClick, this);
      // Only a button that got its icon follows its resizes, so that the icon can be centred
      // again.
      if (FindControlByName(button, NameText(u"icon"))) TFrameControl::GetEvents(button)->Subscribe(kCtlResized, this);
    }
    Follow(edit);
    return line;
  }
  if (SameText(subtype, u"enum")) {
    UString items;
    // The entry captions joined by "|": the children "Low" and "High" give "Low|High".
    for (int32_t i = 0; i < prop->ChildCount(); ++i) items += (i > 0 ? u"|" : u"") + CaptionOf(prop->ChildAt(i));
    TOptionsLine* line = editorLine(0, &NewComboProp, items);
    ShowEnumValue(line, prop);
    Follow(CellControl(line, 2));
    return line;
  }
  if (SameText(subtype, u"color")) {
    TOptionsLine* line = editorLine(0, &NewColorProp, UString(u"Color_RGB,usealpha"));
    ShowColorValue(line, prop);
    Follow(CellControl(line, 2));
    return line;
  }
  if (SameText(subtype, u"checkbox")) {
    // A checkbox line has no caption cells: the box at cell 0 carries the caption itself.
    TOptionsLine* line = lineOf(4);
    TFrameControl* box = line->AddProp(&NewCheckBoxProp, CaptionOf(prop))->Control();
    TagControl(box, prop);
    IndexLine(line, path);
    ShowCheckBoxValue(line, prop);
    Follow(box);
    return line;
  }
  if (SameText(subtype, u"time")) {
    TOptionsLine* line = editorLine(0, &NewTimeEditProp);
    ShowTimeValue(line, prop);
    Follow(CellControl(line, 2));
    return line;
  }
  if (SameText(subtype, u"trim")) return AddTrimLine(prop, index);
  // This subtype is compared case-sensitively, unlike the others.
  if (subtype == u"Resolution") {
    TOptionsLine* line = lineOf(5);
    line->AddProp(&NewLabelProp, Translate(kPropertySection, u"Resolution", u"?Resolution?"));
    line->AddProp(&NewEditProp);
    line->AddProp(&NewSpacerProp);
    line->AddProp(&NewEditProp);
    // The line itself carries the property tag, not its edits, so PropOfControl finds the property
    // through the line.
    AddReference(prop);
    line->GetTagList()->Append(static_cast<TRefObject*>(prop));
    // Indexed under the property's guid, not its path.
    IndexLine(line, prop->GetGuid());
    ShowResolution(line, prop);
    return line;
  }
  return nullptr;
}

// Adds the caption label and a spacer. When the property has a default, the caption becomes an
// active link whose mouse events reach HandleEvent, where a left press resets the line.
void TVCPropHelper::AddCaptionCells(TOptionsLine* line, TVCPropItem* prop) {
  TOptionsProp* cell = line->AddProp(&NewLabelProp, CaptionOf(prop));
  if (!prop->GetAttribute(u"default").empty()) {
    if (THyperlinkHelper* link = GetHyperlinkHelper(cell->Caption())) {
      link->SetPassThrough(false);
      link->SetDisabled(false);
    }
    TFrameControl::GetEvents(cell->Caption())->Subscribe(kCtlMouseEvent, this);
  }
  line->AddProp(&NewSpacerProp);
}

// The tag list holds the reference taken here.
void TVCPropHelper::TagControl(TFrameControl* control, TVCPropItem* prop) {
  AddReference(prop);
  control->GetTagList()->Append(static_cast<TRefObject*>(prop));
}

void TVCPropHelper::Follow(TFrameControl* control) {
  if (control) TFrameControl::GetEvents(control)->Subscribe(kCtlChanged, this);
}

// Several lines may share a tag; FindLine returns the first. The line's cleanup event removes it
// from the index again.
void TVCPropHelper::IndexLine(TOptionsLine* line, const UString& tag) {
  fLineIndex[tag].push_back(line);
  TFrameControl::GetEvents(line)->Subscribe(kCtlCleanup, this);
}

TOptionsLine* TVCPropHelper::FindLine(const UString& tag) const {
  auto found = fLineIndex.find(tag);
  return found == fLineIndex.end() || found->second.empty() ? nullptr : found->second.front();
}

TFrameTimeEdit* TVCPropHelper::FindTimeEdit(const UString& tag) const {
  return dynamic_cast<TFrameTimeEdit*>(CellControl(FindLine(tag), 2));
}

// The stored value is a child's guid. The button shows that child's caption, or an empty caption
// for an unknown guid, and a stored value also brings in that entry's sub-lines.
void TVCPropHelper::ShowEnumValue(TOptionsLine* line, TVCPropItem* prop) {
  TFrameButton* button = ButtonOf(CellControl(line, 2));
  const UString value = prop->GetValue();
  TVCPropItem* chosen = value.empty() ? nullptr : prop->FindChildByGuid(value);
  button->GetCaption()->SetText(chosen ? CaptionOf(chosen) : UString());
  if (!value.empty()) EnumChanged(button, prop);
}

void TVCPropHelper::ShowCheckBoxValue(TOptionsLine* line, TVCPropItem* prop) {
  TFrameCheckBox* box = CheckBoxOf(CellControl(line, 0));
  // In that case the line is hidden, and the box keeps its default state and has no sub-lines.
  if (fFileCount >= 2 && SameText(prop->GetAttribute(u"multiselect"), u"No")) return;
  const UString value = prop->GetValue();
  // A stored value wins. With no stored value, one file means unchecked, while several files show
  // the indeterminate state.
  if (!value.empty())
    box->SetChecked(ReadsChecked(value));
  else if (fFileCount == 1)
    box->SetChecked(false);
  else {
    box->AllowIndeterminate = 1;
    box->SetState(kCheckIndeterminate);
  }
  // Adds the sub-lines for the state shown, then writes the chosen child's guid back to the
  // property.
  CheckBoxChanged(box, prop);
  StoreControlValue(box);
}

void TVCPropHelper::ShowColorValue(TOptionsLine* line, TVCPropItem* prop) {
  UString value = prop->GetValue();
  if (value.empty()) {
    // The template's own colour: the item the property's key names.
    TVCKeyItem* key = prop->Preset() ? prop->Preset()->FindKeyForProp(prop) : nullptr;
    if (key)
      if (TRef<TIniItem> item = prop->Preset()->GetSubstItem(key->GetAttribute(u"name")))
        value = item->Value().ToText();
  }
  // An empty value, with no template colour either, leaves the button's own colour.
  if (!value.empty()) GetColorDlgHelper(ButtonOf(CellControl(line, 2)))->SetColor(ByteStrToColor(value));
}

// Without a TrimInfoProvider the edit starts empty and has no range. With a provider it is limited
// to 0 through the clip duration and shows the stored time.
void TVCPropHelper::ShowTimeValue(TOptionsLine* line, TVCPropItem* prop) {
  auto* edit = static_cast<TFrameTimeEdit*>(CellControl(line, 2));
  const UString value = TrimInfoProvider ? prop->GetValue() : UString();
  if (TrimInfoProvider) edit->SetRange(0, TrimDuration(prop));
  if (value.empty())
    line->Prop(2)->SetValue(UString());  // an empty time edit
  else
    edit->SetTime(TimeValueOf(value));
}

// The text comes from the first source that is not "Auto" or empty: the global resolution, the
// stored value, then the frame size read from the provider's file. "1920x1080" splits into "1920"
// and "1080"; a text without "x" becomes the width, with an empty height.
void TVCPropHelper::ShowResolution(TOptionsLine* line, TVCPropItem* prop) {
  auto isAuto = [](const UString& text) { return text.empty() || SameText(text, u"Auto"); };
  UString text = fGlobalResolution;
  if (isAuto(text)) text = prop->GetValue();
  if (isAuto(text) && FileNameProvider) {
    UString path;
    FileNameProvider(path, this);
    TVideoParams params;
    GetVideoParams(params, path);
    text = Int64ToText(params.Size.X) + u"x" + Int64ToText(params.Size.Y);
  }
  const size_t split = text.find(u'x');
  const UString fields[2] = {text.substr(0, split), split == UString::npos ? UString() : text.substr(split + 1)};
  for (int32_t i = 0; i < 2; ++i) {
    // Cells 1 and 3 are the two edits; cell 2 is the spacer between them.
    TFrameEdit* edit = EditOf(CellControl(line, 1 + 2 * i));
    edit->SetText(fields[i]);
    TSpinEditHelper* spin = GetSpinEditHelper(edit);
    spin->NumberKind = kSpinInteger;
    spin->SetRange(kResolutionMin, kResolutionMax);
    // A field that does not read as an integer falls back to 0.
    spin->FallbackValue = TextToIntDef(fields[i], 0);
    Follow(edit);
  }
  // The line is shown only while no global resolution overrides it.
  line->SetVisible(isAuto(fGlobalResolution));
}

// -1 when there is no provider, or when the provider leaves the duration unchanged.
int32_t TVCPropHelper::TrimDuration(TRefObject* asker) {
  int32_t position = 0, duration = -1;
  if (TrimInfoProvider) TrimInfoProvider(asker, position, duration);
  return duration;
}

void TVCPropHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  auto* control = dynamic_cast<TFrameControl*>(sender);
  switch (eventId) {
    // A line being cleaned up is removed from every tag that lists it, and tags left empty are
    // dropped.
    case kCtlCleanup: {
      for (auto it = fLineIndex.begin(); it != fLineIndex.end();) {
        std::erase(it->second, static_cast<TOptionsLine*>(control));
        it = it->second.empty() ? fLineIndex.erase(it) : std::next(it);
      }
      break;
    }
    case kCtlChanged: {
      // Changes made while updates are held are the helper's own; they are neither handled nor
      // reported.
      if (IsHolding() || !control) return;
      TVCPropItem* prop = PropOfControl(control);
      if (prop) {
        const UString subtype = prop->GetSubtype();
        if (SameText(subtype, u"enum") && ButtonOf(control)) {
          EnumChanged(control, prop);
        } else if (SameText(subtype, u"checkbox") && CheckBoxOf(control)) {
          CheckBoxChanged(control, prop);
        } else if (auto* time = dynamic_cast<TFrameTimeEdit*>(control)) {
          prop->SetValue(Int64ToText(time->GetTime()));
          TimeChanged(time, prop);
        }
      }
      // Every user change is stored and reported with its cell, also for subtypes that need no
      // handling above.
      if (OnValueChanged) {
        StoreControlValue(control);
        OnValueChanged(CellOf(control), true);
      }
      break;
    }
    case kCtlResized:
      // A resize of the list rebuilds the formats; a resize of an open button centres its icon
      // again.
      if (sender == fList)
        ComputeFormats();
      else if (TFrameControl* icon = control ? FindControlByName(control, NameText(u"icon")) : nullptr)
        CenterIn(icon, control);
      break;
    case kCtlMouseEvent: {
      auto* mouse = dynamic_cast<kxDrawFrameUtils::TMouseData*>(data);
      // A left press on a default link resets the line to its defaults.
      if (mouse && mouse->Kind == kxDrawFrameUtils::kMouseDown && mouse->Button == kMouseButtonLeft)
        ResetToDefault(control);
      break;
    }
    case kCtlClick:
      // Only the open-file button, recognised by its name, opens the dialog.
      if (control && control->Name() == NameText(kOpenDialogButtonName)) ChooseFile(control);
      break;
    default: break;
  }
}

// The entry is found by the caption the button shows; an unknown caption removes the sub-lines and
// adds none.
void TVCPropHelper::EnumChanged(TFrameControl* control, TVCPropItem* prop) {
  const int32_t index = EntryIndexOf(prop, ButtonText(ButtonOf(control)));
  ReplaceSubLines(control, index >= 0 ? prop->ChildAt(index) : nullptr);
}

// Child 1 belongs to the checked state and child 0 to the unchecked one.
void TVCPropHelper::CheckBoxChanged(TFrameControl* control, TVCPropItem* prop) {
  TFrameCheckBox* box = CheckBoxOf(control);
  ReplaceSubLines(control, box ? prop->ChildAt(box->IsChecked() ? 1 : 0) : nullptr);
}

void TVCPropHelper::ReplaceSubLines(TFrameControl* control, TVCPropItem* chosen) {
  TOptionsLine* line = OptionsLineOf(control);
  // Controls that belong to another list are ignored.
  if (!line || line->List() != fList) return;
  if (auto* previous = line->FindTagOfClass<TDataInteger>()) {
    fList->DeleteLines(line->Index() + 1, line->Index() + previous->Value);
    line->GetTagList()->RemovePointer(static_cast<TRefObject*>(previous));
    DropReference(previous);
  }
  const int32_t before = fList->LineCount();
  if (chosen) AddPropLine(chosen, line->Index() + 1);
  line->GetTagList()->Append(static_cast<TRefObject*>(new TDataInteger(fList->LineCount() - before)));
  fList->Realign(line->Index());
}

// Writes a control's shown value to its property. An empty result never overwrites the stored
// value: an empty edit, an unknown enum caption or a half-filled resolution keeps what was there.
void TVCPropHelper::StoreControlValue(TFrameControl* control) {
  TVCPropItem* prop = PropOfControl(control);
  if (!prop) return;
  const UString subtype = prop->GetSubtype();
  UString text;
  if (SameText(subtype, u"function")) {
    kxFrameSliderCombobox::TScrollHelper* slider = GetScrollHelper(control);
    // The slider's number, trimmed by NumberText; an empty edit stores nothing.
    if (slider && !EditOf(control)->GetText().empty()) text = NumberText(slider->GetValue());
  } else if (SameText(subtype, u"edit") || SameText(subtype, u"opendialog")) {
    if (TFrameEdit* edit = EditOf(control)) text = edit->GetText();
  } else if (SameText(subtype, u"enum")) {
    const int32_t index = EntryIndexOf(prop, ButtonText(ButtonOf(control)));
    if (index >= 0) text = prop->ChildAt(index)->GetGuid();
  } else if (SameText(subtype, u"color")) {
    if (TFrameButton* button = ButtonOf(control)) text = ColorText(GetColorDlgHelper(button)->Color());
  } else if (SameText(subtype, u"checkbox")) {
    if (TFrameCheckBox* box = CheckBoxOf(control))
      if (TVCPropItem* child = prop->ChildAt(box->IsChecked() ? 1 : 0)) text = child->GetGuid();
  } else if (SameText(subtype, u"time")) {
    if (auto* edit = dynamic_cast<TFrameTimeEdit*>(control))
      if (!edit->GetText().empty()) text = Int64ToText(edit->GetTime());
  } else if (subtype == u"Resolution") {
    TOptionsLine* line = OptionsLineOf(control);
    const UString width = EditOf(CellControl(line, 1))->GetText();
    const UString height = EditOf(CellControl(line, 3))->GetText();
    // Widths and heights of "1920" and "1080" store "1920x1080".
    if (!width.empty() && !height.empty()) text = width + u"x" + height;
  }
  if (!text.empty()) prop->SetValue(text);
}

// Each tagged control on the line of the clicked caption takes its property's default attribute;
// controls without a default keep their value.
void TVCPropHelper::ResetToDefault(TFrameControl* caption) {
  TOptionsLine* line = OptionsLineOf(caption);
  if (!line) return;
  for (int32_t i = 0; i < line->PropCount(); ++i) {
    TOptionsProp* cell = line->Prop(i);
    TFrameControl* control = cell->Control();
    TVCPropItem* prop = PropTagOf(control);
    if (!prop) continue;
    const UString fallback = prop->GetAttribute(u"default");
    if (fallback.empty()) continue;
    if (SameText(prop->GetSubtype(), u"enum")) {
      // What is shown is what is stored: the default entry, with its lines.
      TVCPropItem* entry = prop->FindChildByGuid(fallback);
      // Held so that writing the caption does not pass through HandleEvent; the value, the
      // sub-lines and the report follow explicitly.
      HoldUpdates();
      ButtonOf(control)->GetCaption()->SetText(entry ? CaptionOf(entry) : Translate(kPropertySection, fallback, fallback));
      ReleaseUpdates();
      prop->SetValue(fallback);
      EnumChanged(control, prop);
      if (OnValueChanged) OnValueChanged(cell, true);
    } else if (TFrameCheckBox* box = CheckBoxOf(control)) {
      box->SetChecked(ReadsChecked(fallback));
    } else {
      // Other controls take the default through their cell's writer.
      cell->SetValue(fallback);
      // The colour cell's writer does not announce the new colour.
      if (SameText(prop->GetSubtype(), u"color")) control->Changed(nullptr);
    }
  }
}

// Opens the file dialog for the edit in cell 2 of the button's line, filtered by the property's
// filemask, and puts the chosen file into that edit.
void TVCPropHelper::ChooseFile(TFrameControl* button) {
  TOptionsLine* line = OptionsLineOf(button);
  TFrameEdit* edit = EditOf(CellControl(line, 2));
  TVCPropItem* prop = PropTagOf(edit);
  if (!prop || !OpenDialogFactory) return;
  TRef<TFrameFormOpenDialog> dialog = OpenDialogFactory(FormServicesOfControl(fList));
  if (!dialog) return;
  dialog->OwnerControl = RootControlOf(fList);
  const UString mask = prop->GetAttribute(u"filemask");
  // The mask serves as both the description and the pattern: "*.mp4" gives "*.mp4|*.mp4".
  dialog->Filter = mask + u"|" + mask;
  if (dialog->ExecuteOpen()) edit->SetText(dialog->FileName);
}

// A full-width line holding the trim panel. The start, duration and end properties are siblings of
// the trim property, named by its start, duration and last attributes. Their time edits are found
// only if they were indexed before this line.
TOptionsLine* TVCPropHelper::AddTrimLine(TVCPropItem* prop, int32_t index) {
  TOptionsLine* line = fList->InsertLine(index, kVCFormatBase + 3);
  TFrameControl* panel = line->AddProp(&NewTrimCell)->Control();
  const int32_t clip = TrimDuration(prop);
  TVCPropItem* group = prop->Parent();
  auto sibling = [&](const char16_t* attribute) -> TVCPropItem* {
    return group ? group->FindChildByGuid(prop->GetAttribute(attribute)) : nullptr;
  };
  auto editOf = [&](TVCPropItem* item) { return item ? FindTimeEdit(item->GetPath()) : nullptr; };
  TVCPropItem* startProp = sibling(u"start");
  TVCPropItem* durationProp = sibling(u"duration");
  TVCPropItem* endProp = sibling(u"last");
  const int32_t start = startProp ? static_cast<int32_t>(TimeValueOf(startProp->GetValue())) : 0;
  // What is left of the clip after the start: a clip of 60000 with a start of 15000 gives 45000.
  // An unknown clip (-1) gives 0.
  int32_t duration = std::max(clip - start, 0);
  if (duration < 1) duration = 0;
  TFrameTimeEdit* durationEdit = editOf(durationProp);
  if (durationEdit) {
    const UString value = durationProp->GetValue();
    // A stored duration wins; otherwise the edit is filled quietly with the value computed above.
    if (!value.empty())
      duration = static_cast<int32_t>(TimeValueOf(value));
    else
      SetTimeQuietly(durationEdit, duration);
  }
  TFrameTimeEdit* endEdit = editOf(endProp);
  // The end shown is start plus duration.
  if (endEdit) SetTimeQuietly(endEdit, int64_t{start} + duration);
  auto* helper = new TTrimHelper(this, panel, prop, editOf(startProp), durationEdit, endEdit, start, duration, clip);
  // When the trim helper is cleaned up, OnGone clears fTrimHelper.
  helper->OnGone = TTrimHelper::TGoneProc::Of<&TVCPropHelper::TrimHelperGone>(this);
  // Only the most recent trim helper is kept.
  fTrimHelper = helper;
  if (FileNameProvider) {
    UString path;
    FileNameProvider(path, this);
    helper->SetFileName(path);
  }
  // The trim is shown only when a single file is edited.
  helper->SetShown(fFileCount == 1);
  line->GetTagList()->Append(static_cast<TRefObject*>(helper));
  IndexLine(line, prop->GetPath());
  return line;
}

void TVCPropHelper::TrimHelperGone(TVCPropHelper* self, TTrimHelper* helper) {
  if (self->fTrimHelper == helper) self->fTrimHelper = nullptr;
}

// Keeps the start, duration and end of a group consistent after one of them changes. The group's
// calc attribute names the duration property, and its a and b attributes name the start and the
// end.
void TVCPropHelper::TimeChanged(TFrameTimeEdit* edit, TVCPropItem* prop) {
  TVCPropItem* group = prop ? prop->Parent() : nullptr;
  if (!edit || !group) return;
  TVCPropItem* computed = group->FindChildByGuid(group->GetAttribute(u"calc"));
  if (!computed) return;
  TVCPropItem* startProp = group->FindChildByGuid(computed->GetAttribute(u"a"));
  TVCPropItem* endProp = group->FindChildByGuid(computed->GetAttribute(u"b"));
  if (!startProp || !endProp) return;
  TFrameTimeEdit* startEdit = FindTimeEdit(startProp->GetPath());
  TFrameTimeEdit* durationEdit = FindTimeEdit(computed->GetPath());
  TFrameTimeEdit* endEdit = FindTimeEdit(endProp->GetPath());
  if (!startEdit || !durationEdit || !endEdit) return;
  const int64_t clip = TrimDuration(prop);
  const int64_t a = startEdit->GetTime();
  const int64_t c = durationEdit->GetTime();
  const int64_t b = endEdit->GetTime();
  if (prop == computed) {
    // A duration that runs past the clip pins the end to the clip and moves the start back: clip
    // 60000, start 10000, duration 55000 gives end 60000 and start 5000.
    if (a + c > clip) {
      SetTimeQuietly(endEdit, clip);
      SetTimeQuietly(startEdit, clip - c);
    } else {
      SetTimeQuietly(endEdit, a + c);
    }
  } else if (prop == startProp) {
    // A start past the end pushes the end to 100 ms after it, within the clip: a start of 20000
    // against an end of 15000 gives an end of 20100.
    if (a > b)
      SetTimeQuietly(endEdit, std::min(a + 100, clip));
    else
      SetTimeQuietly(durationEdit, b - a);
  } else if (prop == endProp) {
    // An end before the start pulls the start to 100 ms before it, but not below 0.
    if (b < a)
      SetTimeQuietly(startEdit, std::max<int64_t>(b - 100, 0));
    else
      SetTimeQuietly(durationEdit, b - a);
  }
  // The segment editor follows only when the group has a child with guid "trim".
  if (group->FindChildByGuid(u"trim") && fTrimHelper)
    fTrimHelper->SetTimes(static_cast<int32_t>(startEdit->GetTime()), static_cast<int32_t>(durationEdit->GetTime()),
                          static_cast<int32_t>(clip));
}

// Writes an edit without HandleEvent seeing the change, by unsubscribing around the write, and
// stores the time on the edit's property. An edit that already shows this time with non-empty text
// is left alone.
void TVCPropHelper::SetTimeQuietly(TFrameTimeEdit* edit, int64_t ms) {
  if (!edit || (edit->GetTime() == ms && !edit->GetText().empty())) return;
  TEvents* events = TFrameControl::GetEvents(edit);
  const bool followed = events->Unsubscribe(kCtlChanged, this);
  edit->SetTime(ms);
  if (TVCPropItem* prop = PropTagOf(edit)) prop->SetValue(Int64ToText(edit->GetTime()));
  // Resubscribes only when there was a subscription to undo.
  if (followed) events->Subscribe(kCtlChanged, this);
}

// --- Cells and lines -------------------------------------------------------------

TOptionsLine* OptionsLineOf(TFrameControl* control) noexcept {
  // Walks up the parents to the nearest options line; nullptr when there is none.
  for (TFrameControl* c = control; c; c = c->Parent())
    if (auto* line = dynamic_cast<TOptionsLine*>(c)) return line;
  return nullptr;
}

// Factory for the trim cell: an empty panel named "trimpanel", on which TTrimHelper puts its
// segment editor.
TOptionsProp* NewTrimCell(TDrawFrame* frame) {
  auto* cell = new TVCOptionsPropProxy(frame);
  TFramePanel* panel = NewFramePanel(cell->NewChildFrame(), NameText(u"trimpanel"));
  TRefObject::DropReference(panel);
  panel->SetColor(0);
  cell->SetControls(panel, nullptr);
  return cell;
}

// --- TFrameTrimControl --------------------------------------------------------------

TFrameTrimControl::TFrameTrimControl(TFrameControl* host) : TFrameControl(host->NewChildFrame()), fHost(host) {
  // The control fills its host and follows the host's size through HandleEvent.
  SetSize(host->Width(), host->Height());
  TFrameControl::GetEvents(host)->Subscribe(kCtlResized, this);
  // A segment editor across the full width, 25 scaled pixels high.
  TRef<TFrameSegmentEditor> editor = NewFrameSegmentEditor(NewChildFrame(), TPoint{Width(), ScaleY(25)});
  fEditor = editor.Get();
  // The editor's mouse events are recorded, so that kTrimHandleMoved can carry the last pointer
  // position.
  TFrameControl::GetEvents(fEditor)->Subscribe(kCtlMouseEvent, this);
  fEditor->OnChange = TSegmentEditorNotify::Of<&TFrameTrimControl::EditorChanged>(this);
  fEditor->OnDragEnd = TSegmentEditorNotify::Of<&TFrameTrimControl::EditorDragEnded>(this);
  fEditor->SetTabStop(false);
  SetTabStop(false);
}

// The editor's callbacks are cleared so that they can no longer reach this control once it is
// cleaned up.
void TFrameTrimControl::Cleanup() {
  fLastMouse.Reset();
  if (fEditor) {
    fEditor->OnChange = {};
    fEditor->OnDragEnd = {};
  }
  TFrameControl::Cleanup();
}

void TFrameTrimControl::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  if (eventId == kCtlResized && sender == fHost) {
    SetSize(fHost->Width(), fHost->Height());
    if (fEditor) fEditor->SetSize(Width(), ScaleY(25));
  } else if (eventId == kCtlMouseEvent && sender == fEditor) {
    if (auto* mouse = dynamic_cast<kxDrawFrameUtils::TMouseData*>(data)) {
      // One record is made on the first event and then reused, each event overwriting it.
      if (!fLastMouse) fLastMouse = MakeRef<kxDrawFrameUtils::TMouseData>();
      const kxDrawFrameUtils::TMouseData& from = *mouse;
      kxDrawFrameUtils::TMouseData& to = *fLastMouse;
      to.Kind = from.Kind;
      to.Shift = from.Shift;
      to.Button = from.Button;
      to.Pos = from.Pos;
      to.ScreenPos = from.ScreenPos;
    }
  }
}

// The mouse data is null until the editor has had a mouse event.
void TFrameTrimControl::EditorChanged(TFrameTrimControl* self, TFrameSegmentEditor*) {
  self->NotifyEvent(kTrimHandleMoved, self->fLastMouse.Get());
}

void TFrameTrimControl::EditorDragEnded(TFrameTrimControl* self, TFrameSegmentEditor*) {
  self->NotifyEvent(kTrimHandleReleased, nullptr);
}

// The editor's maximum is the length; the duration is End minus Start.
int32_t TFrameTrimControl::GetLength() const noexcept { return fEditor->Max(); }
int32_t TFrameTrimControl::GetStartTime() const noexcept { return fEditor->Start(); }
int32_t TFrameTrimControl::GetDuration() const noexcept { return fEditor->End() - fEditor->Start(); }

// The time under the part being dragged: the end handle's time, the play marker's, or else the
// start.
int32_t TFrameTrimControl::GetPosition() const noexcept {
  switch (fEditor->DragPart()) {
    case kSegmentEndHandle: return fEditor->End();
    case kSegmentMarker: return fEditor->PlayPosition();
    default: return fEditor->Start();
  }
}

// Shrinking the length pulls the start and the end back within it.
void TFrameTrimControl::SetLength(int32_t length) {
  if (length == fEditor->Max()) return;
  fEditor->SetMax(length);
  if (fEditor->Start() > length) fEditor->SetStart(length);
  if (fEditor->End() > length) fEditor->SetEnd(length);
}

// The start is capped at the length, and the end is kept within the maximum.
void TFrameTrimControl::SetStartTime(int32_t start) {
  start = std::min(start, fEditor->Max());
  if (start == fEditor->Start()) return;
  fEditor->SetStart(start);
  if (fEditor->End() > fEditor->Max()) fEditor->SetEnd(fEditor->Max());
}

// Capped so that the end stays within the length; the sum is taken in int64 so that it cannot
// overflow. Maximum 60000, start 50000, duration 20000 gives an end of 60000. The end is never set
// below 0.
void TFrameTrimControl::SetDuration(int32_t duration) {
  const int32_t start = fEditor->Start();
  if (int64_t{start} + duration > fEditor->Max()) duration = fEditor->Max() - start;
  if (duration != fEditor->End() - start) fEditor->SetEnd(std::max(start + duration, 0));
}

// --- TFrameTracker -----------------------------------------------------------------

std::pair<int32_t, int32_t> TFrameTracker::RowSpan(int32_t mode, int32_t row, int32_t width, int32_t height) {
  if (height <= 0 || width <= 0) return {0, 0};
  if (mode == 1) {
    const auto wedge = static_cast<int32_t>(std::nearbyint((row + 1) * static_cast<double>(width) / height));
    return {std::clamp(width - wedge + 1, 0, width), width};
  }
  if (mode == 2) return {0, std::min(row + 1, width)};
  return {0, 0};
}

// Mode 0 disables the control and paints nothing.
void TFrameTracker::SetMode(int32_t mode) {
  if (mode == fMode) return;
  fMode = mode;
  SetEnabled(mode != 0);
  RequestRedraw();
}

void TFrameTracker::Paint(TDrawSurface* surface) {
  if (fMode == 0) return;
  TControlStyles* styles = GetStyles();
  // The selection background, forced opaque.
  const TColor color = (styles ? styles->SelectionBackground : 0) | 0xFF000000u;
  for (int32_t row = 0; row < Height(); ++row) {
    const auto [first, last] = RowSpan(fMode, row, Width(), Height());
    if (last > first) surface->FillRect(TPoint{first, row}, TPoint{last, row + 1}, color);
  }
}

// Drags the control sideways with the left button held, by the pointer's offset from where it was
// grabbed.
void TFrameTracker::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  TFrameControl::MouseEvent(mouse);
  if (!mouse || fMode == 0) return;
  if (mouse->Kind == kxDrawFrameUtils::kMouseDown && mouse->Button == kMouseButtonLeft) {
    fDragging = true;
    fGrabX = mouse->Pos.X;
  } else if (mouse->Kind == kxDrawFrameUtils::kMouseUp) {
    fDragging = false;
  } else if (fDragging && (mouse->Shift & kMouseLeftBit)) {
    const int32_t parentWidth = Parent() ? Parent()->Width() : 0;
    // Kept within one control width beyond either side of the parent.
    const int32_t left = std::clamp(GetPosition().X + mouse->Pos.X - fGrabX, -Width(), parentWidth + Width());
    SetPosition(left, GetPosition().Y);
  }
}

// --- TTrimVideoFrame ----------------------------------------------------------------

UString TrimFrameTimeText(int64_t ms) {
  ms = std::max<int64_t>(ms, 0);
  auto two = [](int64_t v) { return IntegerToTextPadded(static_cast<int32_t>(v), 2, u'0'); };
  const int64_t fraction = ms % 1000;
  UString text = IntegerToTextPadded(static_cast<int32_t>(fraction), 3, u'0');
  const int64_t seconds = (ms / 1000) % 60;
  const int64_t minutes = ms / 60000;
  const int64_t hours = minutes / 60;
  text = (minutes > 0 ? two(seconds) : Int64ToText(seconds)) + u":" + text;
  if (minutes > 0) text = (hours > 0 ? two(minutes % 60) : Int64ToText(minutes % 60)) + u":" + text;
  if (hours > 0) text = Int64ToText(hours) + u":" + text;
  return text;
}

void TTrimVideoFrame::Cleanup() {
  fSource.Reset();
  fScaled.Reset();
  fText.Reset();
  TFrameControl::Cleanup();
}

// The preview shares the image and scales a copy to fit the control.
void TTrimVideoFrame::SetImage(TImage* image) {
  fScaled.Reset();
  fSource = TRef<TImage>::Share(image);
  Rescale();
  RequestRedraw();
}

// Scaled to fit inside a border of one scaled pixel on each side; there is no scaled copy while
// the inner area is empty.
void TTrimVideoFrame::Rescale() {
  fScaled.Reset();
  const int32_t width = Width() - 2 * ScaleX(1);
  const int32_t height = Height() - 2 * ScaleY(1);
  if (fSource && width > 0 && height > 0) fScaled = ScaleImageTo(fSource.Get(), width, height, false);
}

void TTrimVideoFrame::Resized() {
  TFrameControl::Resized();
  Rescale();
}

// Rebuilds the time text element and repaints.
void TTrimVideoFrame::SetTime(int64_t ms) {
  fTime = ms;
  fTimeText = TrimFrameTimeText(ms);
  TFontParams font;
  if (TControlStyles* styles = GetStyles()) font = styles->DefaultFont;
  fText = TDrawFrame::CreateTextElement(Frame(), fTimeText, 1, static_cast<int32_t>(fTimeText.size()), font, 0);
  RequestRedraw();
}

// The background colour, then the frame inside its border, then the time centred horizontally 10
// scaled pixels above the bottom.
void TTrimVideoFrame::Paint(TDrawSurface* surface) {
  TControlStyles* styles = GetStyles();
  surface->FillRect(TPoint{0, 0}, TPoint{Width(), Height()}, styles ? styles->HiLight3D : 0xFFFFFFFFu);
  if (fScaled)
    surface->DrawImage(fScaled.Get(), TPoint{0, 0}, TPoint{Width(), Height()}, ScaleX(1), ScaleY(1));
  if (fText) {
    const int32_t textWidth = fText->GetTextWidth();
    const int32_t textHeight = fText->GetFontSize().Height;
    const TPoint at{(Width() - textWidth) / 2, Height() - textHeight - ScaleY(10)};
    surface->DrawTextElement(fText.Get(), at, at, TPoint{at.X + textWidth, at.Y + textHeight});
  }
}

// --- TVideoFrameData / TVideoFrameLoader ---------------------------------------------

void TVideoFrameData::Cleanup() {
  Image.Reset();
  TRefObject::Cleanup();
}

// The post box exists only when Postman does; the worker thread starts at once.
TVideoFrameLoader::TVideoFrameLoader(int32_t messageCode, TPostHandler handler)
    : fBox(Postman ? Postman->CreatePostBox(handler) : nullptr), fMessageCode(messageCode) {
  StartThread(TWorkProc::Bind<&TVideoFrameLoader::ThreadProc>(this));
}

void TVideoFrameLoader::Cleanup() {
  fBox.Reset();
  fSource.Reset();
  fResult.Reset();
  TActiveMonitor::Cleanup();
}

// Closing the box stops further posts from reaching the handler.
void TVideoFrameLoader::Terminate() {
  TActiveMonitor::Terminate();
  if (fBox) fBox->Close();
}

// Marks the source stale, so the thread reopens it before its next load.
void TVideoFrameLoader::SetFileName(const UString& path) {
  TMonitorGuard guard(*this);
  fFileName = path;
  fSourceStale = true;
}

// Only the latest request counts: a request made before the thread takes the previous one replaces
// it. A negative time becomes 0. Returns the new id, or an empty text when there is no file.
UString TVideoFrameLoader::Request(int32_t ms) {
  TMonitorGuard guard(*this);
  if (fFileName.empty()) return UString();
  fRequestId = kxZylFunctions::NewGUIDText();
  fRequestedTime = std::max(ms, 0);
  return fRequestId;
}

// Moves the result out, so each result is taken at most once.
TRef<TVideoFrameData> TVideoFrameLoader::TakeResult() {
  TMonitorGuard guard(*this);
  return std::move(fResult);
}

void TVideoFrameLoader::ThreadProc() {
  while (!TerminateRequested()) {
    int32_t time = -1;
    UString id, fileName;
    bool reopen = false;
    {
      TMonitorGuard guard(*this);
      while (!TerminateRequested() && fRequestedTime < 0) Wait();
      // Setting -1 marks the request as taken.
      time = std::exchange(fRequestedTime, -1);
      id = std::move(fRequestId);
      fRequestId.clear();
      fileName = fFileName;
      reopen = std::exchange(fSourceStale, false);
    }
    // Only this thread touches the source: a new path drops it here,
    // never under a load.
    if (reopen) fSource.Reset();
    if (TerminateRequested() || time < 0) continue;
    // A failed load drops the source, so the next request opens the file afresh.
    try {
      Load(time, id, fileName);
    } catch (const std::exception& error) {
      Log(u"Trim frame load failed: " + Utf8ToUtf16(error.what()));
      fSource.Reset();
    } catch (...) {
      fSource.Reset();
    }
  }
  fSource.Reset();
}

// Runs on the loader thread: opens the source on demand, decodes the frame nearest ms, stores it
// as the result and posts the code. Each failing step ends the load quietly, without a post.
void TVideoFrameLoader::Load(int32_t ms, const UString& id, const UString& fileName) {
  if (!fSource) {
    // Read-only: a preview never needs to write the user's file.
    TRef<TFileStream> stream = OpenFileForReading(fileName);
    if (!stream) return;
    // The stream is handed over to the source.
    fSource = CreateFrameSource(stream.Detach(), true, fileName, DefaultVideoExtParams);
    if (!fSource) return;
    ++fSourcesOpened;
  }
  const int64_t index = fSource->TimeToFrame(ms);
  kxVideoSource::TFrameInfo info;
  if (!fSource->GetFrame(index, info)) return;
  // The frame sources copy packed 24-bit pixels.
  TRef<TSysBitmap> bitmap = NewSysBitmapOfSize(fSource->Params.Size, FormatR8G8B8);
  if (!bitmap || !fSource->CopyToBitmap(bitmap.Get())) return;
  TRef<TImage> image = ImageFromBitmap(bitmap.Detach(), true, fileName);
  if (!image) return;
  {
    TMonitorGuard guard(*this);
    if (!fResult) fResult = MakeRef<TVideoFrameData>();
    fResult->Image = std::move(image);
    fResult->FrameIndex = index;
    fResult->RequestId = id;
    fResult->Time = ms;
  }
  // Results reach the main thread at least 100 ms apart.
  const uint32_t elapsed = TickCount32() - fLastPostTick.load();
  if (fPosted && elapsed < kFramePostSpacingMs) SleepMs(kFramePostSpacingMs - elapsed);
  if (TerminateRequested()) return;
  fLastPostTick = TickCount32();
  fPosted = true;
  // The post carries only the code; the handler fetches the image with TakeResult.
  if (fBox) fBox->Post(static_cast<uint32_t>(fMessageCode), nullptr);
}

// --- TTrimHelper --------------------------------------------------------------------

TTrimHelper::TTrimHelper(TVCPropHelper* owner, TFrameControl* host, TVCPropItem* trimProp, TFrameTimeEdit* startEdit,
                         TFrameTimeEdit* durationEdit, TFrameTimeEdit* endEdit, int32_t start, int32_t duration,
                         int32_t length)
    : fHost(host), fStartEdit(startEdit), fDurationEdit(durationEdit), fEndEdit(endEdit), fOwner(owner) {
  // The segment editor's control sits on the host frame and is kept by the host's child list.
  fTrim = new TFrameTrimControl(host);
  DropReference(fTrim);
  TFrameControl::GetEvents(fTrim)->Subscribe(kTrimHandleMoved, this);
  TFrameControl::GetEvents(fTrim)->Subscribe(kTrimHandleReleased, this);
  // The host grows to fit the segment editor's height.
  if (host->Height() < fTrim->GetHeight()) host->SetSize(host->Width(), fTrim->GetHeight());
  SetProperty(trimProp);
  for (TFrameTimeEdit* edit : {startEdit, durationEdit, endEdit}) WatchEdit(edit);
  SetTimes(start, duration, length);
  // The loader's posts arrive in ResultPosted.
  fLoader = MakeRef<TVideoFrameLoader>(0, TPostHandler::Of<&TTrimHelper::ResultPosted>(this));
}

// An edit's cleanup clears its pointer here; focus changes of the edit's text part bring up the
// segment editor.
void TTrimHelper::WatchEdit(TFrameTimeEdit* edit) {
  if (!edit) return;
  TFrameControl::GetEvents(edit)->Subscribe(kCtlCleanup, this);
  if (edit->Text()) TFrameControl::GetEvents(edit->Text())->Subscribe(kCtlFocusState, this);
}

// OnGone is cleared before it is called, so it runs at most once.
void TTrimHelper::Cleanup() {
  if (OnGone) std::exchange(OnGone, TGoneProc())(this);
  fTrimProp.Reset();
  ReleasePreview();
  if (fLoader) {
    // The thread may be decoding: it must have ended before the loader goes.
    fLoader->Terminate();
    fLoader->WaitForThread();
    fLoader.Reset();
  }
  TEventHandler::Cleanup();
}

// Dispatches the segment editor's and the edits' events.
void TTrimHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  switch (eventId) {
    case kCtlCleanup:
      for (TFrameTimeEdit** edit : {&fStartEdit, &fDurationEdit, &fEndEdit})
        if (static_cast<TRefObject*>(*edit) == sender) *edit = nullptr;
      break;
    case kCtlFocusState: EditFocusChanged(dynamic_cast<TFrameControl*>(sender)); break;
    case kTrimHandleMoved: HandleMoved(dynamic_cast<kxDrawFrameUtils::TMouseData*>(data)); break;
    case kTrimHandleReleased: ReleasePreview(); break;
    default: break;
  }
}

// The sender is the edit's text part, and its parent is the edit itself. The segment editor then
// takes that edit's time; for the end edit, the duration becomes the end minus the start.
void TTrimHelper::EditFocusChanged(TFrameControl* sender) {
  TFrameControl* edit = sender ? sender->Parent() : nullptr;
  if (!edit) return;
  fTrim->SetVisible(true);
  if (edit == fStartEdit)
    fTrim->SetStartTime(static_cast<int32_t>(fStartEdit->GetTime()));
  else if (edit == fDurationEdit)
    fTrim->SetDuration(static_cast<int32_t>(fDurationEdit->GetTime()));
  else if (edit == fEndEdit)
    fTrim->SetDuration(static_cast<int32_t>(fEndEdit->GetTime() - (fStartEdit ? fStartEdit->GetTime() : 0)));
}

// Copies the segment into the edits while the owner holds updates, and moves the preview. Then, if
// any edit differed, each edit fires one change, so that the owner stores the values and reports
// them.
void TTrimHelper::HandleMoved(kxDrawFrameUtils::TMouseData* mouse) {
  const int32_t a = fTrim->GetStartTime();
  const int32_t d = fTrim->GetDuration();
  const int32_t b = a + d;
  auto differs = [](TFrameTimeEdit* edit, int64_t value) { return edit && edit->GetTime() != value; };
  const bool changed = differs(fStartEdit, a) || differs(fDurationEdit, d) || differs(fEndEdit, b);
  if (fOwner) fOwner->HoldUpdates();
  // An edit that already shows its time is left alone: rewriting its text
  // would fire a change.
  if (differs(fStartEdit, a)) fStartEdit->SetTime(a);
  if (differs(fDurationEdit, d)) fDurationEdit->SetTime(d);
  if (differs(fEndEdit, b)) fEndEdit->SetTime(b);
  ShowPreview(fTrim->GetPosition(), mouse);
  if (fOwner) fOwner->ReleaseUpdates();
  if (!changed) return;
  for (TFrameTimeEdit* edit : {fStartEdit, fDurationEdit, fEndEdit})
    if (edit) edit->NotifyEvent(kCtlChanged, nullptr);
}

// On first use it creates the preview on the root, 160 scaled pixels wide, with the frame's aspect
// kept: 1920x1080 at scale 1 gives 160x90. Each call centres the preview over the pointer, keeps
// it within the segment editor's right edge and the root's left, places it just above the host,
// and requests the frame at position.
void TTrimHelper::ShowPreview(int32_t position, kxDrawFrameUtils::TMouseData* mouse) {
  TFrameControl* root = RootControlOf(fHost);
  if (!root) return;
  if (!fPreview) {
    TVideoParams params;
    GetVideoParams(params, fFileName);
    // Without a readable frame size there is nothing to scale: no preview.
    if (params.Size.X <= 0 || params.Size.Y <= 0) return;
    const double scale = std::nearbyint(kPreviewWidth * root->ScaleX(1000) / 1000.0) / params.Size.X;
    fPreview = new TTrimVideoFrame(root->NewChildFrame());
    DropReference(fPreview);
    fPreview->SetNameText(NameText(u"trimpreview"));
    fPreview->SetSize(static_cast<int32_t>(std::nearbyint(params.Size.X * scale)),
                      static_cast<int32_t>(std::nearbyint(params.Size.Y * scale)));
  }
  const TPoint trimAt = root->FormToLocalPoint(TFrameControl::LocalToForm(fTrim, 0, 0));
  const TPoint hostAt = root->FormToLocalPoint(TFrameControl::LocalToForm(fHost, 0, 0));
  int32_t pointer = trimAt.X;
  if (mouse) pointer = root->FormToLocalPoint(TFrameControl::LocalToForm(fTrim->Editor(), mouse->Pos.X, 0)).X;
  int32_t x = std::max(pointer - fPreview->Width() / 2, root->ScaleX(1));
  x = std::min(x, trimAt.X + fTrim->Width() - fPreview->Width());
  fPreview->SetPosition(x, hostAt.Y - fPreview->Height());
  fLoader->Request(position);
}

// Removes the preview from its parent. Resetting the frame index lets the next preview show its
// first result even if the frame is the same.
void TTrimHelper::ReleasePreview() {
  if (fPreview) {
    TFrameControl* parent = fPreview->Parent();
    TTrimVideoFrame* preview = std::exchange(fPreview, nullptr);
    if (parent) parent->RemoveChildAt(preview->IndexInParent()).Reset();
  }
  fLastFrameIndex = -1;
}

// Skips empty results, results arriving with no preview shown, and repeats of the frame already
// shown.
void TTrimHelper::ResultPosted(TTrimHelper* self, int32_t, TRefObject*) {
  if (!self->fLoader) return;
  TRef<TVideoFrameData> result = self->fLoader->TakeResult();
  if (!result || !result->Image || result->FrameIndex == self->fLastFrameIndex || !self->fPreview) return;
  self->fPreview->SetImage(result->Image.Get());
  self->fPreview->SetTime(result->Time);
  self->fLastFrameIndex = result->FrameIndex;
}

// The end is placed first, at start plus duration, while the start is 0, so that the start is
// never moved past the current end.
void TTrimHelper::SetTimes(int32_t start, int32_t duration, int32_t length) {
  fTrim->SetLength(length);
  fTrim->SetStartTime(0);
  fTrim->SetDuration(start + duration);
  fTrim->SetStartTime(start);
  fTrim->SetDuration(duration);
}

// The values of the StartTime and Duration children, when set, override the segment.
void TTrimHelper::SetProperty(TVCPropItem* prop) {
  fTrimProp = TRef<TVCPropItem>::Share(prop);
  if (!prop) return;
  auto valueOf = [prop](const char16_t* guid) {
    TVCPropItem* child = prop->FindChildByGuid(guid);
    return child ? child->GetValue() : UString();
  };
  const UString start = valueOf(u"StartTime");
  if (!start.empty()) fTrim->SetStartTime(static_cast<int32_t>(TimeValueOf(start)));
  const UString duration = valueOf(u"Duration");
  if (!duration.empty()) fTrim->SetDuration(static_cast<int32_t>(TimeValueOf(duration)));
}

void TTrimHelper::SetFileName(const UString& path) {
  fFileName = path;
  if (fLoader) fLoader->SetFileName(path);
}

void TTrimHelper::SetLength(int32_t length) { fTrim->SetLength(length); }

bool TTrimHelper::IsShown() {
  TOptionsLine* line = OptionsLineOf(fTrim);
  return line && line->IsVisible();
}

// The three time edits' lines are hidden or shown together with the segment editor.
void TTrimHelper::SetShown(bool shown) {
  for (TFrameTimeEdit* edit : {fStartEdit, fDurationEdit, fEndEdit})
    if (TOptionsLine* line = OptionsLineOf(edit)) line->SetVisible(shown);
  if (TOptionsLine* line = OptionsLineOf(fTrim)) line->SetVisible(shown);
  fTrim->SetVisible(shown);
}

}  // namespace tamrel
