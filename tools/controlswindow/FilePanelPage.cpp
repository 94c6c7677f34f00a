/*
 * Builds the "filepanel" page: a file list panel in details view, sorted by name, opened on a
 * freshly written temporary folder. gPanel is shared, so WaitForFilePanelPage may run only after
 * BuildFilePanelPage has set it. The wait function pumps the application's messages until the
 * panel is ready, then focuses and selects one row.
 */
#include "tools/controlswindow/FilePanelPage.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "controls/lists/kxFileListView3Panel.h"
#include "controls/options/kxFrameListBox.h"
#include "core/base/kpTime.h"
#include "core/events/kxApplication.h"
#include "core/files/linuxFolders.h"
#include "imaging/icons/kxIconUtils.h"
#include "core/text/kxUTF8.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameList.h"

namespace tamrel {

namespace {

namespace fs = std::filesystem;

// The page's panel; its parent's child list holds it.
TFrameFileListHelper_* gPanel = nullptr;

// Sub-folders, files of a few sizes and a hidden file, written afresh.
fs::path GenerateFolder() {
  // Removing first means no earlier run leaves extra entries in the listing.
  const fs::path folder = fs::temp_directory_path() / "tamrel-filepanel-page";
  std::error_code error;
  fs::remove_all(folder, error);
  for (const char* name : {"Albums", "Projects"}) fs::create_directories(folder / name, error);
  const std::pair<const char*, size_t> files[] = {
      {"clip.mp4", 48000}, {"notes.txt", 900}, {"photo.jpg", 24000}, {"song.mp3", 7000}, {".settings", 10}};
  // Each file holds the given count of 'x' bytes, so the sizes shown are 48000, 900, 24000, 7000
  // and 10.
  for (const auto& [name, bytes] : files) std::ofstream(folder / name) << std::string(bytes, 'x');
  return folder;
}

}  // namespace

bool BuildFilePanelPage(TFrameControl* content) {
  TFramePanel* page = NewFramePanel(content->NewChildFrame(), TByteString::FromText(u"filepanel"));
  if (!page) return false;
  TRefObject::DropReference(page);
  page->SetBoundsRect(MakeRect(0, 0, content->Width(), content->Height()));
  page->SetColor(0xFFF0F0F0u);

  // The icon container is set before the panel is made.
  SetIconContainerPath(AppResourcesFolder() + u"/icons.kxres");
  gPanel = new TFrameFileListHelper_(page->NewChildFrame());
  TRefObject::DropReference(gPanel);
  gPanel->SetBoundsRect(MakeRect(20, 20, 540, 300));
  gPanel->SetViewMode(TFrameFileListHelper_::kViewDetails);
  gPanel->SetSortKind(TFrameFileListHelper_::kSortName);
  gPanel->SetColumnWidth(0, 220);
  gPanel->SetColumnWidth(1, 90);
  gPanel->SetColumnWidth(2, 160);
  // The trailing "/" marks the path as a folder.
  gPanel->OpenFolder(Utf8ToUtf16(TUTF8String(GenerateFolder().string())) + u"/");
  return gPanel->ListBox() != nullptr && gPanel->Header() != nullptr;
}

void WaitForFilePanelPage() {
  TApplication* application = Application.load();
  // Gives up after 30000 ms, even if the panel is not ready.
  const int64_t deadline = MillisecondTicks() + 30000;
  const auto ready = [] {
    // Ready means rows are listed, the folder icon exists and the panel's pool has no pending
    // work.
    return gPanel->VisibleCount() > 0 && gPanel->FolderIcon() && gPanel->Pool()->Count() == 0;
  };
  // With no application, no messages are pumped and the row is selected at once.
  while (application && !ready() && MillisecondTicks() < deadline) {
    application->ProcessMessages();
    SleepMs(5);
  }
  // The fourth row: "clip.mp4" after "..", "Albums" and "Projects".
  if (TFrameListItem* row = gPanel->ListBox()->List()->ItemAt(3)) {
    // The row is focused first and then selected.
    gPanel->ListBox()->List()->FocusItem(row);
    row->SetSelected(true);
  }
  gPanel->FocusView();
}

}  // namespace tamrel
