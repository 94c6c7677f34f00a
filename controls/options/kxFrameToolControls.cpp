/*
 * Builds the item controls that tool bars and status bars hold, and the special controls some of
 * them need. Each factory splits its parameter text on commas (icon name, icon size, design width,
 * drop-down flag for buttons), sizes the control by the style sheet's scale and subscribes the
 * bar's handler to the events it should relay. The drive button's helper keeps a combo menu of
 * user folders and rebuilds it whenever one of the folder lists it follows reports a change. The
 * publish button paints nine-patch layers that a skin function fills, and caches one composed
 * image per state and size. InitializeToolControls puts the factories into ToolItemFactories;
 * FinalizeToolControls only clears the icon hook.
 */
#include "controls/options/kxFrameToolControls.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "controls/edit/kxFrameEdit.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/files/kxUserFolders.h"
#include "core/text/kxByteStringLists.h"
#include "core/text/kxCaseFolding.h"
#include "core/text/kxStringUtils.h"
#include "imaging/embedded/EmbeddedPictureData.h"
#include "imaging/images/kxImage.h"
#include "imaging/scaling/kxScaledImages.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/controls/kxFrameList.h"
#include "ui/controls/kxFrameListItem.h"
#include "ui/drawing/kxDrawSurface.h"

namespace tamrel {

// When set, LoadToolIcon asks this first and reads the file only if it answers nothing;
// FinalizeToolControls empties it.
TToolIconHook ToolIconHook;

namespace {

// The name of the gap child placed after an icon; SetCaptionIcon and EnsureCaption look it up by
// this name so that they reuse an existing gap.
const TByteString& SpacerName() {
  static const TByteString name = TByteString::FromText(u"spacer");
  return name;
}

// Falls back to 1.0 when the control or its style sheet is nil, so scaled sizes become design
// sizes.
double ToolScaleOf(TFrameControl* control) {
  TControlStyles* styles = control ? control->GetStyles() : nullptr;
  return styles ? styles->ScaleX : 1.0;
}

// Rounds to the nearest value where TruncScaled cuts: 75 at scale 1.25 is 93.75, which gives 94
// here and 93 there.
int32_t RoundScaled(TFrameControl* control, double value) {
  return static_cast<int32_t>(std::nearbyint(value * ToolScaleOf(control)));
}

TCommaList SplitParam(const UString& param) {
  TCommaList fields;
  fields.SplitText(param, u',');
  return fields;
}

// The text as a decimal number; empty or non-numeric texts give the default.
int32_t DecimalText(const UString& text, int32_t defaultValue) {
  // Only an optional sign followed by digits gets through: "-5" gives -5, while "+", "12px" and "
  // 7" give the default.
  if (text.empty()) return defaultValue;
  size_t i = text[0] == u'-' || text[0] == u'+' ? 1 : 0;
  if (i == text.size()) return defaultValue;
  for (size_t j = i; j < text.size(); ++j)
    if (text[j] < u'0' || text[j] > u'9') return defaultValue;
  return TextToIntDef(text, defaultValue);
}

int32_t DecimalField(const TCommaList& fields, int32_t k, int32_t defaultValue) {
  return DecimalText(fields.ItemText(k), defaultValue);
}

// Searches direct children only and answers the first exact name match, or nil.
TFrameControl* FindChildNamed(TFrameControl* parent, const TByteString& name) {
  for (int32_t i = 0; i < parent->ChildCount(); ++i)
    if (TFrameControl* child = parent->ChildAt(i); child->Name() == name) return child;
  return nullptr;
}

// A plain control of trunc(3 x scale) by 1: the gap after an icon.
TFrameControl* NewGap(TFrameControl* parent, const TByteString& name) {
  // The birth reference is dropped at once, so the returned pointer is a plain link to a child of
  // parent. At scale 1.5 the width is trunc(4.5) = 4.
  auto* gap = new TFrameControl(parent->NewChildFrame());
  TRefObject::DropReference(gap);
  gap->SetNameText(name);
  gap->SetSize(TruncScaled(gap, 3), 1);
  return gap;
}

TFrameImage* NewChildImage(TFrameControl* parent, TRef<TImage> image) {
  TFrameImage* child = NewFrameImage(parent->NewChildFrame());
  TRefObject::DropReference(child);
  // Detach hands the image's reference over to the image control; a nil image still leaves an
  // empty image child.
  if (image) child->SetImage(image.Detach(), true, kImageSizeToImage);
  return child;
}

void SubscribeClicks(TEventHandler* handler, TFrameControl* control) {
  if (handler && control) TFrameControl::GetEvents(control)->Subscribe(kCtlClick, handler);
}

// The large tool button of the large-button, drive and size factories.
TFrameSpeedButton* MakeLargeButton(TEventHandler* handler, TDrawFrame* frame, const UString& param) {
  TFrameSpeedButton* button = NewSpeedButton(frame, {});
  if (!button) return nullptr;
  button->SetAutoWidth(false);
  button->SetAutoHeight(false);
  SubscribeClicks(handler, button);
  const TCommaList fields = SplitParam(param);
  SetCaptionIcon(button->GetCaption(), fields.ItemText(0), fields.ItemText(1));
  int32_t w = DecimalField(fields, 2, kToolButtonDefaultWidth);
  // Only positive widths are scaled, so a non-positive width reaches the kToolWidthFollowsContent
  // comparison unchanged.
  if (w > 0) w = TruncScaled(button, w);
  if (w == kToolWidthFollowsContent) {
    button->SetAutoWidth(true);
    // With auto width on, GetWidth answers the content width, and setting it right away sizes the
    // button before the next layout.
    button->SetSize(button->GetWidth(), button->Height());
  } else {
    button->SetSize(w, TruncScaled(button, 25));
  }
  // Only the exact text "1" asks for the drop-down; "2" or "true" do not.
  if (fields.ItemText(3) == u"1") button->SetDropDown(true);
  button->SetTabStop(false);
  return button;
}

// "/" for an absolute path, empty otherwise: the drive part on this system.
UString DrivePart(const UString& path) { return !path.empty() && path[0] == u'/' ? UString(u"/") : UString(); }

// "a//" becomes "a/" and "" becomes "/"; the single slash keeps "/home/ann" from prefix-matching
// "/home/annex".
UString WithOneTrailingSlash(UString path) {
  while (!path.empty() && path.back() == u'/') path.pop_back();
  return path + u'/';
}

TFolderMenuInfo* InfoAt(TComboHelper* combo, int32_t index) {
  // nil for entries without an object or with another kind of object, such as the "-" dividers.
  auto* object = static_cast<TRefObject*>(combo->Items.ObjectAt(index));
  return dynamic_cast<TFolderMenuInfo*>(object);
}

}  // namespace

// --- Icons ---

TRef<TImage> LoadToolIcon(const UString& name, int32_t pixelSize) {
  // An empty name gives nil without asking the hook. Only the width is compared, and a mismatch is
  // rescaled to a pixelSize square.
  if (name.empty()) return {};
  TRef<TImage> image;
  if (ToolIconHook) image = ToolIconHook(name, pixelSize);
  if (!image) image = LoadImageFromFile(name);
  if (!image) return {};
  if (image->Params().Size.X != pixelSize) return ScaleImageTo(image.Get(), pixelSize, pixelSize, false);
  return image;
}

bool SetCaptionIcon(TFrameCaption* caption, const UString& iconName, const UString& sizeText) {
  if (!caption || iconName.empty()) return false;
  // The size field (default kToolIconDefaultSize) is scaled and truncated: "24" at scale 1.25
  // gives 30 pixels.
  const int32_t pixels = static_cast<int32_t>(DecimalText(sizeText, kToolIconDefaultSize) * ToolScaleOf(caption));
  NewChildImage(caption, LoadToolIcon(iconName, pixels));
  TFrameControl* spacer = FindChildNamed(caption, SpacerName());
  if (!spacer) spacer = NewGap(caption, SpacerName());
  // The gap is shown only when the caption already has text, so an icon alone gets no gap.
  spacer->SetVisible(!caption->Text().empty());
  return true;
}

// --- Item factories ---

TFrameControl* NewToolButtonItem(TEventHandler* handler, TDrawFrame* frame, const UString& param) {
  // Unlike the large button, the width is always scaled and the height is left as it is.
  TFrameButton* button = NewButton(frame, {});
  if (!button) return nullptr;
  button->SetWidthMode(0);
  SubscribeClicks(handler, button);
  const TCommaList fields = SplitParam(param);
  SetCaptionIcon(button->GetCaption(), fields.ItemText(0), fields.ItemText(1));
  const int32_t w = DecimalField(fields, 2, kToolButtonDefaultWidth);
  if (w == kToolWidthFollowsContent) {
    button->SetWidthMode(kButtonSizeFollowCaption);
    button->SetSize(button->GetWidth(), button->Height());
  } else {
    button->SetSize(TruncScaled(button, w), button->Height());
  }
  button->SetTabStop(false);
  return button;
}

TFrameControl* NewLargeToolButtonItem(TEventHandler* handler, TDrawFrame* frame, const UString& param) {
  return MakeLargeButton(handler, frame, param);
}

TFrameControl* NewStatusLabelItem(TEventHandler*, TDrawFrame* frame, const UString& param) {
  TFrameCaption* label = NewFrameCaption(frame, {});
  // A width in window pixels, not scaled.
  label->SetSize(DecimalText(param, 0), label->Height());
  return label;
}

TFrameControl* NewToolCommentItem(TEventHandler* handler, TDrawFrame* frame, const UString&) {
  // One subscription relays both the edit's text changes and the clicks, which the comment
  // re-raises as its own events.
  auto* comment = new TFrameToolComment(frame);
  if (handler) {
    static constexpr int32_t kRelayed[] = {kCtlChanged, kCtlClick};
    TFrameControl::GetEvents(comment)->SubscribeTags(kRelayed, handler);
  }
  return comment;
}

TFrameControl* NewPublishButtonItem(TEventHandler* handler, TDrawFrame* frame, const UString&) {
  // The skin filler is set before the first paint, because GetStateImage answers nil without it.
  // The factory size of 100 by 25 replaces the constructor's 75 by 25.
  auto* button = new TFramePublishButton(frame);
  button->SkinFiller = &PublishButtonSkin;
  button->SetSize(TruncScaled(button, 100), TruncScaled(button, 25));
  button->SetTabStop(false);
  SubscribeClicks(handler, button);
  return button;
}

TFrameControl* NewDriveButtonItem(TEventHandler* handler, TDrawFrame* frame, const UString& param) {
  TFrameSpeedButton* button = MakeLargeButton(handler, frame, param);
  if (!button) return nullptr;
  // The click relay moves from the button to the helper's listeners (event 1), so the handler
  // hears folder picks rather than raw clicks.
  auto* helper = new TDriveBtnHelper(button);
  // The tag list takes the birth reference.
  button->GetTagList()->Append(static_cast<TRefObject*>(helper));
  if (handler) {
    TFrameControl::GetEvents(button)->Unsubscribe(kCtlClick, handler);
    helper->Listeners()->Subscribe(1, handler);
  }
  return button;
}

TFrameControl* NewFileListSizeItem(TEventHandler* handler, TDrawFrame* frame, const UString& param) {
  TFrameSpeedButton* button = MakeLargeButton(handler, frame, param);
  if (!button) return nullptr;
  // The helper has no listeners, so its HandleEvent relays no slider changes; the button's caption
  // text is read and written through it.
  auto* helper = new TToolScrollHelper(button->GetRoot(), nullptr);
  TFrameCaption* caption = button->GetCaption();
  helper->AddControl(button, caption, TComboGetText::Of<&ReadCaptionText>(), TComboSetText::Of<&WriteCaptionText>(),
                     TComboSetDown::Of<&SetSpeedButtonDown>(), false);
  // The tag list takes the birth reference.
  button->GetTagList()->Append(static_cast<TRefObject*>(helper));
  caption->SetGlyphPlacement(kGlyphsWithText);
  caption->SetSpacing(TruncScaled(button, 10));
  NewDropDownArrow(button);
  helper->Live = true;
  helper->SetDecimals(0);
  // Values are whole numbers (0 decimals) between these two bounds.
  helper->Minimum = kFileListSizeMinimum;
  helper->Maximum = kFileListSizeMaximum;
  return button;
}

TFrameControl* NewCheckItem(TEventHandler*, TDrawFrame* frame, const UString& param) {
  // Field 0 "0" makes a radio button and any other text a check box. Field 1 is the state: a radio
  // is checked for any non-zero value, a check box takes 1 or 2 as they are and anything else as
  // unchecked ("1,5" gives an unchecked box).
  const TCommaList fields = SplitParam(param);
  const int32_t state = DecimalField(fields, 1, 0);
  if (fields.ItemText(0) == u"0") {
    TFrameRadioButton* radio = NewRadioButton(frame, {});
    if (radio) radio->SetChecked(state != 0);
    return radio;
  }
  TFrameCheckBox* box = NewCheckBox(frame, {});
  if (box) box->SetState(state == 1 || state == 2 ? static_cast<uint8_t>(state) : kCheckUnchecked);
  return box;
}

// --- TFrameToolComment ---

TFrameToolComment::TFrameToolComment(TDrawFrame* frame) : TFrameControl(frame) {
  // The birth references of the edit and the caption are dropped, so fEdit and fCaption are plain
  // links to children. The comment subscribes to the edit's resizes and clicks, to its text's
  // changes and to the caption's resizes and changes.
  fEdit = NewFrameEdit(NewChildFrame());
  TRefObject::DropReference(fEdit);
  fEdit->SetSize(TruncScaled(this, 120), fEdit->Height());
  fEdit->SetButtonKind(kEditButtonDropDown);
  fCaption = NewFrameCaption(NewChildFrame(), {});
  TRefObject::DropReference(fCaption);
  static constexpr int32_t kEditEvents[] = {kCtlResized, kCtlClick};
  GetEvents(fEdit)->SubscribeTags(kEditEvents, this);
  if (TFrameControl* text = fEdit->Text()) GetEvents(text)->Subscribe(kCtlChanged, this);
  static constexpr int32_t kCaptionEvents[] = {kCtlResized, kCtlChanged};
  GetEvents(fCaption)->SubscribeTags(kCaptionEvents, this);
}

void TFrameToolComment::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameControl::HandleEvent(sender, eventId, data);
  if (!fEdit || !fCaption) return;
  // Either part resizing re-lays out; a change to the edit text is raised as the comment's own
  // change; a click from any sender is raised as its own click.
  if (eventId == kCtlResized && (sender == fEdit || sender == fCaption)) {
    LayoutParts();
  } else if (eventId == kCtlChanged && sender == fEdit->Text()) {
    NotifyEvent(kCtlChanged, data);
  } else if (eventId == kCtlChanged && sender == fCaption) {
    // A caption change first fits the caption to its text, then fits the comment to GetWidth,
    // which includes the new caption width.
    fCaption->SetSize(fCaption->GetWidth(), fCaption->Height());
    SetSize(GetWidth(), Height());
  } else if (eventId == kCtlClick) {
    NotifyEvent(kCtlClick, data);
  }
}

