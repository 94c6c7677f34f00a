// The old-layout steps on the keys of text, image, video and comment
// objects, and the root container that gathers a slide's objects. Each
// routine works on one slide section, dialog page or imported effect slide
// and, unless said otherwise, visits every object below it, key points not
// counted as objects. Classes compare without regard to case.
#pragma once

namespace tamrel {

class TIniList;
class TZylConverter1;

// Step 12: "ShadowSize" of texts (shadow enabled by default) in proportion
// to their bitmap over one measured line; of buttons (shadow off by
// default) by the square root of their aspect. A size that cannot be
// computed (a line height or button height of 0) is left as stored.
void ConvertTextShadows(const TZylConverter1* converter, TIniList* list);
// Step 15: "CropRect" of images from pixel edges to margins, and
// "BorderWidth", both in percent of the picture's pixel height; an image
// that cannot be measured gets a border of 3.4 and no crop.
void ConvertImageCrops(const TZylConverter1* converter, TIniList* list);
// Step 16: the GIF animation keys of the slide's own images, whose files
// are looked for with ResolveFilePath; "ImageName" is left as it was.
void ConvertImageAnimations(const TZylConverter1* converter, TIniList* slide);
// Step 17: "ZSort" goes from the list and every object; images and texts
// get "MipLodBias" 0.5 (mipmaps with blur) or -0.5 (neither); the old
// "MipLevels" and "SimpleBlure" flags go from every object.
void ConvertBlurAndMips(TIniList* list);
// Step 21: main images and videos become "image" and "video"; one without
// "ImageIndex" takes the smallest number not yet used in the walk.
void AssignImageIndexes(TIniList* slide);
// Steps 22 and 23: a six-field image "CropRect" keeps fields 4, 1, 5, 3.
void ReorderCropRects(TIniList* list);
// Steps 22 and 23: "TextComment" objects become "Text" with "IsComment" 1;
// every text's old "^&" lines are stored as one escaped CR LF text.
void ConvertTextComments(TIniList* list);
// Step 23: a new "Container" of class "Root" takes every object of the
// section but roots, effects and music, in order, each with a "GUID".
void MakeRootContainer(TIniList* section);
// Step 27: "AnimEnable" 1 on images whose frames lie in more than one
// column or row.
void EnableImageAnimations(TIniList* list);

}  // namespace tamrel
