// The text-input client: the object through which a focused text control
// takes part in the platform's text input (input methods that compose text).
// The platform's window controller installs itself as the client's handler;
// the client calls its handler with an event number and its data.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TTextInputClient;

// Events of a client's handler.
inline constexpr int32_t kTextInputCompositionBegins = 1;
inline constexpr int32_t kTextInputCompositionEnds = 2;

// A range of UTF-16 positions; Start may lie after End (End is the caret).
struct TTextRange {
  int32_t Start = 0;
  int32_t End = 0;
};

using TTextInputHandler = TMethod<void(TTextInputClient* client, int32_t event, TRefObject* data)>;

class TTextInputClient : public TRefObject {
public:
  // Installs a handler and answers the one it replaces, which the new
  // handler passes on to.
  TTextInputHandler InstallHandler(TTextInputHandler handler) noexcept;
  TTextInputHandler Handler() const noexcept { return fHandler; }
  // Calls the handler, when there is one; false without.
  bool Notify(int32_t event, TRefObject* data);

  // The control's selection as the client last heard it.
  TTextRange Selection() const noexcept { return fSelection; }
  void StoreSelection(TTextRange range) noexcept { fSelection = range; }

  // Replaces length units at start with the text; implemented by the
  // text controls.
  virtual bool ReplaceText(const UString& text, int32_t start, int32_t length) = 0;

private:
  TTextRange fSelection;
  TTextInputHandler fHandler;
};

}  // namespace tamrel
