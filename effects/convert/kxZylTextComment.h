// The comment of a slide: an object of class "Text" whose "IsComment" is 1,
// somewhere in the slide's object tree. This unit finds, reads, copies and
// writes it, and renders a comment style's lines with their shadow into a
// 24-bit picture. The style record is shared with the conversion of 4.x
// slides, which fills it from the old comment keys.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/calc/kxFloatTypes.h"
#include "imaging/pixels/kxColorTypes.h"
#include "text/images/kxTextImage.h"
#include "text/vector/kxTextProducer2.h"

namespace tamrel {

class TDirectBitmap;
class TIniList;
class TIniObject;

// A comment's look; a plain record copied by value (a copy shares the text
// producer).
struct TTextCommentParams {
  UString FontName;
  float FontSize = 0;
  TFontStyleSet FontStyle = 0;
  TTextLines Lines;
  int32_t LineSpacing = 0;
  uint8_t Alignment = ta_Center;  // 0 left, 1 centre, 2 right
  TFColor TextColor{0, 0, 0};
  // Renders the lines; RenderCommentBitmap makes one when it is nil.
  TRef<TTextProducer> TextProducer;
  float ShadowSize = 0;
  int32_t ShadowSpreadIndex = 0;  // the tone-curve preset of the shadow
  TFColor ShadowColor{0, 0, 0};
  bool ShadowEnabled = false;
  double ShadowAngle = 0;     // degrees
  double ShadowDistance = 0;  // percent of one line's height
  double ShadowOpacity = 0;   // percent
  bool SimpleBlur = false;
};

// "Left", "Center", "Right".
extern const UString kCommentAlignNames[3];
// "Left-Top" ... "Left", "Center", in the order of TAnchor.
extern const UString kCommentAnchorNames[9];

// The text of a colour as red, green and blue joined by ','.
UString CommentColorText(TFColor color);

// The style's alignment; centred for a value beyond right.
TTextAlign CommentAlignment(const TTextCommentParams& style);
// The comment keys of the style: shadow, colours, font, alignment, spacing.
void WriteCommentStyleKeys(TIniList* comment, const TTextCommentParams& style);
// A new comment object's own keys: a fresh GUID, covering the slide,
// placed in percent, no delta times.
void WriteNewCommentKeys(TIniList* comment);

// Depth first over the child objects, key points not entered; a comment
// ends the visit of its own list. The last comment met, or nil.
TIniObject* FindCommentObject(const TIniList* list);
// The destination's comment takes over the whole content of the source's
// (keys and child objects) with a new "GUID"; nothing unless both have one.
void CopyCommentObject(const TIniList* from, const TIniList* to);
// The lines of the object's comment; the list is cleared first.
void ReadCommentLines(const TIniList* object, TTextLines& lines);
// Creates (name, class "Text") or updates the object's comment. A new
// comment is always given the style. Without writeStyle an existing
// comment keeps its look and its key points are rescaled so that the new
// lines keep the font size; keepText leaves the stored text. The comment's
// line height is lineHeightPercent of the screen height.
TIniObject* WriteCommentObject(TIniList* object, int32_t anchor, const TTextCommentParams& style, bool writeStyle,
                               bool keepText, const UString& name, float anchorMargin, float lineHeightPercent);
// Draws the style's lines, one line lineHeightPercent of the screen height
// high, with their shadow, into the top-left of a 24-bit bitmap. False
// when nothing was drawn (no visible line, no fonts, a screen without
// height, another pixel format).
bool RenderCommentBitmap(const TTextCommentParams& style, TPoint screenSize, TDirectBitmap* dest,
                         float lineHeightPercent);
// Where a shadow picture's top-left goes for a blur margin of
// ceil(blurSize × 2.5) and a shift of distance along the angle (radians).
TPoint ShadowOffset(double angle, double distance, double blurSize);

void InitializeZylTextComment();
void FinalizeZylTextComment();

}  // namespace tamrel
