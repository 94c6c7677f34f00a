// Where the application's folders lie on Linux: inside the bundle (the
// folder of the executable, laid out by the build) and per user (the XDG base
// folders followed by the bundle identifier). These answers belong to the
// platform layer; they live in core until that layer exists, because the
// folder macros and the temporary folders are built on them. Every call asks
// the system again; nothing is kept. A trailing-slash flag gives exactly one
// final '/' when set and none when clear.
#pragma once

#include <cstdint>

#include "core/base/kpTypes.h"

namespace tamrel {

// The build constant that names the per-user folders.
UString BundleIdentifier();

// BundlePath + "/Contents/Resources", "/Contents/Frameworks"; no final '/'.
UString AppResourcesFolder();
UString AppFrameworksFolder();

// bare: the XDG data home (or cache home) with a final '/'; otherwise that
// folder + '/' + the bundle identifier, without a final '/'. The base folder
// is created when missing; empty when it cannot be found or created.
UString AppSupportFolder(bool bare);
UString UserCachesFolder(bool bare);

// caches: UserCachesFolder(false); otherwise $TMPDIR or /tmp (created when
// missing). "/var/tmp" when that answer is empty. The folder named by the
// identifier is not created here.
UString TempFolder(bool withSlash, bool caches);
// The XDG config home, created when missing; empty when that fails. The kind
// makes no difference: every caller gets the same folder.
UString PreferencesFolder(int32_t kind, bool withSlash);
// "/" whatever the flag.
UString SystemRootFolder(bool withSlash);

}  // namespace tamrel
