/*
 * Builds the "filelist" page. It writes a temporary folder from kFiles, then shows it twice: once
 * as thumbnails in a multi-row file list view, and once as a details list of a header over a list
 * box. An invisible TPagePanel serves both as their file panel. It holds one TFileItemData per
 * thumbnail in Entries and one per row in RowEntries, and it passes the rows' mouse events to the
 * list box's mouse helper. View index i and row i + 1 both stand for kFiles[i], because row 0 is
 * "..".
 */
#include "tools/controlswindow/FileListPage.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controls/lists/kxFileListView3.h"
#include "controls/lists/kxFolderTree3.h"
#include "controls/lists/kxFrameHeader.h"
#include "controls/lists/kxListViewMouseHelper.h"
#include "controls/lists/kxSlideAnimation.h"
#include "controls/options/kxFrameListBox.h"
#include "core/text/kxUTF8.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameList.h"

namespace tamrel {

namespace {

namespace fs = std::filesystem;

TByteString NameOf(const char16_t* text) { return TByteString::FromText(text); }

// One generated entry: its name, and the fill colour of its pictures.
struct TFileRecipe {
  const char* Name;
  TColor Field;  // 0: a folder
};

// Entry 0 is the only folder; the seven others become files with pictures.
constexpr TFileRecipe kFiles[] = {
    {"Holidays", 0},          {"Beach.jpg", 0xFF2F6FB5u}, {"Dunes.jpg", 0xFFD9692Bu},
    {"Forest.jpg", 0xFF4C9A2Au}, {"Harbour.jpg", 0xFF7B4EA8u}, {"Sunset.jpg", 0xFFE6194Bu},
    {"Village.jpg", 0xFF008080u}, {"Winter.jpg", 0xFF9A6324u},
};

// The page's stand-in for a file panel: the entries of its folder, all
// visible, selected as their cells are.
class TPagePanel : public TFrameControl, public TFileListPanel {
public:
  using TFrameControl::TFrameControl;
  // Returning false means the pointer never hits the hidden panel itself.
  bool ContainsPoint(int32_t, int32_t) override { return false; }
  // Both entry lists are cleared before the base cleanup, so their references go first.
  void Cleanup() override {
    Entries.clear();
    RowEntries.clear();
    TFrameControl::Cleanup();
  }
  void CancelThumbnail(const UString&) override {}
  // Only the thumbnail entries count here; the details rows' entries are not visible to the view.
  int32_t VisibleCount() override { return static_cast<int32_t>(Entries.size()); }
  // index must lie in 0..VisibleCount()-1; nothing here checks the range.
  TFileItemData* VisibleItemData(int32_t index) override { return Entries[static_cast<size_t>(index)].Get(); }
  // An entry counts as selected only when its control is a TListViewItem that is selected; any
  // other control gives false.
  bool IsSelected(int32_t index) override {
    auto* cell = dynamic_cast<TListViewItem*>(VisibleItemData(index)->Control());
    return cell && cell->IsSelected();
  }
  std::vector<TRef<TFileItemData>> Entries;
  // The entries of the details list.
  std::vector<TRef<TFileItemData>> RowEntries;
  // Stays null until BuildDetailsList makes the helper, and both mouse forwards do nothing while
  // it is null.
  TMouseListBoxHelper* MouseHelper = nullptr;  // the list box's tag list holds it

