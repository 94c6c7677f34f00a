/*
 * The shared form-services layer keeps a count of live services, notes the window's placement from
 * resize and move events that a TRootTag attached to the root control forwards, and builds
 * position, size, client size, centring, on-screen checks and stored placement text on the virtual
 * GetBounds and SetBounds. TFormComponent children subscribe to their owner and refit inside it
 * with margins, starting below a root control's menu bar. Creation goes through the installed
 * FormServicesFactory, and ExecuteModal wraps RunModal with the owner bookkeeping that IsBusy
 * reads.
 */
#include "ui/services/kxFormServices.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/OnExit.h"
#include "core/containers/kxLists.h"
#include "core/screen/kxScreen.h"
#include "core/text/kxStringUtils.h"
#include "ui/input/kxInputTypes.h"
#include "ui/menus/kxMenuServices.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {

// Until a factory is installed, CreateFormServices returns nil.
TFormServicesFactory FormServicesFactory;

namespace {

// Services constructed and not yet cleaned up; the constructor gives FreeOnClose to one made while
// this is zero.
int32_t gLiveServices = 0;

// Window arithmetic is done in 64 bits and brought back into 32, so texts
// and displays with extreme values never overflow.
int32_t Saturate(int64_t value) noexcept {
  // Example: 3'000'000'000 becomes 2147483647 and -3'000'000'000 becomes -2147483648.
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Summed in 64 bits: Left 2147483600 plus Right 2147483646 would overflow int32.
int64_t MidX(const TRect& r) noexcept { return (int64_t{r.Left} + r.Right) / 2; }
int64_t MidY(const TRect& r) noexcept { return (int64_t{r.Top} + r.Bottom) / 2; }
// An empty rectangle counts as zero, which KeepOnScreen compares against overlap areas.
int64_t Area(const TRect& r) noexcept {
  return IsRectEmpty(r) ? 0 : int64_t{RectWidth(r)} * int64_t{RectHeight(r)};
}

// (low + high - size) div 2, truncating toward zero.
int32_t CentredStart(int32_t low, int32_t high, int32_t size) noexcept {
  // Example: low 0, high 1920, size 800 gives 560; low -1, high 0, size 0 gives 0, not -1.
  return Saturate((int64_t{low} + high - size) / 2);
}

TRect MainDisplayRect() { return ScreenInstance()->PixelRect(); }

// The part of the main display windows may use; the whole display when
// it tells none.
TRect MainWorkArea() {
  TScreen* screen = ScreenInstance();
  // Display 0 is treated as the main display; with no displays the main display rectangle is used.
  TDisplay* main = screen->DisplayCount() > 0 ? screen->DisplayAt(0) : nullptr;
  const TRect work = main ? main->AvailableBounds() : TRect{};
  return IsRectEmpty(work) ? MainDisplayRect() : work;
}

// The work rectangle given, or the main display's when it is empty.
TRect WorkRect(TPoint topLeft, TPoint bottomRight) {
  const TRect work{topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y};
  return IsRectEmpty(work) ? MainDisplayRect() : work;
}

// A start that far out is moved in only so far that the far edge still
// fits: the window keeps its size.
int32_t StartKeepingSize(int64_t start, int32_t size) noexcept {
  // Example: start 2147483000 with size 1000 gives 2147482647, so start plus size is exactly
  // INT32_MAX.
  return Saturate(std::min<int64_t>(start, int64_t{std::numeric_limits<int32_t>::max()} - size));
}

void SetBoundsXYWH(TFormServices* services, int64_t left, int64_t top, int64_t width, int64_t height) {
  // Negative sizes become 0, and because StartKeepingSize keeps each start at most INT32_MAX minus
  // the size, x + w and y + h cannot overflow.
  const int32_t w = std::max(Saturate(width), 0), h = std::max(Saturate(height), 0);
  const int32_t x = StartKeepingSize(left, w), y = StartKeepingSize(top, h);
  services->SetBounds({x, y}, {x + w, y + h});
}

// There is always at least one part: empty text gives one empty part, "a,,b" gives three with an
// empty middle, and a trailing separator gives a trailing empty part.
std::vector<std::u16string_view> SplitAt(std::u16string_view text, char16_t separator) {
  std::vector<std::u16string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::u16string_view::npos ? std::u16string_view::npos : at - start));
    if (at == std::u16string_view::npos) return parts;
    start = at + 1;
  }
}

