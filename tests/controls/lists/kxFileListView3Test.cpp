#include "controls/lists/kxFileListView3.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controls/drag/kxDragDrop.h"
#include "core/text/kxStrings.h"
#include "core/time/kxDateTimeUtils.h"
#include "core/text/kxUTF8.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/core/ManualClock.h"
#include "tests/fakeplatform/FakePlatform.h"
#include "ui/forms/kxForms.h"
#include "tests/imaging/exif/ExifTestFiles.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;
using kxDrawFrameUtils::TMouseData;

constexpr TPoint kThumbSize{40, 30};

UString PathText(const fs::path& path) { return Utf8ToUtf16(TUTF8String(path.string())); }

// A distinct opaque colour per entry.
TColor ColorOf(int32_t index) {
  return 0xFF000000u | (static_cast<uint32_t>(index * 20) << 16) | (static_cast<uint32_t>(250 - index * 20) << 8) |
         0x40u;
}

TRef<TImage> SolidImage(TColor color) {
  auto bitmap = MakeRef<TDirectBitmap>(kThumbSize.X, kThumbSize.Y, FormatR8G8B8);
  bitmap->FillRect(MakeRect(0, 0, kThumbSize.X, kThumbSize.Y), color);
  return ImageFromBitmap(bitmap.Detach(), true, u"thumb");
}

// A folder of its own for the files a test writes.
struct TScratchFolder {
  fs::path Path;
  TScratchFolder() {
    Path = fs::temp_directory_path() / ("filelist-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Path);
    fs::create_directories(Path);
  }
  ~TScratchFolder() { fs::remove_all(Path); }
  fs::path Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const fs::path file = Path / name;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return file;
  }
};

// The panel side: entries in view order, selected when their cell is.
class TTestPanel : public TFileListPanel {
public:
  void CancelThumbnail(const UString& key) override { Cancelled.push_back(Utf8Of(key)); }
  int32_t VisibleCount() override { return static_cast<int32_t>(Entries.size()); }
  TFileItemData* VisibleItemData(int32_t index) override { return Entries[static_cast<size_t>(index)].Get(); }
  bool IsSelected(int32_t index) override {
    auto* cell = dynamic_cast<TListViewItem*>(Entries[static_cast<size_t>(index)]->Control());
    return cell && cell->IsSelected();
  }
  std::vector<TRef<TFileItemData>> Entries;
  std::vector<std::string> Cancelled;
};

// A thumbnail view of 1000 x 700 whose entries are files (with a solid
// thumbnail each) or folders (real folders of the scratch folder).
struct TFileViewWindow {
  // The drag image's window needs the fake platform.
  TFakePlatform Platform;
  TScratchFolder Scratch;
  TTestPanel Panel;
  TControlWindow Window;
  TFrameFileListView* View = nullptr;

