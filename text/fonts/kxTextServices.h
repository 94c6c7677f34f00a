// The platform's font services as the rest of the system sees them: the
// user interface's default font, a font's vertical and underline metrics,
// the width of a run of text with its ink overhangs, and a run of text
// rendered into an image. The platform's implementation installs its
// instance in FontUtils at start-up (InitializeText); until then, and after
// the shut-down, FontUtils is nil, and callers that can run that early test
// it first.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "imaging/pixels/kxColorTypes.h"
#include "text/elements/kxTextElement.h"

namespace tamrel {

class TImage;

// Start is 1-based and Count a number of UTF-16 code units; the run is the
// copy of Count units from Start, cut to the text.
class TFontUtils : public TRefObject {
public:
  // "Arial", 9, no style, black on white, transparent.
  virtual void GetDefaultFont(TFontParams& params);
  // The text box: Ascent + Descent above the bottom edge lies the top of
  // the ink, Descent above it the baseline; Height = Ascent + Descent.
  virtual void GetFontSize(kxTextElement::TFontSize& size, const TFontParams& params) = 0;
  // Position: offset from the baseline, negative below it.
  virtual void GetUnderlineMetrics(const TFontParams& params, int32_t& position, int32_t& thickness) = 0;
  // MeasureTextEx without the overhangs.
  virtual int32_t MeasureText(const TFontParams& params, const UString& text, int32_t start, int32_t count);
  // The advance of the run; leftBearing and rightOverhang: how far its ink
  // reaches left of the pen origin and beyond the advance (both >= 0).
  virtual int32_t MeasureTextEx(const TFontParams& params, const UString& text, int32_t start, int32_t count,
                                int32_t& leftBearing, int32_t& rightOverhang) = 0;
  // The run rendered into a new image; offset: where the image's top-left
  // corner lies relative to the pen origin at the top of the text box.
  virtual TRef<TImage> DrawText(const TFontParams& params, const UString& text, int32_t start, int32_t count,
                                TPoint& offset) = 0;
};

// The process-wide instance; nil before the text start-up and after its
// shut-down.
extern TFontUtils* FontUtils;

// Installs utils as FontUtils (taking the reference), releasing the one
// installed before; nil only releases.
void InstallFontUtils(TRef<TFontUtils> utils);

// FontUtils->DrawText when FontUtils exists; otherwise offset (0, 0) and nil.
TRef<TImage> DrawTextImage(const TFontParams& params, const UString& text, int32_t start, int32_t count,
                           TPoint& offset);

// The run of a text: count units from the 1-based start, cut to the text; a
// start before the text counts from the first unit.
UString TextRun(const UString& text, int32_t start, int32_t count);

// Releases FontUtils.
void FinalizeKxTextServices();

}  // namespace tamrel
