// The application's start-up gives the audio export its real options dialog
// and progress panel and the encoder pipeline its program information, and
// its end takes them back.
#include "app/AppInit.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "app/data/vcProgramData.h"
#include "app/dialogs/ZylAudioExportOptions.h"
#include "app/encoder/ZylAudioExport.h"
#include "app/panels/ZylProgressPanel.h"
#include "app/tasks/VCTaskFrame.h"
#include "controls/options/kxFrameOptionsProps.h"
#include "controls/progress/kxSmallProgress.h"
#include "controls/standard/kxStdFrameControls.h"
#include "formats/objtext/kxIni.h"
#include "formats/services/ProgData.h"
#include "project/program/ProgramTypes.h"
#include "tests/controls/popup/PopupTestKit.h"
#include "tests/core/TextHelpers.h"
#include "ui/controls/kxFrameCaption.h"

namespace tamrel {
namespace {

class AppInitTest : public PopupWindowTest {
protected:
  void SetUp() override {
    PopupWindowTest::SetUp();
    InitializeApp();
  }
  void TearDown() override {
    platform.App->OnProcessMessages = nullptr;
    FinalizeApp();
    PopupWindowTest::TearDown();
  }

  TProgressPanel* ShownPanel() {
    TFrameControl* root = owner->RootControl();
    for (int32_t i = 0; i < root->ChildCount(); ++i)
      if (auto* panel = dynamic_cast<TProgressPanel*>(root->ChildAt(i))) return panel;
    return nullptr;
  }
  TFrameAudioExport* RunningDialog() {
    TFormController* child = OwnerController()->ModalChild();
    auto* form = child ? dynamic_cast<TServiceForm*>(child->Form()) : nullptr;
    TFrameControl* root = form ? form->RootControl() : nullptr;
    for (int32_t i = 0; root && i < root->ChildCount(); ++i)
      if (auto* dialog = dynamic_cast<TFrameAudioExport*>(root->ChildAt(i))) return dialog;
    return nullptr;
  }
};

TEST_F(AppInitTest, TheExportsPanelIsTheProgressPanelAndGoesWithIt) {
  ASSERT_TRUE(AudioExportPanelHook);
  TRef<TAudioExportPanel> panel = AudioExportPanelHook(owner->RootControl());
  ASSERT_TRUE(panel);
  TProgressPanel* shown = ShownPanel();
  ASSERT_NE(shown, nullptr) << "the panel lies on the owner";
  panel->SetProgress(42, u"Writing the sound");
  EXPECT_EQ(Narrow(shown->Caption()->Text()), "Writing the sound");
  EXPECT_FLOAT_EQ(shown->ProgressBar()->Percent(), 42);
  panel.Reset();
  EXPECT_EQ(ShownPanel(), nullptr) << "releasing the export's panel removes it";
}

TEST_F(AppInitTest, TheExportAsksWithTheOptionsDialog) {
  ASSERT_TRUE(AudioExportOptionsHook);
  TAudioExportOptions options;
  options.Format = kAudioExportWav;
  options.BitrateText = u"256";
  options.BitrateList = u"64|96|128|160|192|256|320";
  options.BitrateLabel = u"Bitrate:";
  options.Title = u"Extract audio";
  options.OkText = u"OK";
  options.CancelText = u"Cancel";
  int32_t openedOn = -1;
  std::string title;
  bool pending = true;
  platform.App->OnProcessMessages = [&] {
    TFrameAudioExport* dialog = pending ? RunningDialog() : nullptr;
    if (!dialog) return;
    pending = false;
    openedOn = dialog->FormatIndex();
    title = Narrow(FormServicesOfControl(dialog)->GetCaption());
    dialog->BitRateCell()->SetValue(u"6");
    dialog->OkButton()->Click();
  };
  ASSERT_TRUE(AudioExportOptionsHook(owner.Get(), options));
  EXPECT_EQ(openedOn, 0) << "the export's WAV byte opens the dialog on MP3";
  EXPECT_EQ(title, "Extract audio");
  EXPECT_EQ(options.Format, kAudioExportMp3);
  EXPECT_EQ(Narrow(options.BitrateText), "320");
}

// Rendering asks the converter's own provider: its folders are the program
// data's, and preparing a project starts none of the slideshow suite's
// settings (nor their import from earlier versions).
TEST_F(AppInitTest, ProgramInformationComesFromTheConvertersData) {
  FinalizeProgData();  // a provider made before start-up would stay
  auto* info = dynamic_cast<TEncoderProgData*>(ProgInfo());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetDataFolder(), ProgramData()->DataFolder);
  EXPECT_EQ(info->GetVersionFolder(), ProgramData()->VersionFolder);
  EXPECT_EQ(info->GetResourcesFolder(), ProgramData()->ResourcesFolder);
  // Tests that ran earlier in the process (the encoder window's, without the
  // converter's provider) may have made one already: preparing adds none.
  TZylProgram* const before = ExistingZylProgram();
  auto project = MakeRef<TIniFile>();
  info->PrepareProject(project.Get());
  EXPECT_EQ(ExistingZylProgram(), before);
  FinalizeProgData();
}

TEST_F(AppInitTest, TheEndTakesTheHooksBack) {
  FinalizeApp();
  EXPECT_FALSE(AudioExportOptionsHook);
  EXPECT_FALSE(AudioExportPanelHook);
  InitializeApp();  // for TearDown
}

}  // namespace
}  // namespace tamrel
