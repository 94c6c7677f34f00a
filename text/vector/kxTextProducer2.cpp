/*
 * Implements the vector text and its producer. A vector text keeps one glyph record per line and
 * index, built on first request from the subclass's metrics and outline, and measures lines and
 * lays out the block from those records. The producer lays the text out, sizes and clears a
 * picture through its raster helper, places each line by alignment, and fills each glyph's outline
 * with a scale-and-offset transform held in fScale and fOffset. Produce keeps the whole picture.
 * ProducePieces fills glyphs one at a time into the same picture and cuts each one out before the
 * next. Begin must run before any placement, since it resets the line rectangles and creates the
 * target.
 */
#include "text/vector/kxTextProducer2.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "formats/services/ImagingServices.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "text/raster/kxRasterizerUtils.h"

namespace tamrel {

namespace {

// Outlines and metrics may come from project streams: every conversion to
// pixels saturates, and NaN counts as 0.
int32_t SaturatedInt(double value) noexcept {
  // NaN is tested first because std::clamp would hand NaN back, and converting NaN to int32_t is
  // undefined.
  if (std::isnan(value)) return 0;
  // Both bounds are exact doubles, so a clamped value always converts; 3e9 gives 2147483647.
  return static_cast<int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}
int32_t CeilInt(double value) noexcept { return SaturatedInt(std::ceil(value)); }
int32_t FloorInt(double value) noexcept { return SaturatedInt(std::floor(value)); }
int32_t RoundInt(double value) noexcept { return SaturatedInt(std::nearbyint(value)); }
// Callers add two int32 values in int64 and narrow the sum here, so overflow saturates instead of
// wrapping.
int32_t ClampSum(int64_t value) noexcept {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// A text picture's side beyond this is refused: nothing that size is shown,
// and a damaged scale or outline must not allocate gigabytes.
constexpr int64_t kMaxPictureSide = 16384;

// Replaces the horizontal bearings and ink width with the outline's extent and keeps Advance;
// ascent and descent only grow. Example: x from 1.6 to 30.2 with Advance 35 gives LeftBearing 1,
// right edge 31, InkWidth 30 and RightBearing 4. The one caller here passes only outlines with
// points, so the infinite starting values never reach the conversions.
void DeriveInkBounds(TGlyphInfoEx& glyph) {
  float minX = std::numeric_limits<float>::infinity();
  float minY = minX;
  float maxX = -minX;
  float maxY = -minX;
  for (const TPathItem& item : glyph.Path.Used()) {
    minX = std::min(minX, item.X);
    minY = std::min(minY, item.Y);
    maxX = std::max(maxX, item.X);
    maxY = std::max(maxY, item.Y);
  }
  TTextSize& size = glyph.Info.TextSize;
  kxTextElement::TFontSize& ink = glyph.Info.InkSize;
  const int32_t right = CeilInt(maxX);
  size.LeftBearing = SaturatedInt(std::trunc(minX));
  size.InkWidth = ClampSum(int64_t{right} - size.LeftBearing);
  size.RightBearing = ClampSum(int64_t{size.Advance} - right);
  // y grows downwards, so the highest point is -minY: a point at y -52.3 makes the ascent at least
  // 53.
  ink.Ascent = std::max(ink.Ascent, CeilInt(-minY));
  ink.Descent = std::max(ink.Descent, CeilInt(maxY));
  ink.Height = ClampSum(int64_t{ink.Ascent} + ink.Descent);
}

// Only a root that is a TImage is kept. Detach then Adopt moves the existing reference into the
// TRef<TImage> without counting it twice. Any other root is released with root, and nil is
// returned.
TRef<TImage> WrapAsImage(TRef<TDirectBitmap> bitmap, const UString& name) {
  TRef<TImageRoot> root = ImageFromBitmap(std::move(bitmap), name);
  auto* image = dynamic_cast<TImage*>(root.Get());
  if (!image) return nullptr;
  root.Detach();
  return TRef<TImage>::Adopt(image);
}

}  // namespace

const TTextParams DefaultTextParams{u"Arial", 0, ta_Center, 0, {255, 255, 255, 255}, 1.0, 1.0, {0, 0}};
const TFontParams DefaultFontParams{u"Arial", 72, 0, TFontColors{kFColorBlack, kFColorWhite, 1}};

// --- TVectorText ---

TVectorText::TVectorText(int32_t lineCount) : fLineCount(std::max(lineCount, 0)) {}

// Drops the glyph records; the next GetGlyph builds them again.
void TVectorText::Cleanup() {
  fGlyphs.clear();
  TRefObject::Cleanup();
}

// The table grows lazily to fLineCount rows, and each row to the line's current count. Each record
// is built once from GetGlyphInfo and GetGlyphOutline and reused after that. A glyph without an
// outline keeps its stored metrics.
TGlyphInfoEx* TVectorText::GetGlyph(int32_t line, int32_t index) {
  if (line < 0 || line >= fLineCount || index < 0) return nullptr;
  const int32_t count = GetGlyphCount(line);
  if (index >= count) return nullptr;
  if (fGlyphs.size() < static_cast<std::size_t>(fLineCount)) fGlyphs.resize(static_cast<std::size_t>(fLineCount));
  auto& row = fGlyphs[static_cast<std::size_t>(line)];
  if (row.size() < static_cast<std::size_t>(count)) row.resize(static_cast<std::size_t>(count));
  TRef<TGlyphInfoEx>& slot = row[static_cast<std::size_t>(index)];
  if (!slot) {
    auto glyph = MakeRef<TGlyphInfoEx>();
    GetGlyphInfo(glyph->Info, line, index);
    GetGlyphOutline(glyph->Path, line, index);
    if (glyph->Path.Count > 0) DeriveInkBounds(*glyph);
    slot = std::move(glyph);
  }
  return slot.Get();
}

// Works in int64 from each caret and its three widths. Because lo and hi include every caret and
// end, LeftBearing and RightBearing come out zero or negative (ink beyond the advance box), and
// InkWidth spans box and ink together. Example: one glyph at caret 0 with LeftBearing -2, InkWidth
// 30 and RightBearing 12 ends at 40; lo -2 and hi 40 give Advance 40, LeftBearing -2, RightBearing
// 0 and InkWidth 42.
TTextItemSize TVectorText::LineExtent(int32_t line) {
  TTextItemSize extent{};
  const int32_t count = GetGlyphCount(line);
  int64_t first = 0, last = 0, lo = 0, hi = 0;
  bool any = false;
  for (int32_t j = 0; j < count; ++j) {
    const TGlyphInfoEx* glyph = GetGlyph(line, j);
    // Glyphs that GetGlyph refuses are skipped; the first accepted one seeds all four bounds
    // through any.
    if (!glyph) continue;
    const TSmallGlyphInfo& info = glyph->Info;
    const int64_t x = info.CaretX;
    const int64_t inkL = x + info.TextSize.LeftBearing;
    const int64_t inkR = inkL + info.TextSize.InkWidth;
    const int64_t end = inkR + info.TextSize.RightBearing;
    const int64_t low = std::min({x, inkL, inkR, end});
    const int64_t high = std::max({x, inkL, inkR, end});
    first = any ? std::min(first, x) : x;
    last = any ? std::max(last, end) : end;
    lo = any ? std::min(lo, low) : low;
    hi = any ? std::max(hi, high) : high;
    extent.InkSize.Ascent = std::max(extent.InkSize.Ascent, info.InkSize.Ascent);
    extent.InkSize.Descent = std::max(extent.InkSize.Descent, info.InkSize.Descent);
    any = true;
  }
  if (!any) {
    extent.InkSize.Ascent = FontMetrics.Ascent;
    extent.InkSize.Descent = FontMetrics.Descent;
  } else {
    extent.TextSize.Advance = ClampSum(last - first);
    extent.TextSize.LeftBearing = ClampSum(lo - first);
    extent.TextSize.RightBearing = ClampSum(last - hi);
    extent.TextSize.InkWidth = ClampSum(hi - lo);
  }
  extent.InkSize.Height = ClampSum(int64_t{extent.InkSize.Ascent} + extent.InkSize.Descent);
  return extent;
}

// Slots stack from y 0 at the font's line height, and each slot after the first is preceded by
// lineSpacing * lineHeight / 200. Top and Bottom start at the font's ascent and descent, and Left
// and Right at 0; all grow with the ink. Example: line height 90, two lines, spacing 100: gap 45,
// origins 0 and 135, height 225.
void TVectorText::Layout(double scale, float lineSpacing, TTextLayout& layout) {
  const double ascent = FontMetrics.Ascent * scale;
  const double descent = FontMetrics.Descent * scale;
  const double lineHeight = (static_cast<double>(FontMetrics.Ascent) + FontMetrics.Descent) * scale;
  layout.Size = {0, 0};
  layout.Left = 0;
  layout.Right = 0;
  layout.Top = static_cast<float>(ascent);
  layout.Bottom = static_cast<float>(descent);
  layout.LineRects.assign(static_cast<std::size_t>(fLineCount), TRect{});
  layout.LineOrigins.assign(static_cast<std::size_t>(fLineCount), TFloatPoint{0, 0});
  for (int32_t i = 0; i < fLineCount; ++i) {
    const TTextItemSize e = LineExtent(i);
    TRect& r = layout.LineRects[static_cast<std::size_t>(i)];
    // The box runs from the font's ascent above the pen origin to its descent below it, as wide as
    // the scaled advance, rounded outwards.
    r = {0, FloorInt(-ascent), CeilInt(e.TextSize.Advance * scale), CeilInt(descent)};
    layout.Size.Width = std::max(layout.Size.Width, static_cast<float>(int64_t{r.Right} - r.Left));
    if (i > 0) layout.Size.Height = static_cast<float>(layout.Size.Height + lineSpacing * lineHeight / 200);
    layout.LineOrigins[static_cast<std::size_t>(i)] = {0, layout.Size.Height};
    layout.Size.Height = static_cast<float>(layout.Size.Height + lineHeight);
    layout.Left = std::max(layout.Left, static_cast<float>(-e.TextSize.LeftBearing * scale));
    layout.Right = std::max(layout.Right, static_cast<float>(-e.TextSize.RightBearing * scale));
    layout.Top = std::max(layout.Top, static_cast<float>(e.InkSize.Ascent * scale));
    layout.Bottom = std::max(layout.Bottom, static_cast<float>(e.InkSize.Descent * scale));
  }
}

// The overhangs above and below compare the single-precision extremes with
// the font's ascent and descent in single precision too, so that a text
// whose ink stays within the font's box gets no extra row from rounding.
TPoint LayoutPictureSize(const TTextLayout& layout, const TVectorFontMetrics& metrics, double scale) {
  // Layout seeded Top with this same float product, so Top - ascent is exactly 0 when no ink rises
  // above the font.
  const float ascent = static_cast<float>(metrics.Ascent * scale);
  const float descent = static_cast<float>(metrics.Descent * scale);
  // Example: Left 1.2, width 120.4 and Right 0 give 2 + 120 + 0 + 2 = 124 pixels.
  const int64_t w = int64_t{CeilInt(layout.Left)} + RoundInt(layout.Size.Width) + CeilInt(layout.Right) + 2;
  const int64_t h = int64_t{CeilInt(layout.Top - ascent)} + RoundInt(layout.Size.Height) +
                    CeilInt(layout.Bottom - descent) + 2;
  return {ClampSum(w), ClampSum(h)};
}

TFloatSize TVectorText::GetTextSize(double scale, float lineSpacing) {
  TTextLayout layout;
  Layout(scale, lineSpacing, layout);
  const TPoint size = LayoutPictureSize(layout, FontMetrics, scale);
  return {static_cast<float>(std::max(size.X, 1)), static_cast<float>(std::max(size.Y, 1))};
}

TFloatRect TVectorText::GetTextRect(double scale, float lineSpacing) {
  TTextLayout layout;
  Layout(scale, lineSpacing, layout);
  // The top is the whole rows the ink rises above the font's ascent, counted as in
  // LayoutPictureSize, and the left is the left overhang.
  const float top = static_cast<float>(CeilInt(layout.Top - static_cast<float>(FontMetrics.Ascent * scale)));
  return {layout.Left, top, layout.Left + std::max(layout.Size.Width, 1.0f),
          top + std::max(layout.Size.Height, 1.0f)};
}

float TVectorText::LineHeight(double scale) const noexcept {
  return static_cast<float>((static_cast<double>(FontMetrics.Ascent) + FontMetrics.Descent) * scale);
}

TFloatRect TVectorText::GetBoundsRect(double scale, float lineSpacing) {
  const TFloatRect r = GetTextRect(scale, lineSpacing);
  const TFloatSize size = GetTextSize(scale, lineSpacing);
  // Negating the text rect's corner puts the origin at the block's top-left; the far corner is the
  // picture size measured from there.
  return {-r.Left, -r.Top, size.Width - r.Left, size.Height - r.Top};
}

// --- TSimpleVectorText ---

TSimpleVectorText::TSimpleVectorText(int32_t lineCount, TRef<TVectorizer> vectorizer)
    : TVectorText(lineCount), fVectorizer(std::move(vectorizer)) {}

// Elements and vectorizer go before the base drops the glyph records.
void TSimpleVectorText::Cleanup() {
  fElements.clear();
  fVectorizer.Reset();
  TVectorText::Cleanup();
}

TTextElementEx* TSimpleVectorText::Element(int32_t line) const noexcept {
  if (line < 0 || static_cast<std::size_t>(line) >= fElements.size()) return nullptr;
  return fElements[static_cast<std::size_t>(line)].Get();
}

int32_t TSimpleVectorText::GetGlyphCount(int32_t line) {
  TTextElementEx* element = Element(line);
  return element ? element->GetGlyphCount() : 0;
}

void TSimpleVectorText::GetGlyphInfo(TSmallGlyphInfo& info, int32_t line, int32_t index) {
  // Zeroed first, so a missing line yields zero metrics; the glyph's ID is read but not kept.
  info = {};
  TTextElementEx* element = Element(line);
  if (!element) return;
  TGlyphInfo glyph;
  element->GetGlyphInfo(index, glyph);
  info.TextSize = glyph.TextSize;
  info.InkSize = glyph.InkSize;
  info.CaretX = glyph.CaretX;
}

// The outline is fetched by ID, read again from the element. Without an element or vectorizer the
// path stays empty, and GetGlyph then keeps the stored metrics.
void TSimpleVectorText::GetGlyphOutline(TPath& path, int32_t line, int32_t index) {
  path.Count = 0;
  TTextElementEx* element = Element(line);
  if (!element || !fVectorizer) return;
  TGlyphInfo glyph;
  element->GetGlyphInfo(index, glyph);
  fVectorizer->GetGlyphOutline(glyph.ID, path);
}

TRef<TSimpleVectorText> NewSimpleVectorText(const TFontParams& font, const std::vector<UString>& lines) {
  TRef<TVectorizer> vectorizer = NewVectorizer();
  if (!vectorizer) return nullptr;
  // The raw pointer is taken before the reference moves into the text, which keeps the vectorizer
  // alive for the calls below. One element is added per line, in order.
  TVectorizer* v = vectorizer.Get();
  auto text = MakeRef<TSimpleVectorText>(static_cast<int32_t>(lines.size()), std::move(vectorizer));
  v->GetFontMetrics(font, text->FontMetrics);
  for (const UString& line : lines) text->AddElement(v->CreateTextElement(font, line));
  return text;
}

// --- Pieces ---

void TTxtBmpItem::Cleanup() {
  fImage.Reset();
  // fBitmap is not owned, only forgotten; the image releases it.
  fBitmap = nullptr;
  TRefObject::Cleanup();
}

void TTxtBmpItem::SetImage(TRef<TImage> image, TDirectBitmap* bitmap) {
  fImage = std::move(image);
  // The bitmap pointer is kept only beside an image, since the image owns it.
  fBitmap = fImage ? bitmap : nullptr;
}

TRect TTxtBmpItem::Bounds() const noexcept {
  if (!fImage) return {0, 0, 0, 0};
  const TPoint size = fImage->Params().Size;
  return {Position.X, Position.Y, Position.X + size.X, Position.Y + size.Y};
}

int32_t TTxtBmpList::Add(TRef<TTxtBmpItem> item) {
  // Items' size is the capacity and Count the used part: the 17th Add grows 16 slots to 32, and
  // the 33rd grows them to 64.
  if (Count >= static_cast<int32_t>(Items.size())) Items.resize(Items.empty() ? 16 : Items.size() * 2);
  Items[static_cast<std::size_t>(Count)] = std::move(item);
  return Count++;
}

TTxtBmpItem* TTxtBmpList::GetItem(int32_t index) const noexcept {
  if (index < 0 || index >= Count) return nullptr;
  return Items[static_cast<std::size_t>(index)].Get();
}

void TTxtBmpList::Clear() {
  Items.clear();
  // Frees the storage too, so the next Add starts again at 16.
  Items.shrink_to_fit();
  Count = 0;
}

// --- TTextProducer ---

void TTextProducer::Cleanup() {
  SetVectorText(nullptr, false);
  fHelper.Reset();
  TRefObject::Cleanup();
}

void TTextProducer::SetVectorText(TVectorText* text, bool owns) {
  // Releases the old text only when it is owned and different, so setting the same owned text
  // again does not free it. Nil is never recorded as owned.
  if (fVectorText && fOwnsVectorText && fVectorText != text) TRefObject::DropReference(fVectorText);
  fVectorText = text;
  fOwnsVectorText = owns && text != nullptr;
}

TRasterHelper* TTextProducer::Helper() {
  // Made once and reused, so its target lives from Begin until the bitmap is extracted.
  if (!fHelper) fHelper = MakeRef<TRasterHelper>();
  return fHelper.Get();
}

bool TTextProducer::Begin(TColor textColor, double scale, TTextLayout& layout) {
  fRects.Count = 0;
  // Rejects a non-finite scale before layout; the side limit below keeps a damaged scale from
  // allocating a huge bitmap.
  if (!fVectorText || !std::isfinite(scale)) return false;
  fVectorText->Layout(scale, LineSpacing, layout);
  const TPoint size = LayoutPictureSize(layout, fVectorText->FontMetrics, scale);
  if (size.X <= 0 || size.Y <= 0 || size.X > kMaxPictureSide || size.Y > kMaxPictureSide) return false;
  TRasterHelper* helper = Helper();
  helper->SetColor(textColor);
  helper->NewClearBitmap(size.X, size.Y);
  // Succeeds only when the helper actually produced a bitmap.
  return helper->Bitmap() != nullptr;
}

// The +1 steps inside the border pixel. Centring uses the rounded block width: width 200 and a
// line box from 0 to 120 give o.X = 100 + 1 - 60 = 41, and right alignment gives 200 + 1 - 120 =
// 81. The recorded rectangle moves by rounded amounts, plus the ascent because it is relative to
// the baseline. The returned origin keeps its fraction for sub-pixel placement.
TFloatPoint TTextProducer::PlaceLine(const TTextLayout& layout, int32_t line, TFloatPoint offset, double scale) {
  const TFloatPoint slot = layout.LineOrigins[static_cast<std::size_t>(line)];
  TRect r = layout.LineRects[static_cast<std::size_t>(line)];
  TFloatPoint o{slot.X + offset.X + 1, slot.Y + offset.Y + 1};
  const double wi = std::nearbyint(layout.Size.Width);
  if (Align == ta_Center) {
    o.X = static_cast<float>(wi * 0.5 + o.X - (static_cast<double>(r.Left) + r.Right) * 0.5);
  } else if (Align == ta_Right) {
    o.X = static_cast<float>(wi + o.X - r.Right);
  }
  const int32_t dx = RoundInt(o.X);
  const int32_t dy = RoundInt(o.Y + fVectorText->FontMetrics.Ascent * scale);
  r = {ClampSum(int64_t{r.Left} + dx), ClampSum(int64_t{r.Top} + dy), ClampSum(int64_t{r.Right} + dx),
       ClampSum(int64_t{r.Bottom} + dy)};
  fRects.Add(r);
  return o;
}

TFloatPoint TTextProducer::Transform(TFloatPoint p) const noexcept {
  return {p.X * fScale + fOffset.X, p.Y * fScale + fOffset.Y};
}

// Grows fGlyphBounds to whole pixels around the point: x 3.2 takes Left down to 3 and Right up to
// 4.
void TTextProducer::Widen(TFloatPoint p) noexcept {
  fGlyphBounds.Left = std::min(fGlyphBounds.Left, FloorInt(p.X));
  fGlyphBounds.Top = std::min(fGlyphBounds.Top, FloorInt(p.Y));
  fGlyphBounds.Right = std::max(fGlyphBounds.Right, CeilInt(p.X));
  fGlyphBounds.Bottom = std::max(fGlyphBounds.Bottom, CeilInt(p.Y));
}

void TTextProducer::FillPlaced(const TPath& path, bool track) {
  TRasterHelper* helper = Helper();
  // Set on every fill because fScale and fOffset change per glyph. Tracking widens over every
  // outline point, control points included.
  helper->SetTransform(MakeMatrix(fScale, 0, 0, fScale, fOffset.X, fOffset.Y));
  if (track)
    for (const TPathItem& item : path.Used()) Widen(Transform({item.X, item.Y}));
  helper->FillPath(path, false);
}

// The bar spans x 0 to the line's InkWidth + RightBearing in scale-1 units, mapped by the current
// transform. In y it runs from -position to thickness - position, each rounded: position 8 and
// thickness 4 give -8 to -4.
void TTextProducer::FillBar(int32_t line, float position, float thickness) {
  const TTextItemSize e = fVectorText->LineExtent(line);
  TPath bar;
  const float top = static_cast<float>(std::nearbyint(-position));
  const float bottom = static_cast<float>(std::nearbyint(thickness - position));
  AddRectPathFromPoints(bar, {0, top},
                        {static_cast<float>(int64_t{e.TextSize.InkWidth} + e.TextSize.RightBearing), bottom});
  FillPlaced(bar, false);
}

bool TTextProducer::Progress() {
  bool stop = false;
  if (OnProgress) OnProgress(this, stop);
  return stop;
}

bool TTextProducer::BackgroundPass(TDirectBitmap* bitmap, TColor textColor, TColor backColor) {
  // A background equal to the text colour at zero alpha is what the picture already holds, so the
  // pass is skipped. Otherwise opaque pixels stay, clear ones take the background, and partial
  // ones become the background with the pixel blended over it. A stop leaves lower rows as drawn
  // and still returns true.
  if (backColor == SetColorAlpha(textColor, 0)) return false;
  const TFColorA back = ColorToFColorA(backColor);
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    TFColorA* row = bitmap->Row32(y);
    for (int32_t x = 0; x < bitmap->Width(); ++x) {
      TFColorA& p = row[x];
      if (p.A == 255) continue;
      if (p.A == 0) {
        p = back;
        continue;
      }
      TFColorA mixed = back;
      BlendColorOntoPixel(mixed, FColorAToColor(p));
      p = mixed;
    }
    if (Progress()) break;
  }
  return true;
}

// Each glyph's offset is the line origin plus the left overhang and its scaled caret. In y, adding
// Top, the largest ascent, puts the baseline there. The offset then returns to the line start for
// the bars. A stop keeps the lines drawn so far.
TRef<TImage> TTextProducer::Produce(TColor textColor, TColor backColor, bool underline, bool strikeOut,
                                    const UString& name, double scale, TFloatPoint offset) {
  TTextLayout layout;
  if (!Begin(textColor, scale, layout)) return nullptr;
  const TVectorFontMetrics& metrics = fVectorText->FontMetrics;
  for (int32_t i = 0; i < fVectorText->LineCount(); ++i) {
    const TFloatPoint o = PlaceLine(layout, i, offset, scale);
    // Set inside the loop because FillPlaced reads it.
    fScale = static_cast<float>(scale);
    const int32_t count = fVectorText->GetGlyphCount(i);
    for (int32_t j = 0; j < count; ++j) {
      const TGlyphInfoEx* glyph = fVectorText->GetGlyph(i, j);
      if (!glyph) continue;
      fOffset = {static_cast<float>(o.X + layout.Left + glyph->Info.CaretX * scale), o.Y + layout.Top};
      FillPlaced(glyph->Path, false);
    }
    fOffset = {o.X + layout.Left, o.Y + layout.Top};
    if (underline) FillBar(i, metrics.UnderlinePosition, metrics.UnderlineThickness);
    if (strikeOut) FillBar(i, metrics.StrikeOutPosition, metrics.StrikeOutThickness);
    if (Progress()) break;
  }
  TRef<TDirectBitmap> bitmap = Helper()->ExtractBitmap();
  BackgroundPass(bitmap.Get(), textColor, backColor);
  return WrapAsImage(std::move(bitmap), name);
}

TRef<TImage> TTextProducer::ProduceDefault(TColor textColor, TColor backColor, double scale) {
  return Produce(textColor, backColor, false, false, UString(), scale, {0, 0});
}

// The piece covers fGlyphBounds. It starts clear in the text colour, takes that part of the
// picture and its own background, and then that part of the picture is cleared, so a later glyph
// whose box overlaps picks up none of this glyph's ink. An empty or oversized box gives nil.
TRef<TDirectBitmap> TTextProducer::CutPiece(TDirectBitmap* picture, TColor textColor, TColor backColor) {
  const TRect& r = fGlyphBounds;
  const int64_t w = int64_t{r.Right} - r.Left;
  const int64_t h = int64_t{r.Bottom} - r.Top;
  if (w <= 0 || h <= 0 || w > kMaxPictureSide || h > kMaxPictureSide) return nullptr;
  auto piece = MakeRef<TDirectBitmap>(static_cast<int32_t>(w), static_cast<int32_t>(h), FormatA8R8G8B8);
  const TColor clear = SetColorAlpha(textColor, 0);
  piece->FillRect(piece->Bounds(), clear);
  piece->CopyRect(piece->Bounds(), picture, TPoint{r.Left, r.Top});
  BackgroundPass(piece.Get(), textColor, backColor);
  picture->FillRect(r, clear);
  return piece;
}

// Each glyph is filled into the shared picture with tracking, from bounds reset per glyph. A glyph
// whose bounds stay as reset is a blank: after a drawn glyph it starts a new word, and further
// blanks do not. Drawn glyphs also widen by their placed cell corners, so the piece covers the
// whole cell.
void TTextProducer::ProducePieces(TColor textColor, TColor backColor, TTxtBmpList& items, double scale,
                                  TFloatPoint offset) {
  TTextLayout layout;
  if (!Begin(textColor, scale, layout)) return;
  TDirectBitmap* picture = Helper()->Bitmap();
  int32_t word = 0;
  TTxtBmpItem* last = nullptr;
  for (int32_t i = 0; i < fVectorText->LineCount(); ++i) {
    const TFloatPoint o = PlaceLine(layout, i, offset, scale);
    fScale = static_cast<float>(scale);
    const int32_t count = fVectorText->GetGlyphCount(i);
    for (int32_t j = 0; j < count; ++j) {
      const TGlyphInfoEx* glyph = fVectorText->GetGlyph(i, j);
      if (!glyph) continue;
      fGlyphBounds = kEmptyResultRect;
      fOffset = {static_cast<float>(o.X + layout.Left + glyph->Info.CaretX * scale), o.Y + layout.Top};
      // Blank glyphs carry a two-point placeholder outline.
      if (glyph->Path.Count > 2) FillPlaced(glyph->Path, true);
      if (fGlyphBounds.Left > fGlyphBounds.Right) {
        if (last) {
          ++word;
          last = nullptr;
        }
        continue;
      }
      const TSmallGlyphInfo& info = glyph->Info;
      auto item = MakeRef<TTxtBmpItem>();
      item->Origin = Transform({0, static_cast<float>(-info.InkSize.Ascent)});
      item->Extent = Transform({static_cast<float>(info.TextSize.Advance),
                                static_cast<float>(int64_t{info.InkSize.Height} - info.InkSize.Ascent)});
      Widen(item->Origin);
      Widen(item->Extent);
      TRef<TDirectBitmap> piece = CutPiece(picture, textColor, backColor);
      // Taken before the piece moves into its image; an item without a piece is still added, at
      // its bounds' top-left.
      TDirectBitmap* raw = piece.Get();
      if (piece) item->SetImage(WrapAsImage(std::move(piece), UString()), raw);
      item->Position = {fGlyphBounds.Left, fGlyphBounds.Top};
      item->Line = i;
      item->Word = word;
      item->Glyph = j;
      last = item.Get();
      items.Add(std::move(item));
    }
    // A line end always ends a word, even right after a blank.
    ++word;
    last = nullptr;
    if (Progress()) break;
  }
  // The working picture is taken from the helper and released, so no picture is kept between
  // calls.
  Helper()->ExtractBitmap();
}

}  // namespace tamrel
