// New slide objects in a project document and new files put into existing
// ones. The creators give an object the keys an editor gives it (default
// shadow, key frame, picture parameters), name it from the "Objects"
// section of the language documents with a running number, and place it
// into a context object (before it, when the context is a splitter).
// AssignFileToObject puts a picture, clip, preset mask or rendered text into
// an object and turns an image object into a video object, or back, when the
// file's kind asks for it.
//
// Only the object-text document is touched; drawing belongs to the slide
// objects. No state is kept; a document is used by one thread at a time.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TIniList;
class TIniObject;
class TTilesTag;

enum TFNChangeResult : uint8_t {
  fcr_IncorrectName = 0,      // nothing changed
  fcr_Replaced = 1,           // the file was put into the object
  fcr_ObjectTypeChanged = 2,  // the object became a video or an image
};

// The loader variant of a GIF that gives its frames atlas with the tiles
// tag: the GIF's name with this in place of its extension.
inline constexpr char16_t kFramesAtlasExtension[] = u".gif|framesatlas";

// The "MaskMode" of a mask container ("ViewPort").
enum TMaskMode : uint8_t { mm_Opacity = 0, mm_DispMap = 1, mm_ChromaMap = 2, mm_GradMap = 3 };

// The frame layout of an animated GIF's frames atlas.
struct TAniInfo {
  int32_t Columns = 0;
  int32_t Rows = 0;
  int32_t Count = 0;
  int32_t RepCount = 0;
  // The frame times ("100,100,50"), or the single frame time when the GIF
  // gives none.
  UString Interval;
};

// What a file name stands for; a name may be several kinds at once or none.
struct TFileKinds {
  bool Video = false;         // a video extension, or an animated GIF
  bool Image = false;         // a picture extension, not an animated GIF
  bool PresetMask = false;    // "PresetedMask:..." (any case)
  bool RenderedText = false;  // "TextWithSize:..." (any case)
  bool Any() const noexcept { return Video || Image || PresetMask || RenderedText; }
};
TFileKinds FileKindsOf(const UString& file);

// GUID, fitting, placement, blur, the shadow and a "KeyPoint1" key frame;
// the object's class (already set) chooses the text and button values.
void ApplyDefaultObjectKeys(TIniObject* object);

// --- Creators ---
//
// Each returns the new object, already placed into the context; a nil
// context gives a detached object. Running numbers count the objects of the
// same kind below the nearest enclosing "Root": "Box" objects, "Text"
// objects outside buttons, "Button" objects, "ViewPort" objects.

// Named after the file; an animated GIF that loads as a frames atlas plays
// it. Inside a mask's stencil the container's mask mode decides between
// plain edges (non-opacity modes) and keeping the stencil's alpha.
TRef<TIniObject> NewImageObject(TIniList* context, const UString& file);
// A duration below 1 takes the file's.
TRef<TIniObject> NewVideoObject(TIniList* context, const UString& file, int32_t duration);
// A video for a video file or an animated GIF of more than 1048576 bytes,
// else an image; nil for an empty file.
TRef<TIniObject> NewMediaObject(TIniList* context, const UString& file, int32_t duration);
// Text parameters from the source object when given.
TRef<TIniObject> NewTextObject(TIniList* context, const TIniList* textSource);
TRef<TIniObject> NewBoxObject(TIniList* context, int32_t width, int32_t height, bool isFrame);
// The theme document is themesFolder + theme + "/btn.ini" (themesFolder
// ends with '/'); its [TextParams] give the caption's colour, filtering and
// inset. The caption is a child text object.
TRef<TIniObject> NewButtonObject(TIniList* context, const UString& themesFolder, const UString& theme);
TRef<TIniObject> NewMaskImage(TIniList* context, const UString& file, bool keepAlpha);
// A "ViewPort" with its "MaskContent" and "MaskStencil" children; the file,
// when given, goes into the stencil.
TRef<TIniObject> NewMaskContainer(TIniList* context, int32_t width, int32_t height, TMaskMode maskMode,
                                  const UString& file);
// "Splitter" with a GUID only, inserted before the place (appended to it
// when the place has no owner).
TRef<TIniObject> NewSplitter(TIniList* place);

// --- Text parameters ---

// The text renderer's defaults overridden by the source's "FontName",
// "FontStyle" (integer set), "TextAlign" (index), "LineSpacing" and
// "TxtColor" (colour text), written as the text object's keys.
void ApplyTextParams(TIniList* object, const TIniList* source);
// The reverse: a text object's keys as "FontName", "FontStyle",
// "TxtColor" ("#RRGGBB"), "TextAlign" and "LineSpacing".
void ExportTextParams(TIniList* target, const TIniList* source);

// --- File assignment ---

// Puts the file into the object. ClipGUID "-" detaches a video from its
// clip, an empty one keeps the video's own. With the slide, its "SlideID"
// follows the main picture that named it, and with updateSameIndex every
// object sharing the object's (positive) image index gets the file too.
TFNChangeResult AssignFileToObject(TIniObject* object, const TIniList* clipStore, const UString& file,
                                   const UString& clipGUID, TIniList* slide, bool updateSameIndex);
// AssignFileToObject (no slide) for the list and every object below it
// (key frames left out) whose "ImageIndex" equals the index.
void ApplyFileToIndex(TIniList* list, const TIniList* clipStore, const UString& file, const UString& clipGUID,
                      int32_t index);
// MakeVideoObject with the file's duration; MakeImageObject.
void MakeVideoFromFile(TIniObject* object, const UString& file);
void MakeImageFromFile(TIniObject* object, const UString& file, bool isMask);

// The file, or for a preset mask ("PresetedMask:", exact case) the
// translated name of its shape.
UString MaskDisplayName(const UString& file);
// The atlas layout of a ".gif" file (any case); false when it loads as no
// frames atlas.
bool GetGifAniInfo(const UString& file, TAniInfo& info);
// The animation keys from the file's frames atlas (whatever its
// extension); nothing without one.
void WriteAtlasAnimationKeys(const UString& file, TIniList* object);
TAniInfo AniInfoOf(const TTilesTag& tag);
// "AnimColumns", "AnimRows", "AnimRepCount", "AnimCount", "AnimInterval".
void WriteAniInfoKeys(TIniList* object, const TAniInfo& info);

// For a ".gif" file (any case) that loads as a frames atlas, the atlas's
// animation keys: "AnimColumns", "AnimRows", "AnimInterval" (the frame
// times, or the one frame time when the GIF gives none), "AnimRepCount" and
// "AnimCount". Other files change nothing.
void WriteGifAnimationKeys(TIniList* object, const UString& fileName);

// The mode of the first "ViewPort" from the object up; false without one
// or for a mode outside 0..3.
bool GetMaskMode(const TIniList* object, TMaskMode& mode);
bool IsVideoObject(const TIniObject* object);
// A video whose file is H.264 of at least 920001 pixels.
bool IsLargeH264Video(const TIniObject* object);

}  // namespace tamrel
