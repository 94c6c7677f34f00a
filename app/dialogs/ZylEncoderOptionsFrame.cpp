/*
 * Builds, runs and saves the video encoder's options dialog for the HD, AVI, mobile and trim
 * kinds, with or without converter mode. ShowEncoderOptions sizes the window, creates a
 * TZylEncoderOptionsFrame and calls Setup, which copies the request and calls Init. Init builds
 * the controls in CreateControls, then LoadSettings fills them from the kind's settings section,
 * the preset document and, for trim, the source video. Change and click events pass through
 * HandleEvent to ListChanged, EditChanged, CheckChanged and Clicked, which keep the enabled and
 * visible states consistent and hold the aspect ratio while the size lock is down. OK validates
 * the output, builds fParams and ends the run. Cleanup, run when the frame is released, writes the
 * settings back.
 */
#include "app/dialogs/ZylEncoderOptionsFrame.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "app/encoder/EncoderPresetRules.h"
#include "app/media/vcClockTexts.h"
#include "app/media/vcFileDialogFilters.h"
#include "controls/dialogs/kxFrameDialogForm.h"
#include "controls/dialogs/kxFrameGroupPanel.h"
#include "controls/dialogs/kxFrameIconHint.h"
#include "controls/dialogs/kxFrameMessageBox.h"
#include "controls/edit/kxFrameEdit.h"
#include "controls/edit/kxFrameSpinEditHelper.h"
#include "controls/edit/kxStdFrameEdit.h"
#include "controls/options/kxFrameCaptionUtils.h"
#include "controls/popup/kxFrameComboBox.h"
#include "controls/popup/kxFrameSliderCombobox.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/files/kpFileUtils.h"
#include "core/files/linuxFolders.h"
#include "core/log/kpLog.h"
#include "core/text/kxStringUtils.h"
#include "encoder/params/EncoderParams.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "imaging/images/kxImage.h"
#include "media/video/kxVideoSource.h"
#include "platform/launch/linuxLaunch.h"
#include "project/walkers/kxZylUtils.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/dialogs/kxFrameDialogs.h"

