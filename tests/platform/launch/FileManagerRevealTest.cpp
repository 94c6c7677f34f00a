/*
 * Runs the file-manager reveal code against a real but private D-Bus session. SetUp starts a
 * dbus-daemon on a socket inside the test folder and points DBUS_SESSION_BUS_ADDRESS at it.
 * StartFileManager adds a service thread that claims org.freedesktop.FileManager1 and appends
 * every ShowItems request to a mutex-guarded list, which tests read through Shown(). The service
 * thread sets fLoop, or leaves it null on failure, before it raises fReady. TearDown waits for
 * fReady, quits the loop and joins the thread, and only then stops the daemon. Without the
 * service, the tests check that the reveal falls back to opening the folder with xdg-open.
 */
#include "platform/launch/FileManagerReveal.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base/GLibRefs.h"
#include "platform/launch/linuxLaunch.h"
#include "tests/core/ScopedEnvironment.h"
#include "tests/core/TestFolder.h"
#include "tests/core/WaitHelpers.h"
#include "tests/platform/launch/RecordingSpawner.h"

// Passed to posix_spawnp so the daemon inherits the test's whole environment.
extern char** environ;

namespace tamrel {
namespace {

// Declares the one method the fake file manager exports: ShowItems takes a list of URIs and a
// startup id, the same shape OnMethodCall unpacks with "(^a&s&s)".
constexpr char kIntrospection[] =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='URIs' direction='in'/>"
    "<arg type='s' name='StartupId' direction='in'/></method>"
    "</interface></node>";

// A private session bus (dbus-daemon on a socket of the test's folder) and,
// when asked, a file manager on it that records what it was told to show.
class SessionBusTest : public TestFolder {
protected:
  void SetUp() override {
    TestFolder::SetUp();
    const std::string socket = Native("bus").string();
    // The policy allows any send, receive and name ownership, so the service thread may take the
    // well-known name on this bus.
    std::ofstream(Native("bus.conf")) << "<busconfig><type>session</type><listen>unix:path=" << socket
                                      << "</listen><policy context='default'><allow send_destination='*'/>"
                                         "<allow receive_sender='*'/><allow own='*'/></policy></busconfig>";
    const std::string config = "--config-file=" + Native("bus.conf").string();
    // --nofork keeps the daemon as the spawned child, so fDaemon is the pid TearDown signals and
    // reaps.
    const char* argv[] = {"dbus-daemon", config.c_str(), "--nofork", "--nopidfile", nullptr};
    // The daemon's output would keep the caller's pipe open after a crash.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawnp looks dbus-daemon up in PATH; a nonzero result fails the test at the next line.
    const int started = ::posix_spawnp(&fDaemon, argv[0], &quiet, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&quiet);
    ASSERT_EQ(started, 0);
    // The daemon creates its socket after it has started, so connecting before the file exists
    // would fail.
    ASSERT_TRUE(testing::WaitUntil([&] { return std::filesystem::exists(socket); }));
    fAddress = "unix:path=" + socket;
    // The code under test finds the session bus through this variable, so it reaches this private
    // bus and not the desktop's.
    fEnvironment.Set("DBUS_SESSION_BUS_ADDRESS", fAddress.c_str());
  }
  void TearDown() override {
    if (fService.joinable()) {
      // Waits for fReady so that fLoop holds its final value before it is tested and quit.
      testing::WaitUntil([&] { return fReady.load(); });
      if (fLoop) g_main_loop_quit(fLoop);
      fService.join();
    }
    // fDaemon stays 0 when the spawn failed, so no signal is sent to pid 0.
    if (fDaemon > 0) {
      ::kill(fDaemon, SIGTERM);
      int status = 0;
      ::waitpid(fDaemon, &status, 0);
    }
    TestFolder::TearDown();
  }

  // Starts the file manager's thread and waits until it owns its name.
  void StartFileManager() {
    fService = std::thread([this] { RunFileManager(); });
    ASSERT_TRUE(testing::WaitUntil([&] { return fReady.load(); }));
    // A null loop means the connection, the introspection data or the name request failed.
    ASSERT_NE(fLoop, nullptr);
  }

