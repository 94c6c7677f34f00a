/*
 * Puts a clickable info icon into a host control and shows the hint's lines in a message box when
 * it is clicked. The helper follows the host's mouse, mouse-left and click events, and the icon
 * image's click and cleanup events, and maps them to the normal, hot and pressed icon states. Each
 * state's picture is loaded from embedded data per size level, inverted under a dark theme, and
 * cached in fIcons until Cleanup. GetPopupHint makes one helper per control and keeps it in the
 * control's tag list; the free functions forward to a helper and accept nil.
 */
#include "controls/dialogs/kxFrameIconHint.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "controls/dialogs/kxFrameMessageBox.h"
#include "formats/local/kxLocal.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/embedded/EmbeddedPictureData.h"
#include "imaging/icons/kxIconUtils.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/frames/kxDrawFrameUtils.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

namespace {

constexpr int32_t kStatesWithPictures = 3;
constexpr int32_t kInfoIconSize = 16;

TRef<TImage> LoadHintPicture(int32_t state, int32_t level) {
  // Pictures are stored state by state, each with kHintIconLevels levels: the hot state at level 2
  // is index 1 * 4 + 2 = 6. Missing data gives nil.
  const auto data = EmbeddedPictureSetData(TEmbeddedPictureSet::HintIconPictures, state * kHintIconLevels + level);
  if (data.empty()) return nullptr;
  return LoadImageFromData(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), u".png");
}

}  // namespace

int32_t HintIconLevel(double scale) noexcept {
  // Example: scale 1.75 gives level 2; 2.0 and above gives 3.
  if (scale < 1.25) return 0;
  if (scale < 1.5) return 1;
  if (scale < 2.0) return 2;
  return 3;
}

TRef<TImage> InvertedImage(TBitmap* bitmap) {
  if (!bitmap) return nullptr;
  const int32_t width = bitmap->Width();
  const int32_t height = bitmap->Height();
  auto copy = MakeRef<TDirectBitmap>(width, height, FormatA8R8G8B8);
  // std::max keeps a negative width from turning into a huge size_t length.
  std::vector<TFColorA> row(static_cast<std::size_t>(std::max(width, 0)));
  for (int32_t y = 0; y < height; ++y) {
    bitmap->ReadRow32(row, 0, 0, y, width);
    TFColorA* target = copy->Row32(y);
    for (int32_t x = 0; x < width; ++x) {
      const TFColorA& p = row[static_cast<std::size_t>(x)];
      // Each colour channel becomes 255 minus itself and alpha is kept: red 200 becomes 55.
      target[x] = {static_cast<uint8_t>(255 - p.B), static_cast<uint8_t>(255 - p.G), static_cast<uint8_t>(255 - p.R),
                   p.A};
    }
  }
  // Detach passes the bitmap's reference on to the new image.
  return ImageFromBitmap(copy.Detach(), true, u"InvertedImage");
}

// --- TPopupHintHelper ---

TPopupHintHelper::TPopupHintHelper(TFrameControl* host) : fHost(host) {
  if (!host) return;
  static constexpr int32_t kHostEvents[] = {kCtlMouseEvent, kCtlMouseLeave, kCtlClick};
  // The host's events are followed even when no icon image can be made.
  TFrameControl::GetEvents(host)->SubscribeTags(kHostEvents, this);
  fIconImage = NewFrameImage(host->NewChildFrame());
  if (!fIconImage) return;
  // The host's child list holds the icon image.
  TRefObject::DropReference(fIconImage);
  fIconImage->SetNameText(TByteString::FromText(u"IconImage"));
  // The first state shown sizes the image to its picture; later state changes keep the placement.
  ShowState(kHintIconNormal, kImageSizeToImage);
  static constexpr int32_t kImageEvents[] = {kCtlClick, kCtlCleanup};
  TFrameControl::GetEvents(fIconImage)->SubscribeTags(kImageEvents, this);
}

void TPopupHintHelper::Cleanup() {
  fHintLines.Reset();
  // The image is emptied before the cached icons are released below.
  if (fIconImage) fIconImage->SetImage(nullptr, false, kImageKeepPlacement);
  fIconImage = nullptr;
  for (auto& row : fIcons)
    for (TImage*& icon : row) ReleaseAndClear(icon);
  fHost = nullptr;
  TEventHandler::Cleanup();
}

void TPopupHintHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // Negative event ids are ignored.
  if (eventId < 0) return;
  const bool fromHost = sender && sender == fHost;
  const bool fromIcon = sender && sender == fIconImage;
  // An inactive hint neither turns hot nor opens.
  const bool active = fHost && fHost->IsEnabled();
  switch (eventId) {
    case kCtlMouseEvent:
      if (fromHost && active) {
        auto* mouse = dynamic_cast<kxDrawFrameUtils::TMouseData*>(data);
        // A press, or a move with a button held, does not turn the icon hot.
        if (mouse && (mouse->Kind == kxDrawFrameUtils::kMouseDown || MouseButtonsOf(*mouse) != 0)) return;
        ShowState(kHintIconHot, kImageKeepPlacement);
      }
      break;
    case kCtlMouseLeave:
      if (fromHost) ShowState(kHintIconNormal, kImageKeepPlacement);
      break;
    case kCtlClick:
      if ((fromHost || fromIcon) && active) {
        // The pressed picture is shown while ShowInformation runs, and the hot one afterwards.
        ShowState(kHintIconPressed, kImageKeepPlacement);
        ShowInformation();
        ShowState(kHintIconHot, kImageKeepPlacement);
      }
      break;
    case kCtlCleanup:
      // The icon image is being destroyed, so the pointer is cleared and later ShowState calls
      // skip it.
      if (fromIcon) fIconImage = nullptr;
      break;
    default: break;
  }
}