namespace tamrel {

namespace {

// Points (96-DPI units), scaled by the control's scale.
constexpr int32_t kClientWidth = 527;
// The trim kind gets a wider window, and in LayoutControls every row below the information lines
// moves down by kTrimShift to make room for the file information.
constexpr int32_t kTrimClientWidth = 590;
constexpr int32_t kClientHeight = 600;
constexpr int32_t kTrimShift = 50;
constexpr int32_t kListWidth = 170;
constexpr int32_t kListHeight = 25;
constexpr int32_t kSmallListWidth = 70;
constexpr int32_t kSmallListHeight = 23;
constexpr int32_t kEditWidth = 70;

// A web page of a player that runs on Linux, behind the information link.
constexpr char16_t kPlayerAddress[] = u"https://www.videolan.org/vlc/";
// The pictures of the Browse and size-lock buttons, in the resources folder.
constexpr char16_t kBrowseIconFile[] = u"OpenDialogEdit.bmp";
constexpr char16_t kSizeLockIconFile[] = u"SizeLock.bmp";

// Puts a message's second part, usually a path, on the line below its text in message boxes.
constexpr char16_t kCR = u'\r';

UString VideoText(const char16_t* key, const char16_t* defaultText) {
  return Translate(u"VideoOutput", key, defaultText);
}

TByteString NameOf(const char16_t* name) { return TByteString::FromText(name); }

// Removes every '&'; for example, "&Fill" becomes "Fill", as the pan-and-scan list entries show
// it.
UString StripAmpersands(const UString& text) {
  UString stripped;
  for (char16_t c : text)
    if (c != u'&') stripped += c;
  return stripped;
}

TFrameCaption* ButtonCaption(TFrameButton* button) { return button ? button->GetCaption() : nullptr; }

int32_t RoundToInt(float value) { return static_cast<int32_t>(std::nearbyint(value)); }

// Empty text, or text for which TryTextToInt returns nonzero, gives defaultValue; a parsed "0"
// gives 0.
int32_t IntOfText(const UString& text, int32_t defaultValue) {
  int32_t value = 0;
  return !text.empty() && TryTextToInt(text, value) == 0 ? value : defaultValue;
}

// Frame-rate entries carry a "p" suffix: the preset value "30" is listed as "30p", and
// LoadSettings searches for the preset default in this form.
UString FramesText(const UString& rate) { return rate + u"p"; }

// Whole output paths are compared as the file system sees them: the same
// text, or (for two existing paths) the same file through links and "..".
bool SameFile(const UString& a, const UString& b) {
  if (a == b) return true;
  std::error_code error;
  const bool same = std::filesystem::equivalent(ToFileSystemName(a), ToFileSystemName(b), error);
  return !error && same;
}

void SetCheck(TFrameCheckBox* box, bool checked) {
  if (box) box->SetChecked(checked);
}

bool Checked(TFrameCheckBox* box) { return box && box->IsChecked(); }

}  // namespace

// Every kind other than AVI, mobile and trim, HD included, uses the HD section.
UString EncoderSettingsSection(int32_t kind) {
  switch (kind) {
    case eok_AVI: return u"EncoderOptions_Avi";
    case eok_Mobile: return u"EncoderOptions_Mobile";
    case eok_Trim: return u"EncoderOptions_Trim";
    default: return u"EncoderOptions_HD";
  }
}

// --- The drop-down lists ---

UString TOptionsDropList::Text() const {
  // A list's value is the text on its button's caption, not a stored index.
  TFrameCaption* caption = ButtonCaption(Button);
  return caption ? caption->Text() : UString();
}

// Found again on each call by looking the shown text up in the combo items; -1 without a combo.
int32_t TOptionsDropList::Index() const { return Combo ? Combo->Items.PositionOf(Text()) : -1; }

int32_t TOptionsDropList::Count() const { return Combo ? Combo->Items.ItemCount() : 0; }

// An index outside 0..Count()-1, or a missing combo, shows empty text; for example, Show(5) on a
// three-entry list clears the caption.
void TOptionsDropList::Show(int32_t index) {
  ShowText(Combo && index >= 0 && index < Count() ? Combo->Items.TextAt(index) : UString());
}

void TOptionsDropList::ShowText(const UString& text) {
  if (TFrameCaption* caption = ButtonCaption(Button)) caption->SetText(text);
}

TListChoice TOptionsDropList::Choice() const { return TListChoice{Text(), Index(), Count()}; }

// --- The frame ---

TZylEncoderOptionsFrame::TZylEncoderOptionsFrame(TFrameControl* owner, bool followOwner)
    : TFormComponent(owner, followOwner) {
  // The preset document and the main panel exist from construction. Every control is later created
  // on the main panel, which takes the dialog background colour when styles exist.
  fPreset = MakeRef<TIniFile>();
  fMainPanel = new TFramePanel(NewChildFrame());
  TRefObject::DropReference(fMainPanel);
  if (TControlStyles* styles = GetStyles()) fMainPanel->SetColor(styles->DialogBackground);
}

// The request is copied into members before Init, because CreateControls and LoadSettings read
// them. For trim the output hint names the source file: it is kept as fTrimSource, and only its
// folder is passed on as the hint.
void TZylEncoderOptionsFrame::Setup(const TEncoderOptionsRequest& request) {
  fProject = request.Project;
  fSettings = request.Settings;
  fResourcesFolder = WithTrailingSlash(request.ResourcesFolder);
  // An empty application folder stays empty; any other gets a trailing slash.
  fApplicationFolder = request.ApplicationFolder.empty() ? UString() : WithTrailingSlash(request.ApplicationFolder);
  fAllowMotionBlur = request.AllowMotionBlur;
  // The converter passes no title for the replace question: it asks for a
  // confirmation, and says so in its title.
  fMessageTitle = request.MessageTitle.empty() ? Translate(u"Messages", u"Caption_Confirm", u"?Confirmation?")
                                               : request.MessageTitle;
  fCrop = request.Crop;
  fConverterMode = request.ConverterMode;
  fSingleOutput = request.SingleOutput;
  fSources = request.Sources;
  UString hint = request.OutputHint;
  if (request.Kind == eok_Trim) {
    fTrimSource = request.OutputHint;
    hint = ExtractFolderPart(request.OutputHint, true);
  }
  Init(request.ProjectPath, hint, request.Kind);
}

// fProjectBase is the project's folder followed by the projectname value of its Main section, or
// just the folder when there is no project document. The controls must exist before LoadSettings
// fills them.
void TZylEncoderOptionsFrame::Init(const UString& projectPath, const UString& outputHint, int32_t kind) {
  fProjectPath = projectPath;
  fOutputHint = outputHint;
  fProjectBase = ExtractFolderPart(projectPath, true) +
                 (fProject ? IniReadSectionString(fProject, u"Main", u"projectname", UString()) : UString());
  fKind = kind;
  CreateControls();
  LoadSettings();
}

// --- Building the controls ---

TFrameCaption* TZylEncoderOptionsFrame::NewLabel(const UString& text) {
  auto* label = new TFrameCaption(fMainPanel->NewChildFrame());
  TRefObject::DropReference(label);
  label->SetText(text);
  return label;
}

TFrameEdit* TZylEncoderOptionsFrame::NewEdit(const char16_t* name) {
  TFrameEdit* edit = NewFrameEdit(fMainPanel->NewChildFrame());
  TRefObject::DropReference(edit);
  edit->SetNameText(NameOf(name));
  edit->SetAutoHeight(false);
  return edit;
}

// An integer spin edit limited to [minimum, maximum]; the preview length, for example, takes 1 to
// 99.
TFrameEdit* TZylEncoderOptionsFrame::NewSpinEdit(const char16_t* name, int32_t minimum, int32_t maximum) {
  TFrameEdit* edit = NewEdit(name);
  TSpinEditHelper* spin = GetSpinEditHelper(edit);
  spin->SetNumberKind(kSpinInteger);
  spin->SetRange(minimum, maximum);
  return edit;
}

TFrameButton* TZylEncoderOptionsFrame::NewPushButton(const char16_t* name, const UString& caption) {
  TFrameButton* button = NewButton(fMainPanel->NewChildFrame(), NameOf(name));
  TRefObject::DropReference(button);
  if (!caption.empty()) button->GetCaption()->SetText(caption);
  // At least the style's width, wider for a long translation.
  button->SetWidthMode(kButtonSizeAtLeastDefault);
  GetEvents(button)->Subscribe(kCtlClick, this);
  return button;
}

// Each drop-down list is a fixed S(170) × S(25) button with a combo attached. Text reads the
// list's value from the button's caption, which cuts long entries with an ellipsis.
void TZylEncoderOptionsFrame::NewList(TOptionsDropList& list, const char16_t* name,
                                      const std::vector<UString>& entries) {
  list.Button = NewButton(fMainPanel->NewChildFrame(), NameOf(name));
  TRefObject::DropReference(list.Button);
  list.Button->SetWidthMode(0);
  list.Button->SetHeightMode(0);
  list.Button->SetSize(ScaleX(kListWidth), ScaleY(kListHeight));
  list.Button->GetCaption()->SetShowEllipsis(true);
  list.Combo = AttachButtonCombo(this, list.Button, true);
  list.Combo->AddStrings(entries);
}

TFrameCheckBox* TZylEncoderOptionsFrame::NewCheck(const char16_t* name, const UString& caption) {
  TFrameCheckBox* box = NewCheckBox(fMainPanel->NewChildFrame(), NameOf(name));
  TRefObject::DropReference(box);
  box->GetCaption()->SetText(caption);
  return box;
}

TFramePanel* TZylEncoderOptionsFrame::NewHintIcon(const UString& hint) {
  auto* icon = new TFramePanel(fMainPanel->NewChildFrame());
  TRefObject::DropReference(icon);
  // A press on the icon opens its hint.
  icon->HitMode = kPanelHitClick;
  GetHintLines(GetPopupHint(icon))->AppendString(hint);
  return icon;
}

TFrameGroupPanel* TZylEncoderOptionsFrame::NewGroup(const UString& caption) {
  TFrameGroupPanel* group = NewFrameGroupPanel(fMainPanel->NewChildFrame());
  TRefObject::DropReference(group);
  group->SetCaption(caption);
  return group;
}

// Builds every control in numbered steps, then subscribes to their changes and lays them out. Trim
// loads the HD preset document. Only HD also loads the AV1 document, which ActivePreset returns
// while the format list shows AV1.
void TZylEncoderOptionsFrame::CreateControls() {
  // 1. The kind's documents, caption and settings section.
  fPreset->LoadFromFile(fResourcesFolder + EncoderPresetFileName(fKind == eok_Trim ? eok_HD : fKind, false));
  if (fKind == eok_HD) {
    fAV1Preset = MakeRef<TIniFile>();
    fAV1Preset->LoadFromFile(fResourcesFolder + EncoderPresetFileName(eok_HD, true));
  }
  fSection = EncoderSettingsSection(fKind);
  UString caption;
  switch (fKind) {
    case eok_AVI: caption = VideoText(u"AVIFormCaption", u"?AVI video?"); break;
    case eok_Mobile: caption = VideoText(u"MobileFormCaption", u"?Mobile video?"); break;
    case eok_Trim: caption = VideoText(u"TrimFormCaption", u"?Trim video?"); break;
    default: caption = VideoText(u"HDFormCaption", u"?Video?"); break;
  }
  if (TFormServices* window = FormServices()) window->SetCaption(caption);

  const bool trim = fKind == eok_Trim;
  // 2. OK and Cancel.
  fOkButton = NewPushButton(u"BtnOk", Translate(u"Common", u"BtnOk", u"?OK?"));
  fOkButton->SetDefault(true);
  fCancelButton = NewPushButton(u"BtnCancel", Translate(u"Common", u"BtnCancel", u"?Cancel?"));
  fCancelButton->SetCancel(true);
  // 3. Crop.
  fCropButton = NewPushButton(u"BtnCrop", Translate(u"VidConv_list", u"Crop_Video", u"?Crop?"));
  fCropButton->SetWidthMode(0);
  fCropButton->SetSize(ScaleX(kListWidth), ScaleY(kListHeight));
  // The crop button works only for trim, and there it stands where the motion-blur list would be.
  fCropButton->SetEnabled(trim);
  // 4. Output, Browse, Preview and its length.
  fOutputEdit = NewEdit(u"OutputEdit");
  fBrowseButton = NewPushButton(u"BtnBrowse", UString());
  fBrowseButton->SetWidthMode(0);
  fBrowseButton->SetHeightMode(0);
  fBrowseButton->SetSize(ScaleX(25), ScaleY(25));
  if (TRef<TImage> icon = LoadImageFromFile(fResourcesFolder + kBrowseIconFile)) {
    // The view keeps the icon: the loaded reference is handed over.
    TFrameImage* image = NewFrameImageShowing(fBrowseButton, icon.Detach(), true);
    TRefObject::DropReference(image);
    image->HitAlpha = 256;  // clicks reach the button
  } else {
    // Without the icon file the button shows "..." instead.
    fBrowseButton->GetCaption()->SetText(u"...");
  }
  // Preview and its length work only outside trim and converter mode; PreviewClicked checks the
  // same rule again.
  const bool previewActive = !trim && !fConverterMode;
  fPreviewButton = NewPushButton(u"BtnPreview", VideoText(u"Preview", u"?Preview?"));
  fPreviewButton->SetEnabled(previewActive);
  fPreviewLengthEdit = NewSpinEdit(u"PreviewLength", 1, 99);
  fPreviewLengthEdit->SetEnabled(previewActive);

  // 5. The lists.
  std::vector<UString> sizes;
  // Converter mode puts "Auto" first in the size list and both rate lists, so their entry indices
  // are one higher than in other modes.
  if (fConverterMode) sizes.push_back(VideoText(u"Auto", u"Auto"));
  for (const TSizePreset& preset : SizePresets(fPreset.Get())) {
    const UString translated = Translate(u"VideoOutput", u"Preset_" + preset.Name, UString());
    // A preset without a translation is listed by its size text alone, such as "1280x720"; a
    // translated one becomes the translation followed by the size in brackets.
    sizes.push_back(translated.empty() ? preset.Size : translated + u" (" + preset.Size + u")");
  }
  // Custom is always the last entry, so ShowsLast on this list means a custom size outside
  // converter mode.
  sizes.push_back(VideoText(u"Custom", u"?Custom?"));
  NewList(fSizePresets, u"SizePresetList", sizes);
  fSizePresets.Button->SetEnabled(!fConverterMode);

  NewList(fQuality, u"QualityList",
          {VideoText(u"QualityHigh", u"?High quality?"), VideoText(u"QualityMedium", u"?Medium quality?"),
           VideoText(u"QualityLow", u"?Low quality?")});
  std::vector<UString> rates;
  if (fConverterMode) rates.push_back(VideoText(u"Auto", u"Auto"));
  for (const UString& rate : PresetListItems(fPreset.Get(), u"FPS")) rates.push_back(FramesText(rate));
  NewList(fFrameRate, u"FrameRateList", rates);
  fFrameRate.Button->SetEnabled(!trim);
  NewList(fCompression, u"CompressionList",
          {VideoText(u"NormalCodec", u"?Normal codec?"), VideoText(u"LowCompressionCodec", u"?Low compression?")});
  NewList(fMotionBlur, u"MotionBlurList",
          {VideoText(u"NoBlur", u"?No motion blur?"), VideoText(u"NormalBlur", u"?Normal motion blur?"),
           VideoText(u"HighBlur", u"?High motion blur?")});
  fMotionBlur.Button->SetEnabled(!trim && fAllowMotionBlur && !fConverterMode);
  // Entry 0 is H.264 and the last entry is AV1; IsAV1 tests for the last.
  NewList(fFormat, u"FormatList",
          {u"H.264 " + Translate(u"Common", u"Recommended", u"?(recommended)?"), UString(u"AV1")});
  fFormat.Button->SetEnabled(fKind == eok_HD);
  // Only HD shows the format list, at its remembered FormatIdx. SeenText is primed with that text,
  // so the first change report is not taken as the user's choice.
  if (fKind == eok_HD) fFormat.Show(fSettings ? IniReadSectionInteger(fSettings, fSection, u"FormatIdx", 0) : 0);
  else fFormat.Button->SetVisible(false);
  fFormat.SeenText = fFormat.Text();
  NewList(fPanScanList, u"PanScanList",
          {StripAmpersands(VideoText(u"PanScanYes", u"?Fill the frame?")),
           StripAmpersands(VideoText(u"PanScanNo", u"?Fit into the frame?"))});
  fPanScanList.Button->SetEnabled(!fConverterMode);

  // 6. Group headers.
  fPresetGroup = NewGroup(VideoText(u"GroupPreset", u"?Preset?"));
  fFileGroup = NewGroup(VideoText(u"GroupFN", u"?Output file?"));
  fVideoGroup = NewGroup(VideoText(u"GroupVideo", u"?Video?"));
  fAudioGroup = NewGroup(VideoText(u"GroupAudio", u"?Audio?"));

  // 7. Size and custom frame rate.
  fWidthEdit = NewSpinEdit(u"WidthEdit", 320, 99999);
  fSizeLock = NewSpeedButton(fMainPanel->NewChildFrame(), NameOf(u"SizeLock"));
  TRefObject::DropReference(fSizeLock);
  fSizeLock->SetAutoWidth(false);
  fSizeLock->SetAutoHeight(false);
  fSizeLock->SetFreeSize(true);
  // As large as its 16 x 16 picture.
  fSizeLock->SetSize(ScaleX(16), ScaleY(16));
  if (TRef<TImage> icon = LoadImageFromFile(fResourcesFolder + kSizeLockIconFile)) {
    // The view keeps the icon: the loaded reference is handed over.
    TFrameImage* image = NewFrameImageShowing(fSizeLock, icon.Detach(), true);
    TRefObject::DropReference(image);
    image->HitAlpha = 256;
  }
  GetEvents(fSizeLock)->Subscribe(kCtlClick, this);
  fHeightEdit = NewSpinEdit(u"HeightEdit", 240, 99999);
  std::vector<UString> customRates;
  if (fConverterMode) customRates.push_back(VideoText(u"Auto", u"Auto"));
  for (const UString& rate : PresetListItems(fPreset.Get(), u"FPS")) customRates.push_back(FramesText(rate));
  NewList(fCustomFrameRate, u"CustomFrameRateList", customRates);
  fCustomFrameRate.Button->SetSize(ScaleX(kSmallListWidth), ScaleY(kSmallListHeight));

  // 8. Quality, bit rate, rate mode.
  fQualityEdit = NewEdit(u"QualityEdit");
  if (auto* slider = AttachEditSlider(this, fQualityEdit)) {
    slider->Minimum = 0;
    // The quality slider spans 0 to 150.
    slider->Maximum = 150;
  }
  fVideoRateEdit = NewSpinEdit(u"VideoRateEdit", 100, 99999);
  NewList(fRateMode, u"RateModeList",
          {Translate(u"Common", u"Quality", u"?Quality?"), Translate(u"Common", u"Bitrate", u"?Bitrate?")});
  fRateMode.Button->SetSize(ScaleX(kSmallListWidth), ScaleY(kSmallListHeight));

  // 9. Lossless; 10. motion blur; 11. hardware.
  fLossless = NewCheck(u"LossLessCheck", VideoText(u"LossLessCheck", u"?Lossless?"));
  fLosslessHint = NewHintIcon(VideoText(u"LossLessEncHint", u"?Lossless encoding makes very large files.?"));
  fMotionBlurCheck = NewCheck(u"MotionBlurCheck", VideoText(u"CheckBoxMotionBlur", u"?Motion blur?"));
  fBlurFramesEdit = NewSpinEdit(u"MotionFreqEdit", 2, 40);
  fBlurFadeEdit = NewSpinEdit(u"MotionDecayEdit", 5, 100);
  fHardware = NewCheck(u"HWEncCheck", VideoText(u"CheckBoxHWEnc", u"?Hardware encoding?"));
  // No hardware encoders on this system: the box never becomes active.
  fHardware->SetEnabled(false);
  fHardwareHint = NewHintIcon(VideoText(u"CheckBoxHWEncHint", u"?Encodes on the graphics card.?"));
  SetHintActive(fHardwareHint, false);

  // 12. The custom-settings link.
  fCustomLink = NewLabel(VideoText(u"ShowCustom", u"?Show custom settings?"));
  fCustomLink->SetNameText(NameOf(u"CustomLink"));
  GetHyperlinkHelper(fCustomLink);
  // The custom-settings link is active and visible only in converter mode; elsewhere the size
  // list's Custom entry decides, as IsCustom shows.
  fCustomLink->SetEnabled(fConverterMode);
  GetEvents(fCustomLink)->Subscribe(kCtlClick, this);

  // 13. Audio: read-only edits with a drop-down list.
  fAudioRateEdit = NewEdit(u"AudioRateEdit");
  fSampleRateEdit = NewEdit(u"SampleRateEdit");
  // The audio and sample-rate edits are read-only, so their values come only from the attached
  // drop-down lists.
  for (TFrameEdit* edit : {fAudioRateEdit, fSampleRateEdit}) {
    if (TFrameEditText* text = edit->Text()) text->SetReadOnly(true);
  }
  AttachEditCombo(this, fAudioRateEdit, true)->AddStrings(PresetListItems(fPreset.Get(), u"AudRate"));
  // The sample-rate items are filled later by UpdateOutputDefaults, since they depend on the
  // active preset.
  AttachEditCombo(this, fSampleRateEdit, true);

  // 14. Labels.
  fWidthLabel = NewLabel(VideoText(u"Width", u"?Width?"));
  fHeightLabel = NewLabel(VideoText(u"Height", u"?Height?"));
  fFpsLabel = NewLabel(VideoText(u"FPS", u"?FPS?"));
  fModeLabel = NewLabel(VideoText(u"Mode", u"?Mode?"));
  fVideoRateLabel = NewLabel(Translate(u"Common", u"Bitrate", u"?Bitrate?"));
  fQualityLabel = NewLabel(VideoText(u"Quality", u"?Quality?"));
  fAudioRateLabel = NewLabel(Translate(u"Common", u"Bitrate", u"?Bitrate?"));
  fSampleRateLabel = NewLabel(VideoText(u"Samplerate", u"?Sample rate?"));
  fBlurFramesLabel = NewLabel(VideoText(u"MotionFreq", u"?Frames?"));
  fBlurFadeLabel = NewLabel(VideoText(u"MotionDecay", u"?Decay?"));
  fMillisecondsLabel = NewLabel(Translate(u"Common", u"Milliseconds1", u"?ms?"));
  fSecondsLabel = NewLabel(Translate(u"Common", u"Seconds1", u"?s?"));
  fSecondsLabel->SetEnabled(previewActive);

  // Of two controls sharing a place only the one this kind and mode can
  // ever activate is shown.
  fSizePresets.Button->SetVisible(!fConverterMode || fKind != eok_HD);
  fPanScanList.Button->SetVisible(!fConverterMode);
  fCustomLink->SetVisible(fConverterMode);
  fMotionBlur.Button->SetVisible(!trim);
  fCropButton->SetVisible(trim);
  // In converter mode the frame size comes from the source video and motion
  // blur is never offered: those rows are hidden, the rate row takes the
  // size row's place.
  if (fConverterMode)
    for (TFrameControl* control : std::initializer_list<TFrameControl*>{
             fWidthEdit, fHeightEdit, fWidthLabel, fHeightLabel, fSizeLock, fMotionBlurCheck, fBlurFramesEdit,
             fBlurFadeEdit, fBlurFramesLabel, fBlurFadeLabel, fMillisecondsLabel})
      control->SetVisible(false);

  // 15. Information lines; 16. the trim kind's file information.
  BuildInformationLines();
  if (trim) BuildFileInformation();

  // 17. The save dialog; the owner's resizes reach the frame as a form
  // component following its owner.
  TFormServices* window = FormServices();
  if (SaveDialogFactory) fSaveDialog = SaveDialogFactory(window);
  // Changes are followed once every control exists.
  for (TOptionsDropList* list : {&fSizePresets, &fQuality, &fFrameRate, &fCompression, &fMotionBlur, &fFormat,
                                 &fPanScanList, &fCustomFrameRate, &fRateMode})
    GetEvents(list->Button)->Subscribe(kCtlChanged, this);
  for (TFrameControl* control :
       std::initializer_list<TFrameControl*>{fWidthEdit, fHeightEdit, fLossless, fMotionBlurCheck, fHardware})
    GetEvents(control)->Subscribe(kCtlChanged, this);
  LayoutControls();
}

void TZylEncoderOptionsFrame::BuildInformationLines() {
  UString line1;
  switch (fKind) {
    case eok_AVI: line1 = VideoText(u"AVIText1", u"?The video is written as an AVI file?"); break;
    case eok_Mobile: line1 = VideoText(u"MobileText1", u"?The video is written for phones and tablets?"); break;
    default: line1 = VideoText(u"HDText1", u"?The video is written as an MP4 file?"); break;
  }
  fInfoLine1 = NewLabel(line1 + u".");
  if (fKind == eok_Mobile) {
    fInfoLine2.push_back(NewLabel(VideoText(u"MobileText2", u"?It plays on most phones.?")));
    return;
  }
  fInfoLine2.push_back(NewLabel(VideoText(u"HDText2", u"?Play it with?") + u": "));
  fPlayerLink = NewLabel(VideoText(u"VLC", u"VLC"));
  GetHyperlinkHelper(fPlayerLink);
  GetEvents(fPlayerLink)->Subscribe(kCtlClick, this);
  fInfoLine2.push_back(fPlayerLink);
  fInfoLine2.push_back(NewLabel(u", "));
  fInfoLine2.push_back(NewLabel(VideoText(u"SecondPlayer", u"mpv") + u" "));
  fInfoLine2.push_back(NewLabel(VideoText(u"HDText3", u"?or any other player?") + u"."));
}

// Reads the first video object of the project's Slide1 section and shows its name, duration and
// size on one label. If the project or video cannot be read, the label stays empty. A missing
// duration is worked out from frame count and rate: 300 frames at 25 fps gives llround(300 × 1000
// / 25) = 12000 ms. A file_size error shows size 0.
void TZylEncoderOptionsFrame::BuildFileInformation() {
  fFileInfoGroup = NewGroup(Translate(u"FileInfoFormEx", u"1", u"?File information?"));
  fFileInfoLabel = NewLabel(UString());
  TRef<TIniFile> project = MakeRef<TIniFile>();
  if (!project->LoadFromFile(fProjectPath)) return;
  TIniObject* video = FindFirstVideoObject(IniFindSection(project.Get(), u"Slide1"));
  if (!video) return;
  const UString file = IniReadString(video, u"FileName", UString());
  TVideoParams params;
  GetVideoParams(params, file);
  // A zero frame size means the file could not be opened as a video.
  if (params.Size.X <= 0 || params.Size.Y <= 0) return;
  int64_t durationMs = params.DurationMs;
  if (durationMs <= 0 && params.FrameRate > 0) durationMs = std::llround(params.FrameCount * 1000.0 / params.FrameRate);
  std::error_code error;
  const auto size = std::filesystem::file_size(ToFileSystemName(file), error);
  fFileInfoLabel->SetText(ExtractNamePart(file) + u"   |   " + Translate(u"FileInfoFormEx", u"14", u"?Duration?") +
                          u": " + MsToClockText(durationMs) + u"   |   " +
                          Translate(u"FileInfoFormEx", u"5", u"?Size?") + u": " +
                          FormatByteSize(error ? 0 : static_cast<int64_t>(size)));
}

void TZylEncoderOptionsFrame::SetHintActive(TFramePanel* hint, bool active) {
  if (hint) hint->SetEnabled(active);
}

// --- Loading ---

TIniFile* TZylEncoderOptionsFrame::ActivePreset() {
  return IsAV1() && fAV1Preset ? fAV1Preset.Get() : fPreset.Get();
}

// Sets the output edit from the path the project remembers for the kind; trim has no key, so it
// always uses the default. The sample-rate items are refilled from the active preset, and the save
// dialog's filter and default extension come from the preset's Ext, mp4 when it is absent. It runs
// at load and after every format change, because H.264 and AV1 use different preset documents.
void TZylEncoderOptionsFrame::UpdateOutputDefaults() {
  TIniFile* active = ActivePreset();
  UString outputKey;
  switch (fKind) {
    case eok_HD: outputKey = u"opt_vidmp4fn"; break;
    case eok_AVI: outputKey = u"opt_vidavifn"; break;
    case eok_Mobile: outputKey = u"opt_vidmobilefn"; break;
    default: break;
  }
  UString path = outputKey.empty() || !fProject ? UString() : IniReadSectionString(fProject, u"Main", outputKey, {});
  // A missing or rejected remembered path falls back to DefaultOutputPath; trim passes the project
  // path itself as the base, the other kinds fProjectBase.
  if (!CheckOutputPath(active, fApplicationFolder, path))
    path = DefaultOutputPath(fOutputHint, fKind == eok_Trim ? fProjectPath : fProjectBase, fApplicationFolder,
                             active, fKind == eok_Trim);
  // In folder mode only the folder part of the path is shown.
  fOutputEdit->SetText(fSingleOutput ? path : ExtractFolderPart(path, true));

  TComboHelper* sampleRates = GetComboHelper(fSampleRateEdit);
  sampleRates->Items.ReleaseItems();
  sampleRates->AddStrings(PresetListItems(active, u"SampleRate"));
  const UString presetRate = IniReadSectionString(active, u"Defaults", u"SampleRate", UString());
  // AV1 always starts at its preset's default sample rate; otherwise the remembered rate comes
  // first. Cleanup likewise never stores a rate chosen under AV1.
  fSampleRateEdit->SetText(IsAV1() || !fSettings ? presetRate
                                                 : IniReadSectionString(fSettings, fSection, u"SampleRate", presetRate));

  const UString extension = IniReadSectionString(active, u"main", u"Ext", u"mp4");
  if (fSaveDialog) {
    fSaveDialog->Filter = Translate(u"Messages", u"OpenDialogVideo", u"?Video Files?") + u" (*." + extension +
                          u")|*." + extension + u"|" + OpenDialogFilter(dfk_AllFiles);
    fSaveDialog->DefaultExt = extension;
  }
}

// Each read lambda falls back to the preset default when there is no settings document.
void TZylEncoderOptionsFrame::LoadSettings() {
  TIniFile* settings = fSettings;
  const TEncoderPresetDefaults defaults = ReadPresetDefaults(fPreset.Get());
  auto readInt = [&](const char16_t* key, int32_t def) {
    return settings ? IniReadSectionInteger(settings, fSection, key, def) : def;
  };
  auto readBool = [&](const char16_t* key, bool def) {
    return settings ? IniReadSectionBool(settings, fSection, key, def) : def;
  };
  auto readText = [&](const char16_t* key, const UString& def) {
    return settings ? IniReadSectionString(settings, fSection, key, def) : def;
  };

  // 1.
  UpdateOutputDefaults();
  if (fSaveDialog) fSaveDialog->FileName = GetOutputPath();
  // 2.
  fPreviewLengthEdit->SetText(readText(u"PreviewLen", defaults.PreviewLength));
  SetShowCustom(readBool(u"ShowCustom", false));

  // 3. The lists at their remembered positions.
  int32_t presetIndex = readInt(u"PresetIdx", defaults.SizePresetIndex);
  // A remembered index outside the list, such as 9 in a six-entry list, falls back to the preset
  // default.
  if (presetIndex < 0 || presetIndex >= fSizePresets.Count()) presetIndex = defaults.SizePresetIndex;
  // The converter renders the source's own size: its inactive list shows "Auto".
  fSizePresets.Show(fConverterMode ? 0 : presetIndex);
  fQuality.Show(readInt(u"QualityIdx", defaults.QualityIndex));
  // The default rate index is where the preset's rate appears in "p" form, or 0 when it is not
  // found.
  const int32_t defaultRate = std::max(0, fFrameRate.Combo->Items.PositionOf(FramesText(defaults.FrameRate)));
  int32_t rateIndex = readInt(u"FPSIdx", defaultRate);
  fFrameRate.Show(rateIndex >= 0 && rateIndex < fFrameRate.Count() ? rateIndex : 0);
  fCompression.Show(readInt(u"LowCompIdx", defaults.LowCompressionIndex));
  fMotionBlur.Show(readInt(u"MotionBlurIdx", defaults.MotionBlurIndex));
  SetCheck(fMotionBlurCheck, readBool(u"MotionBlur", defaults.MotionBlur));
  SetCheck(fHardware, false);
  fPanScan = readBool(u"PanScan", defaults.PanScan);
  // List index 0 means pan and scan on (fill the frame), and 1 means off (fit into it).
  fPanScanList.Show(fPanScan ? 0 : 1);
  fSizeLock->SetDown(readBool(u"SizeLock", defaults.SizeLock));

  // 4. Edits.
  UString defaultWidth, defaultHeight;
  SplitSizeText(defaults.Size, defaultWidth, defaultHeight);
  {
    // fSizeGuard keeps EditChanged from recomputing one edit from the other while both are loaded.
    fSizeGuard = true;
    fWidthEdit->SetText(readText(u"Width", defaultWidth));
    fHeightEdit->SetText(readText(u"Height", defaultHeight));
    fSizeGuard = false;
  }
  {
    // fRateGuard stops the custom list's change from copying its text back to the main frame-rate
    // list during loading.
    fRateGuard = true;
    int32_t customIndex = readInt(u"FPSCustIdx", defaultRate);
    fCustomFrameRate.Show(customIndex >= 0 && customIndex < fCustomFrameRate.Count() ? customIndex : 0);
    fCustomFrameRate.SeenText = fCustomFrameRate.Text();
    fRateGuard = false;
  }
  fRateMode.Show(readInt(u"ModeIdx", defaults.RateMode));
  fQualityEdit->SetText(readText(u"Quality", defaults.Quality));
  fVideoRateEdit->SetText(readText(u"VidRate", defaults.VideoRate));
  SetCheck(fLossless, readBool(u"LossLess", defaults.Lossless));
  const int32_t freqDefault =
      std::max(1, IniReadSectionInteger(fPreset.Get(), u"main", u"MotionBlurFreqNorm", 10));
  const int32_t decayDefault =
      std::max(1, IniReadSectionInteger(fPreset.Get(), u"main", u"MotionBlurDecayNorm", 10));
  fBlurFramesEdit->SetText(readText(u"MotionBlurFreq", IntegerToText(freqDefault)));
  fBlurFadeEdit->SetText(readText(u"MotionBlurDecay", IntegerToText(decayDefault)));
  fAudioRateEdit->SetText(readText(u"AudRate", defaults.AudioRate));

  // For trim the source replaces the remembered size and rate. A rotation of 90 or 270 degrees
  // swaps width and height, so a 1920x1080 clip rotated by 90 shows as 1080x1920. The size list
  // then shows the preset with that exact text, or else Custom (its last entry), and the aspect
  // comes from the source.
  if (fKind == eok_Trim) {
    // 5. The source video decides the size and the frame rate.
    TEncoderDialogChoices source;
    ReadSourceVideoParams(fProjectPath, source);
    fTrimRateNum = source.SourceRateNum;
    fTrimRateDen = source.SourceRateDen;
    int32_t width = source.SourceWidth, height = source.SourceHeight;
    TVideoParams params;
    TRef<TIniFile> project = MakeRef<TIniFile>();
    if (project->LoadFromFile(fProjectPath))
      if (TIniObject* video = FindFirstVideoObject(IniFindSection(project.Get(), u"Slide1"))) {
        GetVideoParams(params, IniReadString(video, u"FileName", UString()));
        if (params.Rotation % 180 == 90) std::swap(width, height);
      }
    const std::vector<TSizePreset> presets = SizePresets(fPreset.Get());
    const UString size = IntegerToText(width) + u"x" + IntegerToText(height);
    int32_t shown = fSizePresets.Count() - 1;
    for (size_t i = 0; i < presets.size(); ++i)
      if (presets[i].Size == size) {
        shown = static_cast<int32_t>(i);
        break;
      }
    fSizePresets.Show(shown);
    WriteSize(width, height);
    fAspect = height > 0 ? static_cast<float>(width) / static_cast<float>(height) : fAspect;
  } else if (fSizePresets.ShowsLast()) {
    // 6.
    AspectFromEdits();
  } else {
    // A preset size takes its aspect from the preset's size text.
    UString widthText, heightText;
    SplitSizeText(fSizePresets.Text(), widthText, heightText);
    int32_t width = 0, height = 0;
    ParseSize(widthText, heightText, width, height);
    fAspect = static_cast<float>(width) / static_cast<float>(height);
  }
}

UString TZylEncoderOptionsFrame::GetOutputPath() {
  UString path = fOutputEdit ? fOutputEdit->GetText() : UString();
  // In folder mode a slash is added when missing: "videos" becomes "videos/", and an empty edit
  // gives "/".
  if (!fSingleOutput && (path.empty() || path.back() != u'/')) path += u'/';
  return path;
}

// --- State rules ---

bool TZylEncoderOptionsFrame::IsAV1() { return fKind == eok_HD && fFormat.Button && fFormat.ShowsLast(); }

// In converter mode the custom state lives only in the link's text: it is on while the link reads
// the hide text.
bool TZylEncoderOptionsFrame::LinkShowsCustom() {
  return fCustomLink && fCustomLink->Text() == VideoText(u"HideCustom", u"?Hide custom settings?");
}

bool TZylEncoderOptionsFrame::IsCustom() { return fConverterMode ? LinkShowsCustom() : fSizePresets.ShowsLast(); }

// Runs at load and on link clicks. For example, with custom on, normal compression and bit-rate
// mode, the mode list is enabled, the bit-rate edit is enabled and shown, and the quality edit is
// disabled and hidden. With custom off both rate pairs are disabled.
void TZylEncoderOptionsFrame::SetShowCustom(bool on) {
  fCustomLink->SetText(on ? VideoText(u"HideCustom", u"?Hide custom settings?")
                          : VideoText(u"ShowCustom", u"?Show custom settings?"));
  fCustomLink->SetSize(fCustomLink->GetWidth(), fCustomLink->GetHeight());
  EnableCustomControls(on);
  const bool lowCompression = fCompression.ShowsLast();
  EnableModeControls(on && !lowCompression);
  EnableRateControls(fRateMode.ShowsLast(), lowCompression || !on);
}

// Custom settings swap the quality list for the disabled compression list in the same place and
// disable the frame-rate and motion-blur lists. Trim never enables either frame-rate control.
void TZylEncoderOptionsFrame::EnableCustomControls(bool on) {
  const bool trim = fKind == eok_Trim;
  for (TFrameControl* control : std::initializer_list<TFrameControl*>{
           fVideoGroup, fAudioGroup, fAudioRateEdit, fSampleRateEdit, fAudioRateLabel, fSampleRateLabel})
    control->SetEnabled(on);
  for (TFrameControl* control :
       std::initializer_list<TFrameControl*>{fWidthEdit, fHeightEdit, fWidthLabel, fHeightLabel, fSizeLock})
    control->SetEnabled(on && !fConverterMode);
  fCustomFrameRate.Button->SetEnabled(on && !trim);
  fFpsLabel->SetEnabled(on && !trim);
  const bool blurAllowed = !trim && fAllowMotionBlur && !fConverterMode;
  fMotionBlurCheck->SetEnabled(on && blurAllowed);
  EnableMotionBlurControls(on && Checked(fMotionBlurCheck));
  // The inactive codec-compression list stands in the quality list's place
  // while the custom settings are on.
  fCompression.Button->SetEnabled(false);
  fCompression.Button->SetVisible(on);
  fQuality.Button->SetEnabled(!on);
  fQuality.Button->SetVisible(!on);
  fFrameRate.Button->SetEnabled(!on && !trim);
  fMotionBlur.Button->SetEnabled(!on && blurAllowed);
}

void TZylEncoderOptionsFrame::EnableMotionBlurControls(bool on) {
  // Repeats the kind, permission and converter rule, so callers need pass only whether blur is
  // wanted.
  const bool active = on && fKind != eok_Trim && fAllowMotionBlur && !fConverterMode;
  for (TFrameControl* control : std::initializer_list<TFrameControl*>{
           fBlurFramesEdit, fBlurFadeEdit, fBlurFramesLabel, fBlurFadeLabel, fMillisecondsLabel})
    control->SetEnabled(active);
}

void TZylEncoderOptionsFrame::EnableModeControls(bool on) {
  fRateMode.Button->SetEnabled(on);
  fModeLabel->SetEnabled(on);
  // Lossless is offered only for HD in H.264.
  const bool lossless = on && fKind == eok_HD && !IsAV1();
  fLossless->SetEnabled(lossless);
  SetHintActive(fLosslessHint, lossless);
}

// off disables both pairs; otherwise bitRateMode enables the bit-rate pair and disables the
// quality pair. Visibility follows the mode even when both are off.
void TZylEncoderOptionsFrame::EnableRateControls(bool bitRateMode, bool off) {
  fVideoRateEdit->SetEnabled(!off && bitRateMode);
  fVideoRateLabel->SetEnabled(!off && bitRateMode);
  fQualityEdit->SetEnabled(!off && !bitRateMode);
  fQualityLabel->SetEnabled(!off && !bitRateMode);
  ShowRateControls(bitRateMode);
}

// The quality and bit-rate pairs share one place: only the mode's pair is
// shown, so the two never draw over each other; lossless hides both.
void TZylEncoderOptionsFrame::ShowRateControls(bool bitRateMode) {
  const bool shown = !Checked(fLossless);
  fVideoRateEdit->SetVisible(shown && bitRateMode);
  fVideoRateLabel->SetVisible(shown && bitRateMode);
  fQualityEdit->SetVisible(shown && !bitRateMode);
  fQualityLabel->SetVisible(shown && !bitRateMode);
}

// --- Events ---

void TZylEncoderOptionsFrame::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // The base handling runs first, and events the frame reports about itself are ignored. Change
  // handlers are tried in turn and stop at the first that claims the sender.
  TFormComponent::HandleEvent(sender, eventId, data);
  if (!sender || sender == this) return;
  if (eventId == kCtlChanged) {
    if (!ListChanged(sender) && !EditChanged(sender)) CheckChanged(sender);
  } else if (eventId == kCtlClick) {
    Clicked(sender);
  }
}

