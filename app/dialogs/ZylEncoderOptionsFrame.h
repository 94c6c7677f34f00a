// The encoder options dialog: quality presets or custom settings for video
// and audio, the output file or folder and, outside the converter, a preview
// encode. It remembers its choices per output kind in the settings document
// the caller passes, and on OK answers the encoder parameter string
// (BuildEncoderParams over the choices record it fills from its controls).
//
// Converter mode (the converter's only use): the frame size comes from the
// project's source video, "Auto" is offered as frame rate, the custom
// settings are shown and hidden with a link, and OK only closes the dialog.
// Outside it, OK and Preview start the program's "-encoder" mode.
//
// An output that is one of the caller's source files, or that holds '|'
// (the parameter string cannot carry it), is refused with a message and the
// dialog stays open: replacing a source would delete the video being
// converted.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "app/encoder/EncoderParamsWriter.h"
#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

class TComboHelper;
class TFrameButton;
class TFrameCaption;
class TFrameCheckBox;
class TFrameEdit;
class TFrameFormSaveDialog;
class TFrameGroupPanel;
class TFramePanel;
class TFrameSpeedButton;
class TIniFile;
class TIniObject;

// Called by the Crop button of the trim kind with the dialog window and the
// project's video object, which it may change.
using TCropVideoProc = TMethod<void(TFormServices* window, TIniObject* video)>;

// The settings sections per output kind.
UString EncoderSettingsSection(int32_t kind);

// What the caller hands to ShowEncoderOptions.
struct TEncoderOptionsRequest {
  TFormServices* Owner = nullptr;  // centred over it; on the screen without one
  int32_t Kind = 0;                // TEncoderOutputKind: 0, 1, 2 or 6
  UString ProjectPath;
  // The folder for default output names; in the trim kind the source video.
  UString OutputHint;
  UString ResourcesFolder;    // of the preset documents
  UString ApplicationFolder;  // no output may lie inside it; empty: none
  UString MessageTitle;       // of the replace question
  bool AllowMotionBlur = true;
  TIniFile* Project = nullptr;   // the project as the caller holds it
  TIniFile* Settings = nullptr;  // "EncoderSettings.ini", saved by the caller
  TCropVideoProc Crop;
  bool ConverterMode = false;
  bool SingleOutput = false;  // the output edit holds a file, else a folder
  // Files the output must never replace: the task's sources.
  std::vector<UString> Sources;
};

// A drop-down list of the dialog: a styled button whose caption is the
// current entry; its position is the caption's place among the entries.
struct TOptionsDropList {
  TFrameButton* Button = nullptr;  // a child of the main panel
  TComboHelper* Combo = nullptr;   // in the button's tags
  UString SeenText;                // the text the change handler last saw

  UString Text() const;
  int32_t Index() const;  // -1 when the text is no entry
  int32_t Count() const;
  bool ShowsLast() const { return Count() > 0 && Index() == Count() - 1; }
  // An index outside the entries shows an empty text.
  void Show(int32_t index);
  void ShowText(const UString& text);
  TListChoice Choice() const;
};

class TZylEncoderOptionsFrame : public TFormComponent {
public:
  TZylEncoderOptionsFrame(TFrameControl* owner, bool followOwner);
  // Writes the settings section and the project's output key, releases the
  // preset documents and, unless launched, a temporary project.
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Resized() override;
  // The client width the laid-out rows need: the right edge of the widest
  // one and the dialog's right margin. Texts measured in the running fonts
  // and languages may make it wider than the dialog's usual width.
  int32_t ContentWidth();

  // The caller's values; then Init.
  void Setup(const TEncoderOptionsRequest& request);
  using TFormComponent::Init;
  void Init(const UString& projectPath, const UString& outputHint, int32_t kind);
  void CreateControls();
  void LoadSettings();
  void UpdateOutputDefaults();
  UString GetOutputPath();
  bool IsAV1();
  bool IsCustom();
  // The link reads "HideCustom": the custom section is shown.
  bool LinkShowsCustom();
  void SetShowCustom(bool on);
  void EnableCustomControls(bool on);
  void EnableMotionBlurControls(bool on);
  void EnableModeControls(bool on);
  void EnableRateControls(bool bitRateMode, bool off);
  void ShowRateControls(bool bitRateMode);
  bool CropVideo();

  // The controls as BuildEncoderParams reads them.
  TEncoderDialogChoices Choices();
  // The active preset document: AV1 while the format list shows it.
  TIniFile* ActivePreset();
  // False with the reason shown when the output may not be written; the
  // replace question for an existing file; then the parameter string.
  bool ConfirmOutput();
  void OkClicked();
  void PreviewClicked();
  void BrowseClicked();
  void SizeLockClicked();

