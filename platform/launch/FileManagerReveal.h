// Showing a file selected in the desktop's file manager through the
// freedesktop file-manager interface (org.freedesktop.FileManager1.ShowItems)
// on the session bus, through GIO.
#pragma once

#include "core/base/Hooks.h"
#include "core/base/kpTypes.h"

namespace tamrel {

// Asks the file manager to show the item; true when it answered. False,
// without a word, when there is no session bus or no file manager on it.
// The path is absolute.
bool ShowItemInFileManager(const UString& path);

// The hook that reveals; unset, ShowItemInFileManager runs.
using TRevealProc = TMethod<bool(const UString& path)>;
extern TRevealProc FileManagerRevealer;

}  // namespace tamrel
