// The pixel sizes of slide objects in old projects, and the two old-layout
// steps that turn pixel-placed objects ("FitMode" "None", "PosMode"
// "Absolute") and buttons into objects sized and placed relative to their
// parent. Also the repair of file paths written on another system, which
// the conversion uses for every referenced file.
#pragma once

#include <cstdint>

#include "core/base/kpTypes.h"

namespace tamrel {

class TIniList;
class TZylConverter1;

// The pixel size of an object by its class: a button's from its theme, a
// box's or frame's "Size", a text's "BitmapSize", anything else its image
// file's ("ImageName" repaired); 0 x 0 when not known.
TPoint ObjectPixelSize(const TZylConverter1* converter, const TIniList* object);
// The button's theme height H (the fourth number of [NormalState]
// "RightBottom" of ButtonsPath + theme + "/btn.ini", 0 when unreadable)
// and the width its caption needs at that height, at least H.
TPoint ButtonPixelSize(const TZylConverter1* converter, const TIniList* button);

// '\' becomes '/', and a drive "C:/" becomes the folder "/C/".
UString NormalizeFilePath(const UString& path);
// The normalized path when the file is there; else the file of that name
// beside the project file; else its path relative to the old project
// folder, placed beside the project file; else the normalized path. Names
// compare as the file system does (case-sensitively here).
UString ResolveFilePath(const UString& path, const UString& projectFileName, const UString& projectFolder);

// Some object below the list, key points included, is pixel-sized or
// pixel-placed.
bool NeedsLayoutConversion(const TIniList* list);
// Step 11 on one slide: every object becomes "PlaceInto" and "Percent";
// the key points of pixel-sized objects are scaled to their parent (the
// screen for the slide's own objects) and pixel positions become percent.
// Sets the converter's FixedSizeNeeded for a pixel-sized object placed
// straight on the slide.
void ConvertObjectLayout(TZylConverter1* converter, TIniList* slide, TPoint screenSize);

// An object of class "button" lies somewhere below the list.
bool ContainsButton(const TIniList* list);
// Step 14 on one slide: a button wider (PlaceInto) or narrower (Cover) in
// aspect than its parent keeps its height in the parent when its scales
// are taken against the parent's width.
void ConvertButtonScales(const TZylConverter1* converter, TIniList* slide, TPoint screenSize);

}  // namespace tamrel