void TFrameToolComment::Resized() {
  TFrameControl::Resized();
  LayoutParts();
}

void TFrameToolComment::LayoutParts() {
  if (!fEdit || !fCaption) return;
  // Both parts are centred vertically: a height of 30 and a caption 16 high puts the caption at y
  // = 7. The edit follows the caption after a 10-unit design gap.
  fCaption->SetPosition(0, (Height() - fCaption->Height()) / 2);
  fEdit->SetPosition(fCaption->Width() + TruncScaled(this, 10), (Height() - fEdit->Height()) / 2);
}

int32_t TFrameToolComment::GetWidth() {
  if (!fEdit || !fCaption) return Width();
  // At scale 1, a caption needing 50 and an edit 120 wide give 10 + 50 + 120 = 180.
  return TruncScaled(this, 10) + fCaption->GetWidth() + fEdit->Width();
}

int32_t TFrameToolComment::GetHeight() {
  if (!fEdit || !fCaption) return Height();
  return std::max(fEdit->GetHeight(), fCaption->GetHeight());
}

// --- The publish button ---

void PublishButtonSkin(TNinePatchList& list, int32_t state) {
  // Two empty layers (gradient, then frame) are always set up, so a state outside the range leaves
  // the list with empty layers. For state s, picture 2s is the gradient and 2s+1 the frame: state
  // 1 uses pictures 2 and 3.
  NinePatchListClear(list);
  const int32_t gradient = NinePatchListAdd(list);
  const int32_t frame = NinePatchListAdd(list);
  if (state < 0 || state > kPublishDisabled) return;
  auto load = [&](int32_t layer, int32_t index, int32_t l, int32_t t, int32_t r, int32_t b) {
    const auto data = EmbeddedPictureSetData(TEmbeddedPictureSet::PublishButtonPictures, index);
    TRef<TImage> image =
        LoadImageFromData(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), u".png");
    // An image that fails to decode assigns a nil bitmap to its layer.
    NinePatchAssign(list.Items[static_cast<size_t>(layer)], image ? image->DirectBitmap() : nullptr, l, t, r, b);
  };
  load(gradient, 2 * state, 0, 0, 0, 0);
  load(frame, 2 * state + 1, 3, 3, 1, 1);
}

