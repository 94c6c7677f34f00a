/*
 * Builds a list view of slide items over a temporary folder of sample files and feeds their
 * thumbnails from a thread pool. BuildThumbnailsPage writes the folder and makes the pool with
 * TaskDone as its completion callback. It binds each item's request and cancel callbacks to the
 * shared gPage, keyed by the file's full path. TaskDone matches finished tasks to items by key and
 * lowers Waiting for each thumbnail accepted. WaitForThumbnailsPage runs messages until Waiting
 * reaches zero or 30 s pass, then drops the pool and deletes the folder, so it belongs after the
 * build.
 */
#include "tools/controlswindow/ThumbnailsPage.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controls/lists/SlideCtrls2.h"
#include "controls/lists/kxListView3.h"
#include "controls/lists/kxThreadImageLoader2.h"
#include "core/base/kpTime.h"
#include "core/events/kxApplication.h"
#include "core/files/linuxFolders.h"
#include "core/text/kxUTF8.h"
#include "imaging/icons/kxIconUtils.h"
#include "imaging/images/kxImage.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "tests/kits/files/PictureFiles.h"
#include "ui/controls/kxCommFrameControls.h"

namespace tamrel {

namespace {

using kxThreadImageLoader2::TImageTaskPoolEx;
using kxThreadImageLoader2::TTaskDoneProc;
using kxThreadImageLoader2::TThreadImageData;

// The files of the page, in the order of the items.
const char* const kFiles[] = {"Harbour.jpg", "Logo.png", "Clip.mp4", "Tone.wav",
                              "Album",       "Notes.xyz", "Scan.tif"};

// The page's state: its folder, its pool and the items still waiting.
struct TThumbnailsPage {
  // Made by mkdtemp; empty before WriteFolder succeeds and again after RemoveFolder.
  std::filesystem::path Folder;
  TRef<TImageTaskPoolEx> Pool;
  TFrameListView* View = nullptr;
  // Items still without a thumbnail: set to the item count after the build and lowered only by
  // TaskDone.
  int32_t Waiting = 0;

  // The path key serves as both the task's name and its source. Nothing is queued for an empty
  // key, or once the pool has been reset.
  void Request(TFrameSlideItem*, const UString& key, TPoint size) {
    if (Pool && !key.empty()) Pool->AddTask(key, key, size, true, false);
  }
  void Cancel(TFrameSlideItem*, const UString& key, TPoint) {
    if (Pool && !key.empty()) Pool->Cancel(key);
  }
  // Scans every item because the match is by key. Items that already hold a thumbnail are skipped,
  // so a repeated result cannot lower Waiting twice. Waiting drops only when SetThumbnail accepts
  // the image.
  void TaskDone(int32_t, TRef<TThreadImageData>& task) {
    for (int32_t i = 0; View && i < View->GetCount(); ++i) {
      auto* item = dynamic_cast<TFrameSlideItem*>(View->GetItem(i)->Content());
      if (!item || item->GetKey() != task->Key || item->Thumbnail()) continue;
      TRef<TImage> image = task->Result;
      if (item->SetThumbnail(image, task->WantedSize, task->SourceSize, false)) --Waiting;
    }
  }
  void RemoveFolder() {
    // The error_code overload keeps a failed deletion from throwing; clearing Folder makes a
    // second call do nothing.
    std::error_code ignored;
    if (!Folder.empty()) std::filesystem::remove_all(Folder, ignored);
    Folder.clear();
  }
};

TThumbnailsPage gPage;

bool WriteFolder() {
  // mkdtemp rewrites the trailing X's in place, so the pattern must be a writable array.
  char pattern[] = "/tmp/tamrel-thumbnails-page-XXXXXX";
  if (!::mkdtemp(pattern)) return false;
  gPage.Folder = pattern;
  const std::filesystem::path& f = gPage.Folder;
  using namespace picturefiles;
  WriteSolidJpeg((f / "Harbour.jpg").string(), 1600, 1200, 0xFF2F6FB5u);
  WriteSolidPng((f / "Logo.png").string(), 300, 300, true, 0x9940A040u);
  // The ffmpeg tool's test pattern; without the tool the clip gets its icon.
  const std::string clip = (f / "Clip.mp4").string();
  // The quotes keep the shell from splitting the path. A failing command leaves a small text file,
  // so the item still exists and shows its icon.
  const std::string command = "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=25 -t 1 "
                              "-pix_fmt yuv420p -y '" + clip + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) std::ofstream(clip) << "no clip";
  WriteSineWav((f / "Tone.wav").string(), 1.0);
  std::filesystem::create_directory(f / "Album");
  WriteSolidPng((f / "Album" / "Red.png").string(), 200, 200, false, 0xFFE01010u);
  WriteSolidPng((f / "Album" / "Green.png").string(), 200, 150, false, 0xFF10C010u);
  // These two files are only short texts, not real documents or pictures.
  std::ofstream(f / "Notes.xyz") << "notes";
  std::ofstream(f / "Scan.tif") << "II*";
  return true;
}

}  // namespace

