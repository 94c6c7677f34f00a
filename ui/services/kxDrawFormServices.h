// The form services of every window of the program (TDrawFormServices):
// the window (TServiceForm, a draw-frame form), its root control
// (TRootControl, which answers the theme's control styles), its position
// memory, key routing, text input, owned pop-up windows that close when
// the owner is clicked, deactivated or hidden, and the platform's menu
// services. The unit's start-up installs the form factory behind
// CreateFormServices. Main thread only.
//
// The services and their window are linked both ways: the services hold
// the reference the window was created with, the window only a link.
// Whichever is cleaned up first clears the other's link; the services
// release the window, and a window freed on close (the first window of the
// process) releases the services only when their holder handed a reference
// over to it (HandOverToWindow).
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "ui/controls/kxFrameControls.h"
#include "ui/drawform/kxDrawFrameForm.h"
#include "ui/input/kxTextInputClient.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

class TControlStyles;
class TDrawFormServices;
class TFormPosHelper;
class TMenuServices;
class TServiceForm;

// Fixed settings: owned pop-ups get a drop-shadow window, and a click into
// the owner is only used to close its pop-ups. Both off.
extern bool PopupShadows;
extern bool PopupClickCloses;

// The surface kind of new windows of a theme: the software-capable kind
// for the light theme, the GPU kind for the dark one.
uint8_t SurfaceKindOfTheme(uint8_t theme) noexcept;

// The root of a window's control tree; it answers the styles of the theme
// the window was made in, shared by every window of that theme.
class TRootControl : public TFrameControl {
public:
  TRootControl(TDrawFrame* frame, uint8_t theme);
  void Cleanup() override;

  // The theme's control styles, made on the first request of any window
  // (for this window's resolution) and cached here.
  TControlStyles* GetStyles() override;
  void Resized() override { TFrameControl::Resized(); }
  void ReleaseStyles();

  uint8_t Theme() const noexcept { return fTheme; }
  TControlStyles* Styles() const noexcept { return fStyles.Get(); }
  // The height of the window's menu bar along the top of the root; the
  // components that fill the root start below it.
  int32_t MenuBarHeight() const noexcept { return fMenuBarHeight; }
  void SetMenuBarHeight(int32_t height);

private:
  uint8_t fTheme;
  int32_t fMenuBarHeight = 0;
  TRef<TControlStyles> fStyles;
};

class TServiceForm : public TDrawFrameForm {
public:
  explicit TServiceForm(uint8_t surfaceKind);
  // Closes the owned windows, detaches the root control and its styles,
  // unlinks the services, releases the reference handed over to it and the
  // root.
  void Cleanup() override;

  // Activation changes close the owned windows; hiding also drops the
  // shadow and leaves the owner's list; a change of place, size or state
  // is noted as the services' placement.
  void FormChanged(uint8_t kind) override;
  // The services' MinSize holds; the edge that moved keeps its place.
  void AdjustBounds(TRect& rect) override;
  // Refused by OnCloseQuery, else kServicesClosed, then hide (and free for
  // FreeOnClose).
  void CloseQuery(uint8_t& action) override;
  // A button-down first closes the owned windows.
  void MouseEvent(uint8_t state, int32_t x, int32_t y, int32_t button, uint8_t kind) override;

  // Closes the owned windows, last first; whether any was closed.
  bool CloseOwnedWindows();

  TRootControl* RootControl() const noexcept { return fRootControl; }
  TDrawFormServices* Services() const noexcept { return fServices; }
  TKxForm* ShadowForm() const noexcept { return fShadowForm.Get(); }

private:
  friend class TDrawFormServices;
  TRootControl* fRootControl = nullptr;  // owned
  TDrawFormServices* fServices = nullptr;  // a link without a reference
  TRef<TFormServices> fHandedServices;     // set by HandOverToWindow
  TRef<TKxForm> fShadowForm;
};

class TDrawFormServices : public TFormServices {
public:
  // The window for the current theme, set up for the kind, with its
  // position memory and root control.
  explicit TDrawFormServices(uint8_t kind);
  void Cleanup() override;

  void SetInputEnabled(bool flag) override;
  UString GetCaption() override;
  void SetCaption(const UString& text) override;
  bool GetState(int32_t index) override;
  void SetState(int32_t index, bool flag) override;
  TRect GetBounds() override;
  void SetBounds(TPoint topLeft, TPoint bottomRight) override;
  bool IsActive() override;
  // Made through MenuServicesFactory on the first request; nil without one.
  TMenuServices* GetMenuServices() override;
  void HandOverToWindow(TRef<TFormServices> reference) override;
  void SetCaptureCursor(int32_t code) override;
  // Stores the size and gives it to the form's controller.
  void SetMinSize(TPoint size) override;
  uint8_t RunModal(TFormServices* owner) override;
  // The old client gets its handler back (open compositions are ended);
  // the new one reports compositions to these services first.
  void SetInputClient(TTextInputClient* client) override;
  TTextInputClient* GetInputClient() override;
  void Flush() override;
  // Shown owned by the owner's window; a draw-form owner keeps it in its
  // owned list until it is hidden or closed.
  void ShowOwned(TFormServices* owner) override;
  void EndModal(uint8_t result) override;
  TRect GetRestoredBounds() override;
  bool ShowEffectImage(TImage* image, double opacity, bool releaseAfter) override;
  bool EffectOperationB() override;
  bool EffectOperationC() override;

  // Every direct child of the root control repaints now.
  void RedrawAll();

  TServiceForm* Form() const noexcept { return fForm; }
  TFormPosHelper* PosHelper() const noexcept { return fPosHelper.Get(); }
  uint8_t ModalResult() const noexcept { return fModalResult; }
  int32_t OwnedCount() const noexcept { return static_cast<int32_t>(fOwnedServices.size()); }
  TDrawFormServices* OwnedAt(int32_t index) const noexcept;
  TDrawFormServices* OwnerServices() const noexcept { return fOwnerServices; }
  int32_t InputNesting() const noexcept { return fInputNesting; }

private:
  friend class TServiceForm;
  // The form's key hook: to the last owned window, else to this one.
  void HandleKey(TKeyboardData* data);
  void HandleInput(TTextInputClient* client, int32_t event, TRefObject* data);
  void PopupClosed(TMenuServices* services);
  void LeaveOwner() noexcept;
  void MakeShadow();

  TServiceForm* fForm = nullptr;  // the reference it was created with
  TRef<TFormPosHelper> fPosHelper;
  uint8_t fModalResult = 0;
  std::vector<TDrawFormServices*> fOwnedServices;  // links; each leaves when hidden or released
  TDrawFormServices* fOwnerServices = nullptr;
  TRef<TMenuServices> fMenuServices;
  TMethod<void(TKeyboardData* data)> fKeyRouter;
  TTextInputHandler fPrevInputHandler;
  int32_t fInputNesting = 0;
};

// The services' window when obj is draw-form services, else nil.
TServiceForm* ServicesForm(TRefObject* obj);

// The start-up installs the form factory; the shut-down puts the previous
// one back and releases the per-theme control styles.
void InitializeDrawFormServices();
void FinalizeDrawFormServices();

}  // namespace tamrel
