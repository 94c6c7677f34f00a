#include "platform/dialogs/GtkSession.h"

#include <gtk/gtk.h>

namespace tamrel {

namespace {
bool gStarted = false;
}  // namespace

bool EnsureGtkSession() {
  if (gStarted) return true;
  // gtk_init would set the locale from the environment, and with it the
  // decimal separator of every number the program formats.
  gtk_disable_setlocale();
  gStarted = gtk_init_check(nullptr, nullptr) != FALSE;
  return gStarted;
}

bool EnsureGtkSessionStarted() noexcept { return gStarted; }

}  // namespace tamrel
