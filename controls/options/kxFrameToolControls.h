// The controls that fill tool bars and status bars, and their item
// factories: plain and large tool buttons, status labels, a caption-plus-edit
// comment, the painted "publish" button, a folder ("drive") button whose
// drop-down lists the user's folders, a file-list-size button with a slider
// pop-up, and a check-box or radio-button item.
//
// Item parameter text (comma list): icon name, icon size (default 16),
// width in design pixels (default 24, -1 follows the content), drop-down
// flag ("1", large buttons only). Fields that are no numbers take their
// defaults; a missing icon leaves the caption without an image.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "controls/options/kxFrameToolBar.h"
#include "controls/popup/kxFrameComboBox.h"
#include "controls/popup/kxFrameSliderCombobox.h"
#include "core/base/Hooks.h"
#include "core/events/kxEvents.h"
#include "text/fonts/kxTextShadow.h"
#include "ui/controls/kxFrameControls.h"
#include "ui/ninepatch/kxNinePatchUtils.h"

namespace tamrel {

class TFrameCaption;
class TFrameEdit;
class TFrameImage;
class TFrameList;
class TFrameListItem;
class TFrameSpeedButton;
class TImage;
class TUserFolderList;

// The design width of a tool button without a width field.
inline constexpr int32_t kToolButtonDefaultWidth = 24;
inline constexpr int32_t kToolIconDefaultSize = 16;
// Width field value: the width follows the content.
inline constexpr int32_t kToolWidthFollowsContent = -1;

// Publish-button states.
inline constexpr uint8_t kPublishNormal = 0;
inline constexpr uint8_t kPublishHot = 1;
inline constexpr uint8_t kPublishDown = 2;
inline constexpr uint8_t kPublishDisabled = 3;

// The file-list-size slider's range.
inline constexpr double kFileListSizeMinimum = 40;
inline constexpr double kFileListSizeMaximum = 300;

// --- Icons ---

// (name, pixel size) -> a new image reference or nil; asked before the name
// is read as an image file.
using TToolIconHook = TMethod<TRef<TImage>(const UString& name, int32_t pixelSize)>;
extern TToolIconHook ToolIconHook;

// Nil for an empty name or an icon that cannot be loaded; an image of
// another width is scaled to size x size.
TRef<TImage> LoadToolIcon(const UString& name, int32_t pixelSize);
// Puts the named icon (size text in design pixels, default 16) into a new
// image child of the caption, followed by the "spacer" gap that shows only
// beside a text. False, and nothing made, for an empty name.
bool SetCaptionIcon(TFrameCaption* caption, const UString& iconName, const UString& sizeText);

// --- Item factories (signature of the tool-bar store) ---

TFrameControl* NewToolButtonItem(TEventHandler* handler, TDrawFrame* frame, const UString& param);
TFrameControl* NewLargeToolButtonItem(TEventHandler* handler, TDrawFrame* frame, const UString& param);
TFrameControl* NewStatusLabelItem(TEventHandler* handler, TDrawFrame* frame, const UString& param);
TFrameControl* NewToolCommentItem(TEventHandler* handler, TDrawFrame* frame, const UString& param);
TFrameControl* NewPublishButtonItem(TEventHandler* handler, TDrawFrame* frame, const UString& param);
TFrameControl* NewDriveButtonItem(TEventHandler* handler, TDrawFrame* frame, const UString& param);
TFrameControl* NewFileListSizeItem(TEventHandler* handler, TDrawFrame* frame, const UString& param);
// Field 0 "0": a radio button, checked when field 1 is not 0; otherwise a
// check box in the state of field 1 (1 or 2, else 0).
TFrameControl* NewCheckItem(TEventHandler* handler, TDrawFrame* frame, const UString& param);

// --- The comment: a caption left of an edit ---

class TFrameToolComment : public TFrameControl {
public:
  explicit TFrameToolComment(TDrawFrame* frame);
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Resized() override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;

  void LayoutParts();
  TFrameEdit* Edit() const noexcept { return fEdit; }
  TFrameCaption* Caption() const noexcept { return fCaption; }

private:
  TFrameEdit* fEdit = nullptr;        // children: the comment's list holds them
  TFrameCaption* fCaption = nullptr;
};

// --- The publish button ---

// Fills the layer list of a state.
using TPublishSkinFiller = void (*)(TNinePatchList& list, int32_t state);

// The built-in skin: a gradient over the whole button and a frame (insets
// 3, 3, 1, 1); states above 3 leave both layers empty.
void PublishButtonSkin(TNinePatchList& list, int32_t state);

class TFramePublishButton : public TFrameControl {
public:
  explicit TFramePublishButton(TDrawFrame* frame);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Paint(TDrawSurface* surface) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void MouseLeave() override;
  void EnabledChanged() override;
  void Resized() override;

