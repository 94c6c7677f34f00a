// The text-input client: the object through which a focused text control
// takes part in the platform's text input (input methods that compose text,
// dead keys). The control implements ReplaceText; the platform's window
// controller installs itself as the client's handler and turns the input
// method's requests into calls on the client.
//
// Every notification goes to one handler with a code:
//   0 the selection changed (SetSelection),
//   1 the platform begins changing the control's text for the input method,
//   2 it has finished,
//   3 a key is offered to the input method (TryKeyAsText).
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TTextInputClient;

// Notification codes of a client's handler.
inline constexpr int32_t kTextInputSelectionChanged = 0;
inline constexpr int32_t kTextInputCompositionBegins = 1;
inline constexpr int32_t kTextInputCompositionEnds = 2;
inline constexpr int32_t kTextInputKeyOffered = 3;

// A range of UTF-16 positions; Start may lie after End (End is the caret).
struct TTextRange {
  int32_t Start = 0;
  int32_t End = 0;
};

constexpr TTextRange MakeTextRange(int32_t start, int32_t end) noexcept { return {start, end}; }
constexpr TTextRange MakeTextRangeLen(int32_t start, int32_t length) noexcept { return {start, start + length}; }
constexpr int32_t TextRangeMin(TTextRange range) noexcept { return range.Start < range.End ? range.Start : range.End; }
constexpr int32_t TextRangeMax(TTextRange range) noexcept { return range.Start < range.End ? range.End : range.Start; }
constexpr int32_t TextRangeLength(TTextRange range) noexcept { return TextRangeMax(range) - TextRangeMin(range); }
constexpr bool TextRangeIsEmpty(TTextRange range) noexcept { return range.Start == range.End; }
constexpr bool TextRangeEquals(TTextRange left, TTextRange right) noexcept {
  return left.Start == right.Start && left.End == right.End;
}

// Caret commands of the edit controls (CaretCommandForKey).
inline constexpr int32_t kCaretNone = 0;
inline constexpr int32_t kCaretLeft = 1;
inline constexpr int32_t kCaretRight = 2;
inline constexpr int32_t kCaretUp = 3;
inline constexpr int32_t kCaretDown = 4;
inline constexpr int32_t kCaretLineStart = 5;
inline constexpr int32_t kCaretLineEnd = 6;
inline constexpr int32_t kCaretTextStart = 7;
inline constexpr int32_t kCaretTextEnd = 8;
inline constexpr int32_t kCaretPageUp = 9;
inline constexpr int32_t kCaretPageDown = 10;
inline constexpr int32_t kCaretWordLeft = 11;
inline constexpr int32_t kCaretWordRight = 12;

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
  // Stores a selection without telling anyone.
  void StoreSelection(TTextRange range) noexcept { fSelection = range; }

  // The key offered last (TryKeyAsText), its shift state, and whether the
  // input method took it.
  int32_t LastKey() const noexcept { return fLastKey; }
  int32_t LastShift() const noexcept { return fLastShift; }
  bool KeyHandled() const noexcept { return fKeyHandled != 0; }

  // ---- virtual operations, in this order ----
  // The same range again does nothing and answers true; another is stored
  // and announced (code 0). Answers whether a handler was there.
  virtual bool SetSelection(TTextRange range);
  // Replaces length units at start with the text; implemented by the text
  // controls.
  virtual bool ReplaceText(const UString& text, int32_t start, int32_t length) = 0;
  // The control's rectangle in its form's client pixels, where the input
  // method shows its candidates; empty (the window's top left) unless the
  // control tells.
  virtual TRect InputRect();

private:
  friend bool TryKeyAsText(TTextInputClient* client, int32_t key, int32_t shift);
  friend void MarkTextKeyHandled(TTextInputClient* client);

  TTextRange fSelection;
  TTextInputHandler fHandler;
  int32_t fLastKey = 0;
  int32_t fLastShift = 0;
  uint8_t fKeyHandled = 0;
};

// Replaces the selection with the text and puts the caret after it; nothing
// without a client or when the control refuses the replacement.
void ReplaceSelection(TTextInputClient* client, const UString& text);
// Offers a key to the input method (code 3); true when it took the key.
// Never offered: anything without a client, with Ctrl (8) held, Tab,
// Return, Escape, and every key that moves the caret (CaretCommandForKey).
bool TryKeyAsText(TTextInputClient* client, int32_t key, int32_t shift);
// The caret command of a key with its shift state (bits 1 Super, 4 Alt,
// 8 Ctrl); kCaretNone for a key that moves nothing.
int32_t CaretCommandForKey(int32_t key, int32_t shift) noexcept;
// The key TryKeyAsText stored; false without a client.
bool TextClientLastKey(TTextInputClient* client, int32_t& key) noexcept;
// The input method took the offered key.
void MarkTextKeyHandled(TTextInputClient* client);
// Calls the client's handler with the code; false without client or handler.
bool NotifyTextClient(TTextInputClient* client, int32_t code);
// Installs a handler; answers the one it replaces (nil client: nothing
// happens and the answer is no handler).
TTextInputHandler SetTextClientHandler(TTextInputClient* client, TTextInputHandler handler);

}  // namespace tamrel
