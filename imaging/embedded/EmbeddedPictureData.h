// Written by tools/gen_embedded_pictures.py; do not edit.
// The pictures built into the program, as the files they are read from.
#pragma once

#include <cstdint>
#include <span>

namespace tamrel {

enum class TEmbeddedPicture {
  AudioFileIcon,  // 256 x 256 PNG, 8-bit RGBA: the base picture of the audio-file icons (7218 bytes)
  PreviewStrip,  // 58 x 187 BMP, 32-bit: the film strip of the preview loader (43438 bytes)
  ScaledPicture64,  // 64 x 64 PNG, 8-bit RGBA: a picture placeholder (1082 bytes)
  ScaledArrow,  // 8 x 15 BMP, 32-bit: a small arrow (534 bytes)
  DragWindowPicture,  // 32 x 32 PNG, 8-bit RGBA: shown by the floating drag window (415 bytes)
  ScaledPicture16,  // 16 x 16 PNG, 8-bit RGBA: a small picture placeholder (349 bytes)
  ScaledDocument,  // 12 x 14 PNG, 8-bit RGBA: a document (200 bytes)
  MusicTrackPicture,  // 14 x 11 PNG, 8-bit RGBA: the note of the music-track list (127 bytes)
  ScaledCross,  // 7 x 7 PNG, 8-bit RGBA: a cross (106 bytes)
  ScaledCheck,  // 9 x 8 PNG, 8-bit RGBA: a check mark (141 bytes)
  SelectionShadeLeft,  // 7 x 256 BMP, 8-bit palette: the focused item's outline of selections (3126 bytes)
  SelectionShadeRight,  // 7 x 256 BMP, 8-bit palette: the selected item's shade of selections (3126 bytes)
  SelectionFrame,  // 139 x 125 PNG, 8-bit RGBA: the frame of selections (912 bytes)
  TabEdgePicture,  // 14 x 30 PNG, 8-bit RGBA: the narrow tab of the tab list (274 bytes)
  TabBodyPicture,  // 40 x 23 PNG, 8-bit RGBA: the tab of the tab list (375 bytes)
  FolderPicture,  // 200 x 200 PNG, 8-bit RGBA: a folder, shown for folders in file lists (2825 bytes)
  FolderBackPicture,  // 200 x 200 PNG, 8-bit RGBA: the back of a folder thumbnail (1240 bytes)
  FolderFrontPicture,  // 200 x 200 PNG, 8-bit RGBA: the front of a folder thumbnail (2169 bytes)
  ProgressFilledPicture,  // 16 x 16 BMP, 24-bit: the filled part of the small progress bar (822 bytes)
  ProgressEmptyPicture,  // 16 x 16 BMP, 24-bit: the empty part of the small progress bar (822 bytes)
  SegmentMarkerPicture,  // 12 x 7 PNG, 8-bit RGBA: the position marker of the segment editor (136 bytes)
  SegmentStartPicture,  // 8 x 8 PNG, 8-bit RGBA: the start handle of the segment editor (113 bytes)
  SegmentEndPicture,  // 8 x 8 PNG, 8-bit RGBA: the end handle of the segment editor (112 bytes)
  SegmentTrackPicture,  // 9 x 9 PNG, 8-bit RGBA: the track of the segment editor (124 bytes)
  SegmentBodyPicture,  // 9 x 9 PNG, 8-bit RGBA: the segment of the segment editor (125 bytes)
  MediaStripSmall,  // 114 x 17 BMP, 32-bit: six 19 x 17 frames of the small media button (7806 bytes)
  MediaStripLarge,  // 308 x 20 BMP, 32-bit: fourteen 22 x 20 frames of the large media button (24694 bytes)
  TrackerThumb100,  // 10 x 16 BMP, 32-bit: the tracker thumb at 100 % (694 bytes)
  TrackerThumb125,  // 12 x 20 BMP, 32-bit: the tracker thumb at 125 % (1014 bytes)
  TrackerThumb150,  // 14 x 24 BMP, 32-bit: the tracker thumb at 150 % (1398 bytes)
  SlideShadowTemplate,  // 139 x 125 PNG, 8-bit RGBA: the soft shadow under slide items (nine-patch, insets 30) (865 bytes)
  LinkPicture,  // 16 x 16 PNG, 8-bit RGBA: the chain link of music items anchored to a slide (192 bytes)
  EncoderReadyCheck,  // 64 x 64 BMP, 32-bit: the encoder window's ready check (16438 bytes)
  TabHotBodyPicture,  // 40 x 23 PNG, 8-bit RGBA: the tab of the tab list under the mouse (215 bytes)
  TabStrongEdgePicture,  // 14 x 30 PNG, 8-bit RGBA: the stronger overlay of a hot selected tab (103 bytes)
  TabOverlayPicture,  // 14 x 30 PNG, 8-bit RGBA: the nearly transparent overlay of a selected tab (109 bytes)
  DefaultThumbnailPicture,  // 200 x 200 PNG, 8-bit RGBA: the default picture of the thumbnail loader (2973 bytes)
};
inline constexpr int kEmbeddedPictureCount = 37;

// Static data, valid for the life of the program.
std::span<const uint8_t> EmbeddedPictureData(TEmbeddedPicture picture);

// Sets of pictures handed out by index.
enum class TEmbeddedPictureSet {
  EffectControlPictures,  // 44 PNG: two 19 x 22 groups and nine square groups of four scale variants
  EditorIconPictures,  // 16 PNG: 16 x 16, three groups of 21 to 42, three of 64 x 64
  EditorGlyphPictures,  // 64 PNG: sixteen groups of 20 x 20 to 40 x 40
  EditorAtlasPictures,  // 10 PNG: the 4 x 1 atlas at 160 x 60 to 320 x 120, then six single pictures
  ColorChooserPictures,  // 12 PNG: four bar arrows 8 x 9 to 16 x 18, four carets 9 x 9 to 18 x 18, four pipettes 20 x 20 to 40 x 40
  HintIconPictures,  // 12 PNG: the info-icon hint normal, hot and pressed, each at 16, 20, 24 and 32 pixels
  PositionStripPictures,  // 4 PNG: the position strip of 8 x 3 icons at 160 x 60, 200 x 75, 240 x 90 and 320 x 120
  PublishButtonPictures,  // 8 PNG: per state (normal, hot, down, disabled) a 5 x 34 gradient and its frame
};

// The number of pictures in the set.
int EmbeddedPictureSetCount(TEmbeddedPictureSet set);
// Static data of picture index of the set; empty outside 0 .. count - 1.
std::span<const uint8_t> EmbeddedPictureSetData(TEmbeddedPictureSet set, int index);

}  // namespace tamrel
