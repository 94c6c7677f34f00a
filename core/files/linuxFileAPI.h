// Where the system's special folders and the running bundle lie on Linux:
// the XDG base folders, the temporary folder and /proc/self/exe.
#pragma once

#include <string_view>

#include "core/base/kpTypes.h"

namespace tamrel {

struct TFileAPI {
  // The folder of a four-character folder type, created when missing; empty
  // for an unknown type or when it cannot be found or created:
  //   "temp" $TMPDIR or /tmp          "pref" XDG config home
  //   "cach" XDG cache home           "asup", "sdat" XDG data home
  //   "docs" the XDG documents folder
  static UString FindSpecialFolder(std::string_view folderType);
  // The user's home folder ($HOME when absolute, else the password
  // database), without a final '/'; empty when unknown.
  static UString HomePath();
  // The "pref" folder, not created.
  static UString UserPreferencesPath();
  // The running executable (/proc/self/exe) and the folder that holds it;
  // empty when unknown.
  static UString ProcessExecutablePath();
  static UString ProcessBundlePath();
};

}  // namespace tamrel
