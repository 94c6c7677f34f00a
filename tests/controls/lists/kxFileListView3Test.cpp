/*
 * Tests the file list view and its helpers against real files in a per-test temporary folder and a
 * fake platform window. TFileViewWindow builds a multi-row, multi-select thumbnail view whose
 * items are mirrored as TFileItemData entries in a TTestPanel, so selection, drag data and drag
 * images can be checked through the panel. TSelectWindow drives the selection helper with a manual
 * clock that only moves when a test advances it. TFileRowsWindow fills a list box with
 * TFrameFileListItem rows, with an optional three-column header, to check how rows build their
 * captions once in view and how they route mouse presses.
 */
#include "controls/lists/kxFileListView3.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controls/drag/kxDragDrop.h"
#include "controls/lists/kxFrameHeader.h"
#include "controls/options/kxFrameListBox.h"
#include "formats/local/kxLocal.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameList.h"
#include "ui/themes/kxFrameListTheme.h"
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

// Converts through UTF-8, so the path is expected to be UTF-8 in its narrow form.
UString PathText(const fs::path& path) { return Utf8ToUtf16(TUTF8String(path.string())); }

// A distinct opaque colour per entry.
TColor ColorOf(int32_t index) {
  // Red rises and green falls by 20 per index, blue stays 0x40 and alpha is full; index 2 gives
  // red 40, green 210, blue 64. Tests use indexes up to 11 (red 220, green 30), which keeps every
  // channel in range, so a pixel's colour identifies its entry.
  return 0xFF000000u | (static_cast<uint32_t>(index * 20) << 16) | (static_cast<uint32_t>(250 - index * 20) << 8) |
         0x40u;
}

// Every pixel gets the same colour, so any covered point of a drag-image layer can be checked
// against ColorOf.
TRef<TImage> SolidImage(TColor color) {
  auto bitmap = MakeRef<TDirectBitmap>(kThumbSize.X, kThumbSize.Y, FormatR8G8B8);
  bitmap->FillRect(MakeRect(0, 0, kThumbSize.X, kThumbSize.Y), color);
  return ImageFromBitmap(bitmap.Detach(), true, u"thumb");
}

// A folder of its own for the files a test writes.
struct TScratchFolder {
  fs::path Path;
  TScratchFolder() {
    // The process id and current test name keep parallel runs and separate tests apart; anything
    // left from an earlier run under the same name is removed first so the folder starts empty.
    Path = fs::temp_directory_path() / ("filelist-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Path);
    fs::create_directories(Path);
  }
  // Removes the folder and everything written into it when the test's fixture goes out of scope.
  ~TScratchFolder() { fs::remove_all(Path); }
  fs::path Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const fs::path file = Path / name;
    // Writes the bytes exactly as given (binary mode), overwriting any earlier file of the same
    // name.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return file;
  }
};

// The panel side: entries in view order, selected when their cell is.
class TTestPanel : public TFileListPanel {
public:
  // Records each withdrawn thumbnail request by key, in call order, so tests can compare the list
  // exactly.
  void CancelThumbnail(const UString& key) override { Cancelled.push_back(Utf8Of(key)); }
  int32_t VisibleCount() override { return static_cast<int32_t>(Entries.size()); }
  TFileItemData* VisibleItemData(int32_t index) override { return Entries[static_cast<size_t>(index)].Get(); }
  // Selection is read from the entry's current cell, so an entry with no control or one that is
  // not a list view item counts as unselected.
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

  // The view is 1000 x 700 inside a 1200 x 800 root; animated scrolling is off so selection and
  // layout changes take effect without waiting on frames.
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
  // A test may leave a drag running; it is finished here with the view before the panel's entries
  // are released, then the manager is finished once more with no view before form colours and
  // pending handlers are cleared.
  ~TFileViewWindow() {
    if (DragDropManager()->Dragging()) DragDropManager()->FinishDrag(View, true);
    Panel.Entries.clear();
    DragDropManager()->FinishDrag(nullptr, true);
    ClearDefaultFormColor();
    ReleasePendingHandlers();
  }
  // The new item's index is the current count, which also names it ("file3.dat", "folder0") and
  // picks its thumbnail colour. Only files get a thumbnail; folders are created on disk instead
  // and their entry path gets a trailing "/". The entry is appended to the panel, so panel order
  // matches view order only while items are added this way.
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
  // Builds only the drag image, without starting a drag, for the mouse over the given item.
  TRef<TDragDropData> DragImageOver(int32_t index) {
    auto data = MakeRef<TDragDropData>();
    View->FillDragImage(data.Get(), MouseOver(index).Get());
    return data;
  }
};