// The field as a 32-bit integer, or the default when it is missing,
// malformed or out of range.
int32_t IntField(const std::vector<std::u16string_view>& fields, std::size_t index, int32_t defaultValue) {
  if (index >= fields.size()) return defaultValue;
  int32_t value = 0;
  // A zero result from TryTextToInt is taken as success.
  return TryTextToInt(UString(fields[index]), value) == 0 ? value : defaultValue;
}

// A size field: only a positive value is a size.
int32_t SizeField(const std::vector<std::u16string_view>& fields, std::size_t index, int32_t defaultValue) {
  const int32_t value = IntField(fields, index, defaultValue);
  // Zero and negative values fall back to the default, as a missing field does.
  return value > 0 ? value : defaultValue;
}

}  // namespace

int32_t FormServicesCount() noexcept { return gLiveServices; }

// ---- TFormServices ----

TFormServices::TFormServices(uint8_t kind)
    : fKind(kind), fEvents(MakeRef<TEvents>(this, 16)), fFreeOnClose(gLiveServices == 0 ? 1 : 0) {
  // fCounted makes sure Cleanup decrements the count only once.
  ++gLiveServices;
  fCounted = true;
}

TFormServices::~TFormServices() = default;

void TFormServices::Cleanup() {
  // The count follows the object even when a handler of the last event
  // raises.
  struct TUncount {
    bool& Counted;
    ~TUncount() {
      // std::exchange clears the flag, so a second Cleanup leaves the count alone.
      if (std::exchange(Counted, false)) --gLiveServices;
    }
  } uncount{fCounted};
  // The events are moved out before dispatching, so kServicesDestroying is raised only once and
  // handlers find fEvents empty.
  if (TRef<TEvents> events = std::move(fEvents)) {
    events->Dispatch(kServicesDestroying, nullptr);
    events.Reset();
  }
  if (TRootTag* tag = std::exchange(fRootTag, nullptr)) {
    // The back link is cleared before the reference is dropped, because the control's tag list may
    // still hold the tag.
    tag->fServices = nullptr;
    TRefObject::DropReference(tag);
  }
  fRootControl = nullptr;
  TRefObject::Cleanup();
}

void TFormServices::SetRootControl(TFrameControl* control) {
  // Detaching: the reference the old control's tag list held is dropped only if the tag was
  // actually found in that list.
  if (fRootControl && fRootTag) {
    TFrameControl::GetEvents(fRootControl)->UnsubscribeAll(fRootTag);
    TList* tags = fRootControl->GetTagList();
    if (tags->RemovePointer(fRootTag) >= 0) TRefObject::DropReference(fRootTag);
  }
  fRootControl = control;
  if (control) {
    // One tag is reused across controls; each attachment adds the reference that the new control's
    // tag list holds.
    if (!fRootTag) fRootTag = new TRootTag(this);
    TRefObject::AddReference(fRootTag);
    control->GetTagList()->Append(fRootTag);
    for (int32_t eventId : {kCtlCleanup, kCtlResized, kCtlMoved})
      TFrameControl::GetEvents(control)->Subscribe(eventId, fRootTag);
  } else if (TRootTag* tag = std::exchange(fRootTag, nullptr)) {
    // With no control, the services drop their own reference and the tag loses its link, so it can
    // no longer reach these services.
    tag->fServices = nullptr;
    TRefObject::DropReference(tag);
  }
}

void TFormServices::SetInputEnabled(bool flag) { fInputEnabled = flag ? 1 : 0; }