  TFileViewWindow() {
    Window.Root->SetSize(1200, 800);
    View = new TFrameFileListView(Window.Root->NewChildFrame(), &Panel);
    TRefObject::DropReference(View);
    View->SetBoundsRect(MakeRect(0, 0, 1000, 700));
    View->SetMultiRow(true);
    View->MultiSelect = true;
    View->AnimatedScroll = false;
    View->SetItemSize(120, 100);
  }
  ~TFileViewWindow() {
    if (DragDropManager()->Dragging()) DragDropManager()->FinishDrag(View, true);
    Panel.Entries.clear();
    DragDropManager()->FinishDrag(nullptr, true);
    ClearDefaultFormColor();
    ReleasePendingHandlers();
  }
  TFileItemData* Add(bool folder) {
    const int32_t index = View->GetCount();
    const std::string name = (folder ? "folder" : "file") + std::to_string(index) + (folder ? "" : ".dat");
    auto* item = new TFrameSlideItemEx(View, View->InsertItem(index));
    TRefObject::DropReference(item);
    item->SetSize(100, 90);
    if (folder) fs::create_directories(Scratch.Path / name);
    item->SetKey(PathText(Scratch.Path / name));
    if (!folder) {
      TRef<TImage> thumb = SolidImage(ColorOf(index));
      item->SetThumbnail(thumb, kThumbSize, kThumbSize, true);
    }
    View->GetItem(index)->SetContent(item);
    auto entry = MakeRef<TFileItemData>(&Panel);
    entry->Path = item->GetKey() + (folder ? u"/" : u"");
    entry->Folder = folder;
    entry->SetVisible(true);
    entry->SetControl(View->GetItem(index));
    Panel.Entries.push_back(entry);
    return entry.Get();
  }
  void AddFiles(int32_t count) {
    for (int32_t i = 0; i < count; ++i) Add(false);
  }
  void Select(std::initializer_list<int32_t> indexes) {
    for (int32_t i : indexes) View->SelectItem(i, true);
  }
  TFrameSlideItem* Slide(int32_t index) const { return SlideItemOfCell(View->GetItem(index)); }
  // A mouse record over the middle of an item's picture.
  TRef<TMouseData> MouseOver(int32_t index) const {
    TFrameSlideItem* item = Slide(index);
    const TRect picture = item->GetPictureRect();
    auto mouse = MakeRef<TMouseData>();
    mouse->ScreenPos = TFrameControl::LocalToForm(item, picture.Left + 7, picture.Top + 5);
    mouse->Pos = mouse->ScreenPos;
    return mouse;
  }
  TRef<TDragDropData> DragImageOver(int32_t index) {
    auto data = MakeRef<TDragDropData>();
    View->FillDragImage(data.Get(), MouseOver(index).Get());
    return data;
  }
};

TFColorA PixelAt(TImage* image, int32_t x, int32_t y) {
  TDirectBitmap* bitmap = image->DirectBitmap();
  return bitmap->Row32(y)[x];
}

// The colour of an entry as the drag image holds it: alpha at 5/8.
void ExpectLayer(TImage* image, TPoint at, int32_t entry) {
  const TFColorA pixel = PixelAt(image, at.X, at.Y);
  const TColor color = ColorOf(entry);
  EXPECT_EQ(pixel.R, (color >> 16) & 0xFF) << "entry " << entry << " at " << at.X << "," << at.Y;
  EXPECT_EQ(pixel.G, (color >> 8) & 0xFF) << "entry " << entry;
  EXPECT_EQ(pixel.B, color & 0xFF) << "entry " << entry;
  EXPECT_EQ(pixel.A, (255 * 5) >> 3);
}

// --- Entries ---

TEST(ParseExifDateTime, DateAndTimeParts) {
  struct TCase {
    const char* Text;
    bool Success;
    TDateTime Expected;
  };
  const TCase cases[] = {
      {"2024:03:05 07:08:09", true, {2024, 3, 0, 5, 7, 8, 9, 0}},
      {"2024-03-05 07.08", true, {2024, 3, 0, 5, 7, 8, 0, 0}},
      {"abcd:ef:gh 07:08:09", true, {1970, 1, 0, 1, 7, 8, 9, 0}},
      {"2024:03:05 xx:yy:zz", true, {2024, 3, 0, 5, 0, 0, 0, 0}},
      {"2024:03:05", false, {}},
      {"2024:03:05 7:", false, {}},
      {"2024 07:08:09", false, {}},
      {"", false, {}},
  };
  for (const TCase& c : cases) {
    TDateTime date{};
    EXPECT_EQ(ParseExifDateTime(c.Text, date), c.Success) << c.Text;
    if (!c.Success) continue;
    EXPECT_EQ(CompareDateTimes(date, c.Expected), 0) << c.Text << " gave " << date.Year << "-" << date.Month << "-"
                                                      << date.Day << " " << date.Hour << ":" << date.Minute << ":"
                                                      << date.Second;
  }
}

