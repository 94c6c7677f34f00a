// The converter's dialogs to be photographed: starts the libraries as the
// program does, then shows the dialog its argument names ("about",
// "fileinfo" for a short clip it makes with the ffmpeg tool, or
// "encoderoptions" as Convert opens it for one clip) centred on the screen, and prints "painted" once the dialog's window has been painted, so
// that tools/screenshot grabs it. Stops when it is stopped itself.
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "app/dialogs/FileInfoFrame2.h"
#include "app/dialogs/UnitAbout.h"
#include "app/dialogs/ZylEncoderOptionsFrame.h"
#include "app/startup/ZYLVideoConverter.h"
#include "core/base/SysObj.h"
#include "core/events/kxApplication.h"
#include "core/files/kpFileUtils.h"
#include "core/files/linuxFolders.h"
#include "formats/objtext/kxIni.h"
#include "imaging/icons/kxIconUtils.h"
#include "ui/styles/kxControlStyles.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "tests/kits/media/FFmpegTool.h"
#include "ui/forms/kxForms.h"
#include "ui/services/kxDrawFormServices.h"

namespace fs = std::filesystem;

namespace tamrel {
namespace {

constexpr TLibraries kAllFFmpegLibraries = 63;

std::string gPage;
std::string gClip;
fs::path gFolder;
TRef<TCallHandle> gPaintCall;

template <class T>
TServiceForm* FormShowing() {
  for (TKxForm* form = FirstForm(); form; form = NextForm(form)) {
    auto* serviceForm = dynamic_cast<TServiceForm*>(form);
    TFrameControl* root = serviceForm ? serviceForm->RootControl() : nullptr;
    for (int32_t i = 0; root && i < root->ChildCount(); ++i)
      if (dynamic_cast<T*>(root->ChildAt(i))) return serviceForm;
  }
  return nullptr;
}

void PaintDialog(TRefObject*, int32_t, TRefObject*) {
  TServiceForm* form = gPage == "about"            ? FormShowing<TZylAboutFrame>()
                       : gPage == "encoderoptions" ? FormShowing<TZylEncoderOptionsFrame>()
                                                   : FormShowing<TZylFileInfo>();
  if (!form) {
    // The dialog is not up yet: ask again on the next pass of its loop.
    if (TApplication* application = Application.load())
      gPaintCall = application->PostCall(TCallProc::Of<&PaintDialog>(), nullptr, 0);
    return;
  }
  form->Paint();
  std::printf("tamrel-app-dialogs-shot: painted\n");
  std::fflush(stdout);
}

// As Convert asks for one clip: converter mode, one output file.
void ShowConverterEncoderOptions() {
  const UString folder = FromFileSystemName(gFolder.string()) + u"/";
  TRef<TIniFile> project = MakeRef<TIniFile>();
  IniWriteSectionString(project.Get(), u"Main", u"projectname", u"Holiday");
  TRef<TIniFile> settings = MakeRef<TIniFile>();
  TEncoderOptionsRequest request;
  request.ProjectPath = folder + u"src.zyl";
  request.OutputHint = folder;
  request.ResourcesFolder = AppResourcesFolder() + u"/";
  request.Project = project.Get();
  request.Settings = settings.Get();
  request.ConverterMode = true;
  request.SingleOutput = true;
  UString params;
  ShowEncoderOptions(request, params);
}

void OpenDialog(TRefObject*, int32_t, TRefObject*) {
  TApplication* application = Application.load();
  if (!application) return;
  gPaintCall = application->PostCall(TCallProc::Of<&PaintDialog>(), nullptr, 0);
  if (gPage == "about")
    ShowAboutDialog(nullptr);
  else if (gPage == "encoderoptions")
    ShowConverterEncoderOptions();
  else
    ShowFileInfo(FromFileSystemName(gClip), kFileInfoVideo, nullptr);
}

int Run() {
  if (ApplicationFactory) ApplicationFactory();
  ThemeKind = 0;
  SetIconContainerPath(AppResourcesFolder() + u"/icons.kxres");
  LibAVFolder = AppFrameworksFolder() + u"/LibAV/";
  LoadFFmpeg(kAllFFmpegLibraries);
  TApplication* application = Application.load();
  if (!application) return 1;
  // The dialog's modal run is the event loop.
  OpenDialog(nullptr, 0, nullptr);
  gPaintCall.Reset();
  return 0;
}

int Main(int argc, char** argv) {
  gPage = argc > 1 ? argv[1] : "about";
  char pattern[] = "/tmp/tamrel-dialogs-shot-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path folder = pattern;
  gFolder = folder;
  if (gPage == "fileinfo") {
    gClip = (folder / "Holiday at the sea.mkv").string();
    if (!RunFFmpegTool({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=2", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "mpeg4", "-q:v", "10", "-c:a",
                        "libmp3lame", "-b:a", "192k", "-metadata", "title=Holiday at the sea", "-metadata",
                        "year=2026", gClip})) {
      std::fprintf(stderr, "dialogs shot: the clip could not be made\n");
      return 1;
    }
  }
  // The program's per-user folders lie in the shot's folder.
  for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
    ::setenv(name, (folder / name).c_str(), 1);

  LeakReportDisabled = true;
  std::set_terminate([] { std::_Exit(217); });
  InitializeLibraries();
  const int code = Run();
  FinalizeLibraries();
  fs::remove_all(folder);
  return code;
}

}  // namespace
}  // namespace tamrel

int main(int argc, char** argv) { return tamrel::Main(argc, argv); }
