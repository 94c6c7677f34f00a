#include "platform/input/SDLInputSession.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>

namespace tamrel {

namespace {

// Brackets one change of the control's text (codes 1 and 2), so the form
// repaints once after it.
class TMethodCall {
public:
  TMethodCall(TTextInputClient* client, bool& inCall)
      : fClient(TRef<TTextInputClient>::Share(client)), fInCall(inCall), fWasInCall(inCall) {
    fInCall = true;
    NotifyTextClient(fClient.Get(), kTextInputCompositionBegins);
  }
  ~TMethodCall() {
    NotifyTextClient(fClient.Get(), kTextInputCompositionEnds);
    fInCall = fWasInCall;
  }
  TMethodCall(const TMethodCall&) = delete;
  TMethodCall& operator=(const TMethodCall&) = delete;

private:
  TRef<TTextInputClient> fClient;
  bool& fInCall;
  bool fWasInCall;
};

int32_t Truncated(double value) noexcept { return static_cast<int32_t>(std::trunc(value)); }

}  // namespace

void TSDLInputSession::SetClient(TTextInputClient* client) {
  if (client == fClient) return;
  if (!client) UnmarkText();
  fClient = client;
  if (client) SDL_StartTextInput();
}

TTextRange TSDLInputSession::SelectedRange() const noexcept {
  return MakeTextRange(std::min(fSelBegin, fCaretPos), std::max(fSelBegin, fCaretPos));
}

TTextRange TSDLInputSession::MarkedRange() const noexcept {
  return HasMarkedText() ? MakeTextRangeLen(fMarkedStart, fMarkedLength) : MakeTextRange(0, 0);
}

void TSDLInputSession::SetSelectionBegin(int32_t begin, int32_t end) {
  fSelBegin = begin;
  fCaretPos = end;
  UnmarkText();
}

void TSDLInputSession::UnmarkText() {
  if (!HasMarkedText()) return;
  fMarkedStart = -1;
  fMarkedLength = 0;
  // The input method's own requests end its composition themselves.
  if (!fInMethodCall) SDL_ClearComposition();
}

TTextRange TSDLInputSession::ReplacementRange() const noexcept {
  return HasMarkedText() ? MarkedRange() : SelectedRange();
}

void TSDLInputSession::Replace(const UString& text, bool mark) {
  TMethodCall call(fClient, fInMethodCall);
  TRef<TTextInputClient> client = TRef<TTextInputClient>::Share(fClient);
  const TTextRange range = ReplacementRange();
  const int32_t length = static_cast<int32_t>(text.size());
  client->ReplaceText(text, range.Start, TextRangeLength(range));
  const int32_t caret = range.Start + length;
  fSelBegin = caret;
  fCaretPos = caret;
  // The control reports the new selection back through SetSelectionBegin,
  // which drops the old mark before the new one is set.
  client->SetSelection(MakeTextRange(caret, caret));
  if (mark && length > 0) {
    fMarkedStart = range.Start;
    fMarkedLength = length;
  } else {
    UnmarkText();
  }
}

void TSDLInputSession::InsertText(const UString& text) {
  if (fClient) Replace(text, false);
}

void TSDLInputSession::SetMarkedText(const UString& text) {
  if (!fClient) return;
  // SDL announces an empty composition also when none was under way; that
  // must not delete the selected text.
  if (text.empty() && !HasMarkedText()) return;
  Replace(text, true);
}

void TSDLInputSession::PlaceCandidates(double scaleX, double scaleY) {
  if (!fClient) return;
  const TRect pixels = fClient->InputRect();
  const double sx = scaleX > 0 ? scaleX : 1.0;
  const double sy = scaleY > 0 ? scaleY : 1.0;
  fCandidateRect = {Truncated(pixels.Left / sx), Truncated(pixels.Top / sy), Truncated(pixels.Right / sx),
                    Truncated(pixels.Bottom / sy)};
  SDL_Rect rect{fCandidateRect.Left, fCandidateRect.Top, fCandidateRect.Right - fCandidateRect.Left,
                fCandidateRect.Bottom - fCandidateRect.Top};
  SDL_SetTextInputRect(&rect);
}

}  // namespace tamrel