  // The rows' mouse goes to the list box's mouse helper.
  void RowMouse(TFrameFileListItem* row, kxDrawFrameUtils::TMouseData* mouse) {
    if (MouseHelper) MouseHelper->MouseEvent(row, mouse);
  }
  void RowLeft(TFrameFileListItem*) {
    if (MouseHelper) MouseHelper->MouseLeave();
  }
};

// A field with a lighter band, as the thumbnail of a generated file.
TRef<TImage> PictureOf(const TFileRecipe& recipe, TPoint size) {
  // For a 16×16 icon, the field fills rows 0..10 and the band fills rows 10..16, since 16·2/3 is
  // 10.
  auto bitmap = MakeRef<TDirectBitmap>(size.X, size.Y, FormatR8G8B8);
  bitmap->FillRect(MakeRect(0, 0, size.X, size.Y), recipe.Field);
  bitmap->FillRect(MakeRect(0, size.Y * 2 / 3, size.X, size.Y), 0xFFF2F2E6u);
  return ImageFromBitmap(bitmap.Detach(), true, UString());
}

// The folder's files, written afresh: a few bytes each.
fs::path GenerateFolder() {
  // The folder is removed and made again, so its contents match kFiles on every run. Errors land
  // in error and are not looked at.
  const fs::path folder = fs::temp_directory_path() / "tamrel-filelist-page";
  std::error_code error;
  fs::remove_all(folder, error);
  fs::create_directories(folder, error);
  for (const TFileRecipe& recipe : kFiles) {
    // Files hold their own name as content.
    if (recipe.Field == 0) fs::create_directories(folder / recipe.Name, error);
    else std::ofstream(folder / recipe.Name) << recipe.Name;
  }
  return folder;
}

// The details list below the thumbnails: a header with name, size and date
// columns over a list box of rows, ".." first, two files selected.
bool BuildDetailsList(TFramePanel* page, TPagePanel* panel, const fs::path& folder) {
  TFrameHeader* header = FrameHeaderFactory(page->NewChildFrame());
  if (!header) return false;
  TRefObject::DropReference(header);
  header->SetNameText(NameOf(u"fileheader"));
  header->SetBoundsRect(MakeRect(20, 410, 780, 430));
  // Columns 300 + 160 + 200 = 660 px wide, within the 760 px header.
  const std::pair<const char16_t*, int32_t> columns[] = {{u"Name", 300}, {u"Size", 160}, {u"Date", 200}};
  for (const auto& [caption, width] : columns) header->AddColumn(width)->SetText(caption);

  TFrameListBox* box = NewFrameListBox(page->NewChildFrame(), NameOf(u"filerows"));
  TRefObject::DropReference(box);
  box->Fill = true;
  box->List()->MultiSelect = true;
  // The box starts where the header ends, at y 430.
  box->SetBoundsRect(MakeRect(20, 430, 780, 590));
  // The list box's tag list holds both helpers.
  box->GetTagList()->Append(new TListBoxItemHelper(box));
  panel->MouseHelper = new TMouseListBoxHelper(box);
  box->GetTagList()->Append(panel->MouseHelper);

  TDateTime date{};
  date.Year = 2024;
  date.Month = 6;
  date.Day = 12;
  date.Hour = 9;
  date.Minute = 30;
  // The hold covers the whole loop and the selection below it.
  TFrameList::TUpdateHold hold(box->List());
  // i = -1 makes the ".." row, which points at the folder's parent, so the list gets
  // std::size(kFiles) + 1 = 9 rows.
  for (int32_t i = -1; i < static_cast<int32_t>(std::size(kFiles)); ++i) {
    const bool up = i < 0;
    const bool isFolder = up || kFiles[i].Field == 0;
    auto entry = MakeRef<TFileItemData>(panel);
    entry->Name = up ? UString(u"..") : Utf8ToUtf16(TUTF8String(kFiles[i].Name));
    entry->Path = Utf8ToUtf16(TUTF8String((up ? folder.parent_path() : folder / kFiles[i].Name).string()));
    entry->Folder = isFolder;
    // Folders have size 0; Beach.jpg (i = 1), for example, gets 24576·2 = 49152.
    entry->Size = isFolder ? 0 : 24576 * (i + 1);
    if (!up) entry->Date = date;
    entry->SetVisible(true);
    // The new row takes the next free index, so rows follow the loop order.
    auto* row = new TFrameFileListItem(box, box->List()->Count(), entry.Get());
    TRefObject::DropReference(row);
    entry->SetControl(row);
    row->SetHeader(header);
    // Only files get an icon; ".." and folders have none.
    if (!isFolder) row->SetIcon(PictureOf(kFiles[i], {16, 16}));
    row->OnMouse = TFileRowMouseProc::Bind<&TPagePanel::RowMouse>(panel);
    row->OnMouseLeave = TFileRowLeaveProc::Bind<&TPagePanel::RowLeft>(panel);
    panel->RowEntries.push_back(entry);
  }
  // Row 3 is Dunes.jpg and row 5 is Harbour.jpg, because row 0 is "..".
  for (int32_t i : {3, 5}) box->List()->ItemAt(i)->SetSelected(true);
  // Succeeds only when all nine rows were made.
  return box->List()->Count() == static_cast<int32_t>(std::size(kFiles)) + 1;
}

}  // namespace

bool BuildFileListPage(TFrameControl* content) {
  TFramePanel* page = NewFramePanel(content->NewChildFrame(), NameOf(u"filelist"));
  if (!page) return false;
  TRefObject::DropReference(page);
  page->SetBoundsRect(MakeRect(0, 0, content->Width(), content->Height()));
  page->SetColor(0xFFF0F0F0u);

  // The panel is hidden; it only serves as the view's and rows' source of entries.
  auto* panel = new TPagePanel(page->NewChildFrame());
  TRefObject::DropReference(panel);
  panel->SetVisible(false);

  auto* view = new TFrameFileListView(page->NewChildFrame(), panel);
  TRefObject::DropReference(view);
  view->SetNameText(NameOf(u"filethumbs"));
  view->SetColor(0xFFFFFFFFu);
  view->SetBoundsRect(MakeRect(20, 20, 780, 400));
  view->SetMultiRow(true);
  view->MultiSelect = true;
  view->SetItemSize(168, 150);

  const fs::path folder = GenerateFolder();
  // Layout is held while all cells are inserted and released once afterwards.
  view->HoldLayout();
  int32_t index = 0;
  for (const TFileRecipe& recipe : kFiles) {
    const bool isFolder = recipe.Field == 0;
    const UString name = Utf8ToUtf16(TUTF8String(recipe.Name));
    auto* item = new TFrameSlideItemEx(view, view->InsertItem(index));
    TRefObject::DropReference(item);
    item->SetKey(Utf8ToUtf16(TUTF8String((folder / recipe.Name).string())));
    item->SetCaption(name);
    item->SetSizePoint(view->GetItemSize());
    view->GetItem(index)->SetContent(item);

    auto entry = MakeRef<TFileItemData>(panel);
    // Folder paths get a trailing "/" here, unlike the item key.
    entry->Path = item->GetKey() + (isFolder ? u"/" : u"");
    entry->Folder = isFolder;
    entry->Name = name;
    entry->SetVisible(true);
    // The entry's control is the cell, which IsSelected casts to a TListViewItem.
    entry->SetControl(view->GetItem(index));
    panel->Entries.push_back(entry);
    ++index;
  }
  view->ReleaseLayout();
  for (int32_t i = 0; i < view->GetCount(); ++i) {
    TFrameSlideItem* item = SlideItemOfCell(view->GetItem(i));
    // View index i is kFiles[i], so the folder at 0 gets no thumbnail.
    if (!item || kFiles[i].Field == 0) continue;
    const TPoint area = RectSize(item->GetPictureArea());
    // The picture is three quarters as tall as the area: an area of 120×80, for example, gives a
    // 120×60 picture.
    TRef<TImage> thumbnail = PictureOf(kFiles[i], {area.X, area.Y * 3 / 4});
    item->SetThumbnail(thumbnail, area, area, false);
  }
  // Items 2, 4 and 5 are Dunes.jpg, Sunset.jpg and Village.jpg; Sunset.jpg also gets the focus.
  for (int32_t i : {2, 4, 5}) view->GetItem(i)->SetSelected(true);
  view->SetFocusedIndex(4);
  if (!BuildDetailsList(page, panel, folder)) return false;
  return view->GetCount() == static_cast<int32_t>(std::size(kFiles));
}

}  // namespace tamrel
