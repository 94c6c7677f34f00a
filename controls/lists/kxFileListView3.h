// The building blocks of a file browser's file panel: one record per listed
// file or folder (TFileItemData), the thumbnail view that shows the entries
// as slide items and drags the selected files out as a file list with a
// stacked drag image (TFrameFileListView, TFrameSlideItemEx), the list-box
// row of the list and details modes (TFrameFileListItem), and a helper that
// turns focus changes of the panel's item container into one notification
// of the panel (TItemSelectHelper).
//
// The panel itself is reached through TFileListPanel: the entries that pass
// its filter, in view order, their selection and the withdrawal of pending
// thumbnail requests. No reference to the panel is held.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "controls/lists/SlideCtrls2.h"
#include "controls/lists/kxFolderTree3.h"
#include "controls/lists/kxListView3.h"
#include "core/base/Hooks.h"
#include "core/base/kpTypes.h"
#include "core/events/kxEvents.h"
#include "imaging/exif/JpegExif.h"

namespace tamrel {

class TFileItemData;
class TFrameCaption;
class TFrameFileListItem;
class TFrameFileListView;
class TFrameHeader;
class TFrameListBox;
class TStringList;

// The panel fires it when the focused entry of its current view changed.
inline constexpr int32_t kFilePanelSelectionChanged = 116;

// File attribute bits of an entry.
inline constexpr uint16_t kFileAttrHidden = 2;
inline constexpr uint16_t kFileAttrFolder = 8;

// What the records and the views need of their file panel.
class TFileListPanel {
public:
  virtual ~TFileListPanel() = default;
  // Withdraws the pending thumbnail request of key.
  virtual void CancelThumbnail(const UString& key) = 0;
  // The entries that pass the filter, in view order.
  virtual int32_t VisibleCount() = 0;
  virtual TFileItemData* VisibleItemData(int32_t index) = 0;
  virtual bool IsSelected(int32_t index) = 0;
};

// "YYYY:MM:DD HH:MM:SS" with any separators at the fifth byte of the date
// and the third byte of the time. False when the date part is shorter than
// 5 bytes or the time part shorter than 3; malformed fields take 1970-01-01
// and 00:00:00.
bool ParseExifDateTime(std::string_view text, TDateTime& date);

// One listed entry. It follows its control (a cell of the thumbnail view or
// a row) through the control's clean-up event and keeps the control's
// visibility equal to its own.
class TFileItemData : public TEventHandler {
public:
  explicit TFileItemData(TFileListPanel* panel) : fPanel(panel) {}
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  // Withdraws the old control's pending thumbnail and stops following it;
  // the new control takes the record's visibility.
  void SetControl(TFrameControl* control);
  TFrameControl* Control() const noexcept { return fControl; }
  void SetVisible(bool visible);
  bool IsVisible() const noexcept { return fVisible; }
  // Everything that describes the entry; not the control, panel or EXIF.
  void CopyFrom(const TFileItemData& other);

  // Read once, only for image extensions; a reader that raises leaves the
  // entry without a record and the error goes to the caller.
  TExif* GetExif();
  // The EXIF date and time, else the file's date. Never raises: sorting
  // by date must survive a damaged file.
  TDateTime ExifDateTime();
  bool ExifTried() const noexcept { return fExifTried; }
  TFileListPanel* Panel() const noexcept { return fPanel; }

  UString Path;  // a folder's ends with '/'
  bool Folder = false;
  bool Special = false;  // stands for another location
  UString DisplayName;
  UString Name;       // ".." for the parent entry
  UString Extension;  // with its dot
  UString IconKey;
  uint16_t Attributes = 0;
  int64_t Size = 0;
  TDateTime Date{};

private:
  // The thumbnail key the control asked for; empty when it has none.
  static UString ThumbnailKeyOf(TFrameControl* control);

  TFrameControl* fControl = nullptr;
  bool fVisible = false;
  TFileListPanel* fPanel;
  std::unique_ptr<TExif> fExif;
  bool fExifTried = false;
};

// (view, the dragged paths, in/out allow).
using TFilterDragProc = TMethod<void(TFrameFileListView* view, TStringList* paths, bool& allow)>;
// (view, in/out result, mouse, accept value).
using TFileDragMovedProc =
    TMethod<void(TFrameFileListView* view, bool& result, kxDrawFrameUtils::TMouseData* mouse, int32_t accept)>;
// (view, dropped, mouse, cancelled).
using TFileDragFinishedProc =
    TMethod<void(TFrameFileListView* view, bool dropped, kxDrawFrameUtils::TMouseData* mouse, bool cancelled)>;

// The thumbnail view of a file panel: drags only files, as one file-list
// item, under a stack of up to five of their thumbnails.
class TFrameFileListView : public TFrameListView {
public:
  // Thumbnails in the drag image: the front one and up to four behind it.
  static constexpr int32_t kMaxDragLayers = 5;
  // Each layer lies this many pixels right of and below the one behind it.
  static constexpr int32_t kDragLayerStep = 5;

  TFrameFileListView(TDrawFrame* frame, TFileListPanel* panel);