  // The parameter string made by OK.
  const UString& Params() const noexcept { return fParams; }
  bool Launched() const noexcept { return fLaunched; }
  float Aspect() const noexcept { return fAspect; }
  bool PanScan() const noexcept { return fPanScan; }
  const UString& ProjectPath() const noexcept { return fProjectPath; }

  // The controls, for the window's tests.
  TOptionsDropList& SizePresetList() { return fSizePresets; }
  TOptionsDropList& QualityList() { return fQuality; }
  TOptionsDropList& FrameRateList() { return fFrameRate; }
  TOptionsDropList& CompressionList() { return fCompression; }
  TOptionsDropList& MotionBlurList() { return fMotionBlur; }
  TOptionsDropList& FormatList() { return fFormat; }
  TOptionsDropList& PanScanList() { return fPanScanList; }
  TOptionsDropList& CustomFrameRateList() { return fCustomFrameRate; }
  TOptionsDropList& RateModeList() { return fRateMode; }
  TFrameButton* OkButton() const noexcept { return fOkButton; }
  TFrameButton* CancelButton() const noexcept { return fCancelButton; }
  TFrameButton* PreviewButton() const noexcept { return fPreviewButton; }
  TFrameButton* BrowseButton() const noexcept { return fBrowseButton; }
  TFrameButton* CropButton() const noexcept { return fCropButton; }
  TFrameSpeedButton* SizeLockButton() const noexcept { return fSizeLock; }
  TFrameCaption* CustomLink() const noexcept { return fCustomLink; }
  TFrameEdit* OutputEdit() const noexcept { return fOutputEdit; }
  TFrameEdit* WidthEdit() const noexcept { return fWidthEdit; }
  TFrameEdit* HeightEdit() const noexcept { return fHeightEdit; }
  TFrameEdit* QualityEdit() const noexcept { return fQualityEdit; }
  TFrameEdit* VideoRateEdit() const noexcept { return fVideoRateEdit; }
  TFrameEdit* AudioRateEdit() const noexcept { return fAudioRateEdit; }
  TFrameEdit* SampleRateEdit() const noexcept { return fSampleRateEdit; }
  TFrameEdit* PreviewLengthEdit() const noexcept { return fPreviewLengthEdit; }
  TFrameEdit* BlurFramesEdit() const noexcept { return fBlurFramesEdit; }
  TFrameEdit* BlurFadeEdit() const noexcept { return fBlurFadeEdit; }
  TFrameCheckBox* LosslessCheck() const noexcept { return fLossless; }
  TFrameCheckBox* HardwareCheck() const noexcept { return fHardware; }
  TFrameCheckBox* MotionBlurCheck() const noexcept { return fMotionBlurCheck; }
  TFramePanel* LosslessHint() const noexcept { return fLosslessHint; }
  TFramePanel* HardwareHint() const noexcept { return fHardwareHint; }
  TFrameCaption* InfoLine1() const noexcept { return fInfoLine1; }
  TFrameCaption* QualityLabel() const noexcept { return fQualityLabel; }
  TFrameCaption* VideoRateLabel() const noexcept { return fVideoRateLabel; }
  TFrameGroupPanel* PresetGroup() const noexcept { return fPresetGroup; }
  TFrameGroupPanel* VideoGroup() const noexcept { return fVideoGroup; }
  TFrameGroupPanel* AudioGroup() const noexcept { return fAudioGroup; }
  TFrameCaption* FileInfoLabel() const noexcept { return fFileInfoLabel; }
  TFrameFormSaveDialog* SaveDialog() const noexcept { return fSaveDialog.Get(); }

private:
  friend bool ShowEncoderOptions(const TEncoderOptionsRequest& request, UString& params);

  TFrameCaption* NewLabel(const UString& text);
  TFrameEdit* NewEdit(const char16_t* name);
  TFrameEdit* NewSpinEdit(const char16_t* name, int32_t minimum, int32_t maximum);
  TFrameButton* NewPushButton(const char16_t* name, const UString& caption);
  void NewList(TOptionsDropList& list, const char16_t* name, const std::vector<UString>& entries);
  TFrameCheckBox* NewCheck(const char16_t* name, const UString& caption);
  TFramePanel* NewHintIcon(const UString& hint);
  TFrameGroupPanel* NewGroup(const UString& caption);
  void BuildInformationLines();
  void BuildFileInformation();

