/*
 * Carries text through SDL's clipboard and pictures through GTK's, converting between GTK pixbufs
 * and 32-bit bitmaps. fImageHeld and fOwnText record which side took our last put: text reads come
 * back empty while GTK still owns the selection, and image reads are skipped while our own text is
 * held. The change count rises at each put and whenever NoteText finds text differing from
 * fLastSeenText. InitializeSDLClipbrd sets the process clipboard and hooks PollClipboard and
 * ClipboardUpdate into the application, keeping the previous hooks for FinalizeSDLClipbrd to
 * restore.
 */
#include "platform/clipboard/SDLClipbrd.h"

#include <SDL2/SDL.h>
#include <gtk/gtk.h>

#include <span>

#include "core/text/macStringUtils.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "platform/app/SDLApplication.h"
#include "platform/dialogs/GtkSession.h"
#include "platform/windows/SDLVideo.h"

namespace tamrel {

namespace {

// Nil when the GTK session cannot start.
GtkClipboard* GtkClipboardOrNil() {
  return EnsureGtkSession() ? gtk_clipboard_get(GDK_SELECTION_CLIPBOARD) : nullptr;
}

// GTK's window owns the selection: our picture is still there.
bool GtkOwnsClipboard() { return gdk_selection_owner_get(GDK_SELECTION_CLIPBOARD) != nullptr; }

// The pixbuf of a picture: straight RGBA, rows top first.
GdkPixbuf* PixbufOfImage(TImage* image) {
  TBitmap* bitmap = image->Store()->GetBitmap(0, FormatA8R8G8B8, nullptr);
  // A missing bitmap, or one without rows or columns, gives nil.
  if (!bitmap || bitmap->Width() < 1 || bitmap->Height() < 1) return nullptr;
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  if (!pixbuf) return nullptr;
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  std::vector<TFColorA> row(static_cast<std::size_t>(width));
  for (int32_t y = 0; y < height; ++y) {
    bitmap->ReadRow32(row, 0, 0, y, width);
    // Rows may be padded past width times four bytes, so each row starts at y times GTK's stride.
    guchar* out = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (const TFColorA& pixel : row) {
      *out++ = pixel.R;
      *out++ = pixel.G;
      *out++ = pixel.B;
      *out++ = pixel.A;
    }
  }
  return pixbuf;
}

TRef<TDirectBitmap> BitmapOfPixbuf(GdkPixbuf* pixbuf) {
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  // Only 8-bit RGB or RGBA pixbufs are read; anything else gives nil.
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4)) return nullptr;
  const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  if (width < 1 || height < 1) return nullptr;
  auto bitmap = MakeRef<TDirectBitmap>(width, height, FormatA8R8G8B8);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < height; ++y) {
    const guchar* in = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    TFColorA* out = bitmap->Row32(y);
    // The brace list takes the bytes in reverse order, then alpha: an RGB pixel 10, 20, 30 becomes
    // {30, 20, 10, 255}.
    for (int x = 0; x < width; ++x, in += channels)
      out[x] = {in[2], in[1], in[0], channels == 4 ? in[3] : static_cast<uint8_t>(255)};
  }
  return bitmap;
}

}  // namespace

UString TSDLClipboard::GetText() {
  // Once another owner has taken the selection, the flag clears for good and SDL's text is read
  // again.
  if (fImageHeld) {
    if (GtkOwnsClipboard()) return {};
    fImageHeld = false;
  }
  if (!SDLVideoStarted()) return {};
  char* text = SDL_GetClipboardText();
  if (!text) return {};
  UString result = AnsiToText(text);
  SDL_free(text);
  return result;
}

void TSDLClipboard::PutText(const UString& text) {
  if (!SDLVideoStarted()) return;
  SDL_SetClipboardText(TextToAnsi(text).c_str());
  fImageHeld = false;
  fOwnText = true;
  // Reads back what SDL now holds, so the next NoteText compares against the converted text and
  // does not count this put twice.
  fLastSeenText = GetText();
  ++fChangeCount;
}

