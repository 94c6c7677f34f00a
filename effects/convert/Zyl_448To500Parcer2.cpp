/*
 * Converts a project document of the 4.x layout (stored "MinorVersion" below 10) to the layout of
 * version 10, in place. ConvertTo500 is the entry point. It sizes the main background and reads
 * the show-wide comment style into one TSlideConvertContext. For each numbered Slide section it
 * adds a picture object, then ConvertSlideObjects turns the slide's comment lines into a
 * TextComment block and its numbered Object entries into Image, Text and Button blocks placed in
 * screen percent. ConvertOldOptions then rewrites [main], personal slides, synchronisation points
 * and slide scale and shadow. Text is measured by a vectorizer at double font size and halved.
 * "MinorVersion" is written as 10 last, because ConvertOldOptions branches on the old value.
 */
#include "effects/convert/Zyl_448To500Parcer2.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <set>

#include "core/base/SysObj.h"
#include "core/files/kpFileUtils.h"
#include "core/text/kxByteString.h"
#include "core/text/kxCaseFolding.h"
#include "effects/convert/kxZylConvertUtils.h"
#include "formats/objtext/kxIni.h"
#include "imaging/probes/kxImageFileSize.h"
#include "project/layout/kxZylProjectLayout.h"
#include "project/walkers/kxZylUtils.h"
#include "text/params/kxIniTextValues.h"
#include "text/vector/kxTextVectorizer.h"

namespace tamrel {
namespace {

double ReadFloat(const TIniList* list, const UString& key, double defaultValue) {
  return IniGetFloat(IniFindItem(list, key), defaultValue);
}

bool ReadBool(const TIniList* list, const UString& key, bool defaultValue) {
  return IniGetBool(IniFindItem(list, key), defaultValue);
}

UString ReadText(const TIniList* list, const UString& key, const UString& defaultValue = UString()) {
  return IniReadString(list, key, defaultValue);
}

// Stored colours are plain integers that go through IntBGRToColor and then ColorToFColor;
// OldColorText below reads a missing key as 0 before this conversion.
TFColor OldColor(int32_t value) { return ColorToFColor(IntBGRToColor(value)); }

UString OldColorText(const TIniList* list, const UString& key) {
  return CommentColorText(OldColor(ReadIntegerKey(list, key, 0)));
}

// No inner quotes are escaped; SplitCommentLines strips exactly one leading and one trailing
// quote, so text quoted here comes back whole when measured.
UString Quoted(const UString& text) { return u"\"" + text + u"\""; }

// A count of numbered lines read from the file, cut to the number of the
// section's items: no more lines can be stored there, and a damaged count
// would otherwise make billions of blank lines.
int32_t ReadLineCount(const TIniList* section, const UString& key) {
  // Example: a stored count of 1000000 in a section of 12 items gives 12. A negative count stays
  // negative, so the callers' loops from 1 do not run.
  return std::min(ReadIntegerKey(section, key, 0), section->Count());
}

// The numbers k of the keys prefix + k + "_" + one of the names that the
// section holds (case ignored), 1 <= k <= count, ascending. The section's
// keys bound the work, not a count read from the file.
std::set<int32_t> NumberedKeys(const TIniList* section, const UString& prefix,
                               std::initializer_list<const char16_t*> names, int32_t count) {
  std::set<int32_t> numbers;
  for (int32_t i = 0; i < section->Count(); ++i) {
    const UString key = IniGetKey(section->ItemAt(i));
    const std::u16string_view view(key);
    // Only keys longer than the prefix that begin with it (case ignored) can carry a number.
    if (view.size() <= prefix.size() || !SameTextIgnoreCase(view.substr(0, prefix.size()), prefix)) continue;
    std::size_t end = prefix.size();
    int64_t number = 0;
    // Accumulation stops once the number passes count, so a long run of digits cannot overflow.
    // Example: with count 5, "Group123_Left" stops at '3' with 12, then fails the '_' test below
    // and is skipped.
    while (end < view.size() && view[end] >= u'0' && view[end] <= u'9' && number <= count) {
      number = number * 10 + (view[end] - u'0');
      ++end;
    }
    // Rejected: no digits, nothing after the digits, no '_' after them, or a number outside
    // 1..count (so "Group0_Left" is skipped).
    if (end == prefix.size() || end >= view.size() || view[end] != u'_' || number < 1 || number > count) continue;
    for (const char16_t* name : names) {
      // The rest after '_' must equal one of the names whole. The set keeps each k once, however
      // many of its keys are present.
      if (SameTextIgnoreCase(view.substr(end + 1), name)) {
        numbers.insert(static_cast<int32_t>(number));
        break;
      }
    }
  }
  return numbers;
}

TGroupTable ReadGroups(const TIniList* slide, TPoint screen) {
  TGroupTable groups;
  const int32_t count = ReadIntegerKey(slide, u"GroupsCount", 0);
  for (int32_t k : NumberedKeys(slide, u"Group", {u"Left", u"Top", u"Width", u"Height"}, count)) {
    const UString prefix = u"Group" + IntegerToText(k) + u"_";
    const float fx = IniStrToSingle(ReadText(slide, prefix + u"Left"));
    const float fy = IniStrToSingle(ReadText(slide, prefix + u"Top"));
    const int32_t w = ReadIntegerKey(slide, prefix + u"Width", 0);
    const int32_t h = ReadIntegerKey(slide, prefix + u"Height", 0);
    // Left and Top are stored as percent of the free room, that is the screen minus the group's
    // size. Example: screen width 800, group width 200, Left "50" gives (800-200)*50/100 = 300.
    const float left = (screen.X - w) * fx / 100;
    const float top = (screen.Y - h) * fy / 100;
    groups[k - 1] = {left, top, left + w, top + h};
  }
  return groups;
}

int32_t AlignmentIndex(const TIniItem* item) { return IniValueIndex(item, kCommentAlignNames, true, ta_Center); }

// The anchor names compared exactly; "Top" and any other text give Top.
int32_t AnchorOfText(const UString& text) {
  const auto* found = std::find(std::begin(kCommentAnchorNames), std::end(kCommentAnchorNames), text);
  return found == std::end(kCommentAnchorNames) ? anTop : static_cast<int32_t>(found - kCommentAnchorNames);
}

// Gives a placeholder text only when opt_setcomment is 1 and opt_setcommentstyle is 0..4; the
// style picks the entry of kTexts. Any other setting gives empty text, and the slides then keep
// their own comment lines.
UString DefaultCommentText(const TIniList* main) {
  static constexpr const char16_t* kTexts[] = {u"<%MainImg.FileName%>", u"<%MainImg.FileNameExt%>",
                                               u"<%MainImg.PathName%>", u"<%MainImg.PathNameExt%>",
                                               u"<%SlideIndex%>"};
  const int32_t style = ReadIntegerKey(main, u"opt_setcommentstyle", -1);
  if (ReadIntegerKey(main, u"opt_setcomment", 0) != 1 || style < 0 || style > 4) return UString();
  return kTexts[style];
}

// Maps the stored action numbers 1..12 to action texts and puts the argument in as it is read; 0
// and unknown numbers give empty text.
UString ActionText(int32_t action, const UString& argument) {
  switch (action) {
    case 1: return u"Exit";
    case 2: return u"NextSlide";
    case 3: return u"PrevSlide";
    case 4: return u"Help";
    case 5: return u"GoToFirstSlide";
    case 6: return u"GoToSlide(" + argument + u")";
    case 7: return u"Pause";
    case 8: return u"OpenWebsite('" + argument + u"')";
    case 9: return u"WriteEmail('" + argument + u"')";
    case 10: return u"RunApp('" + argument + u"')";
    case 11: return u"Print";
    case 12: return u"RunAppAndExit('" + argument + u"')";
    default: return UString();
  }
}

TIniObject* NewObject(TIniList* parent, const UString& name, const UString& className) {
  // The parent keeps the block's one lasting reference.
  return MakeRef<TIniObject>(parent, name, className).Get();
}

// Where a path's last component begins: after its last '\' or '/' (old
// projects store Windows paths), 0 without one.
std::size_t LastSeparatorEnd(const UString& path) {
  // Example: "C:\a\b.jpg" has its last '\' at index 4, so the name begins at 5.
  const std::size_t at = path.find_last_of(u"\\/");
  return at == UString::npos ? 0 : at + 1;
}

}  // namespace

// --- Measuring ---

void SplitCommentLines(const UString& text, TTextLines& lines) {
  // Only a text longer than one character loses its quotes, so a lone '"' is measured as it
  // stands.
  UString rest = text;
  if (rest.size() > 1) {
    if (rest.front() == u'"') rest.erase(0, 1);
    if (!rest.empty() && rest.back() == u'"') rest.pop_back();
  }
  // Empty text becomes one space, so at least one line is measured and the block has a height.
  if (rest.empty()) rest = u" ";
  UString line;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // "^&" ends a line. A '^' before any other character is kept together with that character, and
    // a '^' at the very end is kept as plain text. Example: "a^&b^c" gives the lines "a" and
    // "b^c".
    if (rest[i] == u'^' && i + 1 < rest.size()) {
      if (rest[i + 1] == u'&') {
        lines.push_back(std::move(line));
        line.clear();
      } else {
        line += rest[i];
        line += rest[i + 1];
      }
      ++i;
      continue;
    }
    line += rest[i];
  }
  // The last line is always pushed, so the list gains at least one line.
  lines.push_back(std::move(line));
}