TFramePublishButton::TFramePublishButton(TDrawFrame* frame) : TFrameControl(frame) {
  // The constructor rounds its sizes, where the factories truncate theirs.
  const int32_t margin = RoundScaled(this, 10);
  fInnerMargins = TRect{margin, margin, margin, margin};
  SetSize(RoundScaled(this, 75), RoundScaled(this, 25));
  EnsureCaption();
}

void TFramePublishButton::Cleanup() {
  DropCachedImages();
  for (TNinePatchList& list : fLayers) NinePatchListClear(list);
  fTextShadow.Reset();
  fTextShadow.Image.Reset();
  // The caption is only unlinked, since its birth reference was dropped when it was made.
  fCaption = nullptr;
  TFrameControl::Cleanup();
}

void TFramePublishButton::EnsureCaption() {
  // The caption is built once, with an empty image child named "frameimage", white text and a
  // heavy grey shadow. Later calls only make sure the spacer exists and is 1 pixel high.
  bool made = false;
  if (!fCaption) {
    fCaption = NewFrameCaption(NewChildFrame(), {});
    TRefObject::DropReference(fCaption);
    NewChildImage(fCaption, {})->SetNameText(TByteString::FromText(u"frameimage"));
    if (TControlStyles* styles = GetStyles()) {
      TFontParams font = styles->DefaultFont;
      // Integer halves of (106,161,251) and (128,128,128): (117,144,189).
      const TColor average = MakeRGB((106 + 128) / 2, (161 + 128) / 2, (251 + 128) / 2);
      font.Colors = MakeFontColors(MakeRGB(255, 255, 255), average, font.Colors.Flag);
      fCaption->SetFont(font, 0);
      fTextShadow.SetFont(font);
    }
    fCaption->SetShowEllipsis(true);
    // The shadow is centred on the caption: the text is too.
    fCaption->SetAlignment(kCaptionAlignCentre);
    fTextShadow.SetColor(ColorToFColor(MakeRGB(128, 128, 128)));
    fTextShadow.SetHeavy(true);
    static constexpr int32_t kCaptionEvents[] = {kCtlChanged};
    GetEvents(fCaption)->SubscribeTags(kCaptionEvents, this);
    made = true;
  }
  TFrameControl* spacer = FindChildNamed(fCaption, SpacerName());
  if (!spacer) {
    spacer = new TFrameControl(fCaption->NewChildFrame());
    TRefObject::DropReference(spacer);
    spacer->SetNameText(SpacerName());
  }
  spacer->SetSize(spacer->Width(), 1);
  // Re-lays out when the caption was just made, or when its content has outgrown its current
  // width.
  if (made || fCaption->GetWidth() > fCaption->Width()) LayoutCaption();
}

