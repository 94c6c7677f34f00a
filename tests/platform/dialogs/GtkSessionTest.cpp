#include "platform/dialogs/GtkSession.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <cstdio>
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

// Runs in a process of its own, where nothing has started GTK yet: without
// a display the start fails, a second call does not try again, and GTK has
// nothing to say about it. The exit code is the verdict.
[[noreturn]] void StartTwiceWithoutDisplay() {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  ListenToGtk();
  const bool started = EnsureGtkSessionStarted();
  const bool first = EnsureGtkSession();
  const bool second = EnsureGtkSession();
  for (const std::string& message : GtkMessages()) std::fprintf(stderr, "GTK said: %s\n", message.c_str());
  const bool sound = !started && !first && !second && !EnsureGtkSessionStarted() && GtkMessages().empty();
  std::_Exit(sound ? 0 : 1);
}

TEST(GtkSessionTest, AFailedStartIsNotRepeated) {
  // "threadsafe" runs the body in a fresh process of this test alone, so
  // GTK started by other tests of the same run does not count.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StartTwiceWithoutDisplay(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tamrel
