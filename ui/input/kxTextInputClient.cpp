#include "ui/input/kxTextInputClient.h"

#include <utility>

namespace tamrel {

TTextInputHandler TTextInputClient::InstallHandler(TTextInputHandler handler) noexcept {
  return std::exchange(fHandler, handler);
}

bool TTextInputClient::Notify(int32_t event, TRefObject* data) {
  if (!fHandler) return false;
  TRef<TTextInputClient> keepAlive = TRef<TTextInputClient>::Share(this);
  fHandler(this, event, data);
  return true;
}

}  // namespace tamrel
