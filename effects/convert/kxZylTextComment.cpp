/*
 * Finds, reads, copies, writes and draws the comment object of a slide. FindCommentObject's
 * depth-first search underlies copying, reading and writing. WriteCommentObject creates the
 * object, its first key point and its style keys as needed, and sizes it from a vector text
 * layout. RenderCommentBitmap lays out the same lines at a scale taken from the screen height and
 * renders them through a text producer. It can add a shadow from one shared producer guarded by a
 * mutex, and blends both into a 24-bit bitmap. FinalizeZylTextComment releases that shared
 * producer.
 */
#include "effects/convert/kxZylTextComment.h"

#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

#include "core/text/kxByteString.h"
#include "effects/convert/kxAnchorPosition.h"
#include "effects/convert/kxZylConvertUtils.h"
#include "formats/objtext/kxIni.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/effects/CurvesUnit.h"
#include "imaging/effects/kpShadowProducer2.h"
#include "imaging/images/kxImage.h"
#include "project/layout/kxZylProjectLayout.h"
#include "text/params/kxIniTextValues.h"

namespace tamrel {

// Indexed with CommentAlignment's result, which never exceeds ta_Right.
const UString kCommentAlignNames[3] = {u"Left", u"Center", u"Right"};
const UString kCommentAnchorNames[9] = {u"Left-Top", u"Top",  u"Right-Top", u"Right", u"Right-Bottom",
                                        u"Bottom",   u"Left-Bottom", u"Left", u"Center"};

namespace {

// One producer for every comment shadow, made on first use; conversions on
// several threads take turns.
std::mutex gShadowLock;
// Its colour, curves and radius are set on each render, so every use stays under gShadowLock.
TRef<TShadowProducer> gShadowProducer;

bool IsCommentObject(const TIniObject* object) {
  // The class name compares case-insensitively; IsComment must be exactly 1, and a missing key
  // counts as 0.
  return object->Value().CompareTextIgnoreCase(kTextClass) == 0 &&
         IniGetInteger(IniFindItem(object, u"IsComment"), 0) == 1;
}

void FindCommentIn(const TIniList* list, TIniObject*& found) {
  for (TIniObject* object = IniFirstObject(list); object; object = IniNextObject(object)) {
    if (IsCommentObject(object)) {
      found = object;
      return;
    }
    // Every later match overwrites found, so the result is the last comment met; key point objects
    // are not searched.
    if (object->Value().CompareTextIgnoreCase(kKeyPointClass) != 0) FindCommentIn(object, found);
  }
}

TFontParams CommentFont(const UString& name, TFontStyleSet style) {
  // Everything but the name and style comes from DefaultFontParams.
  TFontParams font = DefaultFontParams;
  font.Name = name;
  font.Style = style;
  return font;
}

}  // namespace

void WriteNewCommentKeys(TIniList* comment) {
  WriteNewGUIDKey(comment);
  IniWriteString(comment, u"FitMode", u"Cover");
  IniWriteString(comment, u"PosMode", u"Percent");
  IniWriteString(comment, u"CenterMode", u"Percent");
  WriteIntegerKey(comment, u"DeltaTime1", 0);
  WriteIntegerKey(comment, u"DeltaTime2", 0);
}

void WriteCommentStyleKeys(TIniList* comment, const TTextCommentParams& style) {
  IniSetBool(IniAddItem(comment, u"ShadowEnable"), style.ShadowEnabled);
  WriteFloatKey(comment, u"ShadowSize", style.ShadowSize);
  IniWriteString(comment, u"ShadowColor", CommentColorText(style.ShadowColor));
  WriteFloatKey(comment, u"ShadowOpacity", style.ShadowOpacity);
  WriteFloatKey(comment, u"ShadowDistance", style.ShadowDistance);
  WriteFloatKey(comment, u"ShadowAngle", style.ShadowAngle);
  WriteIntegerKey(comment, u"ShadowSpreadIndex", style.ShadowSpreadIndex);
  IniWriteString(comment, u"TextColor", CommentColorText(style.TextColor));
  IniWriteString(comment, u"FontName", style.FontName);
  IniWriteString(comment, u"FontStyle", FontStyleToStr(style.FontStyle));
  IniWriteString(comment, u"TextAlign", kCommentAlignNames[CommentAlignment(style)]);
  WriteIntegerKey(comment, u"LineSpacing", style.LineSpacing);
}

namespace {

// Blends the 32-bit source into the 24-bit destination, the source's
// (-origin) at the destination's (0, 0): d + a × (s - d) / 256, truncated.
void BlendInto(TDirectBitmap* dest, TImageRoot* source, TPoint origin) {
  TRef<TBitmapRoot> root = source ? source->GetDirectBitmap() : nullptr;
  auto* bitmap = dynamic_cast<TBitmap*>(root.Get());
  // Only a TBitmap is blended; a null source or another bitmap type draws nothing.
  if (!bitmap) return;
  const int32_t x0 = std::max(0, -origin.X);
  // x0..x1 is the column overlap: a destination 100 wide, a source 40 wide and origin (-5, 0) give
  // destination columns 5 to 44.
  const int32_t x1 = std::min(dest->Width(), bitmap->Width() - origin.X);
  if (x1 <= x0) return;
  std::vector<TFColorA> row(static_cast<std::size_t>(x1 - x0));
  for (int32_t y = std::max(0, -origin.Y); y < std::min(dest->Height(), bitmap->Height() - origin.Y); ++y) {
    bitmap->ReadRow32(row, 0, x0 + origin.X, y + origin.Y, x1 - x0);
    TFColor* pixels = dest->Row24(y) + x0;
    for (int32_t i = 0; i < x1 - x0; ++i) {
      const TFColorA& s = row[static_cast<std::size_t>(i)];
      TFColor& d = pixels[i];
      const auto mix = [a = int32_t{s.A}](uint8_t dc, uint8_t sc) {
        // Truncating division: a = 128, d = 0, s = 255 gives 127; even a = 255 gives 254, not 255;
        // and d = 255, s = 0, a = 128 gives 128.
        return static_cast<uint8_t>(dc + a * (int32_t{sc} - dc) / 256);
      };
      d = {mix(d.B, s.B), mix(d.G, s.G), mix(d.R, s.R)};
    }
  }
}

TColor OpaqueColor(TFColor c, uint8_t alpha) { return MakeColor(c.R, c.G, c.B, alpha); }

}  // namespace

TTextAlign CommentAlignment(const TTextCommentParams& style) {
  // Values above ta_Right fall back to centre, which keeps kCommentAlignNames indexing in range.
  return style.Alignment <= ta_Right ? static_cast<TTextAlign>(style.Alignment) : ta_Center;
}

UString CommentColorText(TFColor color) {
  // Alpha is forced to 255, so only the three colour bytes are written.
  return ColorToStr(MakeColor(color.R, color.G, color.B, 255), cfByteList, false);
}

TIniObject* FindCommentObject(const TIniList* list) {
  TIniObject* found = nullptr;
  FindCommentIn(list, found);
  return found;
}

void CopyCommentObject(const TIniList* from, const TIniList* to) {
  TIniObject* source = FindCommentObject(from);
  TIniObject* dest = FindCommentObject(to);
  if (!source || !dest) return;
  if (source != dest) {
    // Copied first: the source may lie inside the destination's tree.
    TRef<TIniItem> copy = source->Clone();
    dest->Assign(copy.Get());
  }
  // Renewed in both cases, so the destination never shares the source's GUID.
  WriteNewGUIDKey(dest);
}

void ReadCommentLines(const TIniList* object, TTextLines& lines) {
  lines.clear();
  const TIniObject* comment = FindCommentObject(object);
  if (!comment) return;
  UString text;
  // The raw stored value is unescaped before it is split into lines.
  IniUnescapeText(text, IniGetRawValue(IniFindItem(comment, u"Text")));
  TextToLines(text, lines);
}

TIniObject* WriteCommentObject(TIniList* object, int32_t anchor, const TTextCommentParams& style, bool writeStyle,
                               bool keepText, const UString& name, float anchorMargin, float lineHeightPercent) {
  TIniObject* comment = FindCommentObject(object);
  const bool existed = comment != nullptr;
  if (!existed) {
    comment = MakeRef<TIniObject>(object, name, UString(kTextClass)).Get();
    WriteIntegerKey(comment, u"IsComment", 1);
    WriteNewCommentKeys(comment);
    // A new comment forces writeStyle, so it always gets style keys, position and scale.
    writeStyle = true;
  }
  if (writeStyle) WriteCommentStyleKeys(comment, style);

  TIniObject* keyPoint = nullptr;
  CountKeyPoints(comment, &keyPoint);
  if (!keyPoint)
    keyPoint = MakeRef<TIniObject>(comment, kKeyPointClass + UString(u"1"), UString(kKeyPointClass)).Get();
  // These four keys are reset on every call, whether the style is written or not.
  WriteIntegerKey(keyPoint, u"Time", 0);
  IniWriteString(keyPoint, u"Origin", u"SlideBegin");
  WriteIntegerKey(keyPoint, u"Angle", 0);
  WriteIntegerKey(keyPoint, u"Opacity", 100);

  if (writeStyle) {
    const TAnchorPosition place = PositionFromAnchor(anchor, anchorMargin);
    WriteFloatPairKey(keyPoint, u"Position", place.Position.X, place.Position.Y);
    WriteFloatPairKey(keyPoint, u"CenterPos", place.CenterPos.X, place.CenterPos.Y);
    TRef<TSimpleVectorText> text = NewSimpleVectorText(CommentFont(style.FontName, style.FontStyle), style.Lines);
    if (text) {
      // A font that lays out nothing has no line height: the scale stays.
      const double k = lineHeightPercent / static_cast<double>(text->LineHeight(1.0));
      // A line height of 20 at scale 1, lineHeightPercent 10 and a two-line height of 44 give k =
      // 0.5 and scale 22.
      const double scale = k * text->GetTextSize(1.0, static_cast<float>(style.LineSpacing)).Height;
      WriteFloatKey(keyPoint, u"ScaleX", scale);
      WriteFloatKey(keyPoint, u"ScaleY", scale);
    }
  } else if (existed) {
    // The position is kept; only the scales follow the new lines.
    RescaleTextKeyPoints(comment, style.Lines);
  }

  // Lines are joined as quoted text, then escaped for storage.
  if (!keepText) {
    TByteString escaped;
    IniEscapeText(escaped, LinesToQuotedText(style.Lines));
    IniAddItem(comment, u"Text")->SetValue(escaped);
  }
  return comment;
}

TPoint ShadowOffset(double angle, double distance, double blurSize) {
  // blurSize 4, angle 0 and distance 6 give margin ceil(10) = 10 and offset (6 - 10, 0 - 10) =
  // (-4, -10).
  const double margin = std::ceil(blurSize * 2.5);
  return {static_cast<int32_t>(std::nearbyint(std::cos(angle) * distance) - margin),
          static_cast<int32_t>(std::nearbyint(std::sin(angle) * distance) - margin)};
}

bool RenderCommentBitmap(const TTextCommentParams& style, TPoint screenSize, TDirectBitmap* dest,
                         float lineHeightPercent) {
  // Only 3-byte pixels are accepted, since BlendInto writes through Row24.
  if (!dest || dest->BytesPerPixel() != 3) return false;
  bool visible = false;
  for (const UString& line : style.Lines) visible = visible || !line.empty();
  if (!visible) return false;

  TRef<TSimpleVectorText> text = NewSimpleVectorText(CommentFont(style.FontName, style.FontStyle), style.Lines);
  if (!text) return false;
  const float h1 = text->LineHeight(1.0);
  // A screen 1080 high, lineHeightPercent 5 and h1 20 give 1080 × 5 / 100 / 20 = 2.7; a near-zero
  // h1 uses scale 1.
  const double scale = h1 < 0.0001f ? 1.0 : screenSize.Y * static_cast<double>(lineHeightPercent) / 100 / h1;
  // A screen or line height of 0 or below leaves nothing to draw.
  if (!std::isfinite(scale) || scale <= 0) return false;
  const float scaledLineHeight = text->LineHeight(scale);

  // A producer handed in by the caller is reused and gets its settings overwritten.
  TRef<TTextProducer> producer = style.TextProducer ? style.TextProducer : MakeRef<TTextProducer>();
  producer->SetVectorText(text.Detach(), true);
  producer->LineSpacing = static_cast<float>(style.LineSpacing);
  producer->Align = CommentAlignment(style);
  const TRef<TImage> image =
      producer->Produce(OpaqueColor(style.TextColor, 255), OpaqueColor(style.TextColor, 0),
                        (style.FontStyle & FontStyleBit(fs_Underline)) != 0, false, UString(), scale, {0, 0});
  if (!image) return false;

  if (style.ShadowEnabled) {
    const TPoint size = image->Params().Size;
    // An image of 400 x 100 gives s = 200 × 0.01 = 2, so ShadowSize 10 gives blur 5; opacity 50
    // gives 127.5, which rounds to 128.
    const double s = std::sqrt(static_cast<double>(size.X) * size.Y) * 0.01;
    const double blur = style.ShadowSize * s * 0.25;
    const double opacity = std::clamp(std::nearbyint(style.ShadowOpacity * 2.55), 0.0, 255.0);
    // Held from setting the fields through the blends, so concurrent renders never mix shadow
    // settings.
    std::lock_guard<std::mutex> lock(gShadowLock);
    if (!gShadowProducer) gShadowProducer = MakeRef<TShadowProducer>();
    gShadowProducer->Color = OpaqueColor(style.ShadowColor, static_cast<uint8_t>(opacity));
    gShadowProducer->GetCurves()->SetPreset(style.ShadowSpreadIndex);
    gShadowProducer->Radius = blur;
    const TRef<TImageRoot> shadow = gShadowProducer->MakeShadow(image.Get());
    // A scaled line height of 40 and ShadowDistance 25 give 10 pixels.
    const double distance = scaledLineHeight * style.ShadowDistance / 100;
    const TPoint offset = ShadowOffset(style.ShadowAngle * std::numbers::pi / 180, distance, blur);
    // The shadow is blended first so the text lies over it; the negated offset puts the shadow's
    // top-left at offset.
    BlendInto(dest, shadow.Get(), {-offset.X, -offset.Y});
  }
  BlendInto(dest, image.Get(), {0, 0});
  return true;
}

// Nothing to set up: the shadow producer is made on first use.
void InitializeZylTextComment() {}

void FinalizeZylTextComment() {
  std::lock_guard<std::mutex> lock(gShadowLock);
  // Reset under the lock, so no render can be using it.
  gShadowProducer.Reset();
}

}  // namespace tamrel
