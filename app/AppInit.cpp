#include "app/AppInit.h"

#include <utility>

#include "app/data/vcProgramData.h"
#include "app/dialogs/ZylAudioExportOptions.h"
#include "app/encoder/ZylAudioExport.h"
#include "app/icons/vcAppIcons.h"
#include "app/panels/ZylProgressPanel.h"
#include "app/tasks/VCTaskFrame.h"
#include "formats/local/kxLanguageTexts.h"
#include "formats/local/kxLocal.h"

namespace tamrel {

namespace {

TTranslateProc gPreviousTranslator;

// The audio export asks with the options dialog; its format byte means the
// same as the dialog's answer code (0 MP3, 1 WAV).
bool AskAudioExportOptions(TFormServices* owner, TAudioExportOptions& options) {
  uint8_t format = options.Format;
  UString bitrate = options.BitrateText;
  if (!ExecuteAudioExportOptions(owner, format, bitrate, options.BitrateList, options.BitrateLabel, options.Title,
                                 options.OkText, options.CancelText))
    return false;
  options.Format = format;
  options.BitrateText = bitrate;
  return true;
}

// The export's panel is the progress panel; releasing it removes the panel.
class TAudioExportProgressPanel : public TAudioExportPanel {
public:
  explicit TAudioExportProgressPanel(TRef<TProgressPanel> panel) : fPanel(std::move(panel)) {}
  void SetProgress(int32_t percent, const UString& text) override {
    if (fPanel) fPanel->SetProgress(text, static_cast<float>(percent));
  }
  void Cleanup() override {
    ReleaseProgressPanel(fPanel);
    TAudioExportPanel::Cleanup();
  }

private:
  TRef<TProgressPanel> fPanel;
};

TRef<TAudioExportPanel> ShowAudioExportPanel(TFrameControl* owner) {
  TRef<TProgressPanel> panel = NewProgressPanel(owner);
  if (!panel) return {};
  return MakeRef<TAudioExportProgressPanel>(std::move(panel));
}

}  // namespace

void InitializeApp() {
  InitializeVCTaskFrame();
  gPreviousTranslator = InstallTranslator(TTranslateProc::Of<&LanguageTranslator>());
  // The project model's message boxes take their captions from here; no
  // default: an untranslated caption stays empty.
  ZylLngConsts.CaptionConfirm = Translate(u"Messages", u"Caption_Confirm", UString());
  ZylLngConsts.CaptionInfo = Translate(u"Messages", u"Caption_Info", UString());
  ZylLngConsts.CaptionError = Translate(u"Messages", u"Caption_Error", UString());
  AudioExportOptionsHook = TAudioExportOptionsHook::Of<&AskAudioExportOptions>();
  AudioExportPanelHook = TAudioExportPanelHook::Of<&ShowAudioExportPanel>();
}

void FinalizeApp() {
  AudioExportOptionsHook = TAudioExportOptionsHook();
  AudioExportPanelHook = TAudioExportPanelHook();
  InstallTranslator(gPreviousTranslator);
  gPreviousTranslator = TTranslateProc();
  ReleaseProgramData();
  FinalizeAppIcons();
  ZylLngConsts = TZylLngConsts();
  FinalizeVCTaskFrame();
}

}  // namespace tamrel