void TFormServices::NotePlacement() {
  const TRect restored = GetRestoredBounds();
  // Only non-empty restored bounds are noted, so PlacementBounds and PlacementMaximized can fall
  // back to the last good values while the restored bounds are unavailable.
  if (IsRectEmpty(restored)) return;
  fNotedBounds = restored;
  fNotedMaximized = IsMaximized();
}

TRect TFormServices::PlacementBounds() {
  const TRect restored = GetRestoredBounds();
  return IsRectEmpty(restored) ? fNotedBounds : restored;
}

bool TFormServices::PlacementMaximized() {
  return IsRectEmpty(GetRestoredBounds()) ? fNotedMaximized : IsMaximized();
}

void TFormServices::SetDefaultPlacement() {
  const TRect screen = MainDisplayRect();
  const int32_t w = RectWidth(screen), h = RectHeight(screen);
  // Example: a 1920x1080 display gives m 288 and n 108, so the bounds are (288,108)-(1632,972).
  const auto m = static_cast<int32_t>(std::nearbyint(w * 0.15));
  const auto n = static_cast<int32_t>(std::nearbyint(h * 0.1));
  SetBounds({m, n}, {w - m, h - n});
}

void TFormServices::SetPosition(int32_t x, int32_t y) {
  const TRect b = GetBounds();
  SetBoundsXYWH(this, x, y, RectWidth(b), RectHeight(b));
}

void TFormServices::SetSize(int32_t width, int32_t height) {
  const TRect b = GetBounds();
  SetBoundsXYWH(this, b.Left, b.Top, width, height);
}

void TFormServices::SetClientSize(int32_t width, int32_t height) {
  // Fixed-size kinds remember the asked client size so KeepAskedClientSize can grow the window
  // back to it after a resize.
  if (KindHasFixedSize(fKind)) fAskedClientSize = {width, height};
  // The flag stays set during SetBounds, so the resize events it raises reach KeepAskedClientSize,
  // which then returns without recursing; TOnExit restores the earlier value even if the call
  // raises.
  const bool wasAsking = std::exchange(fAskingClientSize, true);
  const TOnExit asked([this, wasAsking] { fAskingClientSize = wasAsking; });
  const TRect b = GetBounds();
  // Without a root control the window's own size stands for the client's.
  const int32_t clientWidth = fRootControl ? fRootControl->Width() : RectWidth(b);
  const int32_t clientHeight = fRootControl ? fRootControl->Height() : RectHeight(b);
  // Example: window 1000x700 with client 980x660, asked 800x600, gives a window 820x640.
  SetBoundsXYWH(this, b.Left, b.Top, int64_t{RectWidth(b)} + width - clientWidth,
                int64_t{RectHeight(b)} + height - clientHeight);
}

void TFormServices::KeepAskedClientSize() {
  // A minimised window's client area tells nothing of its size.
  if (fAskingClientSize || !fRootControl || IsMinimized()) return;
  // The window only grows: a client at least as large as the asked size is left alone.
  if (fRootControl->Width() >= fAskedClientSize.X && fRootControl->Height() >= fAskedClientSize.Y) return;
  SetClientSize(fAskedClientSize.X, fAskedClientSize.Y);
}

void TFormServices::CenterInRect(const TRect& rect) {
  // CenterOnScreen calls back here only with a non-empty rectangle, so the two cannot loop.
  if (IsRectEmpty(rect)) {
    CenterOnScreen();
    return;
  }
  const TRect b = GetBounds();
  const int32_t w = RectWidth(b), h = RectHeight(b);
  SetBoundsXYWH(this, CentredStart(rect.Left, rect.Right, w), CentredStart(rect.Top, rect.Bottom, h), w, h);
}

void TFormServices::CenterOnScreen() {
  const TRect screen = MainDisplayRect();
  // Without displays there is nothing to centre on.
  if (!IsRectEmpty(screen)) CenterInRect(screen);
}

