// The grid of the slide object editor: its settings, kept in an option
// store under the section "ObjectEditor", and the snapping that moves
// dragged slide objects onto the grid lines or the slide's edges when they
// come within a fixed distance. This unit draws nothing; the two colours
// are the grid's line colours for whoever draws it.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/pixels/kxColorTypes.h"

namespace tamrel {

class TOptionsStore;
class TZylKeyFrame;
class TZylObject;

struct TGridSettings {
  float Cell;           // cell size, used with SizeInPixels
  TColor Color;         // first grid colour
  TColor Color2;        // second grid colour
  float OffsetX;        // shift of the grid in percent of a cell
  float OffsetY;
  bool Magnetism;       // the editor's snap switch (SnapObjects takes its own)
  bool SizeInPixels;    // the cell size is Cell, else it follows the counts
  int32_t HorCellNumber;   // cells across the slide, at least 1
  int32_t VertCellNumber;  // cells down the slide, at least 1
};

// Every option path of the grid is this followed by the field's name (and
// for reading ":" and its default).
inline constexpr char16_t kGridOptionPrefix[] = u":ObjectEditor:Grid_";
// What ReadGridSettings gives without a store. A store without the key
// gives cyan as the first colour instead.
inline constexpr TGridSettings kDefaultGridSettings{50,   0xFFFFFF00u, 0xFFFF8040u, 0, 0, true, true,
                                                   10,   10};
inline constexpr int32_t kGridMinCellSize = 10;
// Pulls at least this long (in the units of the screen corners) do not snap.
inline constexpr int32_t kGridSnapDistance = 10;

// Each field through its option path; counts below 1 read 1. Nil store:
// the defaults.
void ReadGridSettings(TGridSettings& settings, TOptionsStore* store);
void WriteGridSettings(TOptionsStore* store, const TGridSettings& settings);

// Moves the objects so that the first one's outline snaps to the grid
// and/or the slide's edges: keyFrames[i] (nil: none) is the key frame
// whose position moves objects[i]. True when a move was applied; false
// when the first object is not on a slide or nothing came within reach.
bool SnapObjects(std::span<TZylObject* const> objects, std::span<TZylKeyFrame* const> keyFrames, bool snapToGrid,
                 bool snapToEdges, const TGridSettings& settings);

}  // namespace tamrel
