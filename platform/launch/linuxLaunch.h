// Starting other programs and handing files and addresses to the desktop:
// this program itself in another mode, an output file to play, a file to
// show in the file manager, a web address. Command lines are split into an
// argument vector here and started without a shell (ProcessSpawner);
// documents and addresses go to xdg-open, revealing to the file manager over
// D-Bus. No function says why a start failed: at most the result is false.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/kpTypes.h"
#include "imaging/thumbs/kxFileTypes.h"
#include "platform/launch/ProcessSpawner.h"

namespace tamrel {

// The opener of documents, folders and web addresses, found in PATH.
inline constexpr char kDesktopOpener[] = "xdg-open";

// The tokens of a command line: characters up to blank (code 32 or less)
// separate them; a token that begins with '"' runs to the next '"' (or the
// end) and loses both quotes; any other token runs to the next blank (code
// 32 exactly). Blanks at the end add nothing.
std::vector<UString> SplitCommandLine(const UString& commandLine);
// The text without one leading and one trailing '"'.
UString UnquotePath(const UString& text);

// What a command line starts; none when it holds no token:
// - a first token naming this program's bundle folder, or ending in ".app"
//   (letter case counts): this program's executable in a session of its
//   own, the further tokens as its arguments;
// - a first token with an extension of VideoFileTypes (any case): the
//   document handed to xdg-open; further tokens are dropped, xdg-open takes
//   one argument;
// - otherwise the first token is the program, the further tokens its
//   arguments.
std::optional<TChildProcess> CreateCommandProcess(const UString& commandLine, bool wait);
// The same for tokens already split (the program first): arguments with
// blanks or quotes need no quoting. None without tokens or with an empty
// program.
std::optional<TChildProcess> CreateArgumentsProcess(const std::vector<UString>& tokens, bool wait);
// Starts the command line's process and does not wait; nothing happens for
// an empty command line.
void RunCommandLine(const UString& commandLine);
// Starts the command line's process and waits for its end: true with the
// exit code (128 + the signal number for a program a signal ended) when it
// ran; false, the exit code unchanged, when the command line was empty or
// the start failed. For a document the wait ends when xdg-open ends.
bool RunCommandLineAndWait(const UString& commandLine, int32_t& exitCode);
// The same for an argument vector, the program first.
void RunCommandLine(const std::vector<UString>& arguments);
bool RunCommandLineAndWait(const std::vector<UString>& arguments, int32_t& exitCode);

// Hands an http or https address to xdg-open as one argument. False for an
// empty text, a text without a scheme, another scheme, blanks or control
// characters in the text, or when xdg-open cannot be started.
bool OpenURL(const UString& text);
// Shows the file (one surrounding pair of '"' removed) selected in the file
// manager; without a file manager on the session bus, xdg-open opens the
// folder that holds it. Does not wait.
void RevealInFinder(const UString& path);
// Starts the application with the file, or xdg-open with the file when no
// application is given; both names lose one surrounding pair of '"'. With
// check set, nothing starts for a file that names an application bundle
// (ContainsAppSuffix ".app") or lies inside one ("/Contents/MacOS/"), both
// compared without case. Does not wait.
void OpenWithApplication(const UString& file, const UString& application, bool check);

// True when the first occurrence of the suffix in the text, compared
// without case, is followed by the end, a character at or below blank, or
// '"'.
bool ContainsAppSuffix(const UString& suffix, const UString& text);
// Replaces the first "Main/VUDAVUZI.app/Contents/Resources/ZylViewerX.app"
// in the path by "ZylViewer/ZylViewerX.app"; the 1-based position where it
// was found, 0 when it was not.
int32_t CompanionPlayerPath(UString& path);

}  // namespace tamrel