bool BuildThumbnailsPage(TFrameControl* content) {
  // Icons come from the bundle's icon container, video frames through its
  // FFmpeg libraries.
  SetIconContainerPath(AppResourcesFolder() + u"/icons.kxres");
  LibAVFolder = AppFrameworksFolder() + u"/LibAV/";
  if (!WriteFolder()) return false;
  TFramePanel* page = NewFramePanel(content->NewChildFrame(), TByteString::FromText(u"thumbnails"));
  if (!page) return false;
  TRefObject::DropReference(page);
  page->SetBoundsRect(MakeRect(0, 0, content->Width(), content->Height()));
  page->SetColor(0xFFF0F0F0u);

  // Each finished task is reported to gPage.TaskDone on the pool's callback.
  gPage.Pool = kxThreadImageLoader2::NewThumbnailPool(TTaskDoneProc::Bind<&TThumbnailsPage::TaskDone>(&gPage));
  auto* view = new TFrameListView(page->NewChildFrame());
  TRefObject::DropReference(view);
  gPage.View = view;
  view->SetNameText(TByteString::FromText(u"thumbnailgrid"));
  view->SetColor(0xFFFFFFFFu);
  view->SetBoundsRect(MakeRect(20, 20, 740, 360));
  view->SetMultiRow(true);
  view->SetItemSize(168, 150);
  // Layout is held while the seven items are inserted and released once afterwards.
  view->HoldLayout();
  int32_t index = 0;
  for (const char* name : kFiles) {
    TDrawFrame* frame = view->InsertItem(index);
    auto* item = new TFrameSlideItem(view, frame);
    TRefObject::DropReference(item);
    item->OnRequestThumbnail = TThumbnailRequestProc::Bind<&TThumbnailsPage::Request>(&gPage);
    item->OnCancelThumbnail = TThumbnailRequestProc::Bind<&TThumbnailsPage::Cancel>(&gPage);
    // The key is the full path in the temporary folder; the caption shows only the bare name.
    item->SetKey(Utf8ToUtf16((gPage.Folder / name).string()));
    item->SetCaption(Utf8ToUtf16(name));
    view->GetItem(index)->SetContent(item);
    item->SetSizePoint(view->GetItemSize());
    ++index;
  }
  // One pending thumbnail per inserted item, 7 when every insert succeeds.
  gPage.Waiting = index;
  view->ReleaseLayout();
  // False if any insert did not add an item.
  return view->GetCount() == static_cast<int32_t>(std::size(kFiles));
}

void WaitForThumbnailsPage() {
  TApplication* application = Application.load();
  const int64_t deadline = MillisecondTicks() + 30000;
  // A null application skips the wait entirely; the deadline caps it at 30000 ms from the start.
  while (application && gPage.Waiting > 0 && MillisecondTicks() < deadline) {
    application->ProcessMessages();
    // The short sleep keeps the loop from spinning between message batches.
    SleepMs(5);
  }
  // Every file is read: the page needs neither its worker nor its folder.
  gPage.Pool.Reset();
  // The pool goes first, so Request and Cancel, which check Pool, queue nothing for the deleted
  // files.
  gPage.RemoveFolder();
}

}  // namespace tamrel