// A size-list change in converter mode only records SeenText, since that list is disabled and
// shows Auto. A quality choice, such as index 1, writes the preset's quality and audio bit rate
// for index 1 into the edits.
bool TZylEncoderOptionsFrame::ListChanged(TRefObject* sender) {
  TOptionsDropList* lists[] = {&fSizePresets, &fCompression, &fQuality, &fFrameRate, &fMotionBlur,
                               &fFormat,      &fPanScanList, &fCustomFrameRate, &fRateMode};
  TOptionsDropList* list = nullptr;
  for (TOptionsDropList* candidate : lists)
    if (candidate->Button == sender) list = candidate;
  if (!list) return false;
  // A button reports every change of its caption; only a new text is a choice.
  const UString text = list->Text();
  if (text == list->SeenText) return true;
  list->SeenText = text;

  if (list == &fSizePresets) {
    if (!fConverterMode) SizePresetChanged();
  } else if (list == &fCompression) {
    const bool lowCompression = fCompression.ShowsLast();
    EnableModeControls(IsCustom() && !lowCompression);
    EnableRateControls(fRateMode.ShowsLast(), lowCompression || !IsCustom());
  } else if (list == &fQuality) {
    fQualityEdit->SetText(IntegerToText(VideoQualityForPreset(fPreset.Get(), fQuality.Index())));
    fAudioRateEdit->SetText(IntegerToText(AudioBitrateForPreset(fPreset.Get(), fQuality.Index())));
  } else if (list == &fFrameRate) {
    // The two frame-rate lists copy each other's text. The echo stops because the second copy
    // finds its text equal to SeenText; fRateGuard blocks the way back only during loading.
    fCustomFrameRate.ShowText(text);
  } else if (list == &fMotionBlur) {
    const int32_t index = fMotionBlur.Index();
    fBlurFramesEdit->SetText(IntegerToText(MotionBlurFramesForPreset(fPreset.Get(), index)));
    fBlurFadeEdit->SetText(IntegerToText(MotionBlurFadeForPreset(fPreset.Get(), index)));
    // Any blur entry past the first ticks the custom blur box.
    SetCheck(fMotionBlurCheck, index > 0);
  } else if (list == &fFormat) {
    FormatChanged();
  } else if (list == &fPanScanList) {
    fPanScan = fPanScanList.Index() == 0;
  } else if (list == &fCustomFrameRate) {
    if (!fRateGuard) fFrameRate.ShowText(text);
  } else if (list == &fRateMode) {
    EnableRateControls(fRateMode.ShowsLast(), fCompression.ShowsLast() || !IsCustom());
  }
  return true;
}