void TFramePublishButton::LayoutCaption() {
  // fLayoutHold stops re-entry: the SetSize calls here raise Resized and caption changes, both of
  // which call back into this method.
  if (fLayoutHold > 0 || !fCaption) return;
  ++fLayoutHold;
  const TRect m = fInnerMargins;
  if (fAutoSize) {
    fCaption->SetSize(fCaption->GetWidth(), fCaption->Height());
    fCaption->SetPosition(m.Left, m.Top);
    // Auto size wraps the button around the caption: a 60 by 16 caption with margins of 10 gives
    // an 80 by 36 button. Otherwise the caption fills the space inside the margins.
    SetSize(fCaption->Width() + m.Left + m.Right, fCaption->Height() + m.Top + m.Bottom);
  } else {
    fCaption->SetPosition(m.Left, m.Top);
    fCaption->SetSize(Width() - m.Left - m.Right, Height() - m.Top - m.Bottom);
  }
  --fLayoutHold;
}

void TFramePublishButton::SetAutoSize(bool value) {
  // Only a real change re-lays out.
  if (value == AutoSize()) return;
  fAutoSize = value ? 1 : 0;
  LayoutCaption();
}

void TFramePublishButton::SetState(uint8_t state) {
  // Redraws only when the state actually changes.
  if (state == fState) return;
  fState = state;
  RequestRedraw();
}

