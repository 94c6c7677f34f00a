// The task list's rows beside a playing preview panel, to be photographed:
// writes three tasks (failed, waiting with three files, finished) into a
// private task folder and a two-slide show (a long red slide, then blue),
// shows them in one window, starts the preview playing and prints
// "painted" once the window has been drawn. Runs until stopped.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/data/vcProgramData.h"
#include "app/panels/kxVCViewerPanel.h"
#include "app/tasks/vcTaskData.h"
#include "app/tasks/vcTaskList.h"
#include "controls/ControlsInit.h"
#include "core/events/kxApplication.h"
#include "core/files/kpFileUtils.h"
#include "core/files/linuxFolders.h"
#include "effects/EffectsInit.h"
#include "engine/EngineInit.h"
#include "engine/viewer/kxFrameShowViewer.h"
#include "formats/local/kxLanguageTexts.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "media/MediaInit.h"
#include "platform/windows/SDLVideo.h"
#include "project/ProjectInit.h"
#include "project/files/kxZylFileAccessor2.h"
#include "slides/SlidesInit.h"
#include "tests/projectfiles/ProjectWriter.h"
#include "tools/WindowToolMain.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/services/kxDrawFormServices.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;

// The window, centred on the 1024 x 768 screen: the rows on the left, the
// preview on the right.
constexpr int32_t kLeft = 112, kTop = 134, kWidth = 800, kHeight = 500, kListWidth = 300;

// Asked when the window is about to close: it ends the application's run, so that
// application->Run() in Run returns, and answers true so that the close goes ahead.
bool CloseEndsProgram(TFormServices*) {
  if (TApplication* application = Application.load()) application->Terminate();
  return true;
}

// Each byte becomes one UTF-16 code unit, so only ASCII text comes through as written; every
// caller here passes ASCII paths and GUIDs.
UString Text(const std::string& text) { return UString(text.begin(), text.end()); }

void WriteTask(const UString& folder, int n, const std::vector<uint8_t>& states) {
  tasklist::TTaskDocument task;
  task.Guid = Text("{00000000-0000-0000-0000-00000000000" + std::to_string(n) + "}");
  task.PresetName = u"Main";
  for (std::size_t i = 0; i < states.size(); ++i) {
    task.Items.push_back({Text("/clips/holiday-" + std::to_string(n) + "-" + std::to_string(i + 1) + ".mp4"), nullptr});
    task.Outputs.push_back(Text("/out/holiday-" + std::to_string(n) + ".mp4"));
  }
  // When the document cannot be written, the states are not set either.
  if (!WriteTaskDocument(folder, task)) return;
  // The task data is opened over the document just written, so the item indices match the order of
  // task.Items.
  auto data = MakeRef<tasklist::TTaskData>(task.Guid, folder, folder);
  for (std::size_t i = 0; i < states.size(); ++i) data->SetItemState(static_cast<int32_t>(i), states[i]);
}

// Two slides that differ only in duration and background colour: 60000 ms, then 5000 ms, so the
// show lasts 65000 ms and the preview stays on the first colour a long while.
TRef<TIniFile> RedThenBlueShow() {
  projectfiles::TProjectWriter show(160, 90);
  show.Option(u"opt_scr_full", u"0");
  for (auto [bgr, length] : {std::pair{0x0000FF, 60000}, std::pair{0xFF0000, 5000}})
    show.Slide({.Duration = length,
                .Transition = projectfiles::TTransition{.Ref = u"quick", .Time = 0},
                .Keys = {{u"bstyle", u"1"}, {u"bcolor", IntegerToText(bgr)}}});
  // The document leaves the writer here, which no longer holds it.
  return show.Take();
}

int Run(const fs::path& root) {
  const UString folder = FromFileSystemName((root / "TaksList").string());
  fs::create_directories(root / "TaksList");
  // All three tasks are written before the list exists, so its Rescan finds them.
  WriteTask(folder, 1, {tasklist::ts_Skipped});
  WriteTask(folder, 2, {tasklist::ts_Finished, tasklist::ts_Waiting, tasklist::ts_Waiting});
  WriteTask(folder, 3, {tasklist::ts_Finished});

  // The shipped English texts, as the program shows them.
  SetCurrentLanguageDocument(IniLoadFileObject(AppResourcesFolder() + u"/English.ini"));
  // The scope object restores the previous translator and clears the language document on every
  // return from Run, the early one included.
  const TTranslateProc previousTranslator = InstallTranslator(TTranslateProc::Of<&LanguageTranslator>());
  struct TTranslatorScope {
    TTranslateProc Previous;
    ~TTranslatorScope() {
      InstallTranslator(Previous);
      SetCurrentLanguageDocument(nullptr);
    }
  } translatorScope{previousTranslator};

  ApplicationFactory();
  TApplication* application = Application.load();
  TRef<TFormServices> window = application ? CreateFormServices(kWindowKindDefault, false) : TRef<TFormServices>();
  // A null here covers both a missing application and form services that are not drawn ones.
  auto* services = dynamic_cast<TDrawFormServices*>(window.Get());
  if (!services) {
    std::printf("tamrel-task-preview-shot: no window\n");
    return 1;
  }
  window->SetCaption(u"tamrel task rows and preview");
  // Centring 800 x 500 on 1024 x 768: (1024 - 800) / 2 = 112 and (768 - 500) / 2 = 134.
  window->SetBounds({kLeft, kTop}, {kLeft + kWidth, kTop + kHeight});
  window->SetSurfaceEnabled(true);
  window->OnCloseQuery = TCloseQueryProc::Of<&CloseEndsProgram>();
  TFrameControl* rootControl = window->RootControl();

  TFramePanel* listPanel = NewFramePanel(rootControl->NewChildFrame(), TByteString::FromText(u"Tasks"));
  TRefObject::DropReference(listPanel);  // the root's child list holds it
  listPanel->SetBoundsRect({0, 0, kListWidth, kHeight});
  TRef<TVCTaskList> list = MakeRef<TVCTaskList>(listPanel, folder, folder);
  list->Rescan();
  list->Layout();

  TRef<TVCViewerPanel> preview = NewVCViewerPanel(rootControl);
  // The preview takes the rest of the width, from x = 300 to 800, 500 pixels wide.
  preview->SetBoundsRect({kListWidth, 0, kWidth, kHeight});
  TRef<TIniFile> show = RedThenBlueShow();
  window->Show();
  preview->LoadProject(DefaultAccessor(), show.Get(), 0, false);
  // One synchronous paint before "painted" is printed, so the grabbed frame already holds the rows
  // and the preview.
  services->Form()->Paint();
  std::printf("tamrel-task-preview-shot: painted\n");
  std::fflush(stdout);
  // Blocks until the window is closed; the preview and the list are released before the window.
  application->Run();
  preview.Reset();
  list.Reset();
  return 0;
}

// Each library is finalized in the reverse order of its start. The temporary folder is removed
// even when Run throws an ESDLError, and the code stays 1 when the folder cannot be made.
int RunShot() {
  // The libraries above the window's own, in program order.
  InitializeMedia();
  InitializeSlides();
  InitializeProject();
  InitializeEngine();
  InitializeEffects();
  InitializeControls();
  int code = 1;
  std::string pattern = (fs::temp_directory_path() / "tamrel-task-shot-XXXXXX").string();
  if (::mkdtemp(pattern.data())) {
    try {
      code = Run(pattern);
    } catch (const ESDLError& error) {
      std::printf("tamrel-task-preview-shot: %s\n", error.what());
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