// Reads the image's 32-bit pixel directly, with no bounds check on x or y.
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
  // Date and time may use ':' or '-' and '.' as separators and seconds may be left out;
  // non-numeric date parts fall back to 1970-01-01 and non-numeric time parts to zero. Text
  // without a complete time part, or without a date part, fails.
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
    // A failed parse is only checked by its result; the date it leaves is not compared.
    if (!c.Success) continue;
    EXPECT_EQ(CompareDateTimes(date, c.Expected), 0) << c.Text << " gave " << date.Year << "-" << date.Month << "-"
                                                      << date.Day << " " << date.Hour << ":" << date.Minute << ":"
                                                      << date.Second;
  }
}

// The match ignores case and looks only at the last path component, so a folder named like an
// image does not count.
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
  // The date written to dateOnly lacks its time part, so ParseExifDateTime rejects it and the
  // entry falls back to its file date.
  exiftest::TExifWriter dated(false);
  dated.Ascii(0x0132, "2024:03:05 07:08:09");
  exiftest::TExifWriter dateOnly(true);
  dateOnly.Ascii(0x0132, "2024:03:05");
  std::vector<uint8_t> damaged = dated.Jpeg();
  // Cutting the file to 20 bytes leaves a segment whose stated length overruns the data; reading
  // it must not throw and must fall back to the file date.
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
  // Each case sets the file date before asking, so every fallback case expects fileDate and only
  // the readable, complete EXIF date replaces it. ExifTried is true after each attempt, successful
  // or not.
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
  // The extension decides first: EXIF bytes in a .txt file give no EXIF record.
  EXPECT_EQ(text->GetExif(), nullptr);
  auto photo = MakeRef<TFileItemData>(nullptr);
  photo->Path = PathText(scratch.Write("photo.jpg", dated.Jpeg()));
  TExif* exif = photo->GetExif();
  ASSERT_NE(exif, nullptr);
  // A second call returns the same record, so the file is parsed only once per entry.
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
  // Only the key of the control the entry leaves is cancelled.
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
  // The copy takes the path, name, size, attributes and visibility but not the control, which
  // stays null.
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
  // AutoScrollActions is a bit mask indexed by TListViewAction: dragging must not scroll the view
  // while selecting still may.
  EXPECT_EQ(w.View->AutoScrollActions & (1u << static_cast<int>(TListViewAction::lvaDragDrop)), 0u);
  EXPECT_NE(w.View->AutoScrollActions & (1u << static_cast<int>(TListViewAction::lvaSelection)), 0u);
}

TEST(FileListViewDrag, DataHoldsTheSelectedFilesInViewOrder) {
  TFileViewWindow w;
  w.Add(true);
  w.AddFiles(4);
  // Selection order differs from view order, and item 0 is a folder, to show that folders are left
  // out and files are listed by view position (1, 3, 4).
  w.Select({4, 0, 1, 3});
  std::vector<std::string> filtered;
  struct TFilter {
    bool Allow = true;
    std::vector<std::string>* Seen;
    // Records every path the view offers to the filter and answers with Allow.
    void Filter(TFrameFileListView*, TStringList* paths, bool& allow) {
      for (int32_t i = 0; i < paths->ItemCount(); ++i) Seen->push_back(Utf8Of(paths->TextAt(i)));
      allow = Allow;
    }
  } filter{true, &filtered};
  w.View->OnFilterDrag = TFilterDragProc::Bind<&TFilter::Filter>(&filter);

  auto data = MakeRef<TDragDropData>();
  EXPECT_TRUE(w.View->FillDragData(data.Get()));
  ASSERT_EQ(data->Count(), 1);
  // The data holds one stream, and it is in the file list format.
  EXPECT_EQ(data->IndexOfFormat(DragDropFileListFormat(), 1), 0);
  TStringList read;
  data->Stream(0)->SetPosition(0);
  // The stream is rewound first; the read returns the count of paths, here the three selected
  // files.
  ASSERT_EQ(ReadStringList(data->Stream(0), &read), 3);
  const std::vector<std::string> expected = {Utf8Of(w.Slide(1)->GetKey()), Utf8Of(w.Slide(3)->GetKey()),
                                             Utf8Of(w.Slide(4)->GetKey())};
  EXPECT_EQ(std::vector<std::string>({Utf8Of(read.TextAt(0)), Utf8Of(read.TextAt(1)), Utf8Of(read.TextAt(2))}),
            expected);
  EXPECT_EQ(filtered, expected);

  filter.Allow = false;
  auto refused = MakeRef<TDragDropData>();
  // A refusing filter makes FillDragData fail and leaves the drag data empty.
  EXPECT_FALSE(w.View->FillDragData(refused.Get()));
  EXPECT_EQ(refused->Count(), 0);
}