  // Starts nothing unless a selected entry is a file.
  void StartDrag(kxDrawFrameUtils::TMouseData* mouse) override;
  bool FillDragData(TDragDropData* data) override;
  void FillDragImage(TDragDropData* data, kxDrawFrameUtils::TMouseData* mouse) override;
  void DragMoved(TFrameControl* target, TDragDropData* data, kxDrawFrameUtils::TMouseData* mouse,
                 int32_t accept) override;
  void DragFinished(TFrameControl* target, TDragDropData* data, kxDrawFrameUtils::TMouseData* mouse,
                    bool cancelled) override;

  TFileListPanel* Panel() const noexcept { return fPanel; }

  TFilterDragProc OnFilterDrag;
  TFileDragMovedProc OnDragMoved;
  TFileDragFinishedProc OnDragFinished;

private:
  // The panel's selected file entries shown by slide items, in view order.
  std::vector<TFileItemData*> SelectedFileEntries();
  int32_t SelectedFileCount();

  TFileListPanel* fPanel;
};

// The slide item of file views: its clones are of its own class.
class TFrameSlideItemEx : public TFrameSlideItem {
public:
  using TFrameSlideItem::TFrameSlideItem;
  TRef<TFrameSlideItem> Clone(TDrawFrame* frame) override;
};

// The slide item a list-view cell shows; nil for other controls.
TFrameSlideItem* SlideItemOfCell(TFrameControl* control);

// (row, mouse) after every mouse event of the row.
using TFileRowMouseProc = TMethod<void(TFrameFileListItem* row, kxDrawFrameUtils::TMouseData* mouse)>;
// (row) after the mouse left the row.
using TFileRowLeaveProc = TMethod<void(TFrameFileListItem* row)>;

// A row of the list and details modes: the entry's icon and name, and in
// the details mode (with a header) its size and date in the header's
// columns. The captions are made when the row first comes into view
// (BuildRow, through the list box's row helper); a new font or header
// unbuilds the row until then.
class TFrameFileListItem : public TFrameListBoxItem {
public:
  // The name of the icon control inside the name caption.
  static constexpr char16_t kIconName[] = u"frameimage";

  // A row at index of listBox's list, with its own (empty) caption.
  TFrameFileListItem(TFrameListBox* listBox, int32_t index, TFileItemData* data);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void MouseLeave() override;
  void Resized() override;
  // With a header, right of the name column only a selected row is hit,
  // so a press there on an unselected row reaches the list.
  bool ContainsPoint(int32_t x, int32_t y) override;
  // The list theme's row height.
  int32_t GetHeightForWidth(int32_t width) override;
  // Builds the row when it is not built.
  void UpdateVisibleContent() override { BuildRow(); }

  void BuildRow();
  void SetHeader(TFrameHeader* header);
  // Shown at once when the name caption exists.
  void SetIcon(TRef<TImage> icon);
  void SetFont(const TFontParams& font);
  // Whether the row meets the list box's viewport.
  bool IsInView() const;
  // Releases the three captions; the row is no longer built.
  void ClearColumns();
  // The key of the row's icon request: the entry's path.
  UString GetKey() const;

  TFrameListBox* ListBox() const noexcept { return fListBox; }
  TFileItemData* ItemData() const noexcept { return fItemData.Get(); }
  TFrameHeader* Header() const noexcept { return fHeader; }
  TImage* Icon() const noexcept { return fIcon.Get(); }
  bool Built() const noexcept { return fBuilt != 0; }
  TFrameCaption* NameCaption() const noexcept { return fNameCaption; }
  TFrameCaption* SizeCaption() const noexcept { return fSizeCaption; }
  TFrameCaption* DateCaption() const noexcept { return fDateCaption; }
  const TFontParams& Font() const noexcept { return fFont; }

  TFileRowMouseProc OnMouse;
  TFileRowLeaveProc OnMouseLeave;

private:
  TFrameCaption* NewColumnCaption();
  void ReleaseCaption(TFrameCaption*& caption);
  void ShowIcon();
  void LayoutColumns();
  int32_t Scaled(double value);

  TFrameListBox* fListBox;  // not owned: it holds the row's list
  TRef<TFileItemData> fItemData;
  // Children of the row: the child list holds them.
  TFrameCaption* fNameCaption = nullptr;
  TFrameCaption* fSizeCaption = nullptr;
  TFrameCaption* fDateCaption = nullptr;
  TFrameHeader* fHeader = nullptr;  // not owned; forgotten when it goes
  TRef<TImage> fIcon;
  uint8_t fBuilt = 0;
  TFontParams fFont;
};

// An invisible child of the panel: every focus change of the watched item
// container makes the panel fire kFilePanelSelectionChanged at once, and,
// with a delay, once more when the focus has rested that long.
class TItemSelectHelper : public TFrameControl {
public:
  using TFrameControl::TFrameControl;
  bool ContainsPoint(int32_t, int32_t) override { return false; }
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void FrameTick() override;

  void Attach(TFrameControl* control);
  TFrameControl* Watched() const noexcept { return fWatched; }
  bool Pending() const noexcept { return fPending; }

  uint32_t Delay = 0;  // ms

private:
  void Follow(bool follow);
  void NotifyPanel();

  TFrameControl* fWatched = nullptr;
  uint32_t fChangeTime = 0;
  int32_t fTickCount = 0;
  bool fPending = false;
};

}  // namespace tamrel