TEST(IsImageExtension, TheLoaderRegistrysExtensions) {
  EXPECT_TRUE(IsImageExtension(u"/a/photo.jpg"));
  EXPECT_TRUE(IsImageExtension(u"/a/PHOTO.JPG"));
  EXPECT_TRUE(IsImageExtension(u"picture.png"));
  EXPECT_FALSE(IsImageExtension(u"notes.txt"));
  EXPECT_FALSE(IsImageExtension(u"/a.jpg/noextension"));
  EXPECT_FALSE(IsImageExtension(u""));
}

TEST(FileItemData, ExifDateOrTheFileDate) {
  TScratchFolder scratch;
  exiftest::TExifWriter dated(false);
  dated.Ascii(0x0132, "2024:03:05 07:08:09");
  exiftest::TExifWriter dateOnly(true);
  dateOnly.Ascii(0x0132, "2024:03:05");
  std::vector<uint8_t> damaged = dated.Jpeg();
  damaged.resize(20);  // the APP1 segment claims far more than follows
  const std::vector<uint8_t> plain = {0xFF, 0xD8, 0xFF, 0xD9};

  const TDateTime fileDate{2001, 2, 0, 3, 4, 5, 6, 0};
  struct TCase {
    std::string Name;
    std::vector<uint8_t> Bytes;
    TDateTime Expected;
  };
  const TCase cases[] = {
      {"dated.jpg", dated.Jpeg(), {2024, 3, 0, 5, 7, 8, 9, 0}},
      {"dateonly.JPG", dateOnly.Jpeg(), fileDate},
      {"plain.jpg", plain, fileDate},
      {"damaged.jpg", damaged, fileDate},
      // The EXIF bytes under a name that is no image's are never read.
      {"dated.txt", dated.Jpeg(), fileDate},
  };
  for (const TCase& c : cases) {
    auto entry = MakeRef<TFileItemData>(nullptr);
    entry->Path = PathText(scratch.Write(c.Name, c.Bytes));
    entry->Date = fileDate;
    TDateTime date{};
    EXPECT_NO_THROW(date = entry->ExifDateTime()) << c.Name;
    EXPECT_EQ(CompareDateTimes(date, c.Expected), 0) << c.Name;
    EXPECT_TRUE(entry->ExifTried()) << c.Name;
  }

  auto text = MakeRef<TFileItemData>(nullptr);
  text->Path = PathText(scratch.Write("photo.txt", dated.Jpeg()));
  EXPECT_EQ(text->GetExif(), nullptr);
  auto photo = MakeRef<TFileItemData>(nullptr);
  photo->Path = PathText(scratch.Write("photo.jpg", dated.Jpeg()));
  TExif* exif = photo->GetExif();
  ASSERT_NE(exif, nullptr);
  EXPECT_EQ(photo->GetExif(), exif);  // read once
  EXPECT_EQ(exif->DateTime, u"2024:03:05 07:08:09");
}

TEST(FileItemData, FollowsItsControl) {
  TFileViewWindow w;
  w.AddFiles(2);
  TFileItemData* entry = w.Panel.Entries[0].Get();
  const std::string key0 = Utf8Of(w.Slide(0)->GetKey());

  // Moving to another control withdraws the old one's thumbnail request.
  entry->SetVisible(false);
  entry->SetControl(w.View->GetItem(1));
  EXPECT_EQ(w.Panel.Cancelled, std::vector<std::string>{key0});
  EXPECT_FALSE(w.View->GetItem(1)->IsVisible());
  entry->SetVisible(true);
  EXPECT_TRUE(w.View->GetItem(1)->IsVisible());
  EXPECT_TRUE(entry->IsVisible());

  // A destroyed control is forgotten.
  w.Panel.Entries[1]->SetControl(nullptr);
  w.View->DeleteItem(1);
  EXPECT_EQ(entry->Control(), nullptr);

  auto copy = MakeRef<TFileItemData>(&w.Panel);
  entry->Name = u"a.jpg";
  entry->Size = 1234;
  entry->Attributes = kFileAttrHidden;
  copy->CopyFrom(*entry);
  EXPECT_EQ(copy->Path, entry->Path);
  EXPECT_EQ(copy->Name, u"a.jpg");
  EXPECT_EQ(copy->Size, 1234);
  EXPECT_EQ(copy->Attributes, kFileAttrHidden);
  EXPECT_TRUE(copy->IsVisible());
  EXPECT_EQ(copy->Control(), nullptr);
}