void TFramePublishButton::SetInnerMargins(const TRect& margins) {
  if (SameRect(margins, fInnerMargins)) return;
  fInnerMargins = margins;
  LayoutCaption();
}

void TFramePublishButton::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameControl::HandleEvent(sender, eventId, data);
  // Only in auto size does the button follow its caption's text.
  if (sender == fCaption && eventId == kCtlChanged && fAutoSize) LayoutCaption();
}

void TFramePublishButton::Resized() {
  TFrameControl::Resized();
  // A state image is good for one size only.
  DropCachedImages();
  LayoutCaption();
}

void TFramePublishButton::EnabledChanged() {
  TFrameControl::EnabledChanged();
  RequestRedraw();
}

void TFramePublishButton::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  TFrameControl::MouseEvent(mouse);
  if (!mouse) return;
  // A press with only the main button shows the pressed look, and any other press shows the hot
  // look. Releasing the main button with nothing held shows hot and clicks: left down gives down,
  // left up gives hot plus Click.
  const uint8_t held = MouseButtonsOf(*mouse);
  if (mouse->Kind == kxDrawFrameUtils::kMouseDown) {
    const bool onlyMain = mouse->Button == kMouseButtonLeft && (held & ~kMouseLeftBit) == 0;
    SetState(onlyMain ? kPublishDown : kPublishHot);
    return;
  }
  // A drag with the main button keeps the pressed look.
  if (held != kMouseLeftBit) SetState(kPublishHot);
  if (held == 0 && mouse->Kind == kxDrawFrameUtils::kMouseUp && mouse->Button == kMouseButtonLeft) Click();
}

