/*
 * Builds TChildProcess descriptions from command lines, documents, web addresses and paths, and
 * starts every one through StartChildProcess, so an installed ProcessSpawner hook sees each start.
 * Text command lines are split by SplitCommandLine and then go through CreateArgumentsProcess,
 * which picks this program's own executable, xdg-open for a video document, or the named program.
 * Documents and addresses reach xdg-open as a single argument. Revealing tries the
 * FileManagerRevealer hook or the D-Bus call first, and opens the holding folder only when that
 * fails.
 */
#include "platform/launch/linuxLaunch.h"

#include "core/files/kpFileUtils.h"
#include "core/files/kxFileExtensions.h"
#include "core/files/linuxFileAPI.h"
#include "core/text/kxCaseFolding.h"
#include "platform/launch/FileManagerReveal.h"

namespace tamrel {

namespace {

constexpr char16_t kQuote = u'"';
constexpr char16_t kBlank = u' ';
constexpr char16_t kBundleExtension[] = u".app";

// Everything at or below code 32 counts, so tabs, newlines and NUL also separate tokens, and they
// make OpenURL refuse an address.
bool IsBlankOrControl(char16_t c) { return c <= kBlank; }

// The extension with its dot: from the last '.' after the last '/'.
UString ExtensionWithDot(const UString& name) {
  const int32_t dot = FindExtensionDot(name);
  // A position past the end of the name gives no extension; otherwise the substring starts one
  // unit before the position, so the position counts from 1.
  return dot <= static_cast<int32_t>(name.size()) ? name.substr(static_cast<size_t>(dot) - 1) : UString();
}

// Callers start this program in another mode by its bundle folder (quoted
// or not), or by a name ending in ".app" as on the system it was made for.
bool NamesOwnBundle(const UString& program) {
  // The comparison is exact, so "Tool.APP" is not taken as this program's bundle.
  if (ExtensionWithDot(program) == kBundleExtension) return true;
  // Trailing slashes are stripped from both sides, so "X.app/" and "X.app" match; with an empty
  // BundlePath only the suffix test applies.
  return !BundlePath.empty() && WithoutTrailingSlash(program) == WithoutTrailingSlash(BundlePath);
}

// A file name that begins with '-' would be read as an option.
std::string DocumentArgument(const UString& path) {
  // For example "-v.mov" becomes "./-v.mov": the same file in the current folder, but no longer
  // read as an option.
  return ToFileSystemName(!path.empty() && path.front() == u'-' ? u"./" + path : path);
}

TChildProcess OpenerProcess(const UString& target, bool wait) {
  TChildProcess process;
  process.Executable = kDesktopOpener;
  process.Arguments.push_back(DocumentArgument(target));
  process.Wait = wait;
  return process;
}

// For starts whose exit code nobody reads; the hook's success or failure is still returned.
bool Start(const TChildProcess& process) {
  int32_t ignored = 0;
  return StartChildProcess(process, ignored);
}

// RFC 3986: a letter, then letters, digits, '+', '-' or '.', then ':'.
UString UrlScheme(const UString& text) {
  const auto isLetter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
  if (text.empty() || !isLetter(text[0])) return {};
  for (size_t i = 1; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u':') return text.substr(0, i);
    if (!isLetter(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.') return {};
  }
  return {};
}

UString AbsolutePath(const UString& path) {
  // A relative path is joined onto the current folder, so the receiver does not depend on its own
  // working folder.
  return IsAbsolutePath(path) ? path : JoinPath(GetCurrentFolder(false), path);
}

// The position of the first occurrence, compared through simple case
// folding; npos when there is none.
size_t FindIgnoringCase(const UString& text, const UString& part) {
  const UString foldedText = FoldCase(text, 0, static_cast<int32_t>(text.size()));
  const UString foldedPart = FoldCase(part, 0, static_cast<int32_t>(part.size()));
  // Simple folding keeps one unit per unit in all but a few scripts' rare
  // letters; there, exact comparison is the honest answer.
  if (foldedText.size() != text.size() || foldedPart.size() != part.size()) return text.find(part);
  return foldedText.find(foldedPart);
}

}  // namespace

// For example `prog "a b" c` gives prog, a b and c. An unquoted token ends only at code 32, so
// "a\tb" stays one token with its tab.
std::vector<UString> SplitCommandLine(const UString& commandLine) {
  std::vector<UString> tokens;
  size_t position = 0;
  const size_t length = commandLine.size();
  while (true) {
    while (position < length && IsBlankOrControl(commandLine[position])) ++position;
    if (position >= length) break;
    // `"a b` with no closing quote runs to the end. `"a"b` gives a and then b. A quote inside an
    // unquoted token is kept: `a"b c"` gives `a"b` and `c"`.
    if (commandLine[position] == kQuote) {
      const size_t start = position + 1;
      size_t close = commandLine.find(kQuote, start);
      if (close == UString::npos) close = length;
      tokens.push_back(commandLine.substr(start, close - start));
      // Without a closing quote this is length + 1, and the next pass's position test ends the
      // loop.
      position = close + 1;
    } else {
      size_t end = commandLine.find(kBlank, position);
      if (end == UString::npos) end = length;
      tokens.push_back(commandLine.substr(position, end - position));
      position = end;
    }
  }
  return tokens;
}

UString UnquotePath(const UString& text) {
  size_t start = 0;
  size_t end = text.size();
  // Only one quote is removed at each end: `""x""` gives `"x"`, and a lone `"` gives an empty
  // text.
  if (end > start && text[start] == kQuote) ++start;
  if (end > start && text[end - 1] == kQuote) --end;
  return text.substr(start, end - start);
}

std::optional<TChildProcess> CreateCommandProcess(const UString& commandLine, bool wait) {
  return CreateArgumentsProcess(SplitCommandLine(commandLine), wait);
}

std::optional<TChildProcess> CreateArgumentsProcess(const std::vector<UString>& tokens, bool wait) {
  // An empty first token, as in `"" arg`, starts nothing.
  if (tokens.empty() || tokens.front().empty()) return std::nullopt;
  const UString& program = tokens.front();
  TChildProcess process;
  process.Wait = wait;
  if (NamesOwnBundle(program)) {
    // The bundle token itself is not passed on; this executable gets only the tokens after it (see
    // the loop below).
    process.Executable = ToFileSystemName(TFileAPI::ProcessExecutablePath());
    process.Detached = true;
  } else if (IndexOfFileExtension(program, VideoFileTypes) >= 0) {
    // Returns before the argument loop, so further tokens never reach xdg-open.
    return OpenerProcess(program, wait);
  } else {
    process.Executable = ToFileSystemName(program);
  }
  for (size_t i = 1; i < tokens.size(); ++i) process.Arguments.push_back(ToFileSystemName(tokens[i]));
  return process;
}

void RunCommandLine(const UString& commandLine) {
  if (const auto process = CreateCommandProcess(commandLine, false)) Start(*process);
}

bool RunCommandLineAndWait(const UString& commandLine, int32_t& exitCode) {
  const auto process = CreateCommandProcess(commandLine, true);
  // Short-circuits, so a command line that gives no process leaves exitCode untouched.
  return process && StartChildProcess(*process, exitCode);
}

void RunCommandLine(const std::vector<UString>& arguments) {
  if (const auto process = CreateArgumentsProcess(arguments, false)) Start(*process);
}

bool RunCommandLineAndWait(const std::vector<UString>& arguments, int32_t& exitCode) {
  const auto process = CreateArgumentsProcess(arguments, true);
  return process && StartChildProcess(*process, exitCode);
}

bool OpenURL(const UString& text) {
  const UString scheme = UrlScheme(text);
  // SameTextIgnoreCase accepts "HTTPS"; an empty scheme matches neither.
  if (!SameTextIgnoreCase(scheme, u"http") && !SameTextIgnoreCase(scheme, u"https")) return false;
  for (const char16_t c : text)
    if (IsBlankOrControl(c) || c == 0x7F) return false;
  TChildProcess process;
  process.Executable = kDesktopOpener;
  // No "./" prefix is needed, because the scheme check has already made the first character a
  // letter.
  process.Arguments.push_back(ToFileSystemName(text));
  return Start(process);
}

void RevealInFinder(const UString& path) {
  const UString item = UnquotePath(path);
  if (item.empty()) return;
  const UString absolute = AbsolutePath(item);
  const bool shown = FileManagerRevealer ? FileManagerRevealer(absolute) : ShowItemInFileManager(absolute);
  if (shown) return;
  const UString folder = ExtractFolderPart(absolute, false);
  // An empty folder part falls back to the root folder.
  Start(OpenerProcess(folder.empty() ? UString(u"/") : folder, false));
}

void OpenWithApplication(const UString& file, const UString& application, bool check) {
  // The check runs on the text before its quotes are removed; ContainsAppSuffix treats a following
  // '"' as an end, so `"X.app"` still matches.
  if (check && (ContainsAppSuffix(kBundleExtension, file) || FindIgnoringCase(file, u"/Contents/MacOS/") != UString::npos))
    return;
  const UString document = UnquotePath(file);
  const UString program = UnquotePath(application);
  if (program.empty()) {
    Start(OpenerProcess(document, false));
    return;
  }
  TChildProcess process;
  // Taken as given: an application named with ".app" is not redirected to this program here.
  process.Executable = ToFileSystemName(program);
  process.Arguments.push_back(DocumentArgument(document));
  Start(process);
}

bool ContainsAppSuffix(const UString& suffix, const UString& text) {
  if (suffix.empty()) return false;
  // Only the first occurrence counts: in "a.apple b.app" the match at "a.app" is followed by 'l',
  // so the result is false.
  const size_t found = FindIgnoringCase(text, suffix);
  if (found == UString::npos) return false;
  const size_t after = found + suffix.size();
  return after >= text.size() || IsBlankOrControl(text[after]) || text[after] == kQuote;
}

int32_t CompanionPlayerPath(UString& path) {
  // A plain find, so letter case counts.
  static const UString kBundled = u"Main/VUDAVUZI.app/Contents/Resources/ZylViewerX.app";
  const size_t found = path.find(kBundled);
  if (found == UString::npos) return 0;
  path.replace(found, kBundled.size(), u"ZylViewer/ZylViewerX.app");
  // For example, a match at position 0 returns 1, which keeps 0 free to mean not found.
  return static_cast<int32_t>(found) + 1;
}

}  // namespace tamrel