  std::vector<std::string> Shown() {
    std::lock_guard<std::mutex> lock(fMutex);
    // Returns a copy under the lock, because the service thread may be appending at the same time.
    return fShown;
  }

private:
  static void OnMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    // data is the `this` that RunFileManager passed when it registered the object.
    auto* self = static_cast<SessionBusTest*>(data);
    if (g_strcmp0(method, "ShowItems") == 0) {
      const gchar** uris = nullptr;
      const gchar* startup = nullptr;
      // ^a&s yields a newly allocated array of borrowed strings and &s a borrowed string, so only
      // the array itself is freed below.
      g_variant_get(parameters, "(^a&s&s)", &uris, &startup);
      std::lock_guard<std::mutex> lock(self->fMutex);
      for (const gchar** uri = uris; uri && *uri; ++uri) self->fShown.push_back(*uri);
      // An empty startup id is recorded as just "startup:", which is what the tests expect.
      self->fShown.push_back(std::string("startup:") + startup);
      g_free(uris);
    }
    // Every call gets an empty reply, so callers are never left waiting for an answer.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  void RunFileManager() {
    GMainContext* context = g_main_context_new();
    // Pushing its own context makes this thread dispatch the connection's messages, not the main
    // thread's default context.
    g_main_context_push_thread_default(context);
    {
      const TGObjectPtr<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(
          fAddress.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr));
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
      // Static because the registration keeps a pointer to the vtable after this call returns.
      static const GDBusInterfaceVTable vtable = {&OnMethodCall, nullptr, nullptr, {}};
      if (connection && node) {
        g_dbus_connection_register_object(connection.get(), "/org/freedesktop/FileManager1", node->interfaces[0],
                                          &vtable, this, nullptr, nullptr);
        // Asks the bus for the well-known name with no flags and a 5000 ms timeout. Only a call
        // that succeeds creates the loop.
        const TGVariantPtr owned(g_dbus_connection_call_sync(
            connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 0u), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
        if (owned) fLoop = g_main_loop_new(context, FALSE);
      }
      // Raised even when setup failed, so StartFileManager's wait ends and its check on fLoop
      // reports the failure.
      fReady = true;
      // Blocks until TearDown quits the loop. The inner block drops the connection while this
      // context is still the thread default.
      if (fLoop) g_main_loop_run(fLoop);
      if (node) g_dbus_node_info_unref(node);
    }
    if (fLoop) g_main_loop_unref(fLoop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  pid_t fDaemon = 0;
  std::string fAddress;
  TScopedEnvironment fEnvironment;
  std::thread fService;
  std::atomic<bool> fReady{false};
  GMainLoop* fLoop = nullptr;  // set before fReady, by the service thread
  std::mutex fMutex;
  std::vector<std::string> fShown;
};

TEST_F(SessionBusTest, TheFileManagerShowsTheItem) {
  StartFileManager();
  // The path becomes a file URI with the space percent-encoded, and the startup id is empty.
  EXPECT_TRUE(ShowItemInFileManager(u"/videos/out put.mp4"));
  EXPECT_EQ(Shown(), (std::vector<std::string>{"file:///videos/out%20put.mp4", "startup:"}));

  TRecordingSpawner spawner;
  // The quotes are stripped and the file manager accepts the request, so nothing is spawned. Each
  // request adds a URI and a startup entry, so the second URI lands at index 2.
  RevealInFinder(u"\"/videos/b.mp4\"");
  EXPECT_TRUE(spawner.Started.empty());
  ASSERT_EQ(Shown().size(), 4u);
  EXPECT_EQ(Shown()[2], "file:///videos/b.mp4");
}

TEST_F(SessionBusTest, WithoutAFileManagerTheFolderOpens) {
  // No service owns the name, so the request fails and the reveal opens the parent folder with
  // xdg-open.
  EXPECT_FALSE(ShowItemInFileManager(u"/videos/a.mp4"));
  TRecordingSpawner spawner;
  RevealInFinder(u"/videos/a.mp4");
  ASSERT_EQ(spawner.Started.size(), 1u);
  EXPECT_EQ(spawner.Started[0].Executable, "xdg-open");
  EXPECT_EQ(spawner.Started[0].Arguments, std::vector<std::string>{"/videos"});
}

}  // namespace
}  // namespace tamrel
