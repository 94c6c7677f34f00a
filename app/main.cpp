// Program start-up. The converter window, the task list and the encoder
// window will be chosen here by the first argument; for now the process
// starts the libraries, opens one empty window and runs the event loop until
// the window is closed or the system asks the program to quit.
#include <cstdio>
#include <exception>

#include "core/CoreInit.h"
#include "core/base/SysObj.h"
#include "formats/FormatsInit.h"
#include "formats/local/SysLocal.h"
#include "core/files/linuxFolders.h"
#include "imaging/ImagingInit.h"
#include "text/TextInit.h"
#include "ui/UiInit.h"
#include "platform/PlatformInit.h"
#include "gpu/GpuInit.h"
#include "media/MediaInit.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "slides/SlidesInit.h"
#include "project/ProjectInit.h"
#include "engine/EngineInit.h"
#include "encoder/EncoderInit.h"
#include "controls/ControlsInit.h"
#include "core/events/kxApplication.h"
#include "platform/windows/SDLVideo.h"
#include "ui/forms/kxForms.h"

namespace {

// The window shown until the converter window exists: closing it ends the
// program.
class TStartForm : public tamrel::TKxForm {
public:
  void CloseQuery(uint8_t& action) override {
    action = tamrel::kCloseHide;
    if (tamrel::TApplication* application = tamrel::Application.load()) application->Terminate();
  }
};

// Creates the application and the window and runs the loop; false when no
// display can be opened.
bool RunEventLoop() {
  if (!tamrel::ApplicationFactory) return false;
  try {
    tamrel::ApplicationFactory();
    tamrel::TApplication* application = tamrel::Application.load();
    if (!application) return false;
    tamrel::TRef<TStartForm> form = tamrel::MakeRef<TStartForm>();
    form->SetCaption(u"tamrel-converter");
    form->SetBoundsXYWH(100, 100, 640, 480);
    form->Show();
    std::printf("tamrel-converter: window open\n");
    std::fflush(stdout);
    application->Run();
    return true;
  } catch (const tamrel::ESDLError& error) {
    std::printf("tamrel-converter: %s\n", error.what());
    return false;
  }
}

}  // namespace

int main() {
  tamrel::LeakReportDisabled = true;
  // An exception that reaches the top ends the process quietly.
  std::set_terminate([] { std::_Exit(217); });
  tamrel::InitializeCore();
  tamrel::InitializeFormats();
  // The platform's locale: language name, decimal separator, date names.
  tamrel::InitializeSysLocal();
  tamrel::InitializeImaging();
  tamrel::InitializeText();
  tamrel::InitializeUi();
  tamrel::InitializePlatform();
  tamrel::InitializeGpu();
  tamrel::InitializeMedia();
  tamrel::InitializeSlides();
  tamrel::InitializeProject();
  tamrel::InitializeEngine();
  tamrel::InitializeEncoder();
  tamrel::InitializeControls();
  // FFmpeg comes from the bundle, before any worker starts.
  tamrel::LibAVFolder = tamrel::AppFrameworksFolder() + u"/LibAV/";
  tamrel::LoadFFmpeg(63);
  const bool ran = RunEventLoop();
  tamrel::FinalizeControls();
  tamrel::FinalizeEncoder();
  tamrel::FinalizeEngine();
  tamrel::FinalizeProject();
  tamrel::FinalizeSlides();
  tamrel::FinalizeMedia();
  tamrel::FinalizeGpu();
  tamrel::FinalizePlatform();
  tamrel::FinalizeUi();
  tamrel::FinalizeText();
  tamrel::FinalizeImaging();
  tamrel::FinalizeFormats();
  tamrel::FinalizeCore();
  return ran ? 0 : 1;
}