// --- Dragging ---

TEST(FileListViewDrag, TheViewDoesNotScrollByItselfDuringADrag) {
  TFileViewWindow w;
  EXPECT_EQ(w.View->AutoScrollActions & (1u << static_cast<int>(TListViewAction::lvaDragDrop)), 0u);
  EXPECT_NE(w.View->AutoScrollActions & (1u << static_cast<int>(TListViewAction::lvaSelection)), 0u);
}

TEST(FileListViewDrag, DataHoldsTheSelectedFilesInViewOrder) {
  TFileViewWindow w;
  w.Add(true);
  w.AddFiles(4);
  w.Select({4, 0, 1, 3});
  std::vector<std::string> filtered;
  struct TFilter {
    bool Allow = true;
    std::vector<std::string>* Seen;
    void Filter(TFrameFileListView*, TStringList* paths, bool& allow) {
      for (int32_t i = 0; i < paths->ItemCount(); ++i) Seen->push_back(Utf8Of(paths->TextAt(i)));
      allow = Allow;
    }
  } filter{true, &filtered};
  w.View->OnFilterDrag = TFilterDragProc::Bind<&TFilter::Filter>(&filter);

  auto data = MakeRef<TDragDropData>();
  EXPECT_TRUE(w.View->FillDragData(data.Get()));
  ASSERT_EQ(data->Count(), 1);
  EXPECT_EQ(data->IndexOfFormat(DragDropFileListFormat(), 1), 0);
  TStringList read;
  data->Stream(0)->SetPosition(0);
  ASSERT_EQ(ReadStringList(data->Stream(0), &read), 3);
  const std::vector<std::string> expected = {Utf8Of(w.Slide(1)->GetKey()), Utf8Of(w.Slide(3)->GetKey()),
                                             Utf8Of(w.Slide(4)->GetKey())};
  EXPECT_EQ(std::vector<std::string>({Utf8Of(read.TextAt(0)), Utf8Of(read.TextAt(1)), Utf8Of(read.TextAt(2))}),
            expected);
  EXPECT_EQ(filtered, expected);

  filter.Allow = false;
  auto refused = MakeRef<TDragDropData>();
  EXPECT_FALSE(w.View->FillDragData(refused.Get()));
  EXPECT_EQ(refused->Count(), 0);
}

TEST(FileListViewDrag, FoldersOnlyStartNothing) {
  TFileViewWindow w;
  w.Add(true);
  w.Add(true);
  w.AddFiles(1);
  w.Select({0, 1});
  w.View->StartDrag(w.MouseOver(0).Get());
  EXPECT_FALSE(DragDropManager()->Dragging());

  w.Select({2});
  w.View->StartDrag(w.MouseOver(0).Get());
  ASSERT_TRUE(DragDropManager()->Dragging());
  TDragDropData* data = DragDropManager()->DragData();
  EXPECT_EQ(data->Count(), 1);
  EXPECT_NE(data->DragImage(), nullptr);
}