void TFramePublishButton::MouseLeave() {
  TFrameControl::MouseLeave();
  // Leaving always returns to the normal look, even while a button is still held.
  SetState(kPublishNormal);
}

void TFramePublishButton::DropCachedImages() {
  for (TCachedImage& cached : fStateImages) cached = {};
}

TRef<TImage> TFramePublishButton::ComposeLayers(uint8_t state, TPoint size) {
  const TNinePatchList& list = fLayers[state];
  // nil when the skin filled no layers for the state.
  if (list.Count == 0) return {};
  return MakeNinePatchImage(size.X, size.Y, std::span<const TNinePatch>(list.Items.data(), list.Items.size()),
                            list.Count, {});
}

TRef<TImage> TFramePublishButton::GetStateImage(uint8_t state, TPoint size) {
  // The cache holds one image per state and is hit only for the exact size. Each state's layers
  // are filled once, when first asked for. When a state composes to nothing, the normal layers are
  // composed and the result is not cached.
  if (state > kPublishDisabled) return {};
  TCachedImage& cached = fStateImages[state];
  if (cached.Image && cached.Size.X == size.X && cached.Size.Y == size.Y) return cached.Image;
  if (!SkinFiller) return {};
  if (!fLayersFilled[state]) {
    SkinFiller(fLayers[state], state);
    fLayersFilled[state] = true;
  }
  if (TRef<TImage> image = ComposeLayers(state, size)) {
    cached = TCachedImage{image, size};
    return image;
  }
  return ComposeLayers(kPublishNormal, size);
}

void TFramePublishButton::Paint(TDrawSurface* surface) {
  TFrameControl::Paint(surface);
  // A disabled button always paints the disabled state, whatever the mouse did.
  const uint8_t state = IsEnabled() ? fState : kPublishDisabled;
  const TPoint size{Width(), Height()};
  if (TRef<TImage> image = GetStateImage(state, size))
    surface->DrawImage(image.Get(), TPoint{0, 0}, size, 0, 0);
  if (!fCaption) return;
  // The shadow text is rebuilt only when the caption text differs. The shadow is drawn into the
  // caption's bounds at the offset GetDrawPos gives.
  if (fTextShadow.Text != fCaption->Text()) fTextShadow.SetText(fCaption->Text());
  if (!fTextShadow.Image) return;
  const TRect bounds = fCaption->GetBounds();
  const TPoint at = fTextShadow.GetDrawPos(bounds);
  surface->DrawImage(fTextShadow.Image.Get(), TPoint{bounds.Left, bounds.Top}, TPoint{bounds.Right, bounds.Bottom},
                     at.X, at.Y);
}

// --- The drive button ---

void TFolderMenuInfo::Cleanup() {
  // Icon holds the reference that FillMenu detached from the folder.
  ReleaseAndClear(Icon);
  TRefObject::Cleanup();
}

TDriveBtnHelper::TDriveBtnHelper(TFrameSpeedButton* button) : fButton(button) {
  // The listeners exist even for a nil button. An existing combo on the button is reused;
  // otherwise one is attached. Menu items come from NewFolderMenuItem and picks go to
  // OnFolderPick.
  fListeners = TRef<TEvents>::Adopt(new TEvents(button, 16));
  if (!fButton) return;
  fCombo = GetComboHelper(fButton);
  if (!fCombo) fCombo = AttachSpeedButtonCombo(fButton->GetRoot(), fButton, false);
  fCombo->ItemFactory = TComboHelper::TItemFactory::Of<&NewFolderMenuItem>();
  fCombo->OnSelect = TComboHelper::TOnSelect::Bind<&TDriveBtnHelper::OnFolderPick>(this);
  FillMenu();
}