void TSDLClipboard::PutImage(TImage* image) {
  GtkClipboard* clipboard = GtkClipboardOrNil();
  if (!clipboard || !image) return;
  GdkPixbuf* pixbuf = PixbufOfImage(image);
  if (!pixbuf) return;
  gtk_clipboard_set_image(clipboard, pixbuf);
  // Our reference is released once GTK has been given the picture.
  g_object_unref(pixbuf);
  fImageHeld = true;
  fOwnText = false;
  // Empty matches what GetText returns while GTK holds our picture, so nothing is counted until
  // another owner puts different text.
  fLastSeenText.clear();
  ++fChangeCount;
}

void TSDLClipboard::NoteText() {
  const UString text = GetText();
  // The same text again, empty to empty included, leaves the count alone; differing text is no
  // longer ours.
  if (text == fLastSeenText) return;
  fLastSeenText = text;
  fOwnText = false;
  ++fChangeCount;
}

int32_t TSDLClipboard::ChangeCount() {
  // Looks first, so a change that neither the poll nor SDL_CLIPBOARDUPDATE has noted yet still
  // counts.
  NoteText();
  return fChangeCount;
}

void TSDLClipboard::ClipboardUpdated() { NoteText(); }

// An empty search text is found in any text, an empty clipboard included.
bool TSDLClipboard::TextContains(const UString& text) { return GetText().find(text) != UString::npos; }

TRef<TImage> TSDLClipboard::GetImage() {
  // Our own text is served by SDL, which cannot answer while GTK waits.
  if (fOwnText) return nullptr;
  GtkClipboard* clipboard = GtkClipboardOrNil();
  if (!clipboard) return nullptr;
  // Runs GTK's loop until the owner answers; nil when no picture is offered.
  GdkPixbuf* pixbuf = gtk_clipboard_wait_for_image(clipboard);
  if (!pixbuf) return nullptr;
  TRef<TDirectBitmap> bitmap = BitmapOfPixbuf(pixbuf);
  g_object_unref(pixbuf);
  if (!bitmap) return nullptr;
  return ImageFromBitmap(bitmap.Detach(), true, u"ClipboardImage");
}

// ---- start-up ----

namespace {

TClipboardCheck gPreviousCheck;
TClipboardCheck gPreviousUpdate;
// Keeps initialisation and finalisation paired: a repeated call does nothing.
bool gClipboardInstalled = false;

void PollClipboard() {
  // GTK answers other programs' requests for our picture from its own
  // queue, which only runs here and while a GTK call waits.
  if (EnsureGtkSessionStarted())
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  // Runs at every tick, even when GTK cannot start.
  if (TClipbrd* clipboard = ClipboardInstance()) clipboard->CheckChanged();
}

void ClipboardUpdate() {
  // Only this unit's clipboard class is notified; another instance set in its place gets nothing.
  if (auto* clipboard = dynamic_cast<TSDLClipboard*>(ClipboardInstance())) clipboard->ClipboardUpdated();
}

}  // namespace

void InitializeSDLClipbrd() {
  if (gClipboardInstalled) return;
  gClipboardInstalled = true;
  // Replaces whatever clipboard was set; finalisation leaves none rather than restoring it.
  SetClipboardInstance(MakeRef<TSDLClipboard>());
  gPreviousCheck = InstallHook(ClipboardChangeCheck, TClipboardCheck::Of<&PollClipboard>());
  gPreviousUpdate = InstallHook(ClipboardUpdateNotify, TClipboardCheck::Of<&ClipboardUpdate>());
}

void FinalizeSDLClipbrd() {
  if (!gClipboardInstalled) return;
  gClipboardInstalled = false;
  ClipboardChangeCheck = gPreviousCheck;
  ClipboardUpdateNotify = gPreviousUpdate;
  SetClipboardInstance(nullptr);
}

}  // namespace tamrel