// A preset choice writes its size into the edits under fSizeGuard. With the lock down, the aspect
// first takes the preset's ratio ("1280x720" gives 1.777…), so later typing keeps that shape. With
// the lock up the old aspect stays.
void TZylEncoderOptionsFrame::SizePresetChanged() {
  const bool custom = fSizePresets.ShowsLast();
  EnableCustomControls(custom);
  if (!custom) {
    UString widthText, heightText;
    SplitSizeText(fSizePresets.Text(), widthText, heightText);
    int32_t width = 0, height = 0;
    ParseSize(widthText, heightText, width, height);
    if (fSizeLock->Down()) fAspect = static_cast<float>(width) / static_cast<float>(height);
    WriteSize(width, height);
  }
  const bool lowCompression = fCompression.ShowsLast();
  EnableModeControls(custom && !lowCompression);
  EnableRateControls(fRateMode.ShowsLast(), lowCompression || !custom);
}

// Switching between H.264 and AV1 changes the active preset, so output defaults, sample rates and
// the file filter are reloaded. Lossless then stays available only for H.264 with custom settings
// and normal compression.
void TZylEncoderOptionsFrame::FormatChanged() {
  UpdateOutputDefaults();
  const bool av1 = IsAV1();
  const bool lossless = IsCustom() && !fCompression.ShowsLast() && !av1;
  fLossless->SetEnabled(lossless);
  SetHintActive(fLosslessHint, lossless);
  // The hardware box follows the format only where hardware encoders exist.
  fHardware->SetEnabled(false);
  SetHintActive(fHardwareHint, false);
}

