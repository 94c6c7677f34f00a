// Errors the X server reports for the program's requests. Xlib's own
// handler ends the process on any of them; here each is written to standard
// error and the program goes on.
#pragma once

namespace tamrel {

// Makes the log the process's handler of X protocol errors, for every
// connection (SDL's and any the program opens). Each error is one line:
// "X error: " the server's name of the error, the request's major and minor
// codes and the resource it named. Xlib keeps one handler per
// process; code that swaps in a handler of its own for a moment hands it
// back afterwards. Call before SDL's video starts, so that SDL's handler,
// which passes errors on to the one it found, passes them here.
void InstallX11ErrorLog();

}  // namespace tamrel
