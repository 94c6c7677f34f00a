#include "platform/launch/ProcessSpawner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/files/kpFileUtils.h"
#include "platform/launch/linuxLaunch.h"
#include "tests/core/ScopedEnvironment.h"
#include "tests/core/TestFolder.h"
#include "tests/core/WaitHelpers.h"

namespace tamrel {
namespace {

// The variable that turns the probe below on in a started copy of this
// test program; it names the file the probe writes.
constexpr char kProbeVariable[] = "TAMREL_LAUNCH_PROBE";

TChildProcess Waited(std::string executable, std::vector<std::string> arguments) {
  TChildProcess process;
  process.Executable = std::move(executable);
  process.Arguments = std::move(arguments);
  process.Wait = true;
  return process;
}

TEST(SpawnChildProcess, ExitCodesOfRealPrograms) {
  struct Case {
    TChildProcess process;
    int32_t expected;
  };
  const Case cases[] = {
      {Waited("/bin/true", {}), 0},
      {Waited("true", {}), 0},  // found in PATH
      {Waited("/bin/sh", {"-c", "exit 3"}), 3},
      {Waited("/bin/sh", {"-c", "kill -KILL $$"}), 137},  // 128 + SIGKILL
      {Waited("/bin/sh", {"-c", "kill -TERM $$"}), 143},
      // Arguments reach the program as they are: nothing is read as shell syntax.
      {Waited("/bin/sh", {"-c", "[ \"$1\" = '$(exit 9); *' ] && exit 4", "sh", "$(exit 9); *"}), 4},
  };
  for (const Case& c : cases) {
    int32_t exitCode = -1;
    EXPECT_TRUE(SpawnChildProcess(c.process, exitCode)) << c.process.Executable;
    EXPECT_EQ(exitCode, c.expected) << c.process.Arguments.size();
  }
}

TEST(SpawnChildProcess, AStartThatFailsLeavesTheExitCode) {
  int32_t exitCode = 42;
  EXPECT_FALSE(SpawnChildProcess(Waited("/nonexistent/program", {}), exitCode));
  EXPECT_FALSE(SpawnChildProcess(Waited("tamrel-no-such-program", {}), exitCode));
  EXPECT_FALSE(SpawnChildProcess(Waited("/etc/hostname", {}), exitCode));  // not executable
  EXPECT_FALSE(SpawnChildProcess(Waited("", {}), exitCode));
  EXPECT_EQ(exitCode, 42);

  int32_t fromLine = 42;
  EXPECT_FALSE(RunCommandLineAndWait(u"/nonexistent/program -x", fromLine));
  EXPECT_EQ(fromLine, 42);
  EXPECT_TRUE(RunCommandLineAndWait(u"/bin/sh -c \"exit 3\"", fromLine));
  EXPECT_EQ(fromLine, 3);
}

// A copy of this program started by the launch tests acts as a probe: before
// any test runs it writes its arguments and whether it leads a session of its
// own into the file the parent named, and ends.
class TLaunchProbe : public ::testing::Environment {
public:
  void SetUp() override {
    const char* target = std::getenv(kProbeVariable);
    if (!target) return;
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string arguments((std::istreambuf_iterator<char>(cmdline)), {});
    const std::string temporary = std::string(target) + ".part";
    {
      std::ofstream out(temporary, std::ios::binary);
      out << (::getsid(0) == ::getpid() ? "own-session" : "shared-session") << '\n' << arguments;
    }
    std::filesystem::rename(temporary, target);
    std::_Exit(0);
  }
};
::testing::Environment* const gLaunchProbe = ::testing::AddGlobalTestEnvironment(new TLaunchProbe);

class OwnProgramLaunch : public TestFolder {
protected:
  std::string ProbeFile() { return Native("probe").string(); }
  UString CommandLine() {
    return u"\"" + BundlePath + u"\" -TaskListMode";
  }
  void ExpectProbe() {
    const std::string probe = ReadFile("probe");
    EXPECT_EQ(probe.substr(0, probe.find('\n')), "own-session");
    EXPECT_NE(probe.find(std::string("\0-TaskListMode\0", 15)), std::string::npos);
  }
  TScopedEnvironment fEnvironment;
};

TEST_F(OwnProgramLaunch, WaitedForInASessionOfItsOwn) {
  fEnvironment.Set(kProbeVariable, ProbeFile().c_str());
  int32_t exitCode = -1;
  ASSERT_TRUE(RunCommandLineAndWait(CommandLine(), exitCode));
  EXPECT_EQ(exitCode, 0);
  ExpectProbe();
}

TEST_F(OwnProgramLaunch, StartedDetachedWithoutWaiting) {
  fEnvironment.Set(kProbeVariable, ProbeFile().c_str());
  RunCommandLine(CommandLine());
  ASSERT_TRUE(testing::WaitUntil([&] { return std::filesystem::exists(Native("probe")); }));
  ExpectProbe();
}

}  // namespace
}  // namespace tamrel
