// The clipboard on Linux: text through SDL's clipboard, pictures through
// GTK's (SDL 2.26 carries no pictures). X11 keeps no change count, so the
// count is our own: raised by our own puts, and whenever the text is seen
// to differ from the text seen last (at SDL_CLIPBOARDUPDATE and at the
// application's 1000 ms poll). Main thread only.
#pragma once

#include <cstdint>

#include "ui/clipboard/kxClipbrd.h"

namespace tamrel {

class TSDLClipboard : public TClipbrd {
public:
  // Empty without SDL's video, or while the clipboard holds our picture.
  UString GetText() override;
  void PutText(const UString& text) override;
  // The picture's pixels as straight RGBA, rows top first, through GTK;
  // nothing when GTK cannot start.
  void PutImage(TImage* image) override;
  int32_t ChangeCount() override;
  bool TextContains(const UString& text) override;
  // A 32-bit picture with alpha, rows top first; nil without one (or while
  // the clipboard holds our own text).
  TRef<TImage> GetImage() override;

  // SDL_CLIPBOARDUPDATE: the count moves when the text changed.
  void ClipboardUpdated();

private:
  // Raises the count when the text differs from the one seen last.
  void NoteText();

  int32_t fChangeCount = 0;
  UString fLastSeenText;
  bool fOwnText = false;    // our text was put last and is still there
  bool fImageHeld = false;  // our picture was put last
};

// Makes the process's clipboard and installs the application's change
// check and update notification; the finalisation removes both and
// releases the clipboard.
void InitializeSDLClipbrd();
void FinalizeSDLClipbrd();

}  // namespace tamrel
