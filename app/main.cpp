// Program start-up. The converter window, the task list and the encoder
// window will be chosen here by the first argument; for now the process runs
// the core start-up and shut-down sequence.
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
#include "media/MediaInit.h"
#include "media/ffmpeg/FFMpegDll2.h"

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
  tamrel::InitializeMedia();
  // FFmpeg comes from the bundle, before any worker starts.
  tamrel::LibAVFolder = tamrel::AppFrameworksFolder() + u"/LibAV/";
  tamrel::LoadFFmpeg(63);
  std::printf("tamrel-converter: core started; the converter window is not built yet.\n");
  tamrel::FinalizeMedia();
  tamrel::FinalizePlatform();
  tamrel::FinalizeUi();
  tamrel::FinalizeText();
  tamrel::FinalizeImaging();
  tamrel::FinalizeFormats();
  tamrel::FinalizeCore();
  return 0;
}