void TZylEncoderOptionsFrame::WriteSize(int32_t width, int32_t height) {
  fSizeGuard = true;
  fWidthEdit->SetText(IntegerToText(width));
  fHeightEdit->SetText(IntegerToText(height));
  fSizeGuard = false;
}

// Returns true for either size edit even when it changes nothing, so CheckChanged is not tried.
// With the lock down, a typed width sets height = round(width / aspect), so 1280 at 16/9 gives
// 720; a typed height sets width = round(height × aspect). Text that does not parse counts as 0.
// The guard stops the other edit's change from recomputing the first.
bool TZylEncoderOptionsFrame::EditChanged(TRefObject* sender) {
  if (sender != fWidthEdit && sender != fHeightEdit) return false;
  if (fSizeGuard || !fSizeLock->Down() || !(fAspect > 0)) return true;
  fSizeGuard = true;
  if (sender == fWidthEdit) {
    const float width = static_cast<float>(IntOfText(fWidthEdit->GetText(), 0));
    fHeightEdit->SetText(IntegerToText(RoundToInt(width / fAspect)));
  } else {
    const float height = static_cast<float>(IntOfText(fHeightEdit->GetText(), 0));
    fWidthEdit->SetText(IntegerToText(RoundToInt(height * fAspect)));
  }
  fSizeGuard = false;
  return true;
}

