// Control trees for the control tests: a root control on a test frame
// device that answers the window's styles, controls that log what they are
// told into a shared list, and key records.
#pragma once

#include <string>
#include <vector>

#include "tests/ui/frames/FrameTestKit.h"
#include "tests/ui/styles/StyleTestHelpers.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/controls/kxFrameControls.h"

namespace tamrel {

inline TByteString NameOf(const char* name) {
  UString text;
  for (const char* c = name; *c; ++c) text.push_back(static_cast<char16_t>(*c));
  return TByteString::FromText(text);
}

// The window's root control: answers the styles the test gives it.
class TTestRootControl : public TFrameControl {
public:
  using TFrameControl::TFrameControl;
  TControlStyles* GetStyles() override { return Styles.Get(); }
  TRef<TControlStyles> Styles;
};

// Follows one control's events and writes "name: code" lines.
class TEventLogger : public TEventHandler {
public:
  explicit TEventLogger(TLines* log) : Log(log) {}
  // A logger kept by value may go before the controls it follows: it leaves
  // their event tables first.
  ~TEventLogger() override { TEventHandler::Cleanup(); }
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject*) override {
    auto* control = dynamic_cast<TFrameControl*>(sender);
    Log->push_back((control ? control->Name().ToAnsi() : std::string("?")) + ": " + std::to_string(eventId));
  }
  // Subscribes to the given codes of the control.
  void Follow(TFrameControl* control, std::initializer_list<int32_t> codes) {
    for (int32_t code : codes) TFrameControl::GetEvents(control)->Subscribe(code, this);
  }
  TLines* Log;
};

// A window: device, root control with built-in light styles at the DPI.
struct TControlWindow {
  explicit TControlWindow(float dpi = 96) {
    Device = TRef<TTestFrameDevice>::Adopt(new TTestFrameDevice(dpi, dpi));
    Root = TRef<TTestRootControl>::Adopt(new TTestRootControl(NewRootFrame(Device.Get()).Detach()));
    Store = BuiltInStore(0);
    Root->Styles = MakeRef<TControlStyles>(Store.Get(), Device.Get());
    Root->SetNameText(NameOf("root"));
    Root->SetSize(400, 300);
  }
  ~TControlWindow() {
    Root.Reset();
    ReleasePendingHandlers();
  }
  // A control of class T on a new child frame of parent.
  template <class T = TGroupControl>
  T* Add(TFrameControl* parent, const char* name, bool tabStop = false, TRect bounds = {0, 0, 20, 20}) {
    auto* control = new T(parent->NewChildFrame());
    control->SetNameText(NameOf(name));
    control->SetBoundsRect(bounds);
    control->SetTabStop(tabStop);
    // The parent's list holds the control.
    TRefObject::DropReference(control);
    return control;
  }

  TRef<TTestFrameDevice> Device;
  TRef<TTestRootControl> Root;
  TRef<TStylesStore> Store;
};

inline TRef<TKeyboardData> KeyRecord(uint8_t kind, uint16_t key, uint8_t shift = 0) {
  auto record = MakeRef<TKeyboardData>();
  record->Kind = kind;
  record->Key = key;
  record->Shift = shift;
  return record;
}

// The end of the focus chain from the root.
inline TFrameControl* FocusEnd(TFrameControl* root) {
  while (root->FocusedChild()) root = root->FocusedChild();
  return root;
}

}  // namespace tamrel