TEST(FileListViewDrag, FoldersOnlyStartNothing) {
  TFileViewWindow w;
  w.Add(true);
  w.Add(true);
  w.AddFiles(1);
  w.Select({0, 1});
  // With only folders selected no drag begins.
  w.View->StartDrag(w.MouseOver(0).Get());
  EXPECT_FALSE(DragDropManager()->Dragging());

  // SelectItem adds to the selection, so the folders stay selected beside file 2; the drag now
  // starts even though the mouse is over folder 0.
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
  // The bottom-right pixel is covered only by the front layer at (5, 5), the top-left pixel only
  // by the back layer at (0, 0).
  ExpectLayer(image, {kThumbSize.X + 4, kThumbSize.Y + 4}, 2);
  ExpectLayer(image, {0, 0}, 3);
  EXPECT_EQ(PixelAt(image, kThumbSize.X + 4, 0).A, 0);  // uncovered: transparent

  // The front thumbnail sits where entry 2's picture is.
  const TRect picture = w.Slide(2)->GetPictureRect();
  const TPoint mouse = w.MouseOver(0)->ScreenPos;
  const TPoint local = w.Slide(2)->FormToLocalPoint(mouse);
  // The front's picture is placed so that the mouse keeps its offset within entry 2's picture,
  // less the 5 by which the front sits inside the image.
  EXPECT_EQ(data->ImagePosition().X, mouse.X - (local.X - picture.Left) - 5);
  EXPECT_EQ(data->ImagePosition().Y, mouse.Y - (local.Y - picture.Top) - 5);
}

TEST(FileListViewDrag, StackOfThreeKeepsTheFrontUnderTheMouse) {
  TFileViewWindow w;
  w.AddFiles(3);
  // The mouse is over entry 1, so entry 1 is the front at (10, 10) and the other selected entries,
  // 0 and 2, lie behind at (0, 0) and (5, 5) in view order.
  w.Select({0, 1, 2});
  TRef<TDragDropData> data = w.DragImageOver(1);
  ASSERT_NE(data->DragImage(), nullptr);
  TImage* image = data->DragImage();
  ASSERT_EQ(image->GetBitmap()->Width(), kThumbSize.X + 10);
  ExpectLayer(image, {0, 0}, 0);
  ExpectLayer(image, {5, 5}, 2);
  // The bottom-right pixel, at 49, 39, is covered only by the front.
  ExpectLayer(image, {kThumbSize.X + 9, kThumbSize.Y + 9}, 1);

  // The picture's top-left lies 7, 5 up-left of the mouse, as picked.
  const TPoint mouse = w.MouseOver(1)->ScreenPos;
  // The mouse is 7, 5 inside the front picture, and the front sits 10, 10 inside the image, so the
  // image starts 17, 15 up-left of the mouse.
  EXPECT_EQ(data->ImagePosition().X, mouse.X - 7 - 10);
  EXPECT_EQ(data->ImagePosition().Y, mouse.Y - 5 - 10);
}