// The hardware box falls through as unclaimed.
bool TZylEncoderOptionsFrame::CheckChanged(TRefObject* sender) {
  if (sender == fMotionBlurCheck) {
    EnableMotionBlurControls(Checked(fMotionBlurCheck) && IsCustom());
  } else if (sender == fLossless) {
    LosslessChanged();
  } else {
    return false;
  }
  return true;
}

void TZylEncoderOptionsFrame::LosslessChanged() {
  // Lossless hides the rate-mode list, its label and both rate pairs; unticking it shows the pair
  // of the current mode again.
  const bool shown = !Checked(fLossless);
  for (TFrameControl* control : std::initializer_list<TFrameControl*>{fRateMode.Button, fModeLabel})
    control->SetVisible(shown);
  ShowRateControls(fRateMode.ShowsLast());
}

// Cancel ends the run directly, while OK ends it only through OkClicked after its checks. The link
// works only in converter mode and crop only for trim.
bool TZylEncoderOptionsFrame::Clicked(TRefObject* sender) {
  if (sender == fCustomLink) {
    if (fConverterMode) SetShowCustom(!LinkShowsCustom());
  } else if (sender == fOkButton) {
    OkClicked();
  } else if (sender == fPreviewButton) {
    PreviewClicked();
  } else if (sender == fBrowseButton) {
    BrowseClicked();
  } else if (sender == fSizeLock) {
    SizeLockClicked();
  } else if (sender == fCropButton) {
    if (fKind == eok_Trim) CropVideo();
  } else if (sender == fCancelButton) {
    if (TFormServices* window = FormServices()) window->EndModal(kDialogResultCancel);
  } else if (sender == fPlayerLink) {
    OpenURL(kPlayerAddress);
  } else {
    return false;
  }
  return true;
}

void TZylEncoderOptionsFrame::SizeLockClicked() {
  // Toggles the lock by hand, then reads the aspect from the edits again, whether the lock is now
  // up or down.
  fSizeLock->SetDown(!fSizeLock->Down());
  AspectFromEdits();
}

void TZylEncoderOptionsFrame::AspectFromEdits() {
  const int32_t width = IntOfText(fWidthEdit->GetText(), 0);
  const int32_t height = IntOfText(fHeightEdit->GetText(), 0);
  // Zero or unreadable sizes keep the previous aspect.
  if (width > 0 && height > 0) fAspect = static_cast<float>(width) / static_cast<float>(height);
}

int32_t TZylEncoderOptionsFrame::Ask(const UString& text, const UString& title, const std::vector<UString>& buttons,
                                     int32_t icon, int32_t defaultIndex, int32_t cancelIndex) {
  return ShowMessageBox(FormServices(), text, title, buttons, defaultIndex, MessageBoxIcon(icon), cancelIndex);
}

// Takes a fresh snapshot of every control on each call, for MissingOutputFolder and
// BuildEncoderParams. Trim passes the source rate read at load, while converter mode reads the
// source video again here.
TEncoderDialogChoices TZylEncoderOptionsFrame::Choices() {
  TEncoderDialogChoices choices;
  choices.Kind = fKind;
  choices.ConverterMode = fConverterMode;
  choices.Custom = IsCustom();
  choices.AV1 = IsAV1();
  choices.Hardware = Checked(fHardware);
  choices.PanScan = fPanScan;
  choices.Lossless = Checked(fLossless);
  choices.CustomMotionBlur = Checked(fMotionBlurCheck);
  choices.AllowMotionBlur = fAllowMotionBlur;
  choices.ChoosesFolder = !fSingleOutput;
  choices.SizePreset = fSizePresets.Choice();
  choices.Quality = fQuality.Choice();
  choices.FrameRate = fFrameRate.Choice();
  choices.CustomFrameRate = fCustomFrameRate.Choice();
  choices.Compression = fCompression.Choice();
  choices.RateMode = fRateMode.Choice();
  choices.MotionBlur = fMotionBlur.Choice();
  choices.WidthText = fWidthEdit->GetText();
  choices.HeightText = fHeightEdit->GetText();
  choices.QualityText = fQualityEdit->GetText();
  choices.VideoRateText = fVideoRateEdit->GetText();
  choices.AudioRateText = fAudioRateEdit->GetText();
  choices.SampleRateText = fSampleRateEdit->GetText();
  choices.BlurFramesText = fBlurFramesEdit->GetText();
  choices.BlurFadeText = fBlurFadeEdit->GetText();
  choices.PreviewLengthText = fPreviewLengthEdit->GetText();
  choices.LosslessCaption = fLossless->GetCaption()->Text();
  choices.ProjectPath = fProjectPath;
  choices.OutputText = fOutputEdit->GetText();
  choices.OutputFolderHint = fOutputHint;
  choices.ApplicationFolder = fApplicationFolder;
  choices.TrimSourceFile = fTrimSource;
  if (fKind == eok_Trim) {
    choices.SourceRateNum = fTrimRateNum;
    choices.SourceRateDen = fTrimRateDen;
  } else if (fConverterMode) {
    ReadSourceVideoParams(fProjectPath, choices);
  }
  return choices;
}

// Checks in order that the output folder exists, that the output names no source video and that
// replacing is confirmed, then builds fParams. Any failure shows a message and returns false, so
// the dialog stays open.
bool TZylEncoderOptionsFrame::ConfirmOutput() {
  const UString errorTitle = Translate(u"Messages", u"Caption_Error", u"?Error?");
  const UString okText = Translate(u"Common", u"BtnOK", u"?OK?");
  const UString output = GetOutputPath();
  if (const UString missing = MissingOutputFolder(Choices()); !missing.empty()) {
    Ask(Translate(u"Messages", u"OutputFolderMissing", u"?The output folder does not exist:?") + kCR + missing,
        errorTitle, {okText}, si_Error, 0, 0);
    return false;
  }
  // The file the encode will write: a usable path gets the preset's extension.
  UString written = output;
  // When CheckOutputPath rejects the path, written goes back to the typed text.
  if (fSingleOutput && !CheckOutputPath(ActivePreset(), fApplicationFolder, written)) written = output;
  for (const UString& source : fSources)
    if (fSingleOutput && (SameFile(output, source) || SameFile(written, source))) {
      Ask(Translate(u"Messages", u"OutputIsSource", u"?The output cannot replace a video being converted:?") + kCR +
              source,
          errorTitle, {okText}, si_Error, 0, 0);
      return false;
    }
  // Only the file the encode will write is asked about; a typed name the
  // preset's extension replaces is never touched. Consent deletes nothing:
  // the encode writes beside the file and replaces it only once it has
  // finished, so a failed or stopped encode leaves it as it was.
  if (fSingleOutput && PathIsFile(written)) {
    const int32_t answer = Ask(u"\"" + ExtractNamePart(written) + u"\"" + kCR +
                                   Translate(u"Messages", u"ConfirmReplace", u"?Do you want to replace it??"),
                               fMessageTitle,
                               {Translate(u"CommonDialogs", u"Yes", u"?Yes?"),
                                Translate(u"Common", u"BtnCancel", u"?Cancel?")},
                               si_Question, 0, 1);
    // Any answer other than 0 (Yes), including the cancel index 1, keeps the dialog open.
    if (answer != 0) return false;
  }
  UString error;
  if (!BuildEncoderParams(Choices(), ActivePreset(), false, fParams, error)) {
    Ask(error, errorTitle, {okText}, si_Error, 0, 0);
    return false;
  }
  return true;
}

// Once the checks pass OK hides itself. Outside converter mode the program's own bundle is started
// with "-encoder" and fParams; in converter mode nothing starts, and the caller reads the
// parameters through ShowEncoderOptions. fLaunched keeps Cleanup and CropVideo from deleting the
// temporary project file.
void TZylEncoderOptionsFrame::OkClicked() {
  if (!ConfirmOutput()) return;
  // 3.
  fOkButton->SetVisible(false);
  if (!fConverterMode) {
    GetLog()->Write(u"kpFileUtils.ProgramFile: " + BundlePath);
    GetLog()->Write(u"kpFileUtils.ProgramFile EXISTS: " + UString(PathIsFile(BundlePath) ? u"1" : u"0"));
    RunCommandLine(std::vector<UString>{BundlePath, u"-encoder", fParams});
  }
  // 4.
  fLaunched = true;
  if (TFormServices* window = FormServices()) window->EndModal(kDialogResultOk);
}