// Measures at twice the font size and halves every result with integer division. Without a
// vectorizer the size is returned as default-built. The line height always comes from the sample
// "Wg", so it depends only on the font.
TTextBlockSize MeasureTextBlock(const TInParams& params) {
  TTextBlockSize size;
  TRef<TVectorizer> vectorizer = NewVectorizer();
  if (!vectorizer) return size;
  TFontParams font;
  font.Name = params.FontName;
  font.Style = params.FontStyle;
  font.Size = params.FontSize * 2;
  size.LineHeight = vectorizer->CreateTextElement(font, u"Wg")->GetFontSize().Height / 2;
  // With no lines only LineHeight is filled; Width and Height stay as default-built.
  if (params.Lines.empty()) return size;
  int64_t width = 0;
  // The spacing is added once between each pair of lines and is halved with the rest. Example: 3
  // lines of doubled height 40 with spacing 10 give (20 + 120) / 2 = 70.
  int64_t height = int64_t{params.LineSpacing} * static_cast<int64_t>(params.Lines.size() - 1);
  for (const UString& line : params.Lines) {
    TRef<TTextElementEx> element = vectorizer->CreateTextElement(font, line);
    width = std::max<int64_t>(width, element->GetTextWidth());
    height += element->GetFontSize().Height;
  }
  // The 64-bit sums are clamped into int32 before narrowing.
  size.Width = static_cast<int32_t>(std::clamp<int64_t>(width / 2, INT32_MIN, INT32_MAX));
  size.Height = static_cast<int32_t>(std::clamp<int64_t>(height / 2, INT32_MIN, INT32_MAX));
  return size;
}

TTextBlockSize MeasureCommentText(float fontSize, const UString& text, const UString& fontName,
                                  TFontStyleSet style, uint8_t alignment) {
  TInParams params;
  params.FontName = fontName;
  params.FontSize = fontSize;
  params.FontStyle = style;
  params.Alignment = alignment;
  SplitCommentLines(text, params.Lines);
  return MeasureTextBlock(params);
}

// --- Comments ---

void ReadCommentStyle(TIniList* section, TTextCommentParams& style, int32_t& anchor, float& offset,
                      TPoint screenSize, bool slide, UString& defaultComment) {
  // Slide sections store bare keys and [main] stores "opt_" keys. Some keys differ by name rather
  // than by prefix, so these are chosen one by one.
  const UString prefix = slide ? UString() : UString(u"opt_");
  const UString anchorText = ReadText(section, slide ? u"comm_position" : u"opt_compos");
  // The default passed for the hide flag is true, so the shadow is enabled only when the key says
  // it is not hidden.
  style.ShadowEnabled = !ReadBool(section, slide ? u"shadow_hide" : u"opt_hideshadow", true);
  const int32_t shadowColor = ReadIntegerKey(section, slide ? u"shadow_Color" : u"opt_shadowColor", 0);
  style.ShadowColor = OldColor(shadowColor);
  const double rawShadowSize = ReadFloat(section, slide ? u"shadow_Size" : u"opt_shadowSize", 0);
  defaultComment = slide ? UString() : DefaultCommentText(section);

  anchor = AnchorOfText(anchorText);
  style.FontName = ReadText(section, prefix + u"font.name", u"Arial");
  style.FontSize = static_cast<float>(ReadFloat(section, prefix + u"font.size", 18));
  style.FontStyle = IniReadFsFontStyle(section, prefix + u"font.style");
  style.Alignment = static_cast<uint8_t>(AlignmentIndex(IniFindItem(section, prefix + u"comm_align")));
  // Example: comm_height 3 with font size 18 gives 3*140/18 = 23.33, stored as 23.
  const double spacing = std::nearbyint(ReadFloat(section, prefix + u"comm_height", 0) * 140 / style.FontSize);
  // A font size of 0 leaves the spacing undefined: it stays as it was.
  if (std::isfinite(spacing) && std::fabs(spacing) <= INT32_MAX) style.LineSpacing = static_cast<int32_t>(spacing);
  style.TextColor = OldColor(ReadIntegerKey(section, prefix + u"font.color", 0));

  // These shadow values are fixed for every converted style and replace whatever the style held.
  style.ShadowAngle = 45;
  style.ShadowSize = 0;
  style.ShadowOpacity = 100;
  style.ShadowSpreadIndex = 0;
  style.SimpleBlur = false;

  // The line height used below depends only on the font, so whatever lines the style carries do
  // not change ShadowDistance.
  TInParams measure{style.FontName, style.FontSize, style.FontStyle, style.Lines, style.Alignment,
                    style.LineSpacing};
  const TTextBlockSize block = MeasureTextBlock(measure);
  // Example: a shadow size of 6 with a line height of 24 gives 6/24*100/3 = 8.33.
  style.ShadowDistance = rawShadowSize / block.LineHeight * 100 / 3;
  // A slide call ends here: only [main] gets an offset and the Comment_ keys.
  if (slide) return;

  // The offset is in units where the screen width spans 200, matching positions from -100 to 100.
  // Example: 5 pixels on an 800 pixel screen give 5/800*200 = 1.25.
  offset = static_cast<float>(ReadFloat(section, u"opt_comm_offset", 5) / screenSize.X * 200);
  IniWriteString(section, u"opt_defcomment", defaultComment);
  IniWriteString(section, u"Comment_FontName", style.FontName);
  WriteIntegerKey(section, u"Comment_FontColor", ReadIntegerKey(section, u"opt_font.color", 0));
  WriteIntegerKey(section, u"Comment_Blur", 0);
  IniWriteString(section, u"Comment_Align", ReadText(section, u"opt_comm_align", u"center"));
  WriteIntegerKey(section, u"Comment_LinesSpacing", style.LineSpacing);
  IniWriteString(section, u"Comment_FontStyle", FontStyleToStr(style.FontStyle));
  // The line height is written as percent of the screen height.
  WriteFloatKey(section, u"Comment_LineHeight", static_cast<double>(block.LineHeight) / screenSize.Y * 100);
  WriteFloatKey(section, u"Comment_Offset", offset);
  IniSetBool(IniAddItem(section, u"Comment_Shadow"), style.ShadowEnabled);
  WriteIntegerKey(section, u"Comment_ShadowSize", 0);
  IniWriteString(section, u"Comment_ShadowColor", CommentColorText(style.ShadowColor));
  WriteIntegerKey(section, u"Comment_ShadowOpacity", 100);
  WriteFloatKey(section, u"Comment_ShadowDistance", style.ShadowDistance);
  WriteIntegerKey(section, u"Comment_ShadowAngle", 45);
  WriteIntegerKey(section, u"Comment_ShadowSpreadIndex", 0);
}

