// Text turned into pixels without the platform's text drawing: a vector text
// is a multi-line text laid out as lines of glyphs with metrics and
// outlines; the text producer places its lines at a scale, aligns them and
// fills every glyph's outline with the raster helper, into one picture or
// into one small picture per glyph for glyph animation. Every text object of
// a slide is drawn this way, on the thread that asks for its picture.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/calc/kxFloatTypes.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxColorTypes.h"
#include "text/elements/kxTextElementEx.h"
#include "text/layout/kxRectUtils.h"
#include "text/paths/kxRasterizerTypes.h"
#include "text/raster/kxRasterizerUtils.h"
#include "text/vector/kxTextVectorizer.h"

namespace tamrel {

// A glyph's metrics without its ID, in pixels of the text's font size.
struct TSmallGlyphInfo {
  TTextSize TextSize{};
  kxTextElement::TFontSize InkSize{};
  int32_t CaretX = 0;  // the glyph's pen origin within its line
};

// The measured extent of one line.
struct TTextItemSize {
  TTextSize TextSize{};
  kxTextElement::TFontSize InkSize{};
};

enum TTextAlign : int32_t { ta_Left = 0, ta_Center = 1, ta_Right = 2 };

// One glyph with its outline at scale 1, baseline at y 0, y downwards.
class TGlyphInfoEx : public TRefObject {
public:
  TSmallGlyphInfo Info;
  TPath Path;
};

// The placement of a text's lines at one scale. LineRects are each line's
// box relative to its pen origin on the baseline; LineOrigins the top-left
// of each line's slot in the block; Top and Bottom the largest ascent and
// descent, Left and Right the largest ink overhang beyond the line boxes.
struct TTextLayout {
  float Top = 0;
  float Bottom = 0;
  float Left = 0;
  float Right = 0;
  std::vector<TRect> LineRects;
  std::vector<TFloatPoint> LineOrigins;
  TFloatSize Size{0, 0};
};

// A laid-out text. Built once, then only read, by one thread at a time; the
// glyph records are made on demand and kept.
class TVectorText : public TRefObject {
public:
  explicit TVectorText(int32_t lineCount);
  void Cleanup() override;

  virtual void GetGlyphInfo(TSmallGlyphInfo& info, int32_t line, int32_t index) = 0;
  virtual void GetGlyphOutline(TPath& path, int32_t line, int32_t index) = 0;
  virtual int32_t GetGlyphCount(int32_t line) = 0;

  int32_t LineCount() const noexcept { return fLineCount; }
  // The glyph, its ink bounds taken from its outline when it has one (the
  // stored advance kept); nil outside the text. The text keeps the record.
  TGlyphInfoEx* GetGlyph(int32_t line, int32_t index);
  // Scale-1 pixels; a line without glyphs has the font's ascent and descent.
  TTextItemSize LineExtent(int32_t line);
  void Layout(double scale, float lineSpacing, TTextLayout& layout);
  // The picture a producer makes: the block, the ink overhangs and one pixel
  // of border on every side; at least 1 x 1 (2 x 2 for a text without lines).
  TFloatSize GetTextSize(double scale, float lineSpacing);
  // Where the block lies in that picture.
  TFloatRect GetTextRect(double scale, float lineSpacing);
  float LineHeight(double scale) const noexcept;
  // The picture's rectangle relative to the block's top-left.
  TFloatRect GetBoundsRect(double scale, float lineSpacing);

  TVectorFontMetrics FontMetrics;

private:
  int32_t fLineCount;
  std::vector<std::vector<TRef<TGlyphInfoEx>>> fGlyphs;
};

// The picture size of a layout, before the 1 x 1 minimum.
TPoint LayoutPictureSize(const TTextLayout& layout, const TVectorFontMetrics& metrics, double scale);

// A vector text over platform text elements, one per line.
class TSimpleVectorText : public TVectorText {
public:
  TSimpleVectorText(int32_t lineCount, TRef<TVectorizer> vectorizer);
  void Cleanup() override;

  void GetGlyphInfo(TSmallGlyphInfo& info, int32_t line, int32_t index) override;
  void GetGlyphOutline(TPath& path, int32_t line, int32_t index) override;
  int32_t GetGlyphCount(int32_t line) override;

  TVectorizer* Vectorizer() const noexcept { return fVectorizer.Get(); }
  void AddElement(TRef<TTextElementEx> element) { fElements.push_back(std::move(element)); }

private:
  TTextElementEx* Element(int32_t line) const noexcept;