// Preview builds parameters with preview set and starts the encoder without closing the dialog;
// errors show a message.
void TZylEncoderOptionsFrame::LaunchEncoder(bool preview) {
  UString params, error;
  if (!BuildEncoderParams(Choices(), ActivePreset(), preview, params, error)) {
    Ask(error, Translate(u"Messages", u"Caption_Error", u"?Error?"), {Translate(u"Common", u"BtnOK", u"?OK?")},
        si_Error, 0, 0);
    return;
  }
  RunCommandLine(std::vector<UString>{BundlePath, u"-encoder", params});
}

void TZylEncoderOptionsFrame::PreviewClicked() {
  if (fKind != eok_Trim && !fConverterMode) LaunchEncoder(true);
}

// Folder mode seeds a folder dialog with the current folder and stores its choice with a trailing
// slash. Single-file mode uses the save dialog made in CreateControls. Without a factory or a
// dialog the click does nothing.
void TZylEncoderOptionsFrame::BrowseClicked() {
  if (!fSingleOutput) {
    TRef<TFrameFormFolderDialog> dialog = FolderDialogFactory ? FolderDialogFactory(FormServices()) : nullptr;
    if (!dialog) return;
    dialog->Folder = GetOutputPath();
    if (RunFolderDialog(dialog.Get())) fOutputEdit->SetText(WithTrailingSlash(dialog->Folder));
    return;
  }
  if (!fSaveDialog) return;
  fSaveDialog->FileName = GetOutputPath();
  if (RunFrameFormDialog(fSaveDialog.Get())) fOutputEdit->SetText(fSaveDialog->FileName);
}

// Loads the project and passes the first video object of Slide1 to the crop callback, then needs a
// positive Duration on that object. It stores the duration as opt_synchpos1 and deletes the
// previous project file when it is an unlaunched temporary one. It then saves under a new name, so
// "a.zyl" becomes "a_.zyl" and a second crop gives "a__.zyl".
bool TZylEncoderOptionsFrame::CropVideo() {
  TRef<TIniFile> project = MakeRef<TIniFile>();
  project->LoadFromFile(fProjectPath);
  TIniObject* video = FindFirstVideoObject(IniFindSection(project.Get(), u"Slide1"));
  if (fCrop) fCrop(FormServices(), video);
  const int32_t duration = video ? IntOfText(IniReadString(video, u"Duration", UString()), 0) : 0;
  if (duration <= 0) return false;
  IniWriteSectionInteger(project.Get(), u"Times", u"opt_synchpos1", duration);
  if (!fLaunched && ExtractFolderPart(fProjectPath, true) == TempFolder(true, false)) DeletePath(fProjectPath);
  fProjectPath = ReplaceExtension(fProjectPath, UString()) + u"_.zyl";
  IniSaveToFile(project.Get(), fProjectPath);
  return true;
}

// --- Clean-up and layout ---

void TZylEncoderOptionsFrame::Cleanup() {
  if (fSettings && fMainPanel && fOutputEdit) {
    TIniFile* s = fSettings;
    const UString& sec = fSection;
    IniWriteSectionBool(s, sec, u"SizeLock", fSizeLock->Down());
    IniWriteSectionInteger(s, sec, u"PresetIdx", fSizePresets.Index());
    IniWriteSectionInteger(s, sec, u"QualityIdx", fQuality.Index());
    IniWriteSectionInteger(s, sec, u"LowCompIdx", fCompression.Index());
    IniWriteSectionInteger(s, sec, u"MotionBlurIdx", fMotionBlur.Index());
    IniWriteSectionInteger(s, sec, u"FPSIdx", fFrameRate.Index());
    IniWriteSectionInteger(s, sec, u"ModeIdx", fRateMode.Index());
    IniWriteSectionInteger(s, sec, u"FPSCustIdx", fCustomFrameRate.Index());
    IniWriteSectionBool(s, sec, u"ShowCustom", LinkShowsCustom());
    IniWriteSectionString(s, sec, u"Width", fWidthEdit->GetText());
    IniWriteSectionString(s, sec, u"Height", fHeightEdit->GetText());
    IniWriteSectionString(s, sec, u"Quality", fQualityEdit->GetText());
    IniWriteSectionString(s, sec, u"VidRate", fVideoRateEdit->GetText());
    IniWriteSectionString(s, sec, u"AudRate", fAudioRateEdit->GetText());
    if (!IsAV1()) IniWriteSectionString(s, sec, u"SampleRate", fSampleRateEdit->GetText());
    IniWriteSectionBool(s, sec, u"PanScan", fPanScan);
    IniWriteSectionString(s, sec, u"PreviewLen", fPreviewLengthEdit->GetText());
    IniWriteSectionBool(s, sec, u"LossLess", Checked(fLossless));
    IniWriteSectionBool(s, sec, u"HWAcc", Checked(fHardware));
    IniWriteSectionBool(s, sec, u"MotionBlur", Checked(fMotionBlurCheck));
    IniWriteSectionString(s, sec, u"MotionBlurFreq", fBlurFramesEdit->GetText());
    IniWriteSectionString(s, sec, u"MotionBlurDecay", fBlurFadeEdit->GetText());
    if (fKind == eok_HD) IniWriteSectionInteger(s, sec, u"FormatIdx", fFormat.Index());
  }
  if (fProject && fOutputEdit) {
    // Trim has no key, so its output path is never stored in the project.
    const char16_t* key = fKind == eok_HD       ? u"opt_vidmp4fn"
                          : fKind == eok_AVI    ? u"opt_vidavifn"
                          : fKind == eok_Mobile ? u"opt_vidmobilefn"
                                                : nullptr;
    if (key) IniWriteSectionString(fProject, u"Main", key, GetOutputPath());
  }
  fSaveDialog.Reset();
  fPreset.Reset();
  fAV1Preset.Reset();
  // A project file in the temporary folder is deleted unless the encoder was launched with it.
  if (!fLaunched && !fProjectPath.empty() && ExtractFolderPart(fProjectPath, true) == TempFolder(true, false) &&
      PathIsFile(fProjectPath))
    DeletePath(fProjectPath);
  fMainPanel = nullptr;
  fOutputEdit = nullptr;
  TFormComponent::Cleanup();
}

// Every resize lays the controls out again at the new size.
void TZylEncoderOptionsFrame::Resized() {
  TFormComponent::Resized();
  LayoutControls();
}

// The width the fixed-place controls need: the rightmost right edge among the visible ones plus
// S(12). At scale 1, a translated row ending at 560 needs 572, and ShowEncoderOptions widens a
// 527-wide dialog to that.
int32_t TZylEncoderOptionsFrame::ContentWidth() {
  if (!fMainPanel) return 0;
  // These follow the dialog's width: the right edge places them. The trim
  // kind's file line holds the user's file name, which may be cut rather
  // than widen the dialog without bound.
  const std::initializer_list<const TFrameControl*> followWidth = {
      fPresetGroup,   fVideoGroup, fAudioGroup,   fFileGroup, fFileInfoGroup,
      fFileInfoLabel, fOutputEdit, fBrowseButton, fOkButton,  fCancelButton};
  int32_t right = 0;
  for (int32_t i = 0; i < fMainPanel->ChildCount(); ++i) {
    const TFrameControl* child = fMainPanel->ChildAt(i);
    if (!child->IsVisible() || std::find(followWidth.begin(), followWidth.end(), child) != followWidth.end())
      continue;
    right = std::max(right, child->GetBounds().Right);
  }
  // The margin of the group lines and the Cancel button.
  return right + ScaleX(12);
}

