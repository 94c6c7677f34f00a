/*
 * Fills a "top" tool bar from a layout section through a tool-bar store, whose item factories come
 * from a TToolControlHelper. Hooks installed first replace tool icons with drawn squares and
 * folder lists with the page's own lists, before the bar makes any item. Parameter texts give each
 * item's icon, icon size and width, and captions go into the store's texts. The layout lists the
 * items in order, and the drive button is appended by hand. gStore and gFactories keep these
 * objects alive after the build returns.
 */
#include "tools/controlswindow/ToolControlsPage.h"

#include <vector>

#include "controls/options/kxFrameToolBar.h"
#include "controls/options/kxFrameToolControls.h"
#include "core/files/kxUserFolders.h"
#include "formats/objtext/kxIni.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameControlStyles.h"

namespace tamrel {

namespace {

// A rounded-looking square icon in one colour per name.
TRef<TImage> PageIcon(const UString& name, int32_t size) {
  // Any name other than open, save or drive keeps this blue.
  TColor colour = 0xFF3366CC;
  if (name == u"open") colour = 0xFFCC9933;
  else if (name == u"save") colour = 0xFF339966;
  else if (name == u"drive") colour = 0xFF666666;
  auto* bitmap = new TDirectBitmap(size, size, FormatA8R8G8B8);
  bitmap->FillRect(bitmap->Bounds(), 0);
  // Clears the bitmap to 0, then fills it inset by 1 px: a 16 px icon gets a 14 x 14 colour square
  // inside a 1 px clear rim.
  bitmap->FillRect(TRect{1, 1, size - 1, size - 1}, colour);
  return ImageFromBitmap(bitmap, true, name);
}

class TPageFolder : public TUserFolder {
public:
  // Every folder of the page shows the drive square at the asked size.
  TRef<TImage> GetIcon(int32_t pixelSize) override { return PageIcon(u"drive", pixelSize); }
};

class TPageFolderList : public TUserFolderList {
public:
  // at() throws std::out_of_range for an index outside the list.
  TUserFolder* GetItem(int32_t index) override { return fFolders.at(static_cast<size_t>(index)).Get(); }
  int32_t Count() override { return static_cast<int32_t>(fFolders.size()); }
  void Add(const char16_t* name, const char16_t* path) {
    auto folder = MakeRef<TPageFolder>();
    folder->DisplayName = name;
    folder->Path = path;
    fFolders.push_back(folder);
  }

private:
  std::vector<TRef<TPageFolder>> fFolders;
};

// Kind 0 the drives, 1 the links; no libraries.
TRef<TUserFolderList> PageFolderLists(int32_t kind) {
  // Any other kind yields an empty reference.
  if (kind != 0 && kind != 1) return {};
  auto list = MakeRef<TPageFolderList>();
  if (kind == 0) {
    list->Add(u"File system", u"/");
    list->Add(u"Disk", u"/media/disk");
  } else {
    list->Add(u"Home", u"/home");
  }
  return list;
}

TRef<TToolBarStore> gStore;
TRef<TToolControlHelper> gFactories;

}  // namespace

bool BuildToolControlsPage(TFrameControl* content) {
  // Installed before any bar exists, so the factories see the page's icons and folder lists.
  InstallHook(ToolIconHook, TToolIconHook::Of<&PageIcon>());
  InstallHook(UserFolderListHook, TUserFolderListHook::Of<&PageFolderLists>());

  TFramePanel* panel = NewFramePanel(content->NewChildFrame(), TByteString::FromText(u"top"));
  if (!panel) return false;
  TRefObject::DropReference(panel);
  panel->SetBoundsRect({20, 20, 700, 60});
  if (TControlStyles* styles = panel->GetStyles()) panel->SetColor(styles->DefaultBackground);

  // Parameter texts: icon, icon size, width (-1 follows the caption).
  auto params = MakeRef<TIniSection>();
  IniWriteString(params.Get(), u"newproject", u"new,16,-1");
  IniWriteString(params.Get(), u"openproject", u"open,16,-1");
  // No icon name here, only the size and a fixed width of 52.
  IniWriteString(params.Get(), u"filelistsize", u",16,52");
  gFactories = MakeRef<TToolControlHelper>(params.Get());
  gStore = MakeRef<TToolBarStore>(nullptr);
  const char16_t* const captions[][2] = {{u"localkey_newproject", u",New"},
                                         {u"localkey_openproject", u",Open"},
                                         {u"localkey_textcomment", u",Note:"},
                                         {u"localkey_filelistsize", u",120"},
                                         {u"localkey_publish", u",Publish"}};
  for (const auto& caption : captions) IniWriteString(gStore->Texts(), caption[0], caption[1]);
  // The provider holds a raw pointer to gFactories, which the global reference keeps alive.
  gStore->SetProvider(TItemFactoryProvider::Bind<&TToolControlHelper::GetItemFactory>(gFactories.Get()));
  TToolBarHelper* bar = gStore->AddBar(u"top", panel, 0, 0);
  bar->SetSpacing(4);

  auto layout = MakeRef<TIniSection>();
  const char16_t* const items[] = {u"publish,1",   u"newproject,1", u"openproject,1", u"separator,1",
                                   u"textcomment,1", u"spacer,1",     u"filelistsize,1"};
  int32_t n = 0;
  // Keys run bar1 to bar7 because n is incremented before use.
  for (const char16_t* item : items) IniWriteString(layout.Get(), u"bar" + IntegerToText(++n), item);
  // LoadBar reads the keys carrying the "bar" prefix.
  gStore->LoadBar(u"top", layout.Get(), u"bar");
  // The drive button is no layout item: it is added by hand.
  bar->AddItem(bar->GetCount(), &NewDriveButtonItem, u"drive", u",16,-1");
  // Seven layout items plus the drive button make 8.
  return bar->GetCount() == 8 && gStore->FindItemControl(u"publish") && gStore->FindItemControl(u"drive");
}

}  // namespace tamrel
