// The base of the modal dialogs: TFrameDialogForm fills its window with a
// content panel above a row of buttons (TButtonsPanel), and ends the modal
// run with 1 when its OK button is clicked and 0 for its Cancel button,
// which the window's button helper also clicks on Enter and Escape.
// Dialogs put their controls on the content panel and add their buttons.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/text/kxByteString.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

class TButtonsPanel;
class TFrameButton;

// The fixed names of a dialog's OK and Cancel buttons.
inline constexpr char16_t kDialogOkName[] = u"{BCE04BDD-5BD4-4F17-84A8-57933FAF6C5A}";
inline constexpr char16_t kDialogCancelName[] = u"{11B26CFF-2F32-4603-BE9D-78D2CAFB49BB}";
// Modal results of the two buttons.
inline constexpr uint8_t kDialogResultOk = 1;
inline constexpr uint8_t kDialogResultCancel = 0;

using TButtonsLayoutHook = TMethod<void(TButtonsPanel* panel)>;

// A row of push buttons, right-aligned in the order they were added and
// vertically centred, each keeping its own size: the style's default
// width, or its caption's when that is wider.
class TButtonsPanel : public TFramePanel {
public:
  // Margins 10, 13, 10, 13 and spacing 8, scaled.
  explicit TButtonsPanel(TDrawFrame* frame);

  // Lays the buttons out, then the inherited handling.
  void Resized() override;
  // The layout hook (the owner relayouts), then event 1.
  void Changed(TRefObject* data) override;
  // 0 without buttons.
  int32_t GetWidth() override;
  int32_t GetHeight() override;

  // A push button through the factory hook, named and captioned; the
  // handler (when given) follows its clicks (event 13). Nil when no button
  // could be made.
  TFrameButton* AddButton(const UString& caption, const TByteString& name, TEventHandler* handler);
  // The default button; without a caption "BtnOk" of "Common", or "Ok".
  TFrameButton* AddOkButton(const TByteString& name, TEventHandler* handler, const UString& caption = UString());
  // The cancel button; without a caption "BtnCancel" of "Common", or "Cancel".
  TFrameButton* AddCancelButton(const TByteString& name, TEventHandler* handler,
                                const UString& caption = UString());
  // Nil outside 0..count - 1.
  TFrameButton* GetButton(int32_t index) const noexcept;
  int32_t ButtonCount() const noexcept { return static_cast<int32_t>(fButtons.size()); }
  void LayoutButtons();

  TButtonsLayoutHook LayoutHook;
  // Left, top, right, bottom.
  TRect Margins{0, 0, 0, 0};
  int32_t Spacing = 0;

private:
  std::vector<TFrameButton*> fButtons;  // children: the child list holds them
};

class TFrameDialogForm : public TFormComponent {
public:
  TFrameDialogForm(TFrameControl* owner, bool followOwner);

  // Clicks of the OK and Cancel buttons end the modal run; then the
  // inherited handling. Subclasses pass the events they leave alone.
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  // Lays the panels out, then the inherited handling.
  void Resized() override;

  // Each made on first use, laid out with the form.
  TFramePanel* GetClientPanel();
  TButtonsPanel* GetButtonsPanel();
  TFramePanel* ClientPanel() const noexcept { return fClientPanel; }
  TButtonsPanel* ButtonsPanel() const noexcept { return fButtonsPanel; }
  // The content area above the buttons gets the height asked.
  void SetClientSize(int32_t width, int32_t height);
  TFrameButton* AddOkButton(const UString& caption = UString());
  TFrameButton* AddCancelButton(const UString& caption = UString());
  // The buttons panel at the bottom, as tall as it wants to be; the content
  // panel above it.
  void LayoutPanels();

private:
  void ButtonsChanged(TButtonsPanel* panel);

  TFramePanel* fClientPanel = nullptr;     // a child
  TButtonsPanel* fButtonsPanel = nullptr;  // a child
};

}  // namespace tamrel
