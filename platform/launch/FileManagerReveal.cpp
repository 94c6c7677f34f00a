#include "platform/launch/FileManagerReveal.h"

#include <gio/gio.h>

#include <cstdlib>
#include <string>

#include "core/base/GLibRefs.h"
#include "core/files/kpFileUtils.h"

namespace tamrel {

TRevealProc FileManagerRevealer;

namespace {

constexpr char kService[] = "org.freedesktop.FileManager1";
constexpr char kObjectPath[] = "/org/freedesktop/FileManager1";
constexpr char kInterface[] = "org.freedesktop.FileManager1";
// A file manager that is started on demand by the bus needs a moment.
constexpr int kCallTimeoutMs = 5000;

// The session bus named by DBUS_SESSION_BUS_ADDRESS, else the user's bus
// socket in the runtime folder. Never GIO's own lookup, which may start a
// bus of its own (X11 autolaunch) on a machine that has none.
std::string SessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || *runtime != '/') return {};
  const std::string socket = std::string(runtime) + "/bus";
  if (!g_file_test(socket.c_str(), G_FILE_TEST_EXISTS)) return {};
  // Every byte outside the unreserved set is escaped in a bus address.
  const TGCharPtr escaped(g_dbus_address_escape_value(socket.c_str()));
  return std::string("unix:path=") + escaped.get();
}

}  // namespace

bool ShowItemInFileManager(const UString& path) {
  const std::string address = SessionBusAddress();
  if (address.empty() || path.empty()) return false;
  // A connection of our own: it is closed when we are done and never
  // shares state with the process-wide bus object.
  const TGObjectPtr<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
  if (!connection) return false;
  const TGObjectPtr<GFile> file(g_file_new_for_path(ToFileSystemName(path).c_str()));
  const TGCharPtr uri(g_file_get_uri(file.get()));
  const gchar* uris[] = {uri.get(), nullptr};
  const TGVariantPtr reply(g_dbus_connection_call_sync(connection.get(), kService, kObjectPath, kInterface,
                                                       "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                                                       G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr));
  g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
  return reply != nullptr;
}

}  // namespace tamrel