void TDriveBtnHelper::UnsubscribeLists() {
  for (TRef<TUserFolderList>& list : fLists) {
    // Stops following every list and lets go of each one.
    if (list && list->Events()) list->Events()->UnsubscribeAll(this);
    list.Reset();
  }
}

void TDriveBtnHelper::Cleanup() {
  // Lists are followed only after a fill.
  if (fFilled) UnsubscribeLists();
  if (fListeners) fListeners->Cleanup();
  fListeners.Reset();
  fCombo = nullptr;
  fButton = nullptr;
  fImage = nullptr;
  TEventHandler::Cleanup();
}

void TDriveBtnHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject*) {
  // Only change events coming from one of its own lists trigger a refill.
  if (eventId != kUserFoldersChanged) return;
  for (const TRef<TUserFolderList>& list : fLists)
    if (list && sender == list.Get()) {
      // The refill lets go of the firing list, which must outlive its event.
      TRef<TUserFolderList> firing = list;
      FillMenu();
      return;
    }
}

void TDriveBtnHelper::FillMenu() {
  if (!fCombo) return;
  // The menu owns its entry objects, so this release frees the folder infos of the previous fill.
  fCombo->ItemsOwnObjects = true;
  fCombo->Items.ReleaseItemsAndObjects(true);
  const int32_t iconSize = TruncScaled(fButton, 16);
  // One group per list kind, and each fresh list replaces the old one. A "-" divider goes between
  // non-empty groups: lists of 2 and 3 folders give 2 + 1 + 3 = 6 entries.
  for (size_t kind = 0; kind < kDriveFolderListNames.size(); ++kind) {
    TRef<TUserFolderList> list = CreateUserFolderList(static_cast<int32_t>(kind));
    if (fLists[kind] && fLists[kind]->Events()) fLists[kind]->Events()->UnsubscribeAll(this);
    fLists[kind] = list;
    if (!list) continue;
    if (list->Events()) {
      // Clearing first keeps the helper subscribed once, even when the same list object is handed
      // back.
      list->Events()->UnsubscribeAll(this);
      list->Events()->Subscribe(kUserFoldersChanged, this);
    }
    const int32_t count = list->Count();
    if (fCombo->Items.ItemCount() > 0 && count > 0) fCombo->Items.AppendString(u"-");
    for (int32_t i = 0; i < count; ++i) {
      TUserFolder* folder = list->GetItem(i);
      if (!folder) continue;
      auto* info = new TFolderMenuInfo();
      info->Icon = folder->GetIcon(iconSize).Detach();
      info->Caption = folder->DisplayName;
      info->Path = folder->Path;
      // The item list owns the birth reference.
      fCombo->Items.AppendWithObject(info->Caption, static_cast<TRefObject*>(info));
    }
  }
  if (!fImage) {
    // On the first fill without a shown folder, the second entry is selected when there are two or
    // more, otherwise the only one.
    const int32_t entries = fCombo->Items.ItemCount();
    if (entries >= 2) SelectFolder(fCombo->Items.TextAt(1));
    else if (entries == 1) SelectFolder(fCombo->Items.TextAt(0));
  }
  fFilled = 1;
}

void TDriveBtnHelper::SelectFolder(const UString& entryCaption) {
  if (!fCombo || !fButton) return;
  // The lookup is by caption, so with duplicate display names the first entry wins. The first call
  // adds an image and a gap to the caption; later calls only swap the image.
  const int32_t index = fCombo->Items.PositionOf(entryCaption);
  TFolderMenuInfo* info = index >= 0 ? InfoAt(fCombo, index) : nullptr;
  if (!info) return;
  TFrameCaption* caption = fButton->GetCaption();
  TRef<TImage> icon = info->Icon ? TRef<TImage>::Share(info->Icon) : TRef<TImage>();
  if (!fImage) {
    fImage = NewChildImage(caption, icon);
    NewGap(caption, {});
  } else {
    fImage->SetImage(icon.Detach(), true, kImageSizeToImage);
  }
  // The caption shows only the drive part: "/" for absolute paths, empty otherwise.
  caption->SetText(DrivePart(info->Path));
}