// The window goes to the display whose work area overlaps it most; with fit, it is centred there
// at its own size, otherwise each axis is clamped into that work area.
void TFormServices::KeepOnScreen(bool fit) {
  TRect b = GetBounds();
  const int64_t area = Area(b);
  TScreen* screen = ScreenInstance();
  TRect best{};
  int64_t bestArea = 0;
  for (int32_t i = 0; i < screen->DisplayCount(); ++i) {
    TDisplay* display = screen->DisplayAt(i);
    if (!display) continue;
    const TRect available = display->AvailableBounds();
    TRect overlap{};
    const int64_t overlapArea = IntersectRect(overlap, b, available) ? Area(overlap) : 0;
    // A window with empty bounds has area 0 and matches the first display's overlap of 0, so it is
    // left where it is.
    if (overlapArea == area) return;  // wholly on one display
    if (overlapArea > bestArea) {
      bestArea = overlapArea;
      best = available;
    }
  }
  if (bestArea == 0) {
    // Off every display: centred on the main one's work area, and fitted
    // to it below.
    best = MainWorkArea();
    if (IsRectEmpty(best)) return;
    CenterInRect(best);
    b = GetBounds();
  } else if (fit) {
    CenterInRect(best);
    return;
  }
  // Each axis by itself: a window larger than the display takes the
  // display's extent, one that sticks out moves in until its edge meets
  // the display's.
  const auto place = [](int32_t start, int32_t& size, int32_t low, int32_t high) -> int32_t {
    if (int64_t{size} >= int64_t{high} - low) {
      size = high - low;
      return low;
    }
    if (start < low) return low;
    // Example: work 0..1920, start 1800, size 400 gives 1520; size 2500 becomes 1920 at start 0.
    return int64_t{start} + size > high ? high - size : start;
  };
  int32_t w = RectWidth(b), h = RectHeight(b);
  const int32_t left = place(b.Left, w, best.Left, best.Right);
  const int32_t top = place(b.Top, h, best.Top, best.Bottom);
  // Unchanged bounds skip SetBounds, so no resize or move event, and no placement note, follows.
  if (left == b.Left && top == b.Top && w == RectWidth(b) && h == RectHeight(b)) return;
  SetBoundsXYWH(this, left, top, w, h);
}

void TFormServices::SetMaximized(bool flag) {
  if (IsMaximized() != flag) SetState(kServicesMaximized, flag);
}

void TFormServices::SetFullScreen(bool flag) {
  if (IsFullScreen() != flag) SetState(kServicesFullScreen, flag);
}

uint8_t TFormServices::ExecuteModal(TFormServices* owner) {
  // Both references keep self and owner alive while the modal loop runs.
  TRef<TFormServices> self = TRef<TFormServices>::Share(this);
  TRef<TFormServices> heldOwner = TRef<TFormServices>::Share(owner);
  TFormServices* const savedOwner = std::exchange(fModalOwner, owner);
  // The owner's fModalCount counts its running modal children, which makes the owner's IsBusy
  // true.
  if (owner) ++owner->fModalCount;
  // The restore runs even when RunModal raises, and puts back the previous modal owner for nested
  // runs on the same services.
  struct TRestore {
    TFormServices* Services;
    TFormServices* Owner;
    TFormServices* SavedOwner;
    ~TRestore() {
      if (Owner) --Owner->fModalCount;
      Services->fModalOwner = SavedOwner;
    }
  } restore{this, owner, savedOwner};
  return RunModal(owner);
}

bool TFormServices::IsBusy() {
  if (fModalCount > 0) return true;
  // For draw-form services this call can create the menu services on its first use.
  TMenuServices* menus = GetMenuServices();
  return menus && menus->IsPopupOpen();
}

// The text is "dx,dy,w,h" with an optional ",1" for maximized, where dx,dy is the offset of the
// window's centre from the work area's centre, as FormPlacementToText writes it.
void TFormServices::RestorePlacement(const UString& text, TPoint workTopLeft, TPoint workBottomRight,
                                     int32_t defaultWidth, int32_t defaultHeight) {
  const TRect work = WorkRect(workTopLeft, workBottomRight);
  const std::vector<std::u16string_view> fields = SplitAt(text, u',');
  const int32_t dx = IntField(fields, 0, 0);
  const int32_t dy = IntField(fields, 1, 0);
  // A stored size below the window's least size (a damaged text, or one
  // saved before the least size grew) opens at the least size.
  const int32_t w = std::max(SizeField(fields, 2, defaultWidth), fMinSize.X);
  const int32_t h = std::max(SizeField(fields, 3, defaultHeight), fMinSize.Y);
  const bool maximized = fields.size() > 4 && fields[4] == u"1";
  // Example: work (0,0)-(1920,1040) with "100,-20,800,600,1" places the window at (660,200), size
  // 800x600, then clamps it onto a display and maximizes it.
  SetBoundsXYWH(this, MidX(work) + dx - w / 2, MidY(work) + dy - h / 2, w, h);
  KeepOnScreen(false);
  SetMaximized(maximized);
}

// ---- TRootTag ----

void TRootTag::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject*) {
  // Events from any control other than the current root, for example one the tag was moved away
  // from, are ignored.
  if (!fServices || fServices->fRootControl != sender) return;
  if (eventId == kCtlCleanup) {
    fServices->fRootControl = nullptr;
  } else if (eventId == kCtlResized || eventId == kCtlMoved) {
    fServices->NotePlacement();
    if (eventId == kCtlResized) fServices->KeepAskedClientSize();
  }
}

void TRootTag::Cleanup() {
  if (TFormServices* services = std::exchange(fServices, nullptr))
    if (services->fRootTag == this) services->fRootTag = nullptr;
  TEventHandler::Cleanup();
}

// ---- TFormComponent ----

TFormComponent::TFormComponent(TFrameControl* owner, bool followOwner)
    : TFrameControl(owner ? owner->NewChildFrame() : nullptr),
      fOwner(owner),
      fFormServices(FormServicesOfControl(owner)) {
  // The cleanup subscription lets HandleEvent clear fOwner, so Fit and SetFollowOwner stop using a
  // dead owner.
  if (owner) TFrameControl::GetEvents(owner)->Subscribe(kCtlCleanup, this);
  SetFollowOwner(followOwner);
}

void TFormComponent::Cleanup() {
  if (TFrameControl* owner = std::exchange(fOwner, nullptr)) TFrameControl::GetEvents(owner)->UnsubscribeAll(this);
  TFrameControl::Cleanup();
}

void TFormComponent::Finish(bool callInit, bool takeFocus) {
  if (callInit) Init();
  if (takeFocus && fOwner) fOwner->SetFocusedChild(this);
}

void TFormComponent::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  if (sender == fOwner && fOwner) {
    if (eventId == kCtlResized && fFollowOwner) Fit();
    if (eventId == kCtlCleanup) fOwner = nullptr;
  }
  TFrameControl::HandleEvent(sender, eventId, data);
}

void TFormComponent::SetFollowOwner(bool flag) {
  // Unchanged settings return at once, so subscriptions are never added twice.
  if ((fFollowOwner != 0) == flag) return;
  fFollowOwner = flag ? 1 : 0;
  if (!fOwner) return;
  if (flag) {
    TFrameControl::GetEvents(fOwner)->Subscribe(kCtlResized, this);
    // Turning following on fits at once instead of waiting for the owner's next resize.
    Fit();
  } else {
    TFrameControl::GetEvents(fOwner)->Unsubscribe(kCtlResized, this);
  }
}

void TFormComponent::SetMargins(TPoint topLeft, TPoint bottomRight) {
  fMarginTopLeft = topLeft;
  fMarginBottomRight = bottomRight;
  Fit();
}

void TFormComponent::SetMarginsLTRB(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  SetMargins({left, top}, {right, bottom});
}

void TFormComponent::Fit() {
  if (!fOwner) return;
  // A window's menu bar keeps the top of its root.
  const auto* root = dynamic_cast<const TRootControl*>(fOwner);
  // Example: owner 800x600, margins (4,4)-(4,4), root menu bar 24 gives (4,28)-(796,596); owners
  // that are not TRootControl add no menu bar.
  const int32_t top = fMarginTopLeft.Y + (root ? root->MenuBarHeight() : 0);
  SetBoundsRect({fMarginTopLeft.X, top, fOwner->Width() - fMarginBottomRight.X,
                 fOwner->Height() - fMarginBottomRight.Y});
}

// ---- creation and helpers ----

uint8_t NextWindowStyle = 1;

TRef<TFormServices> CreateFormServices(uint8_t kind, bool defaultPlacement) {
  if (!FormServicesFactory) return nullptr;
  TStylesStore* store = CurrentStylesStore();
  // Without a styles store, the fixed colour given here is used as the background.
  const TColor background = store ? store->RampColor(0.0f) : TColor{0xFFFFFFFF};
  TRef<TFormServices> services = FormServicesFactory(kind, background);
  if (services && defaultPlacement) services->SetDefaultPlacement();
  return services;
}

TRef<TFormServices> CreateFormServicesThemed(uint8_t theme, uint8_t kind, bool defaultPlacement) {
  struct TThemeScope {
    uint8_t Saved;
    ~TThemeScope() { ThemeKind = Saved; }
  } scope{std::exchange(ThemeKind, theme)};
  return CreateFormServices(kind, defaultPlacement);
}

TRect GetBoundsOrEmpty(TFormServices* services) { return services ? services->GetBounds() : TRect{}; }

void PopupMenu(TFormServices* services, TMenuDesc* desc, int32_t x, int32_t y, bool freeDesc) {
  // With freeDesc the description is adopted at once, so every early return releases it; on
  // success ownership is detached into Popup.
  TRef<TMenuDesc> owned = freeDesc ? TRef<TMenuDesc>::Adopt(desc) : nullptr;
  if (!services || !desc) return;
  TMenuServices* menus = services->GetMenuServices();
  if (!menus) return;
  menus->Popup(x, y, freeDesc ? owned.Detach() : desc, freeDesc);
}

TFormServices* FormServicesOfControl(TFrameControl* control) {
  TFrameControl* root = RootControlOf(control);
  if (!root) return nullptr;
  TRootTag* tag = root->FindTagOfClass<TRootTag>();
  return tag ? tag->Services() : nullptr;
}

TRef<TMenuDesc> MenuDescFromText(const UString& title, const UString& text) {
  auto desc = MakeRef<TMenuDesc>(title);
  // Entries are "caption|name|shortcut", separated by commas; empty entries are skipped, so
  // "Open|open,,Quit" yields two items, the second with an empty name.
  for (std::u16string_view entry : SplitAt(text, u',')) {
    if (entry.empty()) continue;
    const std::vector<std::u16string_view> parts = SplitAt(entry, u'|');
    const UString caption(parts[0]);
    const UString name(parts.size() > 1 ? parts[1] : std::u16string_view());
    desc->AddItem(caption, name, true);
    TParsedShortcut shortcut;
    if (parts.size() > 2 && ParseShortcut(UString(parts[2]), shortcut))
      desc->SetShortcut(shortcut.Key, shortcut.Modifiers, desc->Count() - 1);
  }
  return desc;
}

UString FormPlacementToText(TFormServices* services, TPoint workTopLeft, TPoint workBottomRight) {
  if (!services) return UString();
  const TRect work = WorkRect(workTopLeft, workBottomRight);
  // PlacementBounds falls back to the last noted bounds when the restored bounds are empty.
  const TRect b = services->PlacementBounds();
  const int64_t values[] = {MidX(b) - MidX(work), MidY(b) - MidY(work), RectWidth(b), RectHeight(b)};
  UString text;
  for (int64_t value : values) {
    if (!text.empty()) text += u',';
    // std::to_string yields only ASCII digits and a minus sign, so widening each char gives the
    // same text.
    for (char c : std::to_string(value)) text += static_cast<char16_t>(c);
  }
  // Example: bounds (660,200)-(1460,800) on work (0,0)-(1920,1040), maximized, give
  // "100,-20,800,600,1".
  if (services->PlacementMaximized()) text += u",1";
  return text;
}

}  // namespace tamrel
