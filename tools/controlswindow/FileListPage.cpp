#include "tools/controlswindow/FileListPage.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controls/lists/kxFileListView3.h"
#include "controls/lists/kxSlideAnimation.h"
#include "core/text/kxUTF8.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "ui/controls/kxCommFrameControls.h"

namespace tamrel {

namespace {

namespace fs = std::filesystem;

TByteString NameOf(const char16_t* text) { return TByteString::FromText(text); }

struct TFileRecipe {
  const char* Name;
  TColor Field;  // 0: a folder
};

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
  bool ContainsPoint(int32_t, int32_t) override { return false; }
  void Cleanup() override {
    Entries.clear();
    TFrameControl::Cleanup();
  }
  void CancelThumbnail(const UString&) override {}
  int32_t VisibleCount() override { return static_cast<int32_t>(Entries.size()); }
  TFileItemData* VisibleItemData(int32_t index) override { return Entries[static_cast<size_t>(index)].Get(); }
  bool IsSelected(int32_t index) override {
    auto* cell = dynamic_cast<TListViewItem*>(VisibleItemData(index)->Control());
    return cell && cell->IsSelected();
  }
  std::vector<TRef<TFileItemData>> Entries;
};

// A field with a lighter band, as the thumbnail of a generated file.
TRef<TImage> PictureOf(const TFileRecipe& recipe, TPoint size) {
  auto bitmap = MakeRef<TDirectBitmap>(size.X, size.Y, FormatR8G8B8);
  bitmap->FillRect(MakeRect(0, 0, size.X, size.Y), recipe.Field);
  bitmap->FillRect(MakeRect(0, size.Y * 2 / 3, size.X, size.Y), 0xFFF2F2E6u);
  return ImageFromBitmap(bitmap.Detach(), true, UString());
}

// The folder's files, written afresh: a few bytes each.
fs::path GenerateFolder() {
  const fs::path folder = fs::temp_directory_path() / "tamrel-filelist-page";
  std::error_code error;
  fs::remove_all(folder, error);
  fs::create_directories(folder, error);
  for (const TFileRecipe& recipe : kFiles) {
    if (recipe.Field == 0) fs::create_directories(folder / recipe.Name, error);
    else std::ofstream(folder / recipe.Name) << recipe.Name;
  }
  return folder;
}

}  // namespace

bool BuildFileListPage(TFrameControl* content) {
  TFramePanel* page = NewFramePanel(content->NewChildFrame(), NameOf(u"filelist"));
  if (!page) return false;
  TRefObject::DropReference(page);
  page->SetBoundsRect(MakeRect(0, 0, content->Width(), content->Height()));
  page->SetColor(0xFFF0F0F0u);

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
    entry->Path = item->GetKey() + (isFolder ? u"/" : u"");
    entry->Folder = isFolder;
    entry->Name = name;
    entry->SetVisible(true);
    entry->SetControl(view->GetItem(index));
    panel->Entries.push_back(entry);
    ++index;
  }
  view->ReleaseLayout();
  for (int32_t i = 0; i < view->GetCount(); ++i) {
    TFrameSlideItem* item = SlideItemOfCell(view->GetItem(i));
    if (!item || kFiles[i].Field == 0) continue;
    const TPoint area = RectSize(item->GetPictureArea());
    TRef<TImage> thumbnail = PictureOf(kFiles[i], {area.X, area.Y * 3 / 4});
    item->SetThumbnail(thumbnail, area, area, false);
  }
  for (int32_t i : {2, 4, 5}) view->GetItem(i)->SetSelected(true);
  view->SetFocusedIndex(4);
  return view->GetCount() == static_cast<int32_t>(std::size(kFiles));
}

}  // namespace tamrel