  TRef<TVectorizer> fVectorizer;
  std::vector<TRef<TTextElementEx>> fElements;
};

// Made with a vectorizer of the calling thread; nil without one.
TRef<TSimpleVectorText> NewSimpleVectorText(const TFontParams& font, const std::vector<UString>& lines);

// One glyph piece of a text picture.
class TTxtBmpItem : public TRefObject {
public:
  void Cleanup() override;

  TDirectBitmap* Bitmap() const noexcept { return fBitmap; }
  TImage* Image() const noexcept { return fImage.Get(); }
  // The piece's picture; the image owns the bitmap.
  void SetImage(TRef<TImage> image, TDirectBitmap* bitmap);
  // Position to Position plus the image's size; empty without an image.
  TRect Bounds() const noexcept;

  TPoint Position{0, 0};   // top-left pixel in the whole picture
  TFloatPoint Origin{0, 0};  // (0, -Ascent) of the glyph, placed
  TFloatPoint Extent{0, 0};  // (Advance, Descent) of the glyph, placed
  int32_t Line = 0;
  int32_t Word = 0;  // runs of drawn glyphs between blanks and line ends, counted over the text
  int32_t Glyph = 0;

private:
  TDirectBitmap* fBitmap = nullptr;
  TRef<TImage> fImage;
};

struct TTxtBmpList {
  std::vector<TRef<TTxtBmpItem>> Items;  // its size is the capacity
  int32_t Count = 0;

  // Storage of 16 first, then doubling; the index.
  int32_t Add(TRef<TTxtBmpItem> item);
  TTxtBmpItem* GetItem(int32_t index) const noexcept;
  int32_t GetCount() const noexcept { return Count; }
  void Clear();
};

class TTextProducer;
// Called after each line and each row of the background pass; setting stop
// ends the work, keeping what was made.
using TTextProgressEvent = TMethod<void(TTextProducer* sender, bool& stop)>;

class TTextProducer : public TRefObject {
public:
  void Cleanup() override;

  TVectorText* VectorText() const noexcept { return fVectorText; }
  // Releases the previous text when it was owned.
  void SetVectorText(TVectorText* text, bool owns);

  TRef<TImage> Produce(TColor textColor, TColor backColor, bool underline, bool strikeOut, const UString& name,
                       double scale, TFloatPoint offset);
  TRef<TImage> ProduceDefault(TColor textColor, TColor backColor, double scale);
  // Appends one item per drawn glyph.
  void ProducePieces(TColor textColor, TColor backColor, TTxtBmpList& items, double scale, TFloatPoint offset);

  // The rectangles of the lines drawn by the last call.
  const TRectList& Rects() const noexcept { return fRects; }
  TRectList& Rects() noexcept { return fRects; }

  float LineSpacing = 0;
  TTextAlign Align = ta_Left;
  TTextProgressEvent OnProgress;

private:
  TRasterHelper* Helper();
  // Lays out, empties Rects and starts a clear target; false when there is
  // nothing to draw on.
  bool Begin(TColor textColor, double scale, TTextLayout& layout);
  // The line's origin after alignment; records the line's rectangle.
  TFloatPoint PlaceLine(const TTextLayout& layout, int32_t line, TFloatPoint offset, double scale);
  // Fills the path at the current placement; with track, widens fGlyphBounds.
  void FillPlaced(const TPath& path, bool track);
  TFloatPoint Transform(TFloatPoint p) const noexcept;
  void Widen(TFloatPoint p) noexcept;
  void FillBar(int32_t line, float position, float thickness);
  bool Progress();
  // Gives the unset pixels the background; false when the background is clear.
  bool BackgroundPass(TDirectBitmap* bitmap, TColor textColor, TColor backColor);
  TRef<TDirectBitmap> CutPiece(TDirectBitmap* picture, TColor textColor, TColor backColor);

  TVectorText* fVectorText = nullptr;
  bool fOwnsVectorText = false;
  TRef<TRasterHelper> fHelper;
  TFloatPoint fOffset{0, 0};
  float fScale = 1;
  TRect fGlyphBounds = kEmptyResultRect;
  TRectList fRects;
};

// A text object's rendering parameters, as its image key carries them.
struct TTextParams {
  UString FontName;
  TFontStyleSet Style = 0;
  TTextAlign Align = ta_Center;
  int32_t LineSpacing = 0;
  TFColorA Color{255, 255, 255, 255};  // not part of the key: pictures are white
  double Scale = 1.0;                  // over the glyphs' font size of 72
  double HeightRatio = 1.0;            // carried in the key only
  TFloatPoint Offset{0, 0};            // sub-pixel placement
};

// "Arial", centred, scale 1.
extern const TTextParams DefaultTextParams;
// "Arial" at 72, no style, black on a transparent white.
extern const TFontParams DefaultFontParams;

}  // namespace tamrel