TIniObject* WriteTextComment(TIniList* slide, int32_t anchor, const TTextCommentParams& style, bool writeStyle,
                             bool keepText, const UString& name, float offset, float lineHeightPercent,
                             double aspect) {
  // An existing comment object on the slide is reused. A new one always gets the style keys, even
  // if the caller asked for none.
  TIniObject* comment = FindCommentObject(slide);
  if (!comment) {
    comment = NewObject(slide, name, u"TextComment");
    WriteNewCommentKeys(comment);
    writeStyle = true;
  }
  IniSetBool(IniAddItem(comment, u"SimpleBlure"), style.SimpleBlur);
  WriteIntegerKey(comment, u"AutoFontQuality", 1);
  // Lines stay apart by CR LF here: the later step that turns this block
  // into a comment object writes the text in its escaped form.
  if (!keepText) IniWriteString(comment, u"Text", LinesToQuotedText(style.Lines));

  TInParams measure{style.FontName, style.FontSize, style.FontStyle, style.Lines, style.Alignment,
                    style.LineSpacing};
  const TTextBlockSize block = MeasureTextBlock(measure);
  // k turns measured pixels into screen percent so that one line is lineHeightPercent high. Width
  // is also divided by the aspect. Example: line height 24 and 5 percent give k = 0.2083; a 240x48
  // block gives MaxVisibleHeight 10 and MaxVisibleWidth 50 divided by the aspect.
  const double k = lineHeightPercent / static_cast<double>(block.LineHeight);
  WriteFloatKey(comment, u"MaxVisibleWidth", block.Width * k / aspect);
  WriteFloatKey(comment, u"MaxVisibleHeight", block.Height * k);
  IniWriteString(comment, u"BitmapSize", IntegerToText(block.Width) + u"," + IntegerToText(block.Height));

  if (writeStyle) WriteCommentStyleKeys(comment, style);

  TIniObject* keyPoint = nullptr;
  // The first key point found is reused; only when none exists is KeyPoint1 added.
  CountKeyPoints(comment, &keyPoint);
  if (!keyPoint) keyPoint = NewObject(comment, u"KeyPoint1", kKeyPointClass);
  WriteIntegerKey(keyPoint, u"Time", 0);
  IniWriteString(keyPoint, u"Origin", u"SlideBegin");
  WriteIntegerKey(keyPoint, u"Angle", 0);
  WriteIntegerKey(keyPoint, u"Opacity", 100);
  // Both scales are the block's height in screen percent.
  WriteFloatKey(keyPoint, u"ScaleX", block.Height * k);
  WriteFloatKey(keyPoint, u"ScaleY", block.Height * k);
  // The anchor position is written only together with the style, so a reused comment keeps its
  // placement when no style is written.
  if (writeStyle) {
    const TAnchorPosition place = PositionFromAnchor(anchor, offset);
    WriteFloatPairKey(keyPoint, u"Position", place.Position.X, place.Position.Y);
    WriteFloatPairKey(keyPoint, u"CenterPos", place.CenterPos.X, place.CenterPos.Y);
  }
  return comment;
}

// --- Objects ---

void WriteCommonObjectKeys(TIniList* object, const TIniList* slide, const UString& prefix) {
  // Every converted object gets a new GUID and the same placement and shadow defaults; the type
  // converters then overwrite some of these keys.
  WriteNewGUIDKey(object);
  IniWriteString(object, u"FitMode", u"PlaceInto");
  IniWriteString(object, u"PosMode", u"Percent");
  IniWriteString(object, u"CenterMode", u"Percent");
  WriteIntegerKey(object, u"DeltaTime1", 0);
  WriteIntegerKey(object, u"DeltaTime2", 0);
  WriteIntegerKey(object, u"TranspForClick", 0);
  WriteIntegerKey(object, u"PerspectiveCorrection", 0);
  IniWriteString(object, u"ShadowColor", u"0,0,0");
  WriteIntegerKey(object, u"ShadowDistance", 0);
  WriteIntegerKey(object, u"ShadowAngle", 45);
  // The action comes from the object's "action" number and its "action_dop" argument.
  IniWriteString(object, u"Action",
                 ActionText(ReadIntegerKey(slide, prefix + u"action", 0), ReadText(slide, prefix + u"action_dop")));
}

