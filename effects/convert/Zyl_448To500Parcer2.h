// The conversion of 4.x slides: their flat comment and object keys
// ("Comment1", "object3_Width", ...) become the nested object blocks of
// the newer layout inside the slide section, each placed by one
// "KeyPoint1" in percent of the screen. Pure document rewriting on one
// thread; absent keys read their defaults, and errors of the document
// layer reach the caller with the objects made so far left in place.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/base/kpTypes.h"
#include "core/calc/kxFloatTypes.h"
#include "effects/convert/kxAnchorPosition.h"
#include "effects/convert/kxZylTextComment.h"

namespace tamrel {

class TIniFile;
class TIniList;
class TIniObject;

// What MeasureTextBlock lays out.
struct TInParams {
  UString FontName;
  float FontSize = 0;
  TFontStyleSet FontStyle = 0;
  TTextLines Lines;
  uint8_t Alignment = ta_Center;
  int32_t LineSpacing = 0;
};

// Pixels at the font size: the block and the reference line height.
struct TTextBlockSize {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t LineHeight = 0;
};

// The old groups by their 0-based index (group k is index k - 1): left,
// top, right and bottom in pixels. Only groups that have keys are held.
using TGroupTable = std::map<int32_t, TFloatRect>;

// The project-wide facts every slide's conversion is handed.
struct TSlideConvertContext {
  TPoint ScreenSize{0, 0};
  bool NotFullScreen = true;
  // The show-wide comment style, its anchor and offset, and the default
  // comment text that replaces every slide's own.
  TTextCommentParams CommentStyle;
  int32_t CommentAnchor = anTop;
  float CommentOffset = 0;
  UString DefaultComment;
  UString ProjectPath;
  bool PauseEverySlide = false;
  bool PauseUntimedSlides = false;
};

// The comments, the personal objects and the background size of one slide.
void ConvertSlideObjects(TIniList* slide, const TSlideConvertContext& context);

// The comment style of [main] ("opt_" keys, slide clear) or of a slide. For
// [main] it also gives the offset and the default comment text and writes
// the show-wide "Comment_" keys there. The style's lines are kept.
void ReadCommentStyle(TIniList* section, TTextCommentParams& style, int32_t& anchor, float& offset,
                      TPoint screenSize, bool slide, UString& defaultComment);

// Creates ("TextComment") or updates the slide's comment. lineHeightPercent
// is one line's height in percent of the screen height; aspect is the
// screen's width over its height.
TIniObject* WriteTextComment(TIniList* slide, int32_t anchor, const TTextCommentParams& style, bool writeStyle,
                             bool keepText, const UString& name, float offset, float lineHeightPercent,
                             double aspect);

// The keys every converted object starts with, its action among them.
void WriteCommonObjectKeys(TIniList* object, const TIniList* slide, const UString& prefix);
// The object's "KeyPoint1" from its old place, size and group.
void WriteObjectKeyPoint(TIniList* object, const TIniList* slide, const UString& prefix, const TGroupTable& groups,
                         TPoint screenSize, TPoint measured, bool fitToSize, bool notFullScreen, bool isText);
void ConvertPictureObject(TIniList* object, const TIniList* slide, const UString& prefix, const TGroupTable& groups,
                          TPoint screenSize, bool notFullScreen);
void ConvertTextObject(TIniList* object, const TIniList* slide, const UString& prefix, const TGroupTable& groups,
                       TPoint screenSize, bool hyperlink, bool fitToSize, bool notFullScreen);
void ConvertButtonObject(TIniList* object, const TIniList* slide, const UString& prefix, const TGroupTable& groups,
                         TPoint screenSize, bool notFullScreen);

// Appends the lines of an old text value: one pair of surrounding double
// quotes removed, lines separated by "^&" (a '^' before anything else is
// kept), an empty text one blank line.
void SplitCommentLines(const UString& text, TTextLines& lines);
// The block of a "^&" text without line spacing.
TTextBlockSize MeasureCommentText(float fontSize, const UString& text, const UString& fontName,
                                  TFontStyleSet style, uint8_t alignment);
// Lays the lines out at twice the font size and halves (toward zero) the
// widest line and the summed heights; the reference line height is that of
// "Wg". All 0 without a vectorizer.
TTextBlockSize MeasureTextBlock(const TInParams& params);

// "bsize" (or "opt_bsize" for [main]) of the background picture "bname":
// its size in percent of the screen, at least 5; 10 when the picture cannot
// be found or measured. A picture missing at its stored path is looked for
// beside the project.
void ConvertBackgroundSize(TIniList* section, const UString& projectPath, TPoint screenSize, bool slide);

// --- The whole 4.x document ---

// Brings a document whose [main] "MinorVersion" is below 10 up to 10: the
// slides' pictures, comments and objects, then the options and timing. A
// document at 10 or later is left alone. The project path only serves to
// find background pictures stored without a valid path.
void ConvertTo500(TIniFile* document, const UString& projectPath, TPoint screenSize);
// The show-wide options of [main] and the personal settings of the slides;
// the timing below version 10, then the slides' picture scale and shadow.
void ConvertOldOptions(TIniFile* document);
// The old timer and synchronisation options become the list of slide start
// times "opt_synchpos1" .. "opt_synchpos<n>" with their counts.
void ConvertSynchTimes(TIniFile* document);
// The transition time (ms) that slide index (from 0) adds to its duration.
int32_t SlideEffectTime(TIniFile* document, int32_t index);
// The global picture scale and shadow onto every slide's main picture.
void ApplySlideScaleAndShadow(TIniFile* document);

// The navigation-panel button of an old button name; unknown names give
// "forward".
UString NavButtonName(const UString& oldName);
void ConvertNavButtonNames(std::vector<UString>& names);

}  // namespace tamrel
