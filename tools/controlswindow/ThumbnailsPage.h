// Page "thumbnails" of the controls window: slide items fed by a thumbnail
// pool over a folder the page writes (a JPEG, a PNG with alpha, a short
// video, a WAV, a sub-folder with two pictures, an unknown file and a
// ".tif"). The folder is removed once every item has its result.
#pragma once

namespace tamrel {

class TFrameControl;

// False when a part could not be made.
bool BuildThumbnailsPage(TFrameControl* content);
// Runs the window's messages until every item has its result (at most 30 s).
void WaitForThumbnailsPage();

}  // namespace tamrel
