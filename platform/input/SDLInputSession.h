// A window's share of SDL's text input while one of its text controls has
// the focus: the input method's composition (SDL_TEXTEDITING) is written
// into the control as ordinary text and marked, and committed text
// (SDL_TEXTINPUT) replaces the marked range, or the selection when nothing
// is marked. The session keeps the selection the control last reported,
// and places the input method's candidate window over the control.
//
// Each change the session makes to the control's text is bracketed by the
// client's notifications 1 (begins) and 2 (ends). Main thread only.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "ui/input/kxTextInputClient.h"

namespace tamrel {

class TSDLInputSession {
public:
  // The client whose control has the focus, or nil; the form controller
  // keeps it alive while it is set. With a client SDL's text input is
  // (re)started; without, a composition in progress is dropped. Text input
  // is not stopped without a client: the character phase of every key
  // press needs SDL's text, as controls without a client (type-ahead in
  // lists) read characters too.
  void SetClient(TTextInputClient* client);
  TTextInputClient* Client() const noexcept { return fClient; }

  // The control's selection (begin, caret); drops a composition in
  // progress, since the control moved on.
  void SetSelectionBegin(int32_t begin, int32_t end);
  // (min, max) of the selection.
  TTextRange SelectedRange() const noexcept;
  bool HasMarkedText() const noexcept { return fMarkedStart >= 0; }
  // (start, end) of the marked text; (0, 0) when nothing is marked.
  TTextRange MarkedRange() const noexcept;
  // Forgets the marked range; unless the input method itself asked, its
  // composition is cancelled too.
  void UnmarkText();

  // Committed text: replaces the marked range (or the selection) and puts
  // the caret after it; the mark is gone.
  void InsertText(const UString& text);
  // The composition: replaces the marked range (or the selection), puts the
  // caret after it and marks it. An empty composition removes the mark and
  // the text that was marked; with nothing marked it changes nothing.
  void SetMarkedText(const UString& text);

  // Tells SDL where the candidate window goes: the client's InputRect
  // turned into the window's points.
  void PlaceCandidates(double scaleX, double scaleY);
  // What PlaceCandidates last gave SDL, in points.
  TRect CandidateRect() const noexcept { return fCandidateRect; }

private:
  TTextRange ReplacementRange() const noexcept;
  void Replace(const UString& text, bool mark);

  TTextInputClient* fClient = nullptr;
  int32_t fCaretPos = 0;
  int32_t fSelBegin = 0;
  int32_t fMarkedStart = -1;  // -1: nothing marked
  int32_t fMarkedLength = 0;
  bool fInMethodCall = false;
  TRect fCandidateRect{0, 0, 0, 0};
};

}  // namespace tamrel