void WriteObjectKeyPoint(TIniList* object, const TIniList* slide, const UString& prefix, const TGroupTable& groups,
                         TPoint screenSize, TPoint measured, bool fitToSize, bool notFullScreen, bool isText) {
  // A missing group reads -1, which is never a table key, so the object stays where it is.
  const int32_t group = ReadIntegerKey(slide, prefix + u"Group", -1);
  double left = ReadIntegerKey(slide, prefix + u"Left", 0);
  double top = ReadIntegerKey(slide, prefix + u"Top", 0);
  // Only a free text uses its measured size; button captions, pictures and buttons use the stored
  // Width and Height.
  const bool measuredSize = isText && !fitToSize;
  const double width = measuredSize ? measured.X : ReadIntegerKey(slide, prefix + u"Width", 0);
  const double height = measuredSize ? measured.Y : ReadIntegerKey(slide, prefix + u"Height", 0);
  // Groups count from 0; an index beyond the table, or a group without
  // keys, adds nothing.
  if (const auto found = groups.find(group); found != groups.end()) {
    left += found->second.Left;
    top += found->second.Top;
  }

  TIniObject* keyPoint = NewObject(object, u"KeyPoint1", kKeyPointClass);
  WriteIntegerKey(keyPoint, u"Time", 0);
  IniWriteString(keyPoint, u"Origin", u"SlideBegin");
  WriteIntegerKey(keyPoint, u"Opacity", 100);
  WriteIntegerKey(keyPoint, u"Angle", 0);

  const double sw = screenSize.X;
  const double sh = screenSize.Y;
  // A fitted caption is scaled against its button's height and centred in it at 0,0.
  if (fitToSize) {
    // Sizes of 0 leave the fit undecided: the keys keep what they hold.
    if (height != 0 && measured.Y != 0) {
      // Placed inside when the button is at least as wide, in proportion, as the measured caption;
      // otherwise the caption covers it.
      const bool fits = width / height >= static_cast<double>(measured.X) / measured.Y;
      IniWriteString(object, u"FitMode", fits ? u"PlaceInto" : u"Cover");
    }
    WriteFloatKey(keyPoint, u"ScaleX", measured.Y * 100 / height);
    WriteFloatKey(keyPoint, u"ScaleY", measured.Y * 100 / height);
    IniWriteString(keyPoint, u"Position", u"0,0");
  } else {
    // With a zero screen or object height one of the ratios is not finite, and scale stays NaN.
    const double aspect = sw / sh;
    const double ratio = width / height;
    double scale = NAN;
    if (std::isfinite(aspect) && std::isfinite(ratio)) {
      if (isText) {
        scale = height * 100 / sh;
        IniWriteString(object, u"FitMode", aspect >= ratio ? u"PlaceInto" : u"Cover");
      } else {
        // Scaled by height when the screen is at least as wide in proportion as the object, else
        // by width. Example: screen 800x600 (1.33) and picture 400x200 (2.0) give width*100/800 =
        // 50.
        scale = aspect >= ratio ? height * 100 / sh : width * 100 / sw;
      }
    }
    WriteFloatKey(keyPoint, u"ScaleX", scale);
    WriteFloatKey(keyPoint, u"ScaleY", scale);
    // The centre in pixels, after the group's offset has been added.
    double cx = left + width / 2;
    double cy = top + height / 2;
    // When not full screen, the centre snaps to whole pixels.
    if (notFullScreen) {
      cx = std::nearbyint(cx);
      cy = std::nearbyint(cy);
    }
    // Maps 0..width onto -100..100. Example: cx 400 on an 800 pixel screen gives 0, and cx 0 gives
    // -100.
    WriteFloatPairKey(keyPoint, u"Position", cx * 100 / sw * 2 - 100, cy * 100 / sh * 2 - 100);
  }
  IniWriteString(keyPoint, u"CenterPos", u"0,0");
}

void ConvertPictureObject(TIniList* object, const TIniList* slide, const UString& prefix, const TGroupTable& groups,
                          TPoint screenSize, bool notFullScreen) {
  WriteCommonObjectKeys(object, slide, prefix);
  // The shadow is on only when PictureShadow is set and the picture is not Transparent.
  IniSetBool(IniAddItem(object, u"ShadowEnable"),
             ReadBool(slide, prefix + u"PictureShadow", false) && !ReadBool(slide, prefix + u"Transparent", false));
  // Computed in 64 bits and truncated. Example: a length of 20 gives size 8 and distance 4.
  const int32_t shadowSize = static_cast<int32_t>(int64_t{ReadIntegerKey(slide, prefix + u"PictureShadowLength", 0)} * 4 / 9);
  WriteIntegerKey(object, u"ShadowSize", shadowSize);
  WriteIntegerKey(object, u"ShadowDistance", shadowSize / 2);
  // Opacity 0..255 becomes percent: 255 gives 100, and 128 gives 50.2.
  WriteFloatKey(object, u"ShadowOpacity", ReadIntegerKey(slide, prefix + u"PictureShadowOpacity", 255) * 100.0 / 255);
  // Antialiasing is on only for full-screen shows.
  WriteIntegerKey(object, u"Antialiased", notFullScreen ? 0 : 1);
  WriteIntegerKey(object, u"SimpleBlure", 0);
  // PictureFN's stored raw value is copied unchanged into ImageName.
  IniAddItem(object, u"ImageName")->SetValue(IniGetRawValue(IniFindItem(slide, prefix + u"PictureFN")));
  // A zero measured size and the non-text path make the stored Width and Height decide scale and
  // centre.
  WriteObjectKeyPoint(object, slide, prefix, groups, screenSize, {0, 0}, false, notFullScreen, false);
}

void ConvertTextObject(TIniList* object, const TIniList* slide, const UString& prefix, const TGroupTable& groups,
                       TPoint screenSize, bool hyperlink, bool fitToSize, bool notFullScreen) {
  WriteCommonObjectKeys(object, slide, prefix);
  // Replaces the 0 written by WriteCommonObjectKeys: captions pass clicks through and free texts
  // do not.
  IniSetBool(IniAddItem(object, u"TranspForClick"), fitToSize);
  IniSetBool(IniAddItem(object, u"ShadowEnable"), !ReadBool(slide, prefix + u"HideShadow", true));
  WriteIntegerKey(object, u"ShadowOpacity", 100);
  WriteIntegerKey(object, u"ShadowSize", 0);
  IniWriteString(object, u"ShadowColor", OldColorText(slide, prefix + u"Shd_Color"));

  UString text;
  // A text fitted to size is a button's caption.
  if (hyperlink || fitToSize) {
    text = Quoted(ReadText(slide, prefix + u"Caption"));
    IniWriteString(object, u"TextColor", OldColorText(slide, prefix + u"Lnk_Color"));
    IniWriteString(object, u"TextColorHover", OldColorText(slide, prefix + u"Lnk_moved_Color"));
    IniWriteString(object, u"TextColorClick", OldColorText(slide, prefix + u"Lnk_clicked_Color"));
    // A caption whose Def_font_color is 0 uses its own Font_color instead of the link colour.
    if (fitToSize && ReadIntegerKey(slide, prefix + u"Def_font_color", 1) == 0)
      IniWriteString(object, u"TextColor", OldColorText(slide, prefix + u"Font_color"));
  } else {
    // The numbered lines are joined with "^&" so that SplitCommentLines splits them back when
    // measured.
    const int32_t count = ReadLineCount(slide, prefix + u"TextCount");
    UString joined;
    for (int32_t i = 1; i <= count; ++i) {
      if (i > 1) joined += u"^&";
      joined += ReadText(slide, prefix + u"Text" + IntegerToText(i));
    }
    text = Quoted(joined);
    IniWriteString(object, u"TextColor", OldColorText(slide, prefix + u"Font_Color"));
  }
  IniWriteString(object, u"Text", text);

  UString fontName = ReadText(slide, prefix + u"Font_Name", u"Arial");
  if (fontName == u"MS Sans Serif") fontName = u"Microsoft Sans Serif";
  IniWriteString(object, u"FontName", fontName);
  const float size = static_cast<float>(ReadFloat(slide, prefix + u"Font_Size", 10));
  WriteFloatKey(object, u"FontSize", size);
  TFontStyleSet style = 0;
  static constexpr std::pair<const char16_t*, TFontStyle> kStyleKeys[] = {{u"Font_Style_Bold", fs_Bold},
                                                                          {u"Font_Style_Italic", fs_Italic},
                                                                          {u"Font_Style_Underline", fs_Underline},
                                                                          {u"Font_Style_StrikeOut", fs_StrikeOut}};
  for (const auto& [key, bit] : kStyleKeys)
    if (ReadBool(slide, prefix + key, false)) style |= FontStyleBit(bit);
  IniWriteString(object, u"FontStyle", FontStyleToStr(style));
  IniWriteString(object, u"TextAlign", ReadText(slide, prefix + u"Comm_Align", u"center"));
  // Uses the same comm_height*140/size spacing formula as ReadCommentStyle, rounded on write.
  WriteRoundedKey(object, u"LineSpacing", ReadFloat(slide, prefix + u"Comm_Height", 0) * 140 / size);

  // The alignment is read back from the key just written, so the "center" default is resolved the
  // same way as for comments.
  const auto alignment = static_cast<uint8_t>(AlignmentIndex(IniFindItem(object, u"TextAlign")));
  const TTextBlockSize block = MeasureCommentText(size, text, fontName, style, alignment);
  // The shadow distance of one pixel, given relative to the line height.
  WriteFloatKey(object, u"ShadowDistance", 1.0 / block.LineHeight * 100 / 3);
  // The visible size is in percent of the screen, not scaled by line height as in
  // WriteTextComment.
  WriteFloatKey(object, u"MaxVisibleWidth", block.Width * 100.0 / screenSize.X);
  WriteFloatKey(object, u"MaxVisibleHeight", block.Height * 100.0 / screenSize.Y);
  IniWriteString(object, u"BitmapSize", IntegerToText(block.Width) + u"," + IntegerToText(block.Height));
  WriteIntegerKey(object, u"AutoFontQuality", 1);
  // The measured pixels become the object's size unless the text is a fitted caption.
  WriteObjectKeyPoint(object, slide, prefix, groups, screenSize, {block.Width, block.Height}, fitToSize,
                      notFullScreen, true);
}

