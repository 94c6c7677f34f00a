/*
 * Checks how the launch layer turns command lines, argument vectors, URLs and paths into
 * TChildProcess descriptions without starting anything. TRecordingSpawner replaces the spawner
 * hook with a recorder, and TRevealRecorder does the same for the file-manager hook; both put the
 * previous hook back when destroyed. Pure helpers are checked with tables of inputs and expected
 * results. The command tests pin down the routing: a bundle token starts this program itself,
 * detached, a video document goes to xdg-open, and any other line runs its first token directly.
 */
#include "platform/launch/linuxLaunch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files/kpFileUtils.h"
#include "core/files/linuxFileAPI.h"
#include "platform/launch/FileManagerReveal.h"
#include "tests/core/ScopedEnvironment.h"
#include "tests/platform/launch/RecordingSpawner.h"

namespace tamrel {
namespace {

using Args = std::vector<std::string>;

// Detached defaults to false, so in these expectations only bundle launches set it.
TChildProcess Process(std::string executable, Args arguments, bool wait, bool detached = false) {
  TChildProcess process;
  process.Executable = std::move(executable);
  process.Arguments = std::move(arguments);
  process.Wait = wait;
  process.Detached = detached;
  return process;
}

// The expected executable for bundle lines, converted the same way the launcher converts paths.
std::string OwnExecutable() { return ToFileSystemName(TFileAPI::ProcessExecutablePath()); }

TEST(SplitCommandLine, TokensQuotesAndBlanks) {
  struct Case {
    const char16_t* line;
    std::vector<UString> tokens;
  };
  // A closing quote ends a token even when no blank follows, and an unclosed quote runs to the end
  // of the line.
  const Case cases[] = {
      {u"prog a b", {u"prog", u"a", u"b"}},
      {u"  prog   a", {u"prog", u"a"}},
      {u"\"/Apps/My Player.app\" movie.mp4", {u"/Apps/My Player.app", u"movie.mp4"}},
      {u"\"unclosed quote", {u"unclosed quote"}},
      {u"\"a b\"c", {u"a b", u"c"}},
      {u"prog \"\"", {u"prog", u""}},                // an empty quoted argument is kept
      {u"prog a\tb", {u"prog", u"a\tb"}},            // only the blank ends a plain token
      {u"\tprog", {u"prog"}},                        // controls are skipped before a token
      {u"prog a   ", {u"prog", u"a"}},               // blanks at the end add nothing
      {u"   ", {}},
      {u"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.tokens) << ToFileSystemName(c.line);
}

// Only one quote comes off each end: "\"\"x\"\"" gives "\"x\"", and a lone quote gives the empty
// string.
TEST(UnquotePath, DropsOneQuoteAtEachEnd) {
  const std::pair<UString, UString> cases[] = {
      {u"\"/a b/c\"", u"/a b/c"}, {u"\"", u""},      {u"\"\"", u""},         {u"\"start", u"start"},
      {u"end\"", u"end"},         {u"plain", u"plain"}, {u"\"\"x\"\"", u"\"x\""}, {u"", u""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(UnquotePath(text), expected) << ToFileSystemName(text);
}

TEST(CommandLines, WhatEachCommandLineStarts) {
  struct Case {
    UString line;
    bool wait;
    TChildProcess expected;
  };
  // A leading dash gets "./" prepended, so "-odd.mkv" reaches xdg-open as "./-odd.mkv" and cannot
  // be read as an option. A trailing slash after the bundle still counts as a bundle, and
  // non-ASCII text arrives as UTF-8 bytes.
  const Case cases[] = {
      // An application bundle starts this program, detached, with the other tokens.
      {u"\"/Applications/My Player.app\" movie.mp4", false, Process(OwnExecutable(), {"movie.mp4"}, false, true)},
      {u"\"" + BundlePath + u"\" -TaskListMode", false, Process(OwnExecutable(), {"-TaskListMode"}, false, true)},
      {BundlePath + u"/ -TaskListMode", true, Process(OwnExecutable(), {"-TaskListMode"}, true, true)},
      // A video document goes to xdg-open, whatever the case of its extension.
      {u"clip.MOV", true, Process("xdg-open", {"clip.MOV"}, true)},
      {u"\"/v/my clip.mp4\" ignored", false, Process("xdg-open", {"/v/my clip.mp4"}, false)},
      {u"-odd.mkv", false, Process("xdg-open", {"./-odd.mkv"}, false)},
      // ".app" counts only in lower case: anything else is run directly.
      {u"/opt/Tool.APP -x", false, Process("/opt/Tool.APP", {"-x"}, false)},
      {u"/usr/bin/ffprobe -v quiet \"/a b.mp3\"", true, Process("/usr/bin/ffprobe", {"-v", "quiet", "/a b.mp3"}, true)},
      {u"prog arg   ", false, Process("prog", {"arg"}, false)},
      {u"\u00FCber \u00E4", false, Process("\xC3\xBC" "ber", {"\xC3\xA4"}, false)},
  };
  for (const Case& c : cases) {
    const auto process = CreateCommandProcess(c.line, c.wait);
    ASSERT_TRUE(process.has_value()) << ToFileSystemName(c.line);
    EXPECT_EQ(*process, c.expected) << ToFileSystemName(c.line);
  }
  // An empty or all-blank line yields no process at all.
  EXPECT_FALSE(CreateCommandProcess(u"", false).has_value());
  EXPECT_FALSE(CreateCommandProcess(u"    ", true).has_value());
}

TEST(CommandLines, RunAndWaitThroughTheSpawner) {
  TRecordingSpawner spawner;
  // RunCommandLine never waits; a bundle line is recorded with Wait false and Detached true.
  RunCommandLine(u"\"/Applications/My Player.app\" movie.mp4");
  ASSERT_EQ(spawner.Started.size(), 1u);
  EXPECT_EQ(spawner.Started[0], Process(OwnExecutable(), {"movie.mp4"}, false, true));

  spawner.ExitCode = 5;
  int32_t exitCode = -1;
  // The exit code comes from the spawner only when it reports success.
  EXPECT_TRUE(RunCommandLineAndWait(u"clip.MOV", exitCode));
  EXPECT_EQ(exitCode, 5);
  ASSERT_EQ(spawner.Started.size(), 2u);
  EXPECT_EQ(spawner.Started[1], Process("xdg-open", {"clip.MOV"}, true));

  // Blanks only: nothing starts and the exit code stays.
  RunCommandLine(u"   ");
  EXPECT_FALSE(RunCommandLineAndWait(u"   ", exitCode));
  EXPECT_EQ(exitCode, 5);
  EXPECT_EQ(spawner.Started.size(), 2u);

  // A start that fails: false, the exit code unchanged.
  spawner.Answer = false;
  // The recorder writes ExitCode only when it answers true, so exitCode still holding 5 shows the
  // launcher leaves it alone on failure.
  spawner.ExitCode = 9;
  EXPECT_FALSE(RunCommandLineAndWait(u"/nowhere/prog", exitCode));
  EXPECT_EQ(exitCode, 5);
}

TEST(CommandLines, ArgumentVectorsNeedNoQuoting) {
  TRecordingSpawner spawner;
  // Vector elements are passed unchanged, quotes and the empty last element included.
  RunCommandLine(std::vector<UString>{u"/usr/bin/muxer", u"--meta", u"/tmp/a \"b\".meta", u""});
  ASSERT_EQ(spawner.Started.size(), 1u);
  EXPECT_EQ(spawner.Started[0], Process("/usr/bin/muxer", {"--meta", "/tmp/a \"b\".meta", ""}, false));

  spawner.ExitCode = 3;
  int32_t exitCode = -1;
  // A single element that names a video is sent to xdg-open, and here the launch waits.
  EXPECT_TRUE(RunCommandLineAndWait(std::vector<UString>{u"/v/my clip.mp4"}, exitCode));
  EXPECT_EQ(exitCode, 3);
  EXPECT_EQ(spawner.Started[1], Process("xdg-open", {"/v/my clip.mp4"}, true));

  // No program: nothing starts.
  EXPECT_FALSE(RunCommandLineAndWait(std::vector<UString>{}, exitCode));
  // An empty first element counts as no program, just like an empty vector.
  EXPECT_FALSE(RunCommandLineAndWait(std::vector<UString>{u"", u"x"}, exitCode));
  EXPECT_EQ(spawner.Started.size(), 2u);
}

TEST(OpenURL, OnlyWebAddressesGoToXdgOpenAsOneArgument) {
  TRecordingSpawner spawner;
  // Shell characters stay inside the one argument, since nothing is parsed by a shell.
  const UString url = u"https://example.org/path?q=a;b&c=$(x)#frag";
  EXPECT_TRUE(OpenURL(url));
  ASSERT_EQ(spawner.Started.size(), 1u);
  EXPECT_EQ(spawner.Started[0], Process("xdg-open", {ToFileSystemName(url)}, false));
  // The scheme is matched without regard to case.
  EXPECT_TRUE(OpenURL(u"HTTP://example.org"));

  // Refused: no scheme, a scheme that is not a web scheme or starts with a digit, a blank or
  // newline inside, and a leading dash. None of them spawns.
  for (const UString& refused : {UString(u""), UString(u"example.org"), UString(u"://x"), UString(u"1http://x"),
                                 UString(u"javascript:alert(1)"), UString(u"file:///etc/passwd"),
                                 UString(u"http://a b"), UString(u"http://a\nb"), UString(u"-http://x")})
    EXPECT_FALSE(OpenURL(refused)) << ToFileSystemName(refused);
  EXPECT_EQ(spawner.Started.size(), 2u);

  spawner.Answer = false;
  // When the spawner refuses, OpenURL reports false.
  EXPECT_FALSE(OpenURL(u"https://example.org"));
}

// Answers as told and remembers what it was asked to show.
class TRevealRecorder {
public:
  explicit TRevealRecorder(bool answer) : fAnswer(answer) {
    // Keeps the previous hook so the destructor can restore it and later tests see the real
    // revealer.
    fPrevious = InstallHook(FileManagerRevealer, TRevealProc::Bind<&TRevealRecorder::Reveal>(this));
  }
  ~TRevealRecorder() { FileManagerRevealer = fPrevious; }

  std::vector<UString> Asked;

private:
  bool Reveal(const UString& path) {
    Asked.push_back(path);
    return fAnswer;
  }
  bool fAnswer;
  TRevealProc fPrevious;
};

TEST(RevealInFinder, FileManagerFirstThenTheFolderWithXdgOpen) {
  TRecordingSpawner spawner;
  {
    TRevealRecorder fileManager(true);
    // The file manager accepts the path, so it receives it unquoted and no folder is opened.
    RevealInFinder(u"\"/videos/out put.mp4\"");
    EXPECT_EQ(fileManager.Asked, std::vector<UString>{u"/videos/out put.mp4"});
    EXPECT_TRUE(spawner.Started.empty());
  }
  {
    TRevealRecorder noFileManager(false);
    RevealInFinder(u"/videos/out put.mp4");
    // A relative path falls back to the current folder, and a file at the top level falls back to
    // "/".
    RevealInFinder(u"relative.mp4");
    RevealInFinder(u"/top.mp4");
    // The path is empty once unquoted, so neither the file manager nor the spawner is asked,
    // leaving three of the four calls recorded.
    RevealInFinder(u"\"\"");  // nothing to show
    EXPECT_EQ(noFileManager.Asked.size(), 3u);
    ASSERT_EQ(spawner.Started.size(), 3u);
    EXPECT_EQ(spawner.Started[0], Process("xdg-open", {"/videos"}, false));
    EXPECT_EQ(spawner.Started[1], Process("xdg-open", {ToFileSystemName(GetCurrentFolder(false))}, false));
    EXPECT_EQ(spawner.Started[2], Process("xdg-open", {"/"}, false));
  }
}

// No recorder replaces the revealer here, so the real D-Bus path runs. A bus address that does not
// exist, and a missing address with a runtime folder that does not exist, both just return false.
TEST(RevealInFinder, NoSessionBusFallsBackSilently) {
  TRecordingSpawner spawner;
  TScopedEnvironment environment;
  environment.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tamrel-bus");
  EXPECT_FALSE(ShowItemInFileManager(u"/videos/a.mp4"));
  environment.Set("DBUS_SESSION_BUS_ADDRESS", nullptr);
  environment.Set("XDG_RUNTIME_DIR", "/nonexistent/tamrel-runtime");
  EXPECT_FALSE(ShowItemInFileManager(u"/videos/a.mp4"));

  RevealInFinder(u"/videos/a.mp4");
  ASSERT_EQ(spawner.Started.size(), 1u);
  EXPECT_EQ(spawner.Started[0], Process("xdg-open", {"/videos"}, false));
}

TEST(OpenWithApplication, NamedProgramOrXdgOpen) {
  TRecordingSpawner spawner;
  // The application path is unquoted, an empty application means xdg-open, and a path starting
  // with a dash gets "./".
  OpenWithApplication(u"\"/v/a b.mp4\"", u"\"/usr/bin/vlc\"", true);
  OpenWithApplication(u"/v/a.mp4", u"", false);
  OpenWithApplication(u"-a.mp4", u"/usr/bin/mpv", false);
  ASSERT_EQ(spawner.Started.size(), 3u);
  EXPECT_EQ(spawner.Started[0], Process("/usr/bin/vlc", {"/v/a b.mp4"}, false));
  EXPECT_EQ(spawner.Started[1], Process("xdg-open", {"/v/a.mp4"}, false));
  EXPECT_EQ(spawner.Started[2], Process("/usr/bin/mpv", {"./-a.mp4"}, false));

  // With the check, applications and their insides are not opened.
  for (const UString& refused : {UString(u"/A/Player.app"), UString(u"\"/A/Player.APP\""),
                                 UString(u"/A/Player.app/contents/macos/player")})
    OpenWithApplication(refused, u"", true);
  EXPECT_EQ(spawner.Started.size(), 3u);
  OpenWithApplication(u"/A/Player.app", u"", false);
  // With the check off a bundle opens. "notes.apple" is no bundle, so it opens even with the check
  // on.
  OpenWithApplication(u"/A/notes.apple", u"", true);
  EXPECT_EQ(spawner.Started.size(), 5u);
}

TEST(ContainsAppSuffix, FirstOccurrenceFollowedByAnEnd) {
  struct Case {
    const char16_t* text;
    bool expected;
  };
  // Matching ignores case and needs the first occurrence to be followed by the end, a quote, a
  // blank or a tab. "x.apple/y.app" fails because the first ".app" sits inside ".apple".
  const Case cases[] = {
      {u"/A/Player.app", true},  {u"/A/Player.APP", true},       {u"/A/Player.app\"", true},
      {u"/A/Player.app x", true}, {u"/A/Player.app\tx", true},   {u"/A/Player.app/Contents", false},
      {u"/A/x.apple", false},     {u"/A/x.apple/y.app", false},  // only the first occurrence counts
      {u"/A/x", false},           {u"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ContainsAppSuffix(u".app", c.text), c.expected) << ToFileSystemName(c.text);
}

TEST(CompanionPlayerPath, ReplacesTheBundledPlayerPath) {
  // A path with the bundled-player layout is rewritten in place; the lower-case variant below does
  // not match, stays unchanged and returns 0.
  UString path = u"/Apps/Main/VUDAVUZI.app/Contents/Resources/ZylViewerX.app/Contents";
  EXPECT_EQ(CompanionPlayerPath(path), 7);
  EXPECT_EQ(path, u"/Apps/ZylViewer/ZylViewerX.app/Contents");
  UString other = u"/Apps/main/vudavuzi.app/Contents/Resources/ZylViewerX.app";
  EXPECT_EQ(CompanionPlayerPath(other), 0);
  EXPECT_EQ(other, u"/Apps/main/vudavuzi.app/Contents/Resources/ZylViewerX.app");
}

}  // namespace
}  // namespace tamrel
