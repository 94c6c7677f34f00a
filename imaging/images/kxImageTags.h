// Tags on images: the layout and timing of a picture made of frames (an
// animated GIF's atlas), the animation settings an image object plays such a
// picture with, and helpers for the texts that image tags carry (IPTC values
// read by the macro resolver).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/calc/kxFloatTypes.h"
#include "imaging/images/kxImage.h"

namespace tamrel {

// The layout and timing of a frames atlas: AnimCount cells of TileWidth x
// TileHeight in Columns x Rows; times in milliseconds; Intervals the frame
// times as "100,100,50"; RepeatCount 0 plays endlessly.
class TTilesTag : public TRefObject {
public:
  // Attaches the new tag to the store, which holds it from then on.
  explicit TTilesTag(TBitmapStore* store);

  int32_t AnimCount = 0;
  int32_t Columns = 0;
  int32_t Rows = 0;
  int32_t TileWidth = 0;
  int32_t TileHeight = 0;
  int32_t TotalTime = 0;
  int32_t FrameTime = 0;
  std::string Intervals;
  int32_t RepeatCount = 0;
};

// The tag on the image's store; nil for no image or no tag.
TTilesTag* FindTilesTag(TImage* image);

struct TImageAnimationParams {
  bool AnimEnable = false;
  int32_t AnimColumns = 1;
  int32_t AnimRows = 1;
  int32_t AnimCount = 1;
  std::vector<int32_t> AnimInterval;
  int32_t AnimRepCount = 0;
  double AnimOffset = 0;
};

// Not enabled, one cell, no intervals.
extern const TImageAnimationParams DefaultAnimationParams;

// AnimCount entries from "a,b,c": unreadable items give 0, entries past the
// list repeat its last item, an empty text gives 100 for every entry.
void ParseAnimIntervals(const std::string& text, TImageAnimationParams& params);
bool SameAnimationParams(const TImageAnimationParams& a, const TImageAnimationParams& b);
// Cell (column, row) of a columns x rows grid over a width x height picture.
TFloatRect AnimFrameRect(int32_t width, int32_t height, int32_t columns, int32_t rows, int32_t column, int32_t row);

// Removes every character at or below U+0020 from both ends.
UString TrimControls(const UString& text);
// TrimControls of the first element; empty for an empty array.
UString TrimFirstText(std::span<const UString> texts);

}  // namespace tamrel