int32_t TPopupHintHelper::IconLevel() {
  TControlStyles* styles = fHost ? fHost->GetStyles() : nullptr;
  // The level follows only the horizontal scale.
  return styles ? HintIconLevel(styles->ScaleX) : 0;
}

TImage* TPopupHintHelper::GetIcon(int32_t state, int32_t level) {
  // States past pressed have no pictures and get nil.
  if (state < 0 || state >= kStatesWithPictures) return nullptr;
  // Example: level 7 becomes 3, and -1 becomes 0.
  level = std::clamp(level, 0, kHintIconLevels - 1);
  TImage*& slot = fIcons[static_cast<std::size_t>(state)][static_cast<std::size_t>(level)];
  if (slot) return slot;
  TRef<TImage> icon = LoadHintPicture(state, level);
  TControlStyles* styles = fHost ? fHost->GetStyles() : nullptr;
  // A picture without a bitmap becomes nil here, because InvertedImage returns nil for nil.
  if (icon && styles && styles->IsDarkTheme()) icon = InvertedImage(icon->GetBitmap());
  // The cache takes the reference. A nil result is stored as nil, so the next call tries loading
  // again.
  slot = icon.Detach();
  return slot;
}

void TPopupHintHelper::SetIcon(int32_t state, int32_t level, TImage* image) {
  if (state < 0 || state >= static_cast<int32_t>(fIcons.size())) {
    // Even a rejected image is released, so the caller's reference is always consumed.
    ReleaseAndClear(image);
    return;
  }
  level = std::clamp(level, 0, kHintIconLevels - 1);
  TImage*& slot = fIcons[static_cast<std::size_t>(state)][static_cast<std::size_t>(level)];
  // Passing the cached image again leaves the slot as it is.
  if (slot == image) {
    // The slot keeps one reference; the caller's passes back.
    if (image) TRefObject::DropReference(image);
    return;
  }
  // The old icon is released before the slot takes over the caller's reference.
  ReleaseAndClear(slot);
  slot = image;
}

void TPopupHintHelper::ShowState(int32_t state, int32_t sizeMode) {
  // The state is recorded even when there is no icon image.
  fShownState = state;
  if (fIconImage) fIconImage->SetImage(GetIcon(state, IconLevel()), false, sizeMode);
}

TStringList* TPopupHintHelper::GetHintLines() {
  if (!fHintLines) fHintLines = MakeRef<TStringList>();
  return fHintLines.Get();
}

UString TPopupHintHelper::HintText() {
  UString text;
  if (!fHintLines) return text;
  for (int32_t i = 0; i < fHintLines->ItemCount(); ++i) {
    // Separators go only between lines: "a" and "b" give "a\r\nb"; an empty list gives an empty
    // string.
    if (i > 0) text += u"\r\n";
    text += fHintLines->TextAt(i);
  }
  return text;
}

void TPopupHintHelper::ShowInformation() {
  TControlStyles* styles = fHost ? fHost->GetStyles() : nullptr;
  const double sx = styles ? styles->ScaleX : 1.0;
  const double sy = styles ? styles->ScaleY : 1.0;
  // The icon size follows the scale: 16 at 1.5 gives 24 pixels; without styles it stays 16.
  const int32_t width = static_cast<int32_t>(std::nearbyint(kInfoIconSize * sx));
  const int32_t height = static_cast<int32_t>(std::nearbyint(kInfoIconSize * sy));
  const TIconRecord icon{LoadIconByName(u"dlg_information", false, width, height), width, height};
  // Without a host the box gets no form services.
  ShowMessageBox(fHost ? FormServicesOfControl(fHost) : nullptr, HintText(),
                 Translate(u"Messages", u"Caption_Info", u"Information?"),
                 {Translate(u"Common", u"BtnClose", u"Close")}, 0, icon, 1);
}

// --- Free functions ---

TPopupHintHelper* GetPopupHint(TFrameControl* control) {
  if (!control) return nullptr;
  // An existing helper is reused, so each control has at most one helper made by this function.
  if (auto* helper = control->FindTagOfClass<TPopupHintHelper>()) return helper;
  auto* helper = new TPopupHintHelper(control);
  // The tag list keeps the birth reference.
  control->GetTagList()->Append(static_cast<TRefObject*>(helper));
  return helper;
}

TStringList* GetHintLines(TPopupHintHelper* helper) { return helper ? helper->GetHintLines() : nullptr; }

TImage* GetIcon(TPopupHintHelper* helper, int32_t state, int32_t level) {
  return helper ? helper->GetIcon(state, level) : nullptr;
}

void SetIcon(TPopupHintHelper* helper, int32_t state, int32_t level, TImage* image) {
  if (helper) helper->SetIcon(state, level, image);
  else ReleaseAndClear(image);
}

}  // namespace tamrel
