// The converter window with three clips listed and the preview playing, to
// be photographed: makes three solid-colour clips (red, green, blue) with
// the ffmpeg tool, keeps the program's per-user folders in a private
// folder, places the window at 1000 x 700 in the middle of the screen,
// lists the clips, waits for the preview of the focused (first, red) clip,
// plays it and prints "painted" once the window has been drawn. Runs until
// stopped.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/converter/ZYLVideoConverterFrame.h"
#include "app/converter/kxVCListView.h"
#include "app/data/vcProgramData.h"
#include "app/panels/kxVCViewerPanel.h"
#include "controls/ControlsInit.h"
#include "core/base/kpTime.h"
#include "core/events/kxApplication.h"
#include "core/text/kxStrings.h"
#include "core/text/kxUTF8.h"
#include "effects/EffectsInit.h"
#include "engine/EngineInit.h"
#include "formats/local/kxLocal.h"
#include "media/MediaInit.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "core/files/linuxFolders.h"
#include "platform/windows/SDLVideo.h"
#include "project/ProjectInit.h"
#include "slides/SlidesInit.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tools/WindowToolMain.h"
#include "ui/services/kxDrawFormServices.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;

std::string Utf8(const UString& text) { return Utf16ToUtf8(text); }

UString SolidClip(const fs::path& folder, const std::string& colour) {
  ::setenv("TAMREL_TEST_BINARY_DIR", folder.c_str(), 1);
  return Utf8ToUtf16(MediaFixture("shot-" + colour + ".mp4",
                                  {"-f", "lavfi", "-i", "color=c=" + colour + ":size=320x180:rate=25:duration=20",
                                   "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}));
}

int Run(const fs::path& root) {
  for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
    ::setenv(name, (root / name).c_str(), 1);
  std::vector<UString> clips;
  for (const char* colour : {"red", "green", "blue"}) clips.push_back(SolidClip(root, colour));
  for (const UString& clip : clips)
    if (clip.empty()) {
      std::printf("tamrel-converter-window-shot: no clips\n");
      return 1;
    }

  TProgramData* program = ProgramData();
  program->LoadLanguage(u"English");
  const TTranslateProc previousTranslator = InstallTranslator(TTranslateProc::Of<&LanguageTranslator>());
  struct TTranslatorScope {
    TTranslateProc Previous;
    ~TTranslatorScope() { InstallTranslator(Previous); }
  } translatorScope{previousTranslator};
  // A window of 1000 x 700 centred on the screen, the splitters at their
  // defaults.
  fs::create_directories(Utf8(program->VersionFolder));
  std::ofstream(Utf8(program->VersionFolder) + "/MainSettings.ini", std::ios::binary)
      << "[Main]\r\nMainFormSizePos=0,0,1000,700\r\nPreviewWidth=500\r\n";

  ApplicationFactory();
  TApplication* application = Application.load();
  TRef<TFormServices> window = application ? CreateFormServices(kWindowKindDefault, false) : TRef<TFormServices>();
  auto* services = dynamic_cast<TDrawFormServices*>(window.Get());
  if (!services) {
    std::printf("tamrel-converter-window-shot: no window\n");
    return 1;
  }
  window->SetFreeOnClose(false);
  window->SetSurfaceEnabled(true);
  TRef<converter::TMainFrame> frame = converter::TMainFrame::Create(window->RootControl(), UString());
  window->Show();

  TRef<TStringList> files = MakeRef<TStringList>();
  for (const UString& clip : clips) files->AppendString(clip);
  frame->InsertFiles(files.Get(), 0, files->ItemCount());
  frame->RefreshFileList();
  TFrameListView* view = frame->ListViewHelper()->ListView();
  view->DeselectAll();
  view->SelectItem(0, true);
  view->SetFocusedIndex(0);
  frame->FocusChanged();
  // The preview arrives 500 ms after the last change, built on its worker:
  // on a loaded machine that may take a minute.
  TVCViewerPanel* preview = frame->PreviewPanel();
  const auto previewReady = [&] { return preview->Loaded() && frame->PreviewDelay() == 0 && !frame->ResetPreview(); };
  const int64_t deadline = MillisecondTicks() + 120000;
  while (!previewReady() && MillisecondTicks() < deadline) {
    application->ProcessMessages();
    frame->FrameTick();
    SleepMs(10);
  }
  if (!previewReady()) {
    std::printf("tamrel-converter-window-shot: the preview was not ready within two minutes\n");
    return 1;
  }
  preview->Stop(false);
  services->Form()->Paint();
  std::printf("tamrel-converter-window-shot: painted\n");
  std::fflush(stdout);
  application->Run();
  frame->SaveSettings();
  frame.Reset();
  window.Reset();
  return 0;
}

int RunShot() {
  // The libraries above the window's own, in program order.
  InitializeMedia();
  LibAVFolder = AppFrameworksFolder() + u"/LibAV/";
  LoadFFmpeg(0);
  InitializeSlides();
  InitializeProject();
  InitializeEngine();
  InitializeEffects();
  InitializeControls();
  int code = 1;
  std::string pattern = (fs::temp_directory_path() / "tamrel-converter-shot-XXXXXX").string();
  if (::mkdtemp(pattern.data())) {
    try {
      code = Run(pattern);
    } catch (const ESDLError& error) {
      std::printf("tamrel-converter-window-shot: %s\n", error.what());
    }
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
  }
  FinalizeControls();
  FinalizeEffects();
  FinalizeEngine();
  FinalizeProject();
  FinalizeSlides();
  FinalizeMedia();
  return code;
}

}  // namespace
}  // namespace tamrel

int main() { return tamrel::WindowToolMain(&tamrel::RunShot); }