  // Each answers whether it handled the sender.
  bool ListChanged(TRefObject* sender);
  bool EditChanged(TRefObject* sender);
  bool CheckChanged(TRefObject* sender);
  bool Clicked(TRefObject* sender);
  void SizePresetChanged();
  void FormatChanged();
  void LosslessChanged();
  // The aspect from the width and height edits.
  void AspectFromEdits();
  void WriteSize(int32_t width, int32_t height);
  void SetHintActive(TFramePanel* hint, bool active);
  void LayoutControls();
  // The message box over the dialog's window.
  int32_t Ask(const UString& text, const UString& title, const std::vector<UString>& buttons, int32_t icon,
              int32_t defaultIndex, int32_t cancelIndex);
  void LaunchEncoder(bool preview);

  // The caller's values.
  TIniFile* fProject = nullptr;   // not owned
  TIniFile* fSettings = nullptr;  // not owned
  UString fResourcesFolder;
  UString fApplicationFolder;
  bool fAllowMotionBlur = true;
  UString fMessageTitle;
  TCropVideoProc fCrop;
  bool fConverterMode = false;
  bool fSingleOutput = false;
  std::vector<UString> fSources;

  UString fProjectPath;
  UString fTrimSource;
  int32_t fTrimRateNum = 0, fTrimRateDen = 0;
  UString fOutputHint;
  UString fProjectBase;
  int32_t fKind = 0;
  UString fSection;
  TRef<TIniFile> fPreset;
  TRef<TIniFile> fAV1Preset;
  float fAspect = 16.0f / 9.0f;
  bool fSizeGuard = false;
  bool fRateGuard = false;
  bool fPanScan = true;
  bool fLaunched = false;
  UString fParams;
  TRef<TFrameFormSaveDialog> fSaveDialog;

  // Children of the frame and its main panel (the child lists hold them).
  TFramePanel* fMainPanel = nullptr;
  TFrameButton* fOkButton = nullptr;
  TFrameButton* fCancelButton = nullptr;
  TFrameButton* fCropButton = nullptr;
  TFrameEdit* fOutputEdit = nullptr;
  TFrameButton* fBrowseButton = nullptr;
  TFrameButton* fPreviewButton = nullptr;
  TFrameEdit* fPreviewLengthEdit = nullptr;
  TOptionsDropList fSizePresets, fQuality, fFrameRate, fCompression, fMotionBlur, fFormat, fPanScanList;
  TOptionsDropList fCustomFrameRate, fRateMode;
  TFrameGroupPanel* fPresetGroup = nullptr;
  TFrameGroupPanel* fFileGroup = nullptr;
  TFrameGroupPanel* fVideoGroup = nullptr;
  TFrameGroupPanel* fAudioGroup = nullptr;
  TFrameGroupPanel* fFileInfoGroup = nullptr;
  TFrameEdit* fWidthEdit = nullptr;
  TFrameSpeedButton* fSizeLock = nullptr;
  TFrameEdit* fHeightEdit = nullptr;
  TFrameEdit* fQualityEdit = nullptr;
  TFrameEdit* fVideoRateEdit = nullptr;
  TFrameCheckBox* fLossless = nullptr;
  TFramePanel* fLosslessHint = nullptr;
  TFrameCheckBox* fMotionBlurCheck = nullptr;
  TFrameEdit* fBlurFramesEdit = nullptr;
  TFrameEdit* fBlurFadeEdit = nullptr;
  TFrameCheckBox* fHardware = nullptr;
  TFramePanel* fHardwareHint = nullptr;
  TFrameCaption* fCustomLink = nullptr;
  TFrameEdit* fAudioRateEdit = nullptr;
  TFrameEdit* fSampleRateEdit = nullptr;
  TFrameCaption* fWidthLabel = nullptr;
  TFrameCaption* fHeightLabel = nullptr;
  TFrameCaption* fFpsLabel = nullptr;
  TFrameCaption* fModeLabel = nullptr;
  TFrameCaption* fVideoRateLabel = nullptr;
  TFrameCaption* fQualityLabel = nullptr;
  TFrameCaption* fAudioRateLabel = nullptr;
  TFrameCaption* fSampleRateLabel = nullptr;
  TFrameCaption* fBlurFramesLabel = nullptr;
  TFrameCaption* fBlurFadeLabel = nullptr;
  TFrameCaption* fMillisecondsLabel = nullptr;
  TFrameCaption* fSecondsLabel = nullptr;
  TFrameCaption* fInfoLine1 = nullptr;
  std::vector<TFrameCaption*> fInfoLine2;  // its parts side by side
  TFrameCaption* fPlayerLink = nullptr;
  TFrameCaption* fFileInfoLabel = nullptr;
};

// Runs the dialog modally. True after OK, params then the encoder
// parameter string; else params is empty. The settings section is written
// into the caller's settings document either way.
bool ShowEncoderOptions(const TEncoderOptionsRequest& request, UString& params);

}  // namespace tamrel