TEST(FileListViewDrag, AFolderUnderTheMouseGivesTheFirstSelectedFileInFront) {
  TFileViewWindow w;
  w.Add(true);
  w.AddFiles(3);
  w.Select({0, 2, 3});
  TRef<TDragDropData> data = w.DragImageOver(0);
  ASSERT_NE(data->DragImage(), nullptr);
  TImage* image = data->DragImage();
  // Two files: the front (entry 2) at (5, 5), entry 3 behind it at (0, 0).
  ASSERT_EQ(image->GetBitmap()->Width(), kThumbSize.X + 5);
  ASSERT_EQ(image->GetBitmap()->Height(), kThumbSize.Y + 5);
  ExpectLayer(image, {kThumbSize.X + 4, kThumbSize.Y + 4}, 2);
  ExpectLayer(image, {0, 0}, 3);
  EXPECT_EQ(PixelAt(image, kThumbSize.X + 4, 0).A, 0);  // uncovered: transparent

  // The front thumbnail sits where entry 2's picture is.
  const TRect picture = w.Slide(2)->GetPictureRect();
  const TPoint mouse = w.MouseOver(0)->ScreenPos;
  const TPoint local = w.Slide(2)->FormToLocalPoint(mouse);
  EXPECT_EQ(data->ImagePosition().X, mouse.X - (local.X - picture.Left) - 5);
  EXPECT_EQ(data->ImagePosition().Y, mouse.Y - (local.Y - picture.Top) - 5);
}

TEST(FileListViewDrag, StackOfThreeKeepsTheFrontUnderTheMouse) {
  TFileViewWindow w;
  w.AddFiles(3);
  w.Select({0, 1, 2});
  TRef<TDragDropData> data = w.DragImageOver(1);
  ASSERT_NE(data->DragImage(), nullptr);
  TImage* image = data->DragImage();
  ASSERT_EQ(image->GetBitmap()->Width(), kThumbSize.X + 10);
  ExpectLayer(image, {0, 0}, 0);
  ExpectLayer(image, {5, 5}, 2);
  ExpectLayer(image, {kThumbSize.X + 9, kThumbSize.Y + 9}, 1);

  // The picture's top-left lies 7, 5 up-left of the mouse, as picked.
  const TPoint mouse = w.MouseOver(1)->ScreenPos;
  EXPECT_EQ(data->ImagePosition().X, mouse.X - 7 - 10);
  EXPECT_EQ(data->ImagePosition().Y, mouse.Y - 5 - 10);
}

TEST(FileListViewDrag, TwelveFilesGiveFiveLayersSpreadOverTheOthers) {
  TFileViewWindow w;
  w.AddFiles(12);
  for (int32_t i = 0; i < 12; ++i) w.View->SelectItem(i, true);
  TRef<TDragDropData> data = w.DragImageOver(0);
  ASSERT_NE(data->DragImage(), nullptr);
  TImage* image = data->DragImage();
  ASSERT_EQ(image->GetBitmap()->Width(), kThumbSize.X + 20);
  ASSERT_EQ(image->GetBitmap()->Height(), kThumbSize.Y + 20);
  // The others are entries 1..11, numbered 0..10: layers take 0, 2, 5, 8.
  const int32_t backEntries[] = {1, 3, 6, 9};
  for (int32_t u = 0; u < 4; ++u) ExpectLayer(image, {5 * u, 5 * u}, backEntries[u]);
  ExpectLayer(image, {20, 20}, 0);
}

TEST(FileListViewDrag, NoImageWithoutAFrontThumbnail) {
  TFileViewWindow w;
  w.AddFiles(2);
  w.Select({0, 1});
  // A third selected file whose thumbnail has not arrived yet.
  auto* bare = new TFrameSlideItemEx(w.View, w.View->InsertItem(2));
  TRefObject::DropReference(bare);
  bare->SetSize(100, 90);
  w.View->GetItem(2)->SetContent(bare);
  w.View->SelectItem(2, true);
  EXPECT_EQ(w.DragImageOver(2)->DragImage(), nullptr);
  EXPECT_NE(w.DragImageOver(1)->DragImage(), nullptr);
}

