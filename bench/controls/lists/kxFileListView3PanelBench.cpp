// The file panel's reload of a 10000-entry folder in which one file changed
// (the merge keeps every other row) against the first listing of such a
// folder (every row made), in one run. The listings are made in memory and
// handed to the panel as the browser would, so only the panel is timed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/BenchRatio.h"
#include "bench/controls/ScreenlessWindow.h"
#include "controls/lists/kxAsyncFileBrowser2.h"
#include "controls/lists/kxFileListView3Panel.h"
#include "ui/UiInit.h"

namespace {

using namespace tamrel;

constexpr int32_t kEntryCount = 10000;

// The listing of a folder: a tenth folders, the rest files; changedSize
// goes to the file at the middle.
TRef<TThreadFileList> MakeListing(const UString& folder, int64_t changedSize) {
  auto list = MakeRef<TThreadFileList>();
  list->Tag = folder;
  for (int32_t i = 0; i < kEntryCount; ++i) {
    auto info = MakeRef<TFileInfoEx>();
    const std::string number = std::to_string(i);
    info->Params.Folder = i % 10 == 0;
    info->Params.Name = UString(number.begin(), number.end()) + (info->Params.Folder ? u"" : u".jpg");
    info->Params.Size = i == kEntryCount / 2 ? changedSize : 1000 + i;
    info->Params.LastWriteTime.Year = 2024;
    info->IconName = info->Params.Folder ? u"folder" : u"file";
    list->Append(info.Detach());
  }
  return list;
}

struct TPanelWindow : TScreenlessWindow {
  TFrameFileListHelper_* NewPanel() {
    auto* panel = new TFrameFileListHelper_(Root->NewChildFrame());
    TRefObject::DropReference(panel);
    panel->SetBoundsRect(MakeRect(0, 0, 800, 600));
    panel->SetViewMode(TFrameFileListHelper_::kViewDetails);
    panel->OnBrowse = TFilePanelBrowseProc::Bind<&TPanelWindow::Browse>(this);
    return panel;
  }
  void Browse(TFrameFileListHelper_*, const UString&) {}
};

void BM_ReloadWithOneChangeAgainstFirstListing(benchmark::State& state) {
  TPanelWindow w;
  TFrameFileListHelper_* shown = w.NewPanel();
  TFrameFileListHelper_* fresh = w.NewPanel();
  const UString folder = u"/bench/folder/";
  const UString others[] = {u"/bench/a/", u"/bench/b/"};
  TRef<TThreadFileList> reloads[] = {MakeListing(folder, 1), MakeListing(folder, 2)};
  TRef<TThreadFileList> firsts[] = {MakeListing(others[0], 1), MakeListing(others[1], 1)};
  shown->OpenFolder(folder);
  shown->ListingArrived(kBrowserFolderListed, reloads[0].Get());
  int pass = 0;
  TimeAgainstFloor(
      state, "Reload",
      [&] {
        shown->Reload();
        shown->ListingArrived(kBrowserFolderListed, reloads[++pass % 2].Get());
        return shown->VisibleCount();
      },
      "FirstListing",
      [&] {
        fresh->OpenFolder(others[pass % 2]);
        fresh->ListingArrived(kBrowserFolderListed, firsts[pass % 2].Get());
        return fresh->VisibleCount();
      });
}

BENCHMARK(BM_ReloadWithOneChangeAgainstFirstListing)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace
