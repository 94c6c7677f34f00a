/*
 * Backs form services with drawn frame forms. Each TDrawFormServices creates a TServiceForm and a
 * TRootControl that shares the form's root frame, wires the form's key, resize and move callbacks
 * to them, and forwards caption, state, bounds, modal, input-method and effect requests to the
 * form. Services and form point at each other, and Cleanup on either side cuts both links before
 * any reference is dropped. Windows shown over a draw-services owner join the owner's owned list
 * and can get a fading shadow window. They are closed newest first on activation changes, mouse
 * downs and hiding. InitializeDrawFormServices installs the factory, and FinalizeDrawFormServices
 * restores the previous factory and drops the shared styles.
 */
#include "ui/services/kxDrawFormServices.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/events/kxEventList.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/forms/kxFormsUtils.h"
#include "ui/menus/kxMenuServices.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {

// Read by ShowOwned when a window joins an owner's list.
bool PopupShadows = false;
// When set, a mouse event in a window that has open owned windows only closes them and reaches
// nothing else.
bool PopupClickCloses = false;

namespace {

// Serves both as the margin added around the window and as the width of the fading border.
constexpr int32_t kShadowSize = 8;
constexpr int32_t kShadowOpacity = 64;  // of 256

// Theme 0 uses slot 0 and every other theme shares slot 1; the styles live until
// FinalizeDrawFormServices.
TRef<TControlStyles> gThemeStyles[2];
// The factory that was active before installation, restored on finalizing; gInstalled makes
// installing happen once.
TFormServicesFactory gPreviousFactory;
bool gInstalled = false;

std::size_t ThemeSlot(uint8_t theme) noexcept { return theme == 0 ? 0 : 1; }

TRef<TFormServices> MakeDrawFormServices(uint8_t kind, TColor background) {
  // The default colour is set before each form is built.
  SetDefaultFormColor(background);
  return MakeRef<TDrawFormServices>(kind);
}

// Ends a dispatch level of the form when it leaves scope, so a raising key
// handler leaves the levels balanced.
struct TDispatchLevel {
  // The reference keeps the form alive until EndDispatch, even when a handler releases it.
  explicit TDispatchLevel(TDrawFrameForm* form) : Form(TRef<TDrawFrameForm>::Share(form)) { Form->BeginDispatch(); }
  ~TDispatchLevel() { Form->EndDispatch(); }
  TDispatchLevel(const TDispatchLevel&) = delete;
  TDispatchLevel& operator=(const TDispatchLevel&) = delete;
  TRef<TDrawFrameForm> Form;
};

// The fade of the shadow's border: a smooth step over 0..255.
int32_t ShadowFade(double x) {
  // Continuous at 128: x 64 gives 32, x 128 gives 128 and x 192 gives 223.
  if (x <= 128) return static_cast<int32_t>(std::nearbyint(x * x / 128));
  return 255 - static_cast<int32_t>(std::nearbyint((255 - x) * (255 - x) / 128));
}

// Distance in pixels from the nearer edge, or -1 inside the border.
int32_t BorderStep(int32_t position, int32_t size) noexcept {
  // For size 20, position 3 gives 3, position 17 gives 2 and position 10 gives -1.
  const int32_t fromEdge = std::min(position, size - 1 - position);
  return fromEdge < kShadowSize ? fromEdge : -1;
}

// A black picture whose alpha fades in over the outer pixels; the middle
// stays transparent.
TRef<TDirectBitmap> ShadowBitmap(int32_t width, int32_t height) {
  auto bitmap = MakeRef<TDirectBitmap>(width, height, FormatA8R8G8B8);
  bitmap->FillRect(bitmap->Bounds(), kTransparentColor);
  for (int32_t y = 0; y < height; ++y) {
    const int32_t row = BorderStep(y, height);
    // Rows scale to 0..256, where 256 means full strength for inner rows, while columns scale to
    // 0..255. For example, row 2 and an inner column give 255 * 32 / 256 = 31.
    const int32_t rowFactor = row < 0 ? 256 : ShadowFade(row * 256.0 / kShadowSize);
    for (int32_t x = 0; x < width; ++x) {
      const int32_t column = BorderStep(x, width);
      // Inner pixels keep the transparent fill.
      if (column < 0 && row < 0) continue;
      const int32_t columnAlpha = column < 0 ? 255 : ShadowFade(column * 255.0 / kShadowSize);
      const auto alpha = static_cast<uint8_t>(std::clamp(columnAlpha * rowFactor / 256, 0, 255));
      bitmap->FillRect({x, y, x + 1, y + 1}, MakeColor(0, 0, 0, alpha));
    }
  }
  return bitmap;
}

}  // namespace

uint8_t SurfaceKindOfTheme(uint8_t theme) noexcept { return theme == 0 ? kDrawerAny : kDrawerGpu; }

// Null for objects that are not draw services, and for services whose form is gone.
TServiceForm* ServicesForm(TRefObject* obj) {
  auto* services = dynamic_cast<TDrawFormServices*>(obj);
  return services ? services->Form() : nullptr;
}

void InitializeDrawFormServices() {
  if (gInstalled) return;
  // InstallHook hands back the factory it replaced.
  gPreviousFactory = InstallHook(FormServicesFactory, TFormServicesFactory::Of<&MakeDrawFormServices>());
  gInstalled = true;
}

void FinalizeDrawFormServices() {
  if (gInstalled) {
    FormServicesFactory = std::exchange(gPreviousFactory, {});
    gInstalled = false;
  }
  // The shared styles are dropped even when installation never took place.
  for (TRef<TControlStyles>& styles : gThemeStyles) styles.Reset();
}

// ---- TRootControl ----

TRootControl::TRootControl(TDrawFrame* frame, uint8_t theme) : TFrameControl(frame), fTheme(theme) {}

void TRootControl::Cleanup() {
  ReleaseStyles();
  TFrameControl::Cleanup();
}

// The first root of a theme creates the shared styles with its frame's device; later roots share
// them. Returns null when the theme has no store.
TControlStyles* TRootControl::GetStyles() {
  if (fStyles) return fStyles.Get();
  TRef<TControlStyles>& shared = gThemeStyles[ThemeSlot(fTheme)];
  if (!shared) {
    TStylesStore* store = GetStylesStore(fTheme);
    if (!store) return nullptr;
    shared = MakeRef<TControlStyles>(store, Frame() ? Frame()->Device() : nullptr);
  }
  fStyles = shared;
  return fStyles.Get();
}

void TRootControl::ReleaseStyles() { fStyles.Reset(); }

void TRootControl::SetMenuBarHeight(int32_t height) {
  // Negative heights become 0; an unchanged height does nothing.
  height = std::max(height, 0);
  if (height == fMenuBarHeight) return;
  fMenuBarHeight = height;
  // The components that follow the root fit themselves again.
  Resized();
}

// ---- TServiceForm ----

TServiceForm::TServiceForm(uint8_t surfaceKind) : TDrawFrameForm(surfaceKind) {}

// Owned windows are closed while fServices is still set, because CloseOwnedWindows needs it. The
// two-way link is cut before the handed reference goes, since releasing that reference may free
// the services. The root reference taken over in the services constructor is dropped last.
void TServiceForm::Cleanup() {
  CloseOwnedWindows();
  TRootControl* root = std::exchange(fRootControl, nullptr);
  if (root) {
    // The root gives up its frame; the returned reference is released at once.
    root->SetFrame(nullptr).Reset();
    root->ReleaseStyles();
  }
  if (TDrawFormServices* services = std::exchange(fServices, nullptr)) services->fForm = nullptr;
  fHandedServices.Reset();
  if (root) TRefObject::DropReference(root);
  fShadowForm.Reset();
  TDrawFrameForm::Cleanup();
}

void TServiceForm::FormChanged(uint8_t kind) {
  // The dispatch level spans the whole handler, including the base class call.
  TDispatchLevel level(this);
  if (kind == kFormActivated || kind == kFormDeactivated) {
    CloseOwnedWindows();
  } else if (kind == kFormVisible && !Visible() && fServices) {
    fShadowForm.Reset();
    CloseOwnedWindows();
    fServices->LeaveOwner();
  }
  TDrawFrameForm::FormChanged(kind);
  // The position memory has followed the change: what the window saves
  // once it is gone is what the user last gave it, also when the client
  // area kept its size.
  if (fServices && (kind == kFormPosition || kind == kFormSize || kind == kFormWindowState))
    fServices->NotePlacement();
}

void TServiceForm::AdjustBounds(TRect& rect) {
  TDrawFrameForm::AdjustBounds(rect);
  if (!fServices) return;
  const TPoint minSize = fServices->MinSize();
  const TRect current = BoundsRect();
  if (RectWidth(rect) < minSize.X) {
    if (rect.Left > current.Left)
      rect.Left = rect.Right - minSize.X;
    else
      rect.Right = rect.Left + minSize.X;
  }
  if (RectHeight(rect) < minSize.Y) {
    if (rect.Top > current.Top)
      rect.Top = rect.Bottom - minSize.Y;
    else
      rect.Bottom = rect.Top + minSize.Y;
  }
}

void TServiceForm::CloseQuery(uint8_t& action) {
  if (!fServices) {
    action = kCloseHide;
    return;
  }
  // The shared reference keeps the services alive while the close handler runs.
  TRef<TDrawFormServices> services = TRef<TDrawFormServices>::Share(fServices);
  if (services->OnCloseQuery && !services->OnCloseQuery(services.Get())) {
    action = kCloseIgnore;
    return;
  }
  action = services->FreeOnClose() ? kCloseFree : kCloseHide;
  // The closed event fires only once closing is allowed, and after the action is set.
  if (TEvents* events = services->Events()) events->Dispatch(kServicesClosed, nullptr);
}

void TServiceForm::MouseEvent(uint8_t state, int32_t x, int32_t y, int32_t button, uint8_t kind) {
  if (PopupClickCloses && fServices && fServices->OwnedCount() > 0) {
    if (kind == kMouseEventDown) CloseOwnedWindows();
    return;
  }
  if (kind == kMouseEventDown) CloseOwnedWindows();
  TDrawFrameForm::MouseEvent(state, x, y, button, kind);
}

// Closes newest first and returns whether any window closed. Each entry is popped and its owner
// link cleared before Close, so its own LeaveOwner does not touch the list being walked. Both
// references keep the objects alive through Close.
bool TServiceForm::CloseOwnedWindows() {
  if (!fServices) return false;
  bool closed = false;
  std::vector<TDrawFormServices*>& owned = fServices->fOwnedServices;
  while (!owned.empty()) {
    TDrawFormServices* services = owned.back();
    owned.pop_back();
    TRef<TDrawFormServices> hold = TRef<TDrawFormServices>::Share(services);
    services->fOwnerServices = nullptr;
    if (TServiceForm* form = services->fForm) {
      TRef<TServiceForm> holdForm = TRef<TServiceForm>::Share(form);
      form->fShadowForm.Reset();
      form->Close();
    }
    closed = true;
    // A close handler may have released the window that owns the list.
    if (!fServices) break;
  }
  return closed;
}

// ---- TDrawFormServices ----

TDrawFormServices::TDrawFormServices(uint8_t kind) : TFormServices(kind) {
  // The floating object lives only while this form is constructed.
  TRef<TServiceForm> form;
  {
    // Kind 6 is the floating picture of a drag; a hint asks for one too.
    TNextFormFloating floating(kind == kWindowKindPopupAlt || NextFormFloating != 0);
    form = TRef<TServiceForm>::Adopt(new TServiceForm(SurfaceKindOfTheme(ThemeKind)));
  }
  switch (kind) {
    case kWindowKindNoMinimize:
      form->SetBorderIcons(form->BorderIcons() & ~2);
      break;
    case kWindowKindTitled:
      form->SetBorderStyle(kBorderDialog);
      break;
    case kWindowKindDialog:
      form->SetBorderStyle(kBorderDialog);
      form->SetBorderIcons(1);
      break;
    case kWindowKindTool:
      form->SetBorderIcons(5);
      break;
    case kWindowKindPopup:
    case kWindowKindPopupAlt:
      form->SetBorderStyle(kBorderPopup);
      form->SetStateFlagA(false);
      break;
    default:
      break;
  }
  // Supplies the placement that GetRestoredBounds reports.
  fPosHelper = MakeRef<TFormPosHelper>(form.Get());
  form->SetStateFlagA(kind != kWindowKindDialog && kind != kWindowKindTool);

  // The root control shares the form's root frame with the form.
  TDrawFrame* frame = form->RootFrame();
  // The extra reference belongs to the root control, which shares the frame.
  TRefObject::AddReference(frame);
  auto root = TRef<TRootControl>::Adopt(new TRootControl(frame, ThemeKind));
  TFrameControl* rootControl = root.Get();
  // The root's key delivery; HandleKey decides which services' router gets a key.
  fKeyRouter = TMethod<void(TKeyboardData*)>::Of<&DeliverKey>(rootControl);
  form->OnKey = TMethod<void(TKeyboardData*)>::Bind<&TDrawFormServices::HandleKey>(this);
  form->OnResize = TMethod<void(int32_t, int32_t)>::Bind<&TFrameControl::SetSize>(rootControl);
  form->OnMoved = TMethod<void()>::Bind<&TFrameControl::Moved>(rootControl);
  // Sizes the root to the client area once; later sizes come through OnResize.
  root->SetSizePoint(form->ClientSize());

  SetRootControl(rootControl);
  // The form takes over the root reference, and fForm keeps the form reference; each is dropped in
  // the matching Cleanup.
  form->fRootControl = root.Detach();
  form->fServices = this;
  fForm = form.Detach();
}

void TDrawFormServices::Cleanup() {
  // Detaching the input client first ends open compositions and restores the client's earlier
  // handler while the form still exists.
  SetInputClient(nullptr);
  fPosHelper.Reset();
  if (TServiceForm* form = std::exchange(fForm, nullptr)) {
    form->CloseOwnedWindows();
    form->fServices = nullptr;
    TRefObject::DropReference(form);
  }
  LeaveOwner();
  // Owned services are orphaned, not closed; their forms were closed just above.
  for (TDrawFormServices* owned : fOwnedServices) owned->fOwnerServices = nullptr;
  TFormServices::Cleanup();
  fOwnedServices.clear();
  fMenuServices.Reset();
}

void TDrawFormServices::HandOverToWindow(TRef<TFormServices> reference) {
  // Only a reference to this very object is kept. The form then keeps the services alive until its
  // own Cleanup.
  if (fForm && reference.Get() == this) fForm->fHandedServices = std::move(reference);
}

// An index out of range gives null.
TDrawFormServices* TDrawFormServices::OwnedAt(int32_t index) const noexcept {
  return index >= 0 && index < OwnedCount() ? fOwnedServices[static_cast<std::size_t>(index)] : nullptr;
}

void TDrawFormServices::LeaveOwner() noexcept {
  // Does nothing without an owner.
  if (TDrawFormServices* owner = std::exchange(fOwnerServices, nullptr)) std::erase(owner->fOwnedServices, this);
}

void TDrawFormServices::SetInputEnabled(bool flag) {
  if (InputEnabled() == flag) return;
  TFormServices::SetInputEnabled(flag);
  // Mirrors the flag into the form, where 1 means input is disabled.
  if (fForm) fForm->InputDisabled = flag ? 0 : 1;
}

UString TDrawFormServices::GetCaption() { return fForm ? fForm->Caption() : UString(); }

void TDrawFormServices::SetCaption(const UString& text) {
  if (fForm) fForm->SetCaption(text);
}

// Returns false without a form or for an unknown index. The surface state is true only on a GPU
// drawer.
bool TDrawFormServices::GetState(int32_t index) {
  if (!fForm) return false;
  switch (index) {
    case kServicesVisible:
      return fForm->Visible();
    case kServicesMinimized:
      return (fForm->WindowState() & kWindowMinimized) != 0;
    case kServicesMaximized:
      return (fForm->WindowState() & kWindowMaximized) != 0;
    case kServicesFullScreen:
      return fForm->IsFullScreen();
    case kServicesSurface:
      return fForm->Surface() && fForm->Surface()->Drawer() && fForm->Surface()->Drawer()->Kind() == kDrawerGpu;
    default:
      return false;
  }
}

void TDrawFormServices::SetState(int32_t index, bool flag) {
  if (!fForm) return;
  // Held so that a handler releasing fForm cannot free the form mid-call. withBit sets or clears
  // one bit and keeps the other state bits.
  TRef<TServiceForm> form = TRef<TServiceForm>::Share(fForm);
  const auto withBit = [&](uint8_t bit) {
    const uint8_t state = form->WindowState();
    form->SetWindowState(flag ? static_cast<uint8_t>(state | bit) : static_cast<uint8_t>(state & ~bit));
  };
  switch (index) {
    case kServicesVisible:
      if (form->Visible() != flag) form->SetVisible(flag);
      break;
    case kServicesMinimized:
      withBit(kWindowMinimized);
      break;
    case kServicesMaximized:
      withBit(kWindowMaximized);
      break;
    case kServicesFullScreen:
      if (form->IsFullScreen() != flag) {
        form->SetFullScreen(flag);
        // The root follows the new client size.
        if (form->fRootControl) form->fRootControl->SetSizePoint(form->ClientSize());
      }
      break;
    case kServicesSurface:
      form->RecreateSurface(flag ? kDrawerGpu : kDrawerAny);
      break;
    default:
      break;
  }
}

TRect TDrawFormServices::GetBounds() { return fForm ? fForm->BoundsRect() : TRect{}; }

void TDrawFormServices::SetBounds(TPoint topLeft, TPoint bottomRight) {
  if (fForm) fForm->SetBounds(topLeft, bottomRight);
}

bool TDrawFormServices::IsActive() { return fForm && fForm->IsActive(); }

TMenuServices* TDrawFormServices::GetMenuServices() {
  // Created once. It stays null without a factory or a form, and a later call tries again.
  if (fMenuServices || !MenuServicesFactory || !fForm) return fMenuServices.Get();
  TFrameControl* root = RootControl();
  fMenuServices = MenuServicesFactory(root ? root->GetStyles() : nullptr, fForm->Controller()->Handle());
  if (fMenuServices) fMenuServices->OnPopupClosed = TPopupClosedProc::Bind<&TDrawFormServices::PopupClosed>(this);
  return fMenuServices.Get();
}

void TDrawFormServices::PopupClosed(TMenuServices* services) {
  // The menu may have covered any part of the window.
  if (services == fMenuServices.Get() && fForm) fForm->ResizeSurface(true);
}

void TDrawFormServices::SetCaptureCursor(int32_t code) {
  TFormServices::SetCaptureCursor(code);
  if (fForm) fForm->CaptureCursor = code;
}

void TDrawFormServices::SetMinSize(TPoint size) {
  TFormServices::SetMinSize(size);
  if (fForm && fForm->Controller()) fForm->Controller()->SetLeastSize(size);
}

uint8_t TDrawFormServices::RunModal(TFormServices* owner) {
  // Stays 0 unless EndModal stores a result while the modal loop runs.
  fModalResult = 0;
  if (fForm) {
    TRef<TServiceForm> form = TRef<TServiceForm>::Share(fForm);
    form->ShowModal(ServicesForm(owner));
  }
  return fModalResult;
}

void TDrawFormServices::SetInputClient(TTextInputClient* client) {
  if (!fForm || !fForm->Controller()) return;
  TFormController* controller = fForm->Controller();
  // Switching clients closes any composition levels still open, gives the old client back its
  // earlier handler, and chains the new one; the same client again changes nothing.
  if (client == controller->InputClient()) return;
  if (TTextInputClient* old = controller->InputClient()) {
    // A composition the old client left open closes its dispatch levels.
    for (; fInputNesting > 0; --fInputNesting) fForm->EndDispatch();
    old->InstallHandler(std::exchange(fPrevInputHandler, {}));
  }
  controller->SetInputClient(client);
  if (client) fPrevInputHandler = client->InstallHandler(TTextInputHandler::Bind<&TDrawFormServices::HandleInput>(this));
}

void TDrawFormServices::HandleInput(TTextInputClient* client, int32_t event, TRefObject* data) {
  // Counts nested compositions so that SetInputClient can close what remains; an end without a
  // matching begin is ignored.
  if (fForm && fForm->Controller() && client == fForm->Controller()->InputClient()) {
    if (event == kTextInputCompositionBegins) {
      ++fInputNesting;
      fForm->BeginDispatch();
    } else if (event == kTextInputCompositionEnds && fInputNesting > 0) {
      --fInputNesting;
      fForm->EndDispatch();
    }
  }
  // The earlier handler sees every event, whether or not it was counted.
  if (fPrevInputHandler) fPrevInputHandler(client, event, data);
}

TTextInputClient* TDrawFormServices::GetInputClient() {
  return fForm && fForm->Controller() ? fForm->Controller()->InputClient() : nullptr;
}

void TDrawFormServices::Flush() {
  if (!fForm) return;
  // Opens a dispatch level and closes it at once, so whatever EndDispatch does happens now.
  TDispatchLevel level(fForm);
}

