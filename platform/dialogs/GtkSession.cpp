#include "platform/dialogs/GtkSession.h"

#include <gtk/gtk.h>

namespace tamrel {

namespace {
bool gAttempted = false;
bool gStarted = false;
}  // namespace

bool EnsureGtkSession() {
  // GTK allows its set-up calls once: a second gtk_disable_setlocale after a
  // failed start only earns a warning, and the display does not come back.
  if (gAttempted) return gStarted;
  gAttempted = true;
  // gtk_init would set the locale from the environment, and with it the
  // decimal separator of every number the program formats.
  gtk_disable_setlocale();
  gStarted = gtk_init_check(nullptr, nullptr) != FALSE;
  return gStarted;
}

bool EnsureGtkSessionStarted() noexcept { return gStarted; }

}  // namespace tamrel
