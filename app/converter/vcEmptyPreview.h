// The preview's state while the converter lists no file: the built-in empty
// project in the preview panel's show viewer, the viewer disabled. Kept
// apart from the window so that the window's unit does not see the slide
// action codes the show viewer brings along (their names overlap the
// command ids of the menus).
#pragma once

#include "core/base/kpTypes.h"

namespace tamrel {

class TVCViewerPanel;

// The project the preview shows while no file is listed, as object text.
extern const char kEmptyPreviewProject[];

// Loads the empty project at 0 with the default file accessor and disables
// the viewer; a project that cannot be opened leaves the viewer blank.
void ShowEmptyPreviewProject(TVCViewerPanel* panel);
// Enables or disables the panel's show viewer.
void SetPreviewViewerEnabled(TVCViewerPanel* panel, bool enabled);
// Names the panel's show viewer.
void NamePreviewViewer(TVCViewerPanel* panel, const UString& name);

}  // namespace tamrel