  void SetAutoSize(bool value);
  void SetState(uint8_t state);
  // left, top, right, bottom.
  void SetInnerMargins(const TRect& margins);
  void EnsureCaption();
  void LayoutCaption();
  // A new reference to the state's image at the size; the normal layers'
  // image (not cached) when the state gives none; nil without a filler.
  TRef<TImage> GetStateImage(uint8_t state, TPoint size);

  TFrameCaption* Caption() const noexcept { return fCaption; }
  const TTextShadow& TextShadow() const noexcept { return fTextShadow; }
  bool AutoSize() const noexcept { return fAutoSize != 0; }
  TRect InnerMargins() const noexcept { return fInnerMargins; }
  uint8_t State() const noexcept { return fState; }
  const TNinePatchList& Layers(uint8_t state) const { return fLayers.at(state); }

  TPublishSkinFiller SkinFiller = nullptr;

private:
  struct TCachedImage {
    TRef<TImage> Image;
    TPoint Size{0, 0};
  };
  TRef<TImage> ComposeLayers(uint8_t state, TPoint size);
  void DropCachedImages();

  TFrameCaption* fCaption = nullptr;  // a child: the button's list holds it
  TTextShadow fTextShadow;
  uint8_t fAutoSize = 0;
  TRect fInnerMargins{};
  uint8_t fState = kPublishNormal;
  int32_t fLayoutHold = 0;
  std::array<TNinePatchList, 4> fLayers;
  std::array<bool, 4> fLayersFilled{};
  std::array<TCachedImage, 4> fStateImages;
};

// --- The drive button ---

class TFolderMenuInfo : public TRefObject {
public:
  void Cleanup() override;
  TImage* Icon = nullptr;  // owned
  UString Caption;
  UString Path;
};

// The folder lists the drive button shows, in menu order, and the kinds the
// folder-list hook is asked for.
inline constexpr std::array<const char16_t*, 3> kDriveFolderListNames = {u"drives", u"links", u"librarys"};

// (data, helper, path, object): a folder was picked.
class TDriveBtnHelper;
using TFolderPickedProc = void (*)(void* data, TDriveBtnHelper* helper, const UString& path, TRefObject* object);

class TDriveBtnHelper : public TEventHandler {
public:
  explicit TDriveBtnHelper(TFrameSpeedButton* button);
  void Cleanup() override;
  // Event 1 from one of the folder lists refills the menu.
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  void FillMenu();
  void SelectFolder(const UString& entryCaption);
  // The entry whose folder is the longest prefix of the path (case folded);
  // nothing when no folder holds the path.
  void SelectByPath(const UString& path);
  UString GetButtonName() const;

  TFrameSpeedButton* Button() const noexcept { return fButton; }
  TFrameImage* Image() const noexcept { return fImage; }
  TComboHelper* Combo() const noexcept { return fCombo; }
  bool Filled() const noexcept { return fFilled != 0; }
  TEvents* Listeners() const noexcept { return fListeners.Get(); }

  TFolderPickedProc OnFolderPicked = nullptr;
  void* OnFolderPickedData = nullptr;

private:
  void OnFolderPick(TComboHelper* helper, TFrameControl* display, const UString& text, bool final);
  void UnsubscribeLists();

  TFrameSpeedButton* fButton;  // the helper lives in its tag list
  TFrameImage* fImage = nullptr;  // a child of the button's caption
  uint8_t fFilled = 0;
  TRef<TEvents> fListeners;
  TComboHelper* fCombo = nullptr;  // in the button's tag list
  std::array<TRef<TUserFolderList>, kDriveFolderListNames.size()> fLists;
};

// The combo's row maker of the drive menu.
TFrameListItem* NewFolderMenuItem(TComboData* data, TFrameList* list, int32_t index, const UString& text);

// --- The file-list-size slider ---

// Relays slider moves on the given table as event 1 (data: the helper,
// sender: the pop-up's control); relays nothing without a table.
class TToolScrollHelper : public kxFrameSliderCombobox::TScrollHelper {
public:
  TToolScrollHelper(TFrameControl* owner, TEvents* listeners);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

private:
  TRef<TEvents> fListeners;
};

// Fills the tool-bar store's factory table.
void InitializeToolControls();
void FinalizeToolControls();

}  // namespace tamrel