void ConvertButtonObject(TIniList* object, const TIniList* slide, const UString& prefix, const TGroupTable& groups,
                         TPoint screenSize, bool notFullScreen) {
  WriteCommonObjectKeys(object, slide, prefix);
  WriteIntegerKey(object, u"ShadowEnable", 1);
  WriteIntegerKey(object, u"ShadowSize", 5);
  WriteIntegerKey(object, u"ShadowOpacity", 30);
  IniWriteString(object, u"Filtering", u"Nearest");
  IniWriteString(object, u"Theme", ReadIntegerKey(slide, prefix + u"Transparent", 0) == 1 ? u"Transparent" : u"Silver");
  // Minimum width as percent of the height. A missing height reads 1, so Width becomes the percent
  // directly.
  WriteFloatKey(object, u"BtnMinWidth",
                ReadIntegerKey(slide, prefix + u"Width", 0) * 100.0 / ReadIntegerKey(slide, prefix + u"Height", 1));
  WriteIntegerKey(object, u"BtnOffsetX", 0);
  WriteObjectKeyPoint(object, slide, prefix, groups, screenSize, {0, 0}, false, notFullScreen, false);
  // The caption is a child Text1 converted as fitted text from the same prefix, so it also gets
  // the button's action and a GUID of its own.
  TIniObject* text = NewObject(object, u"Text1", kTextClass);
  ConvertTextObject(text, slide, prefix, groups, screenSize, false, true, notFullScreen);
}

// --- Slides ---

void ConvertSlideObjects(TIniList* slide, const TSlideConvertContext& context) {
  // With neither synchronisation nor timer, every slide becomes personal and pauses at its end.
  if (context.PauseEverySlide) {
    WriteIntegerKey(slide, u"UsePersonal", 1);
    IniWriteString(slide, kEndActionKey, u"pause");
  }
  // A copy, so a slide's personal font never reaches the next slide.
  TTextCommentParams style = context.CommentStyle;
  int32_t anchor = context.CommentAnchor;
  style.Lines.clear();
  const int32_t commentCount = ReadLineCount(slide, u"CommentsCount");
  // A show-wide default comment replaces the slide's own lines; it is still written only when the
  // slide counts comment lines.
  if (!context.DefaultComment.empty()) {
    style.Lines.push_back(context.DefaultComment);
  } else {
    for (int32_t i = 1; i <= commentCount; ++i) style.Lines.push_back(ReadText(slide, u"Comment" + IntegerToText(i)));
  }
  TInParams measure{style.FontName, style.FontSize, style.FontStyle, style.Lines, style.Alignment,
                    style.LineSpacing};
  // Measured with the show-wide font before any personal font is read, so the line height below
  // follows the show's font.
  const TTextBlockSize block = MeasureTextBlock(measure);
  const bool personal = ReadIntegerKey(slide, u"UsePersonal", 0) == 1;

  const TPoint screen = context.ScreenSize;
  if (commentCount > 0) {
    if (personal && ReadIntegerKey(slide, u"Pers_TxtFont", 0) == 1) {
      float unusedOffset = 0;
      UString unusedText;
      ReadCommentStyle(slide, style, anchor, unusedOffset, screen, true, unusedText);
    }
    WriteTextComment(slide, anchor, style, true, false, u"TextComment", context.CommentOffset,
                     static_cast<float>(block.LineHeight * 100.0 / screen.Y),
                     static_cast<double>(screen.X) / screen.Y);
  }
  if (personal) ConvertBackgroundSize(slide, context.ProjectPath, screen, true);
  // With the timer on, a personal-timed slide of zero seconds and milliseconds pauses and gets a
  // time of 4.
  if (context.PauseUntimedSlides && personal && ReadIntegerKey(slide, u"Pers_Timing", 0) == 1 &&
      ReadIntegerKey(slide, u"Time", 0) == 0 && ReadIntegerKey(slide, u"TimeMS", 0) == 0) {
    IniWriteString(slide, kEndActionKey, u"pause");
    WriteIntegerKey(slide, u"Time", 4);
  }

  const TGroupTable groups = ReadGroups(slide, screen);
  int32_t pictures = 0;
  int32_t texts = 0;
  int32_t buttons = 0;
  const int32_t objectCount = ReadIntegerKey(slide, u"ObjectsCount", 0);
  // Objects are found by their Object<k>_Style keys; their other keys are read with the lowercase
  // "object" prefix.
  for (int32_t k : NumberedKeys(slide, u"Object", {u"Style"}, objectCount)) {
    const UString prefix = u"object" + IntegerToText(k) + u"_";
    const UString kind = ReadText(slide, u"Object" + IntegerToText(k) + u"_Style");
    // Block names count from 0 per kind; unknown kinds are skipped and take no number.
    if (kind == u"Picture") {
      TIniObject* object = NewObject(slide, u"Image" + IntegerToText(pictures++), kImageClass);
      ConvertPictureObject(object, slide, prefix, groups, screen, context.NotFullScreen);
    } else if (kind == u"Text" || kind == u"Hyperlink") {
      TIniObject* object = NewObject(slide, u"Text" + IntegerToText(texts++), kTextClass);
      ConvertTextObject(object, slide, prefix, groups, screen, kind == u"Hyperlink", false, context.NotFullScreen);
    } else if (kind == u"Button") {
      TIniObject* object = NewObject(slide, u"Button" + IntegerToText(buttons++), u"Button");
      ConvertButtonObject(object, slide, prefix, groups, screen, context.NotFullScreen);
    }
  }
}

