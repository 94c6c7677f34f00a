/*
 * Finds the user's home folder, the XDG base folders, the documents folder and the temporary
 * folder from environment variables, the password database and user-dirs.dirs, and the
 * executable's path from /proc/self/exe. FindSpecialFolder maps a folder-type code onto one of
 * these and creates it; the other public methods answer paths without creating anything.
 */
#include "core/files/linuxFileAPI.h"

#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/files/kpFileUtils.h"

namespace tamrel {

namespace {

UString ResolvedHomeFolder() {
  const UString home = GetEnvironmentValue(u"HOME");
  // A relative or empty $HOME is passed over in favour of the password database.
  if (IsAbsolutePath(home)) return WithoutTrailingSlash(home);
  std::vector<char> buffer(16384);
  passwd record;
  passwd* found = nullptr;
  // A failed lookup, no entry for the user, or a record larger than the 16384-byte buffer
  // (getpwuid_r then reports an error) gives empty.
  if (::getpwuid_r(::getuid(), &record, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
  return WithoutTrailingSlash(FromFileSystemName(found->pw_dir));
}

// An XDG base folder: the variable when it holds an absolute path (relative
// values are invalid and ignored), else the default under the home folder.
UString XdgBaseFolder(const UString& variable, const UString& defaultUnderHome) {
  const UString value = GetEnvironmentValue(variable);
  if (IsAbsolutePath(value)) return WithoutTrailingSlash(value);
  const UString home = ResolvedHomeFolder();
  // An unknown home gives empty rather than a relative path.
  return home.empty() ? UString() : JoinPath(home, defaultUnderHome);
}

UString ConfigHome() { return XdgBaseFolder(u"XDG_CONFIG_HOME", u".config"); }

// XDG_DOCUMENTS_DIR of the user-dirs.dirs file in the config home, written
// as "$HOME/..." or as an absolute path; ~/Documents when it is not there.
UString DocumentsFolder() {
  const UString home = ResolvedHomeFolder();
  std::ifstream file(ToFileSystemName(JoinPath(ConfigHome(), u"user-dirs.dirs")));
  const std::string key = "XDG_DOCUMENTS_DIR=";
  for (std::string line; std::getline(file, line);) {
    // Only lines that begin with the key count; the first one whose value is usable wins, and a
    // missing file yields no lines at all.
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    const std::string homeVariable = "$HOME";
    if (value.compare(0, homeVariable.size(), homeVariable) == 0)
      return WithoutTrailingSlash(home + FromFileSystemName(value.substr(homeVariable.size())));
    if (!value.empty() && value.front() == '/') return WithoutTrailingSlash(FromFileSystemName(value));
  }
  return home.empty() ? UString() : JoinPath(home, u"Documents");
}

UString TemporaryFolder() {
  const UString value = GetEnvironmentValue(u"TMPDIR");
  // A relative or empty TMPDIR falls back to /tmp.
  return IsAbsolutePath(value) ? WithoutTrailingSlash(value) : UString(u"/tmp");
}

UString SpecialFolderPath(std::string_view folderType) {
  if (folderType == "temp") return TemporaryFolder();
  if (folderType == "pref") return ConfigHome();
  if (folderType == "cach") return XdgBaseFolder(u"XDG_CACHE_HOME", u".cache");
  if (folderType == "asup" || folderType == "sdat") return XdgBaseFolder(u"XDG_DATA_HOME", u".local/share");
  if (folderType == "docs") return DocumentsFolder();
  return {};
}

}  // namespace

UString TFileAPI::FindSpecialFolder(std::string_view folderType) {
  const UString path = SpecialFolderPath(folderType);
  // CreateFolderPath runs for existing folders too; a false answer from it makes the result empty.
  return !path.empty() && CreateFolderPath(path) ? path : UString();
}

UString TFileAPI::HomePath() { return ResolvedHomeFolder(); }

UString TFileAPI::UserPreferencesPath() { return ConfigHome(); }

UString TFileAPI::ProcessExecutablePath() {
  // The link's length is not known in advance: grow until it fits.
  for (std::vector<char> target(256);; target.resize(target.size() * 2)) {
    const ssize_t length = ::readlink("/proc/self/exe", target.data(), target.size());
    if (length < 0) return {};
    // readlink fills the buffer without a terminating null and answers the full size when the
    // target may have been cut off, so only a shorter length is complete; 256 grows to 512, then
    // 1024 and so on.
    if (static_cast<size_t>(length) < target.size())
      return FromFileSystemName(std::string_view(target.data(), static_cast<size_t>(length)));
  }
}

UString TFileAPI::ProcessBundlePath() {
  const UString executable = ProcessExecutablePath();
  return executable.empty() ? UString() : ExtractFolderPart(executable, false);
}

}  // namespace tamrel