void TDriveBtnHelper::OnFolderPick(TComboHelper*, TFrameControl*, const UString& text, bool final) {
  // Only final picks act; intermediate ones are ignored.
  if (!final || !fCombo) return;
  SelectFolder(text);
  const int32_t index = fCombo->Items.PositionOf(text);
  TFolderMenuInfo* info = index >= 0 ? InfoAt(fCombo, index) : nullptr;
  // The pick may end the button: keep the helper and the entry alive.
  TRef<TDriveBtnHelper> keep = TRef<TDriveBtnHelper>::Share(this);
  TRef<TFolderMenuInfo> entry = info ? TRef<TFolderMenuInfo>::Share(info) : TRef<TFolderMenuInfo>();
  if (fListeners) fListeners->Dispatch(1, this);
  if (OnFolderPicked && entry) OnFolderPicked(OnFolderPickedData, this, entry->Path, entry.Get());
}

void TDriveBtnHelper::SelectByPath(const UString& path) {
  if (!fCombo) return;
  // Case-folded longest-prefix match: for "/home/ann/docs/x", "/home/ann/docs" beats "/home/ann".
  // The added trailing slash keeps "/home/annex" out.
  const UString folded = FoldCase(path, 0, static_cast<int32_t>(path.size()));
  int32_t best = -1;
  size_t bestLength = 0;
  for (int32_t i = 0; i < fCombo->Items.ItemCount(); ++i) {
    TFolderMenuInfo* info = InfoAt(fCombo, i);
    if (!info) continue;
    const UString folder = WithOneTrailingSlash(info->Path);
    const UString foldedFolder = FoldCase(folder, 0, static_cast<int32_t>(folder.size()));
    if (foldedFolder.size() > bestLength && folded.starts_with(foldedFolder)) {
      best = i;
      bestLength = foldedFolder.size();
    }
  }
  if (best >= 0) SelectFolder(fCombo->Items.TextAt(best));
}

UString TDriveBtnHelper::GetButtonName() const { return fButton ? fButton->Name().ToText() : UString(); }

TFrameListItem* NewFolderMenuItem(TComboData* data, TFrameList* list, int32_t index, const UString& text) {
  // "-" becomes a divider. The index only looks up the entry's info, and items are always appended
  // at the end; without info the item gets an empty caption and no icon.
  if (!list) return nullptr;
  if (text == u"-") return list->InsertDivider(list->Count(), -1);
  TComboHelper* combo = data ? GetComboHelper(data->Control) : nullptr;
  TFolderMenuInfo* info = combo ? InfoAt(combo, index) : nullptr;
  TFrameListItem* item = list->InsertItem(list->Count(), info ? info->Caption : UString());
  if (!item || !info) return item;
  TFrameCaption* caption = item->GetCaption();
  NewChildImage(caption, info->Icon ? TRef<TImage>::Share(info->Icon) : TRef<TImage>());
  NewGap(caption, {});
  return item;
}

// --- TToolScrollHelper ---

TToolScrollHelper::TToolScrollHelper(TFrameControl* owner, TEvents* listeners) {
  // listeners is optional and is shared, not adopted.
  OwnerControl = owner;
  if (listeners) fListeners = TRef<TEvents>::Share(listeners);
}

void TToolScrollHelper::Cleanup() {
  fListeners.Reset();
  TScrollHelper::Cleanup();
}

void TToolScrollHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TScrollHelper::HandleEvent(sender, eventId, data);
  // Slider changes are dispatched as event 1, as if sent by the current control.
  if (eventId == kCtlChanged && fListeners && Slider() && sender == Slider())
    fListeners->DispatchAs(CurrentControl(), 1, this);
}

// --- Start-up ---

void InitializeToolControls() {
  // Only these six are installed here; separators and spacers have their own factories, and
  // FinalizeToolControls leaves these in place.
  ToolItemFactories.Comment = &NewToolCommentItem;
  ToolItemFactories.PublishButton = &NewPublishButtonItem;
  ToolItemFactories.ToolButton = &NewToolButtonItem;
  ToolItemFactories.LargeButton = &NewLargeToolButtonItem;
  ToolItemFactories.FileListSize = &NewFileListSizeItem;
  ToolItemFactories.StatusLabel = &NewStatusLabelItem;
}

void FinalizeToolControls() { ToolIconHook = {}; }

}  // namespace tamrel
