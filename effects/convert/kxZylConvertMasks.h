// The old-layout steps that bring tints, viewport masks, videos, masked
// images, boxes and texts to their current form. Each routine starts at a
// page's root container and works down through its objects; classes compare
// without regard to case.
#pragma once

namespace tamrel {

class TIniFile;
class TIniList;

// Step 28: a key point's four-field "Colorisation" (red, green, blue,
// amount x 10) becomes a "Colorization" filter; the old key goes in any case.
void ConvertColorisation(TIniList* container);

// Step 29: a viewport's children split into "Content1" and "Stencil1"
// (masks become images, video masks videos with grey tint filters).
void SplitViewportMasks(TIniList* container);
// Step 29: videos with a chroma delta get their chroma key switched on.
void EnableChromaKeys(TIniList* container);
// Step 29: "AspectParams" becomes "Aspect", and an enabled zoom or offset
// moves onto every key point.
void ConvertVideoAspect(TIniList* container);

// Step 31: images inside a stencil, but not inside a viewport nested in it,
// get "RestoreAlpha".
void MarkMaskedImages(TIniList* container);

// Step 33: boxes that never show become transparent solid fills shown
// opaque; texts are no longer rasterised.
void ConvertBoxesAndTexts(TIniList* container);

// Runs the routine on the first root container of every section.
void ForEachRootContainer(TIniFile* document, void (*convert)(TIniList* container));

}  // namespace tamrel