void TDrawFormServices::ShowOwned(TFormServices* owner) {
  // Does nothing without a form or when already visible.
  if (!fForm || GetState(kServicesVisible)) return;
  TRef<TServiceForm> form = TRef<TServiceForm>::Share(fForm);
  auto* drawOwner = dynamic_cast<TDrawFormServices*>(owner);
  // A foreign owner, or this object itself, shows the window without list membership or a shadow.
  if (!drawOwner || drawOwner == this) {
    form->ShowOwned(ServicesForm(owner));
    return;
  }
  LeaveOwner();
  fOwnerServices = drawOwner;
  form->ShowOwned(drawOwner->fForm);
  // The link is undone when showing failed, and the window joins the owner's list only once it is
  // visible.
  if (!form->Visible()) {
    fOwnerServices = nullptr;
    return;
  }
  if (PopupShadows) MakeShadow();
  drawOwner->fOwnedServices.push_back(this);
}

void TDrawFormServices::MakeShadow() {
  TServiceForm* ownerForm = fOwnerServices ? fOwnerServices->fForm : nullptr;
  if (!fForm || !ownerForm) return;
  TRect bounds = fForm->BoundsRect();
  // The shadow window is kShadowSize larger on every side; the form holds it until hiding or
  // closing.
  InflateRect(bounds, kShadowSize, kShadowSize);
  auto shadow = MakeRef<TKxForm>();
  shadow->SetBorderStyle(kBorderNone);
  shadow->SetBounds({bounds.Left, bounds.Top}, {bounds.Right, bounds.Bottom});
  TRef<TDirectBitmap> bitmap = ShadowBitmap(RectWidth(bounds), RectHeight(bounds));
  shadow->Controller()->ShowEffectImage(bitmap.Get(), kShadowOpacity, false);
  fForm->fShadowForm = shadow;
  shadow->ShowOwned(ownerForm);
}

void TDrawFormServices::EndModal(uint8_t result) {
  if (!fForm) {
    fModalResult = 0;
    return;
  }
  TRef<TServiceForm> form = TRef<TServiceForm>::Share(fForm);
  form->Close();
  fModalResult = result;
}

// Without the window the placement noted last stands.
TRect TDrawFormServices::GetRestoredBounds() {
  // Uses the helper's normal bounds while a window exists, otherwise the current bounds, which are
  // empty without a form.
  return fForm && fPosHelper ? fPosHelper->NormalBounds() : GetBounds();
}

bool TDrawFormServices::ShowEffectImage(TImage* image, double opacity, bool releaseAfter) {
  bool shown = false;
  if (fForm && fForm->Controller()) {
    TRefObject* bitmap = image ? image->DirectBitmap() : nullptr;
    // An opacity of 0..1 is scaled to 256 parts, so 0.5 gives 128.
    shown = fForm->Controller()->ShowEffectImage(bitmap, static_cast<int32_t>(std::nearbyint(opacity * 256)), false);
  }
  // The image reference is dropped whenever releaseAfter is set, even when nothing was shown.
  if (releaseAfter && image) TRefObject::DropReference(image);
  return shown;
}

bool TDrawFormServices::EffectOperationB() {
  return fForm && fForm->Controller() && fForm->Controller()->EffectOperationB();
}

bool TDrawFormServices::EffectOperationC() {
  return fForm && fForm->Controller() && fForm->Controller()->EffectOperationC();
}

void TDrawFormServices::HandleKey(TKeyboardData* data) {
  // While owned windows exist, keys go only to the newest one, inside its dispatch level and only
  // when its input is enabled; this window gets none.
  if (!fOwnedServices.empty()) {
    TRef<TDrawFormServices> last = TRef<TDrawFormServices>::Share(fOwnedServices.back());
    if (!last->fForm) return;
    TDispatchLevel level(last->fForm);
    if (last->InputEnabled() && last->fKeyRouter) last->fKeyRouter(data);
    return;
  }
  if (InputEnabled() && fKeyRouter) fKeyRouter(data);
}

void TDrawFormServices::RedrawAll() {
  // Every direct child of the root asks for a redraw, then Flush runs a dispatch level.
  if (TFrameControl* root = RootControl())
    for (int32_t i = 0; i < root->ChildCount(); ++i) root->ChildAt(i)->RequestRedraw();
  Flush();
}

}  // namespace tamrel