TEST(FileListViewDrag, MovedAndFinishedReachTheOwner) {
  TFileViewWindow w;
  struct TLog {
    std::vector<std::string> Lines;
    void Moved(TFrameFileListView*, bool& result, TMouseData*, int32_t accept) {
      Lines.push_back("moved " + std::to_string(result) + " " + std::to_string(accept));
    }
    void Finished(TFrameFileListView*, bool dropped, TMouseData*, bool cancelled) {
      Lines.push_back("finished " + std::to_string(dropped) + " " + std::to_string(cancelled));
    }
  } log;
  w.View->OnDragMoved = TFileDragMovedProc::Bind<&TLog::Moved>(&log);
  w.View->OnDragFinished = TFileDragFinishedProc::Bind<&TLog::Finished>(&log);
  auto mouse = MakeRef<TMouseData>();
  w.View->DragMoved(nullptr, nullptr, mouse.Get(), 3);
  w.View->DragFinished(nullptr, nullptr, mouse.Get(), false);
  w.View->DragFinished(nullptr, nullptr, mouse.Get(), true);
  EXPECT_EQ(log.Lines, (std::vector<std::string>{"moved 0 3", "finished 1 0", "finished 0 1"}));
}

TEST(FileListViewItems, ClonesStayExtendedItems) {
  TFileViewWindow w;
  w.AddFiles(1);
  TRef<TFrameSlideItem> clone = w.Slide(0)->Clone(w.Window.Root->NewChildFrame());
  EXPECT_NE(dynamic_cast<TFrameSlideItemEx*>(clone.Get()), nullptr);
  EXPECT_EQ(clone->GetKey(), w.Slide(0)->GetKey());
  EXPECT_EQ(clone->OwnerView(), w.View);
}

// --- Selection helper ---

struct TSelectWindow {
  TManualClock Clock{1000};
  TControlWindow Window;
  TLines Log;
  TRef<TEventLogger> Logger = MakeRef<TEventLogger>(&Log);
  TFrameControl* Panel = Window.Add(Window.Root.Get(), "panel");
  TFrameControl* Container = Window.Add(Panel, "container");
  TItemSelectHelper* Helper = nullptr;

  explicit TSelectWindow(uint32_t delay) {
    Helper = new TItemSelectHelper(Panel->NewChildFrame());
    TRefObject::DropReference(Helper);
    Helper->Delay = delay;
    Helper->Attach(Container);
    Logger->Follow(Panel, {kFilePanelSelectionChanged});
  }
  void TickAfter(int64_t ms) {
    Clock.Advance(ms);
    Window.Device->RunFrameTicks();
  }
};

TEST(ItemSelectHelper, WithoutDelayEveryChangeNotifiesAtOnce) {
  TSelectWindow w(0);
  w.Container->FocusChangeEnd();
  w.Container->FocusChangeEnd();
  EXPECT_EQ(w.Log, (TLines{"panel: 116", "panel: 116"}));
  EXPECT_FALSE(w.Helper->Pending());
  w.TickAfter(500);
  EXPECT_EQ(w.Log.size(), 2u);
}

TEST(ItemSelectHelper, WithADelayNotifiesAgainOnceTheFocusRested) {
  TSelectWindow w(200);
  w.Container->FocusChangeEnd();
  EXPECT_EQ(w.Log.size(), 1u);
  EXPECT_TRUE(w.Helper->Pending());
  w.TickAfter(150);
  w.Container->FocusChangeEnd();  // the wait starts again
  EXPECT_EQ(w.Log.size(), 2u);
  w.TickAfter(150);
  EXPECT_EQ(w.Log.size(), 2u);
  w.TickAfter(60);
  EXPECT_EQ(w.Log.size(), 3u);
  EXPECT_FALSE(w.Helper->Pending());
  w.TickAfter(500);
  EXPECT_EQ(w.Log.size(), 3u);
}

TEST(ItemSelectHelper, ForgetsADestroyedContainer) {
  TSelectWindow w(200);
  w.Container->FocusChangeEnd();
  TRef<TFrameControl> removed = w.Panel->RemoveChildAt(w.Container->IndexInParent());
  removed.Reset();
  EXPECT_EQ(w.Helper->Watched(), nullptr);
  w.TickAfter(300);
  EXPECT_EQ(w.Log.size(), 1u);
}

}  // namespace
}  // namespace tamrel
