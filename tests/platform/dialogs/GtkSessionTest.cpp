#include "platform/dialogs/GtkSession.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tamrel {
namespace {

// GTK logs through the structured writer; a process may install one writer
// only, so it is installed once and collects what GTK says.
std::vector<std::string>& GtkMessages() {
  static std::vector<std::string> messages;
  return messages;
}

GLogWriterOutput CollectGtkMessages(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
  const char* domain = nullptr;
  const char* message = nullptr;
  for (gsize i = 0; i < count; ++i) {
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = static_cast<const char*>(fields[i].value);
    if (std::strcmp(fields[i].key, "MESSAGE") == 0) message = static_cast<const char*>(fields[i].value);
  }
  if (domain && std::strcmp(domain, "Gtk") == 0) {
    GtkMessages().push_back(message ? message : "");
    return G_LOG_WRITER_HANDLED;
  }
  return g_log_writer_default(level, fields, count, data);
}

void ListenToGtk() {
  static const bool installed = [] {
    g_log_set_writer_func(&CollectGtkMessages, nullptr, nullptr);
    return true;
  }();
  (void)installed;
}

TEST(GtkSessionTest, AFailedStartIsNotRepeated) {
  if (EnsureGtkSessionStarted()) GTEST_SKIP() << "GTK already runs in this process";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  ListenToGtk();
  GtkMessages().clear();
  EXPECT_FALSE(EnsureGtkSession());
  EXPECT_FALSE(EnsureGtkSession());
  EXPECT_FALSE(EnsureGtkSessionStarted());
  for (const std::string& message : GtkMessages()) ADD_FAILURE() << "GTK said: " << message;
}

}  // namespace
}  // namespace tamrel