void ConvertBackgroundSize(TIniList* section, const UString& projectPath, TPoint screenSize, bool slide) {
  const UString prefix = slide ? UString() : UString(u"opt_");
  UString name = ReadText(section, prefix + u"bname");
  // When bname is not a file, its name part is joined to the project path's folder. Example:
  // "D:\shows\a.zyl" and "C:\old\bg.jpg" give "D:\shows\bg.jpg".
  if (!PathIsFile(name)) {
    // A project path without a folder part is taken whole, as stored.
    const std::size_t folderEnd = LastSeparatorEnd(projectPath);
    name = projectPath.substr(0, folderEnd == 0 ? projectPath.size() : folderEnd) + name.substr(LastSeparatorEnd(name));
  }
  int32_t w = 0;
  int32_t h = 0;
  GetImageFileSize(name, w, h);
  const double sw = screenSize.X;
  const double sh = screenSize.Y;
  // A screen without size gives no proportion: sized as an unmeasurable picture.
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) {
    WriteIntegerKey(section, prefix + u"bsize", 10);
    return;
  }
  // The image's width or height as percent of the screen, chosen like picture scaling. Example:
  // 400x300 on 800x600 gives 50.
  double size = sw / sh >= static_cast<double>(w) / h ? w / sw * 100 : h / sh * 100;
  // Never below 5 percent.
  WriteFloatKey(section, prefix + u"bsize", std::max(size, 5.0));
}


// --- The whole 4.x document ---

namespace {

TIniList* MainOf(TIniFile* document) { return IniAddSection(document, kMainSection); }

TIniList* OldSlide(TIniFile* document, int32_t number) { return IniFindSectionNumbered(document, u"slide", number); }

// A slide count read from the file, cut to the slide sections the document
// has: every counted slide is a section, and a damaged count would
// otherwise size lists and loops by billions.
int32_t OldSlideCount(TIniFile* document) {
  const int32_t stored = ReadIntegerKey(MainOf(document), u"opt_slidescount", 0);
  const TSectionList* sections = document->Sections();
  int32_t slides = 0;
  // Counts sections whose names are longer than "slide" and start with it, case ignored, stopping
  // at the stored count. Example: a stored 10 with 4 such sections gives 4; a negative stored
  // count gives 0.
  for (int32_t i = 0; i < IniSectionListCount(sections) && slides < stored; ++i) {
    const UString name = IniGetKey(IniSectionListItem(sections, i));
    if (name.size() > 5 && SameTextIgnoreCase(std::u16string_view(name).substr(0, 5), u"slide")) ++slides;
  }
  return slides;
}

void QuoteProgramPath(TIniList* section, const UString& key) {
  const UString path = ReadText(section, key);
  // Empty paths and paths already starting with '"' are left alone.
  if (!path.empty() && path[0] != u'"') IniWriteString(section, key, Quoted(path));
}

struct TOldEffect {
  int32_t Class;
  const char16_t* Type;
};

// Old "Effect" numbers 0 .. 14.
constexpr TOldEffect kOldEffects[] = {{0, u"1"}, {1, u"1"}, {7, u"1"}, {7, u"2"}, {7, u"3"}, {7, u"4"},
                                      {9, u"1"}, {9, u"2"}, {9, u"3"}, {9, u"4"}, {6, u"1"}, {6, u"2"},
                                      {3, u"1"}, {3, u"2"}, {2, u"1"}};

// Numbers outside the table give class -1 and type "-1", which ConvertPersonalSlide treats as no
// personal effect.
TOldEffect OldEffect(int32_t effect) {
  if (effect < 0 || effect >= static_cast<int32_t>(std::size(kOldEffects))) return {-1, u"-1"};
  return kOldEffects[effect];
}

// The show-wide values a personal slide is compared with.
struct TGlobalSlideDefaults {
  int32_t TimerSec;
  int32_t TimerMs;
  UString BStyle;
  UString BName;
  int32_t BColor1;
  int32_t BColor2;
  int32_t BColorStyle;
};

void ConvertPersonalSlide(TIniList* slide, int32_t version, const TGlobalSlideDefaults& global) {
  // Below version 8 every personal flag is set first, then cleared below where the slide matches
  // the show.
  if (version < 8) {
    WriteIntegerKey(slide, u"Pers_Timing", 1);
    WriteIntegerKey(slide, u"Pers_Fon", 1);
    WriteIntegerKey(slide, u"Pers_Effect", 1);
  }
  if (version < 9) QuoteProgramPath(slide, u"RunAppFN");
  int32_t effectClass = ReadIntegerKey(slide, u"Effect_Class", -1);
  UString effectType = ReadText(slide, u"Effect_Type", u"-1");
  // The old Effect number is used only when neither Effect_Class nor Effect_Type is stored.
  if (version < 6 && effectClass == -1 && effectType == u"-1") {
    const TOldEffect effect = OldEffect(ReadIntegerKey(slide, u"Effect", -1));
    effectClass = effect.Class;
    effectType = effect.Type;
    WriteIntegerKey(slide, u"Effect_Class", effectClass);
    IniWriteString(slide, u"Effect_Type", effectType);
  }
  int32_t keepTiming = ReadIntegerKey(slide, u"Pers_Timing", 0);
  if (version < 8) {
    // Missing keys read the show's own values, so a slide without its own timing counts as
    // matching and loses personal timing.
    if (ReadIntegerKey(slide, u"Time", global.TimerSec) == global.TimerSec &&
        ReadIntegerKey(slide, u"TimeMs", global.TimerMs) == global.TimerMs)
      keepTiming = 0;
    if (ReadText(slide, u"bstyle", global.BStyle) == global.BStyle) {
      const bool sameName = ReadText(slide, u"bname", global.BName) == global.BName;
      const bool sameColors = ReadIntegerKey(slide, u"bcolor1", global.BColor1) == global.BColor1 &&
                              ReadIntegerKey(slide, u"bcolor2", global.BColor2) == global.BColor2 &&
                              ReadIntegerKey(slide, u"bcolorstyle", global.BColorStyle) == global.BColorStyle;
      // The background is shared when the style matches and, for styles 1 and 2, the image name,
      // or for style 3, both colours and the colour style.
      if (((global.BStyle == u"1" || global.BStyle == u"2") && sameName) || (global.BStyle == u"3" && sameColors))
        WriteIntegerKey(slide, u"Pers_Fon", 0);
    }
    if (effectClass == -1 && effectType == u"-1") WriteIntegerKey(slide, u"Pers_Effect", 0);
  }
  // Written for every version; from version 8 on it keeps the stored value.
  WriteIntegerKey(slide, u"Pers_Timing", keepTiming);
}

void WriteCommentShadow(TIniList* main) {
  const float length = static_cast<float>(ReadFloat(main, u"opt_MainShadowLength", 17));
  const float offset = static_cast<float>(ReadFloat(main, u"opt_MainShadowOffSet", 10));
  const double opacity = ReadFloat(main, u"opt_MainShadowOpacity", 130);
  // Opacity 0..255 becomes percent and is rounded on write: the default 130 gives 51.
  WriteRoundedKey(main, u"Comment_ShadowOpacity", opacity / 2.55);
  // Example: the default length 17 gives 17/350*100 = 4.857, and the default offset 10 gives
  // 10/550*100 = 1.818.
  WriteFloatKey(main, u"Comment_ShadowSize", length / 350.0f * 100.0f);
  WriteFloatKey(main, u"Comment_ShadowDistance", offset / 550.0f * 100.0f);
}

void WriteNavigationOptions(TIniList* main) {
  // The navigation look is reset to fixed values; only the button list comes from the file.
  WriteIntegerKey(main, u"opt_nav_viewscale", 9);
  IniWriteString(main, u"opt_nav_schema", u"Sky style");
  WriteIntegerKey(main, u"opt_nav_showbg", 1);
  WriteIntegerKey(main, u"opt_nav_hue", 0);
  IniWriteString(main, u"opt_nav_offset", u"1.5");
  WriteIntegerKey(main, u"opt_nav_fadein", 400);
  WriteIntegerKey(main, u"opt_nav_hidefadeout", 800);

  // Each old button is one key of [main]: a larger count is damage.
  const int32_t count = std::min(ReadIntegerKey(main, u"opt_cpbuttons_count", 0), main->Count());
  std::vector<UString> names;
  names.reserve(static_cast<std::size_t>(std::max(count, 0)));
  // A missing button name reads "Error", which NavButtonName maps to "forward".
  for (int32_t i = 1; i <= count; ++i) names.push_back(ReadText(main, u"opt_cpbutton" + IntegerToText(i), u"Error"));
  ConvertNavButtonNames(names);
  // The new count is the number of names read, so it always matches the keys written.
  WriteIntegerKey(main, u"opt_newnavbuttons_count", static_cast<int32_t>(names.size()));
  for (std::size_t i = 0; i < names.size(); ++i)
    IniWriteString(main, u"opt_newnavbutton" + IntegerToText(static_cast<int32_t>(i + 1)), names[i]);
}

// The stored start points of advanced synchronisation; empty when it does
// not apply. A point of 0 (or one that is missing) marks the data unusable.
std::vector<int64_t> ReadSynchPoints(TIniList* main, int32_t synch, int32_t slideCount) {
  // Only the count is capped by the number of keys; each point still has to be present and
  // non-zero.
  const int32_t count = ReadIntegerKey(main, u"opt_synch_count", 0);
  // Every point is a key of [main]: more points than keys means one is
  // missing, which reads 0.
  if (count > main->Count()) return {};
  std::vector<int64_t> points;
  for (int32_t k = 1; k <= count; ++k) {
    const int32_t point = ReadIntegerKey(main, u"opt_synchpos" + IntegerToText(k), 0);
    // One zero point discards all of them, and the caller then falls back to per-slide timing.
    if (point == 0) return {};
    points.push_back(point);
  }
  // In mode 1 the points beyond the slide count are dropped.
  if (synch == 1 && points.size() > static_cast<std::size_t>(std::max(slideCount, 0)))
    points.resize(static_cast<std::size_t>(std::max(slideCount, 0)));
  return points;
}

}  // namespace