// Places every control at fixed 96-DPI coordinates scaled by x and y, with the trim rows moved
// down by shift. The stretching widths come from Width(), and the bottom buttons are anchored to
// Height(). Nothing is done before the controls exist.
void TZylEncoderOptionsFrame::LayoutControls() {
  if (!fMainPanel || !fOutputEdit) return;
  const auto x = [this](double v) { return ScaleX(v); };
  const auto y = [this](double v) { return ScaleY(v); };
  const auto place = [](TFrameControl* control, int32_t left, int32_t top, int32_t width, int32_t height) {
    if (control) control->SetBoundsRect(RectFromBounds(left, top, width, height));
  };
  const auto placeLabel = [&](TFrameCaption* label, int32_t left, int32_t top) {
    place(label, left, top, label->GetWidth(), label->GetHeight());
  };
  // An edit after its label: 12 right of it, 70 wide, from 4 above its top
  // to 23 below that.
  const auto placeAfter = [&](TFrameControl* edit, TFrameCaption* label, int32_t above, int32_t width) {
    const TRect l = label->GetBounds();
    place(edit, l.Right + x(12), l.Top - y(above), x(width), y(23));
  };
  const int32_t width = Width();
  const int32_t shift = fKind == eok_Trim ? y(kTrimShift) : 0;
  place(fMainPanel, 0, 0, width, y(477) + shift);

  // Information lines.
  placeLabel(fInfoLine1, x(24), y(12));
  int32_t lineX = x(24);
  const int32_t line2Top = fInfoLine1->GetBounds().Bottom + y(8);
  for (TFrameCaption* part : fInfoLine2) {
    placeLabel(part, lineX, line2Top);
    lineX += part->GetWidth();
  }
  if (fFileInfoGroup) {
    place(fFileInfoGroup, 0, y(70), width - x(12), fFileInfoGroup->GetCaptionHeight());
    placeLabel(fFileInfoLabel, x(24), y(90));
  }

  // Group headers.
  const int32_t groupWidth = width - x(12);
  for (auto [group, top] : {std::pair{fPresetGroup, 70}, std::pair{fVideoGroup, 217}, std::pair{fAudioGroup, 352},
                            std::pair{fFileGroup, 417}})
    place(group, 0, y(top) + shift, groupWidth, group->GetCaptionHeight());

  // Preset group.
  const int32_t rowA = y(94) + shift, rowB = y(131) + shift, listHeight = y(kListHeight);
  place(fSizePresets.Button, x(24), rowA, x(170), listHeight);
  place(fQuality.Button, x(218), rowA, x(158), listHeight);
  // Quality and compression share one rectangle, as do motion blur and crop below;
  // EnableCustomControls and CreateControls keep only one of each pair visible.
  place(fCompression.Button, x(218), rowA, x(158), listHeight);
  place(fFrameRate.Button, x(400), rowA, x(kListWidth), listHeight);
  place(fPanScanList.Button, x(24), rowB, x(kListWidth), listHeight);
  placeLabel(fCustomLink, x(24), rowB + (listHeight - fCustomLink->GetHeight()) / 2);
  place(fMotionBlur.Button, x(218), rowB, x(158), listHeight);
  place(fCropButton, x(218), rowB, x(158), listHeight);
  const int32_t checkHeight = fHardware->GetHeight();
  place(fHardware, x(400), rowB + (listHeight - checkHeight) / 2, fHardware->GetWidth(), checkHeight);
  place(fHardwareHint, fHardware->GetBounds().Right + x(12), rowB + (listHeight - checkHeight) / 2, checkHeight,
        checkHeight);
  // In converter mode the format list takes the hidden size list's place; otherwise it sits a row
  // below the pan-and-scan list.
  if (fConverterMode) place(fFormat.Button, x(24), rowA, x(170), listHeight);
  else place(fFormat.Button, x(24), rowB + y(37), x(170), listHeight);

  // Video group.
  const int32_t row1 = y(241) + shift;
  placeLabel(fWidthLabel, x(24), row1);
  placeAfter(fWidthEdit, fWidthLabel, 4, kEditWidth);
  placeLabel(fHeightLabel, fWidthEdit->GetBounds().Right + x(34), row1);
  placeAfter(fHeightEdit, fHeightLabel, 4, kEditWidth);
  const TRect widthBox = fWidthEdit->GetBounds();
  // The lock sits centred between the width edit and the height label. For example, with the edit
  // ending at 176, the label starting at 210 and a lock 16 wide, it sits at (176 + 210 − 16) / 2 =
  // 185.
  const int32_t lockX = (widthBox.Right + fHeightLabel->GetBounds().Left - fSizeLock->Width()) / 2;
  place(fSizeLock, lockX, widthBox.Top + (widthBox.Bottom - widthBox.Top - fSizeLock->Height()) / 2,
        fSizeLock->Width(), fSizeLock->Height());
  const int32_t widthLabelBottom = fWidthLabel->GetBounds().Bottom;
  // In converter mode the size row is hidden, so the mode and rate rows move up to the size row's
  // tops.
  const int32_t row2Mode = fConverterMode ? fWidthLabel->GetBounds().Top : widthLabelBottom + y(22);
  const int32_t row2Rate = fConverterMode ? fHeightLabel->GetBounds().Top : widthLabelBottom + y(24);
  placeLabel(fModeLabel, x(24), row2Mode);
  {
    const TRect mode = fModeLabel->GetBounds();
    const int32_t left = mode.Right + x(12);
    // The rate-mode list stretches to the lock's left edge, but never below S(40).
    place(fRateMode.Button, left, mode.Top - y(6), std::max(x(40), fSizeLock->GetBounds().Left - left), y(23));
  }
  const int32_t heightLabelX = fHeightLabel->GetBounds().Left;
  placeLabel(fVideoRateLabel, heightLabelX, row2Rate);
  placeAfter(fVideoRateEdit, fVideoRateLabel, 4, kEditWidth);
  placeLabel(fQualityLabel, heightLabelX, row2Rate);
  placeAfter(fQualityEdit, fQualityLabel, 4, kEditWidth);
  // The frame-rate column clears every edit of the height column: the
  // bit-rate label is usually wider than the "Height" one.
  const int32_t rateColumnRight = std::max(
      {fHeightEdit->GetBounds().Right, fVideoRateEdit->GetBounds().Right, fQualityEdit->GetBounds().Right});
  placeLabel(fFpsLabel, rateColumnRight + x(34), y(239) + shift);
  placeAfter(fCustomFrameRate.Button, fFpsLabel, 6, kSmallListWidth);
  const int32_t losslessHeight = fLossless->GetHeight();
  place(fLossless, fFpsLabel->GetBounds().Left, widthLabelBottom + y(24), fLossless->GetWidth(), losslessHeight);
  place(fLosslessHint, fLossless->GetBounds().Right + x(12), widthLabelBottom + y(24), losslessHeight,
        losslessHeight);
  // Below the lower of the row's labels: the bit-rate label stands 2 lower
  // than the "Mode" one, and its 23-high edit would touch the decay edit.
  const int32_t row3 = std::max(fModeLabel->GetBounds().Top, fVideoRateLabel->GetBounds().Top) + y(24);
  place(fMotionBlurCheck, x(24), row3, fMotionBlurCheck->GetWidth(), fMotionBlurCheck->GetHeight());
  placeLabel(fBlurFadeLabel, heightLabelX, row3);
  placeAfter(fBlurFadeEdit, fBlurFadeLabel, 4, kEditWidth);
  placeLabel(fMillisecondsLabel, fBlurFadeEdit->GetBounds().Right + x(4), row3);
  placeLabel(fBlurFramesLabel, fMillisecondsLabel->GetBounds().Right + x(12), row3);
  placeAfter(fBlurFramesEdit, fBlurFramesLabel, 4, kEditWidth);

  // Audio group.
  const int32_t audioTop = y(376) + shift;
  placeLabel(fAudioRateLabel, x(24), audioTop);
  placeAfter(fAudioRateEdit, fAudioRateLabel, 4, kEditWidth);
  placeLabel(fSampleRateLabel, fAudioRateEdit->GetBounds().Right + x(34), audioTop);
  placeAfter(fSampleRateEdit, fSampleRateLabel, 4, kEditWidth);

  // File-name group.
  const int32_t outputTop = y(441) + shift;
  // The output edit leaves room for Browse: at scale 1 and width 527 it is 454 wide and ends at
  // 478, Browse starts at 490 and, 25 wide, ends 12 from the edge.
  place(fOutputEdit, x(24), outputTop, std::max(x(40), width - x(49) - x(24)), y(23));
  place(fBrowseButton, fOutputEdit->GetBounds().Right + x(12),
        outputTop + (y(23) - fBrowseButton->Height()) / 2, fBrowseButton->Width(), fBrowseButton->Height());

  // Bottom row.
  const int32_t height = Height();
  const int32_t buttonHeight = fCancelButton->GetHeight();
  // Cancel sits 12 in from the bottom right, and OK 4 to its left.
  const int32_t buttonTop = height - y(12) - buttonHeight;
  const int32_t cancelWidth = fCancelButton->GetWidth();
  place(fCancelButton, width - x(12) - cancelWidth, buttonTop, cancelWidth, buttonHeight);
  const int32_t okWidth = fOkButton->GetWidth();
  place(fOkButton, fCancelButton->GetBounds().Left - x(4) - okWidth, buttonTop, okWidth, buttonHeight);
  const int32_t previewWidth = fPreviewButton->GetWidth();
  place(fPreviewButton, x(24), buttonTop, previewWidth, buttonHeight);
  // The preview length edit is centred vertically on the button row.
  place(fPreviewLengthEdit, fPreviewButton->GetBounds().Right + x(15), buttonTop + (buttonHeight - y(23)) / 2,
        x(70), y(23));
  placeLabel(fSecondsLabel, fPreviewLengthEdit->GetBounds().Right + x(4),
             buttonTop + (buttonHeight - fSecondsLabel->GetHeight()) / 2);
}

// --- Running the dialog ---

bool ShowEncoderOptions(const TEncoderOptionsRequest& request, UString& params) {
  // Clears params first, so every false return leaves it empty; on OK it returns the frame's
  // Params. The TRelease guard runs after the copy on every exit that follows the frame's
  // creation, and releasing the frame runs Cleanup, which writes the settings.
  params.clear();
  TRef<TFormServices> window = CreateFormServices(kWindowKindDialog, true);
  if (!window || !window->RootControl()) return false;
  window->SetFreeOnClose(false);
  // Sized before anything is drawn on it: the window's drawing surface
  // keeps the size it had when its first control measured text.
  TFrameControl* root = window->RootControl();
  const int32_t width = request.Kind == eok_Trim ? kTrimClientWidth : kClientWidth;
  // For example, trim at scale 1.5 gives an 885 × 900 client area.
  window->SetClientSize(root->ScaleX(width), root->ScaleY(kClientHeight));
  TRef<TZylEncoderOptionsFrame> frame =
      TFormComponent::Create<TZylEncoderOptionsFrame>(window->RootControl(), true, false, false);
  // Releasing the frame runs its clean-up, which writes the settings.
  struct TRelease {
    TRef<TFormServices>& Window;
    TRef<TZylEncoderOptionsFrame>& Frame;
    ~TRelease() {
      if (TZylEncoderOptionsFrame* f = Frame.Get())
        if (TFrameControl* parent = f->Parent()) parent->RemoveChildAt(f->IndexInParent()).Reset();
      Frame.Reset();
      Window.Reset();
    }
  } release{window, frame};

  frame->Setup(request);
  // A row wider than the usual width widens the dialog rather than being
  // cut off at its edge.
  if (const int32_t needed = frame->ContentWidth(); needed > root->Width())
    window->SetClientSize(needed, root->Height());
  window->CenterInRect(GetBoundsOrEmpty(request.Owner));
  if (window->ExecuteModal(request.Owner) != kDialogResultOk) return false;
  params = frame->Params();
  return true;
}

}  // namespace tamrel
