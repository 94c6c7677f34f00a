// A text element: one line of text laid out in one font. It answers the
// font's vertical metrics, the width of the text and of any run of it, the
// caret positions of each character, how many characters fit into a width
// and the rectangles that drawing it covers. Subclasses measure through the
// platform's fonts; this unit holds what every element shares, among it the
// caches of the runs that start at the first or end at the last character
// (word wrapping and caret placement ask for those again and again).
// All widths and positions are integer device pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/threads/kxMonitors.h"
#include "imaging/pixels/kxColorTypes.h"
#include "text/bidi/kxBiDiTypes.h"

namespace tamrel {

class TStringList;
class TTextElement;

namespace kxTextElement {
// Vertical font metrics. The name is also the imaging library's font-size
// type (a single-precision point size), hence the unit's namespace.
struct TFontSize {
  int32_t Ascent;   // top of the text box to the baseline
  int32_t Descent;  // baseline to the bottom of the box
  int32_t Height;   // Ascent + Descent
  int32_t Reserved[3];
};
}  // namespace kxTextElement

struct TTextSize {
  int32_t LeftBearing;
  int32_t RightBearing;
  int32_t InkWidth;
  int32_t Advance;  // the width of the element everywhere in the system
};

// The caret x positions before and after one character, relative to the
// element's origin.
struct TCaretPos {
  int32_t Left;
  int32_t Right;
};

// (element, candidate count, go forward): the next candidate count; going
// back it answers a smaller count, 0 or less when no shorter run is possible.
using TNextPos = TMethod<int32_t(TTextElement* sender, int32_t index, bool goForward)>;

class TTextElement : public TRefObject {
public:
  TTextElement(const TFontParams& font, TRunDirectionOverride directionOverride);
  void Cleanup() override;

  virtual kxTextElement::TFontSize GetFontSize() = 0;
  // Index is 1-based; 0 answers (0, 0).
  virtual TCaretPos GetCaretPos(int32_t index) = 0;
  // Asked by nothing; every element answers false.
  virtual bool ReservedQuery() = 0;
  virtual int32_t GetUnderlineThickness() = 0;
  // Offset from the baseline, negative below it.
  virtual int32_t GetUnderlinePosition() = 0;
  // The width of len characters from the 1-based start, measured afresh.
  virtual int32_t MeasureSubText(int32_t start, int32_t len) = 0;
  virtual TTextSize GetTextSize() = 0;
  // The characters from start that fit into maxWidth (0 or less: none).
  virtual int32_t GetFitCount(int32_t start, int32_t maxWidth, TNextPos nextPos);
  // A new element of the same class, font and direction for len characters.
  virtual TRef<TTextElement> CreateSubElement(int32_t start, int32_t len) = 0;
  // What drawing the text with its pen origin at (x, y), y being the top of
  // the text box, covers.
  virtual TRect GetBoundsRect(int32_t x, int32_t y);
  // The text box: advance wide, font height high.
  virtual TRect GetTextRect(int32_t x, int32_t y);

  int32_t GetTextWidth();
  // Width of a run, through the prefix and suffix caches.
  int32_t GetSubTextWidth(int32_t start, int32_t len);
  // The caret position 0 .. Count nearest to x; ties keep the lower one.
  bool GetCaretIndexAt(int32_t x, int32_t& index);
  // The caret pair of that position.
  TCaretPos GetNearestCharExtent(int32_t x);

  int32_t Count() const noexcept { return fCount; }
  // Owners recolour an element in place to draw it in another colour; the
  // measuring caches do not depend on colours.
  TFontParams& Font() noexcept { return fFont; }
  const TFontParams& Font() const noexcept { return fFont; }
  TRunDirectionOverride DirectionOverride() const noexcept { return fDirectionOverride; }

protected:
  // Set once by the subclass's constructor, before any measuring.
  void SetCount(int32_t count) noexcept { fCount = count < 0 ? 0 : count; }

private:
  template <class Visit>
  void ScanCarets(int32_t x, Visit&& take);

  TFontParams fFont;
  TRunDirectionOverride fDirectionOverride;
  int32_t fCount = 0;
  // Entry k - 1: width of the first (last) k characters; -1 not measured.
  std::vector<int32_t> fPrefixWidths;
  std::vector<int32_t> fSuffixWidths;
};

// Name, exact size, style and the colour bytes; not the transparency flag.
bool SameFontAndColors(const TFontParams& a, const TFontParams& b) noexcept;
bool SameFColor(const TFColor& a, const TFColor& b) noexcept;

// The object attached to one name of a font list.
class TFontInfo : public TRefObject {
public:
  bool First = false;
  bool Second = false;
};

// A font list that a worker is to deliver; readers wait for it under the
// monitor. Nothing makes one at present, and no worker procedure exists.
class TFontThread : public TActiveMonitor {
public:
  void Cleanup() override;

  // Waits until the list exists or the worker was asked to terminate; nil
  // after termination without a list. The list stays the thread's.
  TStringList* WaitFontList();
  // Waits as WaitFontList does, then adds the selected names to target:
  // names without a TFontInfo always, others when (not onlyFirst or First)
  // and (withSecond or not Second). Answers the number copied.
  int32_t CopyFontNames(TStringList* target, bool onlyFirst, bool withSecond);
  // Asks the worker to terminate and waits until its thread has ended.
  void Stop();
  // What a worker does when the list is ready: hands it over and wakes the
  // waiters.
  void SetFontList(TRef<TStringList> list);

private:
  TStringList* WaitFontListLocked();

  TRef<TStringList> fFontList;
};

}  // namespace tamrel