UString NavButtonName(const UString& oldName) {
  static constexpr std::pair<const char16_t*, const char16_t*> kNames[] = {
      {u"First slide", u"home"}, {u"Next slide", u"forward"}, {u"Previous slide", u"backward"},
      {u"Pause", u"pause"},      {u"Print", u"print"},         {u"Help", u"help"},
      {u"Exit", u"exit"}};
  // Exact, case-sensitive match; any other name becomes "forward".
  for (const auto& [from, to] : kNames)
    if (oldName == from) return to;
  return u"forward";
}

void ConvertNavButtonNames(std::vector<UString>& names) {
  for (UString& name : names) name = NavButtonName(name);
}

int32_t SlideEffectTime(TIniFile* document, int32_t index) {
  TIniList* main = MainOf(document);
  // The show-wide effect time is zeroed when effects are disabled, or when no effect key from
  // number 2 on holds text; effect 1 is never looked at.
  int32_t time = ReadIntegerKey(main, u"opt_fx_time", 0);
  if (ReadIntegerKey(main, u"opt_fx_enable", 1) == 0) {
    time = 0;
  } else {
    int32_t effects = ReadIntegerKey(main, u"opt_fx_neweffectscount", 0);
    if (effects == 0) effects = ReadIntegerKey(main, u"opt_fx_effectscount", 0);
    // Each effect is a key of [main]; the count cannot usefully exceed them.
    effects = std::min(effects, main->Count() + 1);
    bool anyEffect = false;
    for (int32_t k = 2; k <= effects && !anyEffect; ++k)
      anyEffect = !ReadText(main, u"opt_fx_eff" + IntegerToText(k)).empty();
    if (!anyEffect) time = 0;
  }
  const TIniList* slide = OldSlide(document, index + 1);
  // A personal slide with its own effect class uses its own EffectTime. The index counts from 0,
  // and slide sections from 1.
  if (slide && ReadIntegerKey(slide, u"UsePersonal", 0) == 1 && ReadIntegerKey(slide, u"Pers_Effect", 0) == 1 &&
      ReadIntegerKey(slide, u"Effect_Class", -1) != -1)
    time = ReadIntegerKey(slide, u"EffectTime", 0);
  return time;
}

void ConvertSynchTimes(TIniFile* document) {
  TIniList* main = MainOf(document);
  const int32_t synch = ReadIntegerKey(main, u"opt_synch", 0);
  const bool advanced = ReadBool(main, u"opt_advsynch", false);
  WriteIntegerKey(main, u"opt_syncmode", synch != 0 ? 1 : 0);
  const int32_t count = std::max(OldSlideCount(document), 0);
  // Example: a timer of 2 seconds and 500 milliseconds gives 2500. A non-positive result becomes
  // 1000.
  int64_t interval = int64_t{ReadIntegerKey(main, u"opt_timerint", 1)} * 1000 + ReadIntegerKey(main, u"opt_TimerMs", 0);
  if (interval <= 0) interval = 1000;

  // Stored points are used only with synchronisation on and advanced synchronisation set.
  const std::vector<int64_t> points = synch > 0 && advanced ? ReadSynchPoints(main, synch, count)
                                                            : std::vector<int64_t>();
  std::vector<int64_t> durations(static_cast<std::size_t>(count));
  if (!points.empty()) {
    // Slides past the last point follow one another at the interval.
    int64_t previous = 0;
    // Durations are gaps between points. Example: points 3000 and 7000, four slides, interval 2000
    // give 3000, 4000, 2000, and the last becomes 2000.
    for (int32_t i = 0; i < count; ++i) {
      const int64_t point = i < static_cast<int32_t>(points.size()) ? points[i] : previous + interval;
      durations[i] = point - previous;
      previous = point;
    }
    // The last slide always lasts one interval, whatever its point said.
    if (count > 0) durations.back() = interval;
  } else {
    for (int32_t i = 0; i < count; ++i) {
      const TIniList* slide = OldSlide(document, i + 1);
      int64_t time = interval;
      if (slide && ReadIntegerKey(slide, u"UsePersonal", 0) == 1 && ReadIntegerKey(slide, u"Pers_Timing", 0) == 1)
        time = int64_t{ReadIntegerKey(slide, u"Time", 1)} * 1000 + ReadIntegerKey(slide, u"TimeMs", 0);
      // Otherwise each duration is the slide's own time, or the interval, plus its effect time.
      durations[i] = time + SlideEffectTime(document, i);
    }
  }

  // The old count becomes one less than the slide count, while the points count is the slide
  // count.
  WriteIntegerKey(main, u"opt_synch_count", std::max(count - 1, 0));
  WriteIntegerKey(main, u"opt_synch_pointscount", count);
  int64_t start = 0;
  // Points are running sums, so each marks a slide's end. Example: durations 3000 and 4000 give
  // 3000 and 7000.
  for (int32_t k = 1; k <= count; ++k) {
    start += durations[k - 1];
    IniWriteString(main, u"opt_synchpos" + IntegerToText(k), Int64ToText(start));
  }
}