TEST(FileListViewDrag, TwelveFilesGiveFiveLayersSpreadOverTheOthers) {
  TFileViewWindow w;
  w.AddFiles(12);
  // All twelve are selected with the mouse over entry 0, so entry 0 is the front and eleven others
  // remain.
  for (int32_t i = 0; i < 12; ++i) w.View->SelectItem(i, true);
  TRef<TDragDropData> data = w.DragImageOver(0);
  ASSERT_NE(data->DragImage(), nullptr);
  TImage* image = data->DragImage();
  // Five layers in all, one front and four behind, so the image is 20 larger than a thumbnail.
  ASSERT_EQ(image->GetBitmap()->Width(), kThumbSize.X + 20);
  ASSERT_EQ(image->GetBitmap()->Height(), kThumbSize.Y + 20);
  // The others are entries 1..11, numbered 0..10: layers take 0, 2, 5, 8.
  const int32_t backEntries[] = {1, 3, 6, 9};
  // At (5u, 5u) layer u is topmost, since layers further back do not cover it and those further
  // forward start right or below it.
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
  // With the bare item under the mouse there is no front picture and so no drag image; with a file
  // that has a thumbnail under it the image is built.
  EXPECT_EQ(w.DragImageOver(2)->DragImage(), nullptr);
  EXPECT_NE(w.DragImageOver(1)->DragImage(), nullptr);
}

