/*
 * Dispatches a text-input client's notifications to its single handler and offers keys to the
 * input method. TryKeyAsText stores the key and shift state on the client and clears fKeyHandled
 * before sending code 3. The handler reports acceptance by calling MarkTextKeyHandled during that
 * same call. ReplaceSelection and CaretCommandForKey serve the edit controls.
 */
#include "ui/input/kxTextInputClient.h"

#include <utility>

#include "ui/input/kxInputTypes.h"

namespace tamrel {

TTextInputHandler TTextInputClient::InstallHandler(TTextInputHandler handler) noexcept {
  // std::exchange answers the previous handler.
  return std::exchange(fHandler, handler);
}

bool TTextInputClient::Notify(int32_t event, TRefObject* data) {
  if (!fHandler) return false;
  // Holds a reference across the handler call, so a handler that releases the client does not end
  // it mid-call.
  TRef<TTextInputClient> keepAlive = TRef<TTextInputClient>::Share(this);
  fHandler(this, event, data);
  return true;
}

bool TTextInputClient::SetSelection(TTextRange range) {
  // A changed range is stored even when no handler hears of it, in which case the answer is false.
  if (TextRangeEquals(range, fSelection)) return true;
  fSelection = range;
  return Notify(kTextInputSelectionChanged, nullptr);
}

TRect TTextInputClient::InputRect() { return {0, 0, 0, 0}; }

void ReplaceSelection(TTextInputClient* client, const UString& text) {
  if (!client) return;
  TRef<TTextInputClient> keep = TRef<TTextInputClient>::Share(client);
  const TTextRange selection = client->Selection();
  // A selection {7, 3} with text "ab" replaces 4 units at 3 and leaves the caret at 5.
  const int32_t start = TextRangeMin(selection);
  if (!client->ReplaceText(text, start, TextRangeLength(selection))) return;
  const int32_t caret = start + static_cast<int32_t>(text.size());
  client->SetSelection(MakeTextRange(caret, caret));
}

int32_t CaretCommandForKey(int32_t key, int32_t shift) noexcept {
  // The Ctrl bit is named command and the Cmd bit control here. Up with Ctrl gives
  // kCaretTextStart, while Up with Super gives kCaretUp. Alt picks word moves only when neither is
  // held.
  const bool command = (shift & kModifierCtrl) != 0;
  const bool control = (shift & kModifierCmd) != 0;
  const bool option = (shift & kModifierAlt) != 0;
  switch (key) {
    case kKeyLeft:
      return command || control ? kCaretLineStart : option ? kCaretWordLeft : kCaretLeft;
    case kKeyRight:
      return command || control ? kCaretLineEnd : option ? kCaretWordRight : kCaretRight;
    case kKeyUp:
      return command ? kCaretTextStart : kCaretUp;
    case kKeyDown:
      return command ? kCaretTextEnd : kCaretDown;
    case kKeyHome:
      return kCaretTextStart;
    case kKeyEnd:
      return kCaretTextEnd;
    case kKeyPageUp:
      return kCaretPageUp;
    case kKeyPageDown:
      return kCaretPageDown;
    default:
      return kCaretNone;
  }
}

bool TryKeyAsText(TTextInputClient* client, int32_t key, int32_t shift) {
  if (!client || (shift & kModifierCtrl)) return false;
  if (key == kKeyTab || key == kKeyEnter || key == kKeyEscape) return false;
  if (CaretCommandForKey(key, shift) != kCaretNone) return false;
  // Set before Notify so the handler can read them through LastKey and LastShift.
  client->fLastKey = key;
  client->fLastShift = shift;
  client->fKeyHandled = 0;
  TRef<TTextInputClient> keep = TRef<TTextInputClient>::Share(client);
  // True only when a handler ran and called MarkTextKeyHandled during that call.
  return client->Notify(kTextInputKeyOffered, nullptr) && client->fKeyHandled != 0;
}

bool TextClientLastKey(TTextInputClient* client, int32_t& key) noexcept {
  if (!client) return false;
  key = client->LastKey();
  return true;
}

void MarkTextKeyHandled(TTextInputClient* client) {
  if (client) client->fKeyHandled = 1;
}

bool NotifyTextClient(TTextInputClient* client, int32_t code) { return client && client->Notify(code, nullptr); }

TTextInputHandler SetTextClientHandler(TTextInputClient* client, TTextInputHandler handler) {
  if (!client) return {};
  return client->InstallHandler(handler);
}

}  // namespace tamrel