void ApplySlideScaleAndShadow(TIniFile* document) {
  // Unlike MainOf, this only looks [main] up; without it nothing is applied.
  TIniList* main = IniFindSection(document, kMainSection);
  if (!main) return;
  const int32_t count = OldSlideCount(document);
  const int32_t percent = ReadIntegerKey(main, u"opt_scrpercent", 100);
  const bool shadow = ReadIntegerKey(main, u"opt_Shadow", 0) == 1;
  for (int32_t i = 1; i <= count; ++i) {
    const TIniList* slide = OldSlide(document, i);
    // Stops at the first missing slide section.
    if (!slide) break;
    if (percent < 100) SetMainImageScale(slide, percent);
    if (shadow) CopyGlobalShadow(slide, main);
  }
}

void ConvertOldOptions(TIniFile* document) {
  TIniList* main = MainOf(document);
  // Read before ConvertTo500 writes 10, so every branch below sees the file's own version.
  const int32_t version = ReadIntegerKey(main, kMinorVersionKey, 0);
  const TGlobalSlideDefaults global{ReadIntegerKey(main, u"opt_timerint", 1),     ReadIntegerKey(main, u"opt_TimerMs", 0),
                                    ReadText(main, u"opt_bstyle", u"1"),   ReadText(main, u"opt_bname", u"0"),
                                    ReadIntegerKey(main, u"opt_bcolor1", 0),      ReadIntegerKey(main, u"opt_bcolor2", 0),
                                    ReadIntegerKey(main, u"opt_bcolorstyle", 1)};
  if (version < 7) {
    WriteRoundedKey(main, u"opt_MainShadowLength", ReadFloat(main, u"opt_MainShadowLength", 17) * 1.5555);
    WriteIntegerKey(main, u"opt_MainShadowOffSet", 2);
  }
  if (version < 10) WriteCommentShadow(main);

  WriteIntegerKey(main, u"opt_usemusic", 1);
  const UString music = ReadText(main, u"opt_music");
  // A single pre-version-2 music file becomes the first entry of a music list.
  if (version < 2 && !music.empty()) {
    WriteIntegerKey(main, u"opt_music_count", 1);
    IniWriteString(main, u"opt_music1", music);
  }
  if (version < 9) QuoteProgramPath(main, u"opt_runapponexitfn");
  // A missing default comment list gets one entry holding the single default comment.
  if (ReadIntegerKey(main, u"opt_defcomment_count", -1) == -1) {
    WriteIntegerKey(main, u"opt_defcomment_count", 1);
    IniWriteString(main, u"opt_defcomment1", ReadText(main, u"opt_defcomment"));
  }
  if (ReadIntegerKey(main, u"opt_fx_mosaic_dx", -1) == -1) {
    WriteIntegerKey(main, u"opt_fx_mosaic_dx", 8);
    WriteIntegerKey(main, u"opt_fx_mosaic_dy", 8);
    WriteIntegerKey(main, u"opt_fx_mosaic_sc", 10);
  }
  // The new effects count is the larger of the old and new counts.
  WriteIntegerKey(main, u"opt_fx_neweffectscount",
                  std::max(ReadIntegerKey(main, u"opt_fx_effectscount", 0), ReadIntegerKey(main, u"opt_fx_neweffectscount", 0)));
  WriteNavigationOptions(main);

  const int32_t count = OldSlideCount(document);
  for (int32_t i = 1; i <= count; ++i) {
    TIniList* slide = OldSlide(document, i);
    if (slide && ReadIntegerKey(slide, u"UsePersonal", 0) == 1) ConvertPersonalSlide(slide, version, global);
  }
  // Always taken when called from ConvertTo500, which returns on version 10 or above.
  if (version < 10) ConvertSynchTimes(document);
  ApplySlideScaleAndShadow(document);
}

void ConvertTo500(TIniFile* document, const UString& projectPath, TPoint screenSize) {
  TIniList* main = MainOf(document);
  // Documents already at version 10 or above are left untouched.
  if (ReadIntegerKey(main, kMinorVersionKey, 0) >= 10) return;
  TRef<TZylSlideConverter> slideConverter = MakeRef<TZylSlideConverter>();
  const bool fullScreen = ReadBool(main, u"opt_scr_full", false);
  ConvertBackgroundSize(main, projectPath, screenSize, false);

  TSlideConvertContext context;
  context.ScreenSize = screenSize;
  context.NotFullScreen = !fullScreen;
  context.ProjectPath = projectPath;
  // Also writes the Comment_ keys into [main] and fills the shared context's style, anchor, offset
  // and default comment.
  ReadCommentStyle(main, context.CommentStyle, context.CommentAnchor, context.CommentOffset, screenSize, false,
                   context.DefaultComment);
  const int32_t synch = ReadIntegerKey(main, u"opt_synch", 0);
  const bool useTimer = ReadBool(main, u"opt_usetimer", false);
  const bool advanced = ReadBool(main, u"opt_advsynch", false);
  // Example: synch 0 with the timer on and no advanced synchronisation leaves only untimed
  // personal slides pausing.
  context.PauseEverySlide = synch == 0 && !useTimer;
  context.PauseUntimedSlides = synch == 0 && useTimer && !advanced;
  if (synch == 0 && !advanced) WriteIntegerKey(main, u"opt_synchpermitcontrol", 1);

  // Slides are walked by number until the first missing one.
  for (int32_t n = 1;; ++n) {
    TIniList* slide = IniFindSectionNumbered(document, u"Slide", n);
    if (!slide) break;
    // The picture object is added before ConvertSlideObjects writes the comment and objects.
    slideConverter->AddPictureObject(slide, !fullScreen);
    ConvertSlideObjects(slide, context);
  }
  // Options are converted after the slides, and the version is written last.
  ConvertOldOptions(document);
  WriteIntegerKey(main, kMinorVersionKey, 10);
}

}  // namespace tamrel
