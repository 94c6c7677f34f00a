// Shows a window whose show viewer plays the project file named on the
// command line, inside a 20-pixel border of the viewer's background colour.
// Prints "tamrel-show-window: painted" once the first frame has been
// presented, then runs until the window is closed or the process stopped.
#include <cstdio>
#include <string>

#include "core/base/SysObj.h"
#include "core/events/kxApplication.h"
#include "core/files/kpFileUtils.h"
#include "effects/EffectsInit.h"
#include "engine/EngineInit.h"
#include "engine/viewer/kxFrameShowViewer.h"
#include "formats/objtext/kxIni.h"
#include "media/MediaInit.h"
#include "platform/windows/SDLVideo.h"
#include "project/ProjectInit.h"
#include "project/files/kxZylFileAccessor2.h"
#include "project/source/OpenZylProject.h"
#include "slides/SlidesInit.h"
#include "tools/WindowToolMain.h"
#include "ui/services/kxDrawFormServices.h"

namespace {

using namespace tamrel;

std::string gProjectFile;

// The program version whose project layout the file is read in.
constexpr char16_t kProgramVersion[] = u"11.00";
constexpr int32_t kBorder = 20;

// The window's close ends the program.
bool CloseEndsProgram(TFormServices*) {
  if (TApplication* application = Application.load()) application->Terminate();
  return true;
}

TRef<TIniFile> OpenProject() {
  bool newer = false, converted = false;
  try {
    return OpenProjectFile(FromFileSystemName(gProjectFile), UString(), kProgramVersion, false, newer, converted,
                           true);
  } catch (const std::exception&) {
    return nullptr;
  }
}

int RunShowWindow() {
  // The libraries above the window's own, in program order.
  InitializeMedia();
  InitializeSlides();
  InitializeProject();
  InitializeEngine();
  InitializeEffects();
  int code = 1;
  try {
    ApplicationFactory();
    TApplication* application = Application.load();
    TRef<TIniFile> project = OpenProject();
    TRef<TFormServices> window = application ? CreateFormServices(kWindowKindDefault, false) : TRef<TFormServices>();
    auto* services = dynamic_cast<TDrawFormServices*>(window.Get());
    if (!project) {
      std::printf("tamrel-show-window: cannot open the project \"%s\"\n", gProjectFile.c_str());
    } else if (!services) {
      std::printf("tamrel-show-window: no window\n");
    } else {
      window->SetCaption(u"tamrel show window");
      window->SetBounds({100, 100}, {100 + 480, 100 + 300});
      window->SetSurfaceEnabled(true);
      window->OnCloseQuery = TCloseQueryProc::Of<&CloseEndsProgram>();
      TRef<TFrameShowViewer> viewer =
          TFormComponent::Create<TFrameShowViewer>(window->RootControl(), true, false, false);
      viewer->SetMarginsLTRB(kBorder, kBorder, kBorder, kBorder);
      viewer->OpenShow(DefaultAccessor(), project.Get(), 0);
      window->Show();
      viewer->SetPositionEx(0, false);
      services->Form()->Paint();
      std::printf("tamrel-show-window: painted\n");
      std::fflush(stdout);
      application->Run();
      viewer.Reset();
      code = 0;
    }
  } catch (const ESDLError& error) {
    std::printf("tamrel-show-window: %s\n", error.what());
  }
  FinalizeEffects();
  FinalizeEngine();
  FinalizeProject();
  FinalizeSlides();
  FinalizeMedia();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PROJECT.zyl\n", argv[0]);
    return 2;
  }
  gProjectFile = argv[1];
  return tamrel::WindowToolMain(&RunShowWindow);
}