TEST(FileListViewDrag, MovedAndFinishedReachTheOwner) {
  TFileViewWindow w;
  struct TLog {
    std::vector<std::string> Lines;
    // Logs the result flag as handed in and the accept value passed to DragMoved.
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
  // DragMoved hands the handler a result of false along with the accept value; DragFinished's last
  // argument is passed on as cancelled, with dropped as its opposite.
  EXPECT_EQ(log.Lines, (std::vector<std::string>{"moved 0 3", "finished 1 0", "finished 0 1"}));
}

TEST(FileListViewItems, ClonesStayExtendedItems) {
  TFileViewWindow w;
  w.AddFiles(1);
  // The clone is made in a fresh frame of the window, yet still keeps the extended item type, its
  // key and its owner view.
  TRef<TFrameSlideItem> clone = w.Slide(0)->Clone(w.Window.Root->NewChildFrame());
  EXPECT_NE(dynamic_cast<TFrameSlideItemEx*>(clone.Get()), nullptr);
  EXPECT_EQ(clone->GetKey(), w.Slide(0)->GetKey());
  EXPECT_EQ(clone->OwnerView(), w.View);
}

// --- Selection helper ---

struct TSelectWindow {
  // The clock starts at 1000 ms and moves only through TickAfter.
  TManualClock Clock{1000};
  TControlWindow Window;
  TLines Log;
  TRef<TEventLogger> Logger = MakeRef<TEventLogger>(&Log);
  TFrameControl* Panel = Window.Add(Window.Root.Get(), "panel");
  TFrameControl* Container = Window.Add(Panel, "container");
  TItemSelectHelper* Helper = nullptr;

  // The helper lives in the panel's frame but watches the container; the logger records the
  // panel's selection-changed notices.
  explicit TSelectWindow(uint32_t delay) {
    Helper = new TItemSelectHelper(Panel->NewChildFrame());
    TRefObject::DropReference(Helper);
    Helper->Delay = delay;
    Helper->Attach(Container);
    Logger->Follow(Panel, {kFilePanelSelectionChanged});
  }
  // Frame ticks run after the clock moves, so the helper's wait sees the new time.
  void TickAfter(int64_t ms) {
    Clock.Advance(ms);
    Window.Device->RunFrameTicks();
  }
};

TEST(ItemSelectHelper, WithoutDelayEveryChangeNotifiesAtOnce) {
  TSelectWindow w(0);
  // With a zero delay each focus change gives its own notice and leaves nothing pending for later
  // ticks.
  w.Container->FocusChangeEnd();
  w.Container->FocusChangeEnd();
  EXPECT_EQ(w.Log, (TLines{"panel: 116", "panel: 116"}));
  EXPECT_FALSE(w.Helper->Pending());
  w.TickAfter(500);
  EXPECT_EQ(w.Log.size(), 2u);
}

TEST(ItemSelectHelper, WithADelayNotifiesAgainOnceTheFocusRested) {
  TSelectWindow w(200);
  // The first change notifies at once and also starts a wait for the focus to rest.
  w.Container->FocusChangeEnd();
  EXPECT_EQ(w.Log.size(), 1u);
  EXPECT_TRUE(w.Helper->Pending());
  w.TickAfter(150);
  w.Container->FocusChangeEnd();  // the wait starts again
  EXPECT_EQ(w.Log.size(), 2u);
  // 150 ms after the second change the 200 ms wait is not over; 60 ms more (210 ms) ends it with a
  // third notice.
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
  // Releasing the only returned reference destroys the container, which must clear the helper's
  // watch and drop the pending notice.
  TRef<TFrameControl> removed = w.Panel->RemoveChildAt(w.Container->IndexInParent());
  removed.Reset();
  EXPECT_EQ(w.Helper->Watched(), nullptr);
  w.TickAfter(300);
  EXPECT_EQ(w.Log.size(), 1u);
}

// --- List and detail rows ---

// Rows of entries in a list box filled on sight; with a header in the
// details mode (columns 150, 80 and 120 wide).
struct TFileRowsWindow {
  TControlWindow Window;
  TTestPanel Panel;
  TFrameListBox* Box = nullptr;
  TFrameHeader* Header = nullptr;
  std::vector<TFrameFileListItem*> Rows;
  std::vector<std::string> Mouse;

  // The header sits at the top 20 pixels and the box right below it, so the box's visible height
  // is the given height. Columns 150, 80 and 120 wide put the size column at x 150 and the date
  // column at 230.
  TFileRowsWindow(bool details, int32_t height) {
    Window.Root->SetSize(500, 500);
    if (details) {
      Header = FrameHeaderFactory(Window.Root->NewChildFrame());
      TRefObject::DropReference(Header);
      Header->SetBoundsRect(MakeRect(0, 0, 400, 20));
      for (int32_t width : {150, 80, 120}) Header->AddColumn(width);
    }
    Box = NewFrameListBox(Window.Root->NewChildFrame(), NameOf("files"));
    TRefObject::DropReference(Box);
    Box->Fill = true;
    Box->List()->MultiSelect = true;
    Box->SetBoundsRect(MakeRect(0, 20, 400, 20 + height));
    // The list box's tag list holds the helper.
    Box->GetTagList()->Append(new TListBoxItemHelper(Box));
  }
  // Each row gets its own entry and its entry gets the row as control; the mouse and leave
  // handlers log by the entry's name.
  TFrameFileListItem* Add(const UString& name, bool folder, int64_t size, TDateTime date) {
    auto entry = MakeRef<TFileItemData>(&Panel);
    entry->Name = name;
    entry->Path = u"/data/" + name;
    entry->Folder = folder;
    entry->Size = size;
    entry->Date = date;
    entry->SetVisible(true);
    auto* row = new TFrameFileListItem(Box, Box->List()->Count(), entry.Get());
    TRefObject::DropReference(row);
    entry->SetControl(row);
    if (Header) row->SetHeader(Header);
    row->OnMouse = TFileRowMouseProc::Bind<&TFileRowsWindow::RowMouse>(this);
    row->OnMouseLeave = TFileRowLeaveProc::Bind<&TFileRowsWindow::RowLeft>(this);
    Panel.Entries.push_back(entry);
    Rows.push_back(row);
    return row;
  }
  // What the list box's row helper does when the content moves.
  void Show() { Box->Content()->SetSize(Box->Content()->Width(), Box->Content()->Height() + 1); }
  void RowMouse(TFrameFileListItem* row, TMouseData* mouse) {
    Mouse.push_back(Utf8Of(row->ItemData()->Name) + " " + std::to_string(mouse->Kind));
  }
  void RowLeft(TFrameFileListItem* row) { Mouse.push_back(Utf8Of(row->ItemData()->Name) + " left"); }
  // Sends a left press then a release at the same form point; only the press carries the left
  // button bit.
  void Click(TPoint p) {
    for (uint8_t kind : {kxDrawFrameUtils::kMouseDown, kxDrawFrameUtils::kMouseUp})
      Window.Device->DispatchMouse(Window.Root->Frame(), p, p, kind == kxDrawFrameUtils::kMouseDown ? kMouseLeftBit : 0,
                                   kind, kMouseButtonLeft, true);
  }
  // x is taken from the row's left edge; y is the row's vertical middle.
  TPoint RowPoint(int32_t i, int32_t x) const {
    const TPoint p = TFrameControl::LocalToForm(Rows[static_cast<size_t>(i)], 0, 0);
    return TPoint{p.X + x, p.Y + Rows[static_cast<size_t>(i)]->Height() / 2};
  }
};

// Only the year differs between stamps, so date texts differ only there.
TDateTime Stamp(uint16_t year) {
  TDateTime date{};
  date.Year = year;
  date.Month = 3;
  date.Day = 5;
  date.Hour = 7;
  date.Minute = 8;
  date.Second = 9;
  return date;
}

TEST(FileListRows, DetailRowsShowSizeOrKindAndDateOnceInView) {
  TFileRowsWindow w(true, 200);
  struct TCase {
    const char16_t* Name;
    bool Folder;
    int64_t Size;
    uint16_t Year;
    UString SizeText;
    bool HasDate;
  };
  // A file shows its formatted byte size, a folder "Folder", and ".." "Up" with no date caption.
  const std::vector<TCase> cases{
      {u"a.jpg", false, 1536, 2024, FormatByteSize(1536), true},
      {u"Pictures", true, 0, 2023, u"Folder", true},
      {u"..", true, 0, 0, u"Up", false},
  };
  for (const TCase& c : cases) w.Add(c.Name, c.Folder, c.Size, Stamp(c.Year));
  w.Show();
  for (size_t i = 0; i < cases.size(); ++i) {
    const TCase& c = cases[i];
    TFrameFileListItem* row = w.Rows[i];
    const std::string name = Utf8Of(c.Name);
    ASSERT_TRUE(row->Built()) << name;
    EXPECT_EQ(row->NameCaption()->Text(), c.Name) << name;
    EXPECT_EQ(row->GetCaption(), row->NameCaption()) << name;
    ASSERT_NE(row->SizeCaption(), nullptr) << name;
    EXPECT_EQ(row->SizeCaption()->Text(), c.SizeText) << name;
    EXPECT_EQ(row->DateCaption() != nullptr, c.HasDate) << name;
    if (c.HasDate) {
      EXPECT_EQ(row->DateCaption()->Text(), FormatDateTime(Stamp(c.Year), UString(), kTimeFormatHourMinute));
    }
    // Columns follow the header.
    EXPECT_EQ(row->SizeCaption()->GetPosition().X, 150) << name;
    if (c.HasDate) { EXPECT_EQ(row->DateCaption()->GetPosition().X, 230) << name; }
    // An empty icon place until an icon comes.
    auto* icon = dynamic_cast<TFrameImage*>(FindControlByName(row->NameCaption(), NameOf("frameimage")));
    ASSERT_NE(icon, nullptr) << name;
    EXPECT_EQ(icon->Image(), nullptr) << name;
    EXPECT_EQ(icon->Width(), 16) << name;
  }
  // The date is shown as day, month, year and hour:minute, without seconds.
  EXPECT_EQ(Utf8Of(FormatDateTime(Stamp(2024), UString(), kTimeFormatHourMinute)), "05.03.2024 07:08");
  TRef<TImage> picture = SolidImage(ColorOf(1));
  w.Rows[0]->SetIcon(picture);
  auto* icon = dynamic_cast<TFrameImage*>(FindControlByName(w.Rows[0]->NameCaption(), NameOf("frameimage")));
  EXPECT_EQ(icon->Image(), picture.Get());
  // Widening the first column to 180 moves the size caption to 180 and the date caption to 180 +
  // 80 = 260, keeping its 120 width.
  w.Header->SetColumnWidth(0, 180);
  EXPECT_EQ(w.Rows[0]->SizeCaption()->GetPosition().X, 180);
  EXPECT_EQ(w.Rows[0]->DateCaption()->GetPosition().X, 260);
  EXPECT_EQ(w.Rows[0]->DateCaption()->Width(), 120);

  // The list mode shows the name alone.
  TFileRowsWindow list(false, 200);
  TFrameFileListItem* row = list.Add(u"b.png", false, 10, Stamp(2020));
  list.Show();
  ASSERT_TRUE(row->Built());
  EXPECT_EQ(row->SizeCaption(), nullptr);
  EXPECT_EQ(row->DateCaption(), nullptr);
  const TRect pad = row->GetPadding();
  // Without a header the name caption fills the padded row except for 21 pixels.
  EXPECT_EQ(row->NameCaption()->Width(), row->Width() - pad.Left - pad.Right - 21);
  EXPECT_EQ(row->Height(), TListTheme::GetItemHeight(list.Box->List()->Theme(), list.Box->List()->Frame()));
}

TEST(FileListRows, ANewFontOrHeaderUnbuildsTheRowUntilItIsShown) {
  TFileRowsWindow w(true, 100);
  // Twenty rows in a 100-pixel box: the first row is in view and the last is not, so only the
  // visible ones are built.
  for (int32_t i = 0; i < 20; ++i) w.Add(u"f" + Utf8ToUtf16(TUTF8String(std::to_string(i))), false, i, Stamp(2024));
  w.Show();
  TFrameFileListItem* first = w.Rows[0];
  TFrameFileListItem* last = w.Rows[19];
  ASSERT_TRUE(first->IsInView());
  ASSERT_FALSE(last->IsInView());
  EXPECT_TRUE(first->Built());
  EXPECT_FALSE(last->Built());
  TFontParams font = first->Font();
  font.Size += 4;
  // In view: applied to the captions at once.
  first->SetFont(font);
  EXPECT_TRUE(first->Built());
  EXPECT_EQ(first->NameCaption()->Font().Size, font.Size);
  EXPECT_EQ(first->SizeCaption()->Font().Size, font.Size);
  // Out of view: built again only when scrolled in.
  w.Rows[18]->UpdateVisibleContent();
  ASSERT_TRUE(w.Rows[18]->Built());
  w.Rows[18]->SetFont(font);
  EXPECT_FALSE(w.Rows[18]->Built());
  // A new header drops the columns.
  first->SetHeader(nullptr);
  EXPECT_FALSE(first->Built());
  EXPECT_EQ(first->SizeCaption(), nullptr);
  w.Show();
  EXPECT_TRUE(first->Built());
  EXPECT_EQ(first->SizeCaption(), nullptr);
  // Scrolling the content to its end brings row 18 into view, where it is rebuilt with the new
  // font.
  w.Box->Content()->SetPosition(0, -(w.Box->Content()->Height() - w.Box->Viewport()->Height()));
  EXPECT_TRUE(w.Rows[18]->Built());
  EXPECT_EQ(w.Rows[18]->NameCaption()->Font().Size, font.Size);
}

TEST(FileListRows, RightOfTheNameColumnOnlySelectedRowsTakeThePress) {
  TFileRowsWindow w(true, 200);
  for (const char16_t* name : {u"a.jpg", u"b.jpg", u"c.jpg"}) w.Add(name, false, 1, Stamp(2024));
  w.Show();
  TFrameFileListItem* row = w.Rows[0];
  // An unselected row ends at the name column: x 149 is inside, x 150 is not.
  EXPECT_FALSE(row->ContainsPoint(150, 3));
  EXPECT_TRUE(row->ContainsPoint(149, 3));
  // A press on an unselected row's size column falls through to the list.
  w.Click(w.RowPoint(0, 200));
  EXPECT_FALSE(row->Selected());
  EXPECT_TRUE(w.Mouse.empty());
  w.Click(w.RowPoint(0, 40));
  EXPECT_TRUE(row->Selected());
  // The press inside the name selects the row and reaches its handler as two mouse events; once
  // selected the row takes the size column as well.
  EXPECT_EQ(w.Mouse, (std::vector<std::string>{"a.jpg 1", "a.jpg 2"}));
  EXPECT_TRUE(row->ContainsPoint(200, 3));
  w.Mouse.clear();
  w.Click(w.RowPoint(0, 200));
  EXPECT_EQ(w.Mouse, (std::vector<std::string>{"a.jpg 1", "a.jpg 2"}));
  // Moving to the next row: the first one reports the leave.
  w.Window.Device->DispatchMouse(w.Window.Root->Frame(), w.RowPoint(1, 40), w.RowPoint(1, 40), 0,
                                 kxDrawFrameUtils::kMouseMove, 0, true);
  EXPECT_EQ(w.Mouse.back(), "b.jpg 0");
  EXPECT_NE(std::find(w.Mouse.begin(), w.Mouse.end(), "a.jpg left"), w.Mouse.end());
  // The entry's row key is its path; a new control withdraws it.
  TFileItemData* entry = w.Panel.Entries[0].Get();
  // The entry's thumbnail key is its path, so releasing the control cancels "/data/a.jpg".
  entry->SetControl(nullptr);
  EXPECT_EQ(w.Panel.Cancelled, std::vector<std::string>{"/data/a.jpg"});
}

}  // namespace
}  // namespace tamrel
