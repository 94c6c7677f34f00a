/*
 * Draws a small progress bar from two nine-patch pictures, filled on the left and empty on the
 * right, with the percentage or a fixed text centred over them. A theme attached to the style item
 * "SmallProgressTheme" caches picture pairs per size under a use count; each bar takes an entry
 * when resized and releases it on the next resize and on clean-up. The fill edge is kept in
 * eighths of a pixel: whole columns come from the filled picture, and a partial column is a
 * one-pixel copy of the filled picture with its alpha scaled by the fraction. The text is drawn
 * three times, clipped to the filled columns, the partial column and the rest, each in its own
 * colour.
 */
#include "controls/progress/kxSmallProgress.h"

#include <cmath>

#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/embedded/EmbeddedPictures.h"
#include "imaging/images/SysImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/drawing/kxDrawSurface.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {

namespace {

// Border widths of both bar pictures, passed to NinePatchAssignPicture.
constexpr int32_t kPatchLeft = 1;
constexpr int32_t kPatchTop = 2;
constexpr int32_t kPatchRight = 1;
constexpr int32_t kPatchBottom = 2;
// The room the text keeps from either end of the bar, in 96-DPI units.
constexpr int32_t kTextPadding = 3;
// The ellipsis is a single UTF-16 unit.
constexpr char16_t kEllipsis[] = u"\u2026";

bool IsHighSurrogate(char16_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }

void AssignBarPicture(TNinePatch& patch, TEmbeddedPicture picture, const UString& name) {
  NinePatchAssignPicture(patch, EmbeddedPicture(picture), name, kPatchLeft, kPatchTop, kPatchRight, kPatchBottom);
}

// The cache key of a size, such as "120,16".
std::string SizeKey(int32_t width, int32_t height) { return std::to_string(width) + "," + std::to_string(height); }

// Narrows the surface's clip to a local rectangle for one drawing, so that
// the three passes of the text each stay in their columns.
class TLocalClip {
public:
  // Only a TDrawSurfaceEx has a clip to narrow; on any other surface the guard changes nothing.
  TLocalClip(TDrawSurface* surface, const TRect& local) : fSurface(dynamic_cast<TDrawSurfaceEx*>(surface)) {
    if (!fSurface) return;
    fSaved = fSurface->ClipRect;
    TRect window = local;
    // The local rectangle is moved by the surface origin into the clip's coordinates; no overlap
    // gives an empty clip so nothing is drawn.
    OffsetRect(window, fSurface->Origin.X, fSurface->Origin.Y);
    if (!IntersectRect(fSurface->ClipRect, fSaved, window)) fSurface->ClipRect = kZeroRect;
  }
  ~TLocalClip() {
    if (fSurface) fSurface->ClipRect = fSaved;
  }
  TLocalClip(const TLocalClip&) = delete;
  TLocalClip& operator=(const TLocalClip&) = delete;

private:
  TDrawSurfaceEx* fSurface;
  TRect fSaved{};
};

}  // namespace

// --- Theme ---

TSmallProgressTheme::TSmallProgressTheme() {
  AssignBarPicture(fEmptyPatch, TEmbeddedPicture::ProgressEmptyPicture, u"progressempty.bmp");
  AssignBarPicture(fFilledPatch, TEmbeddedPicture::ProgressFilledPicture, u"progressfilled.bmp");
}

void TSmallProgressTheme::Cleanup() {
  NinePatchClear(fEmptyPatch);
  NinePatchClear(fFilledPatch);
  fEntries.clear();
  fIndex.clear();
  TRefObject::Cleanup();
}

TSizedProgressPictures* TSmallProgressTheme::Entry(int32_t id) noexcept {
  // Ids are the entry's position plus one; 0 and ids beyond the count give nil.
  return id >= 1 && id <= EntryCount() ? &fEntries[static_cast<std::size_t>(id - 1)] : nullptr;
}

TSizedProgressPictures* TSmallProgressTheme::GetSizedPictures(int32_t width, int32_t height) {
  if (width < 1 || height < 1) return nullptr;
  const std::string key = SizeKey(width, height);
  auto found = fIndex.find(key);
  if (found == fIndex.end()) {
    if (fEntries.size() == fEntries.capacity()) fEntries.reserve(fEntries.empty() ? 4 : fEntries.size() * 2);
    // A new size gets the next id, and the index maps its key to that id.
    fEntries.push_back(TSizedProgressPictures{.Id = EntryCount() + 1, .Filled = nullptr, .Empty = nullptr});
    found = fIndex.emplace(key, EntryCount()).first;
  }
  TSizedProgressPictures* entry = Entry(found->second);
  // Pictures are built only when no bar uses the entry; a released entry keeps its slot and id and
  // rebuilds on its next use. Two 120x16 bars share id 1 with a use count of 2.
  if (entry->UseCount == 0) {
    entry->Filled = MakeNinePatchImage(width, height, {&fFilledPatch, 1}, 1, u"progressfilled");
    entry->Empty = MakeNinePatchImage(width, height, {&fEmptyPatch, 1}, 1, u"progressempty");
  }
  ++entry->UseCount;
  return entry;
}

void TSmallProgressTheme::ReleaseSizedPictures(int32_t id) {
  TSizedProgressPictures* entry = Entry(id);
  // Unknown or unused ids are ignored; at zero uses the pictures go but the slot stays.
  if (!entry || entry->UseCount <= 0) return;
  if (--entry->UseCount > 0) return;
  entry->Filled.Reset();
  entry->Empty.Reset();
}

TSmallProgressTheme* GetSmallProgressTheme(TFrameControl* control) {
  TControlStyles* styles = control ? control->GetStyles() : nullptr;
  TStyleItem* item = styles ? styles->GetStyleItem(u"SmallProgressTheme") : nullptr;
  if (!item) return nullptr;
  TList* attached = item->GetAttachedList();
  int32_t index = 0;
  if (attached->FindFirstOfClass<TSmallProgressTheme>(index))
    return static_cast<TSmallProgressTheme*>(static_cast<TRefObject*>(attached->ItemAt(index)));
  auto* theme = new TSmallProgressTheme();
  // The entry's list holds the theme from now on.
  attached->Append(static_cast<TRefObject*>(theme));
  return theme;
}

// --- Bar ---

TFrameSmallProgress::TFrameSmallProgress(TDrawFrame* frame) : TFrameControl(frame) {
  // The bar holds its own reference to the theme; with no style item the theme is nil, no pictures
  // are taken and Paint draws nothing.
  fTheme = TRef<TSmallProgressTheme>::Share(GetSmallProgressTheme(this));
  LayoutText();
}

TFrameSmallProgress* NewFrameSmallProgress(TDrawFrame* frame) { return new TFrameSmallProgress(frame); }

void TFrameSmallProgress::Cleanup() {
  // Pictures are released while fTheme is still set, and the theme is dropped only after the base
  // clean-up.
  ReleasePictures();
  fBoundary.Reset();
  fText.Reset();
  TFrameControl::Cleanup();
  fTheme.Reset();
}

TSizedProgressPictures* TFrameSmallProgress::Pictures() const noexcept {
  return fTheme ? fTheme->Entry(fPicturesId) : nullptr;
}

void TFrameSmallProgress::TakePictures() {
  TSizedProgressPictures* pictures = fTheme ? fTheme->GetSizedPictures(Width(), Height()) : nullptr;
  fPicturesId = pictures ? pictures->Id : 0;
}

void TFrameSmallProgress::ReleasePictures() {
  if (fTheme && fPicturesId) fTheme->ReleaseSizedPictures(fPicturesId);
  fPicturesId = 0;
}

int32_t TFrameSmallProgress::FilledWidth() const noexcept {
  const int32_t left = fTheme ? fTheme->LeftInset : 0;
  const int32_t right = fTheme ? fTheme->RightInset : 0;
  // Works in eighths of a pixel between the insets. Width 108 with insets of 4 gives 800 eighths;
  // 37.5% fills 300, plus 32 for the left inset gives 332, column 41 with fraction 4. Under one
  // eighth gives 0, and a full inner fill covers the whole width including the right inset.
  const int32_t inner = (Width() - left - right) * 8;
  const auto filled = static_cast<int32_t>(std::nearbyint(inner * 0.01 * static_cast<double>(fPercent)));
  if (filled < 1) return 0;
  if (filled < inner) return filled + left * 8;
  return Width() * 8;
}

UString TFrameSmallProgress::DisplayText() const {
  if (!fFixedText.empty()) return fFixedText;
  std::string text = std::to_string(fTenths / 10);
  // 375 tenths show as "37.5%"; 0 and 1000 show as "0%" and "100%", as does every value with whole
  // percent set.
  if (fTenths != 0 && fTenths != 1000 && !fWholePercent) text += "." + std::to_string(fTenths % 10);
  text += '%';
  return UString(text.begin(), text.end());
}

TRef<TTextElement> TFrameSmallProgress::MakeTextElement(const UString& text) {
  TFontParams font;
  GetFontParams(font);
  return TDrawFrame::CreateTextElement(Frame(), text, 1, static_cast<int32_t>(text.size()), font, 0);
}

void TFrameSmallProgress::LayoutText() {
  const UString text = DisplayText();
  fShownText = text;
  fText = MakeTextElement(text);
  // A bar not laid out yet has no width to fit into.
  const int32_t room = Width() - 2 * ScaleWidth(kTextPadding);
  // The full text stays when it fits or the bar has no width yet.
  if (!fText || Width() <= 0 || fText->GetTextWidth() <= room) return;
  // The longest start that fits with the ellipsis; a cut never splits a
  // surrogate pair, and blanks before the ellipsis go.
  const auto elided = [&](std::size_t count) {
    // Steps back over a high surrogate so the pair is not split.
    if (count > 0 && count < text.size() && IsHighSurrogate(text[count - 1])) --count;
    UString start = text.substr(0, count);
    while (!start.empty() && start.back() == u' ') start.pop_back();
    return start + kEllipsis;
  };
  // Binary search for the longest start that fits with the ellipsis; rounding the middle up lets
  // low advance. For a 10-unit text whose first 6 units fit, the search ends at 6; if none fits it
  // ends at 0, the ellipsis alone.
  std::size_t low = 0, high = text.size();
  while (low < high) {
    const std::size_t middle = (low + high + 1) / 2;
    TRef<TTextElement> candidate = MakeTextElement(elided(middle));
    if (candidate && candidate->GetTextWidth() <= room)
      low = middle;
    else
      high = middle - 1;
  }
  fShownText = elided(low);
  fText = MakeTextElement(fShownText);
}

void TFrameSmallProgress::SetPercent(float value) {
  // NaN counts as 0, then the value is clamped to 0..100.
  if (std::isnan(value)) value = 0;
  value = std::fmin(std::fmax(value, 0.0f), 100.0f);
  if (value == fPercent) return;
  const UString oldText = DisplayText();
  const int32_t oldFilled = FilledWidth();
  fPercent = value;
  // Tenths are rounded: 37.46 becomes 375.
  fTenths = static_cast<int32_t>(std::nearbyint(value * 10.0f));
  // Repainted only for what is seen to change: a whole-percent bar or one
  // with a fixed text keeps its text through most tenths.
  if (DisplayText() != oldText) {
    LayoutText();
    RequestRedraw();
  }
  if (FilledWidth() != oldFilled) {
    // The cached partial column belongs to the old fill.
    fBoundary.Reset();
    RequestRedraw();
  }
  // Reports every real change of the percentage, seen or not.
  Changed(nullptr);
}

void TFrameSmallProgress::SetText(const UString& text) {
  if (text == fFixedText) return;
  fFixedText = text;
  LayoutText();
  RequestRedraw();
}

void TFrameSmallProgress::SetWholePercent(bool value) {
  if (value == WholePercent()) return;
  fWholePercent = value ? 1 : 0;
  LayoutText();
  RequestRedraw();
}

TImage* TFrameSmallProgress::BoundaryColumn() {
  if (fBoundary) return fBoundary.Get();
  TSizedProgressPictures* pictures = Pictures();
  const int32_t filled = FilledWidth();
  const int32_t column = filled / 8;
  const int32_t fraction = filled % 8;
  // There is no partial column when the fill ends on a whole pixel or at the bar's end.
  if (!pictures || !pictures->Filled || fraction == 0 || column >= Width()) return nullptr;
  TDirectBitmap* source = pictures->Filled->DirectBitmap();
  // Only 32-bit pixels are copied.
  if (!source || source->BytesPerPixel() != 4) return nullptr;
  const int32_t height = source->Height();
  auto bitmap = MakeRef<TDirectBitmap>(1, height, FormatA8R8G8B8);
  for (int32_t y = 0; y < height; ++y) {
    TFColorA pixel = source->Row32(y)[column];
    // Alpha is scaled by the fraction in eighths: 255 at fraction 4 becomes 127.
    pixel.A = static_cast<uint8_t>((pixel.A * fraction) >> 3);
    bitmap->Row32(y)[0] = pixel;
  }
  fBoundary = ImageFromBitmap(bitmap.Detach(), true, u"progressboundary");
  return fBoundary.Get();
}

void TFrameSmallProgress::Paint(TDrawSurface* surface) {
  TSizedProgressPictures* pictures = Pictures();
  if (!pictures || !pictures->Filled || !pictures->Empty) return;
  const int32_t width = Width();
  const int32_t height = Height();
  const int32_t filled = FilledWidth();
  const int32_t column = filled / 8;
  const int32_t fraction = filled % 8;
  // Columns up to the fill edge come from the filled picture, the rest from the empty one.
  surface->DrawImage(pictures->Filled.Get(), {0, 0}, {column, height}, 0, 0);
  surface->DrawImage(pictures->Empty.Get(), {column, 0}, {width, height}, 0, 0);
  if (fraction > 0)
    if (TImage* boundary = BoundaryColumn()) surface->DrawImage(boundary, {column, 0}, {column + 1, height}, column, 0);

  if (!fText) return;
  const int32_t textWidth = fText->GetTextWidth();
  const int32_t textHeight = fText->GetFontSize().Height;
  // Centred; the +1 rounds the vertical offset up for odd differences.
  const TPoint at{(width - textWidth) / 2, (height - textHeight + 1) / 2};
  const auto drawText = [&](TColor color, const TRect& columns) {
    if (columns.Right <= columns.Left) return;
    fText->Font().Colors.Color1 = ColorToFColor(color);
    TLocalClip clip(surface, columns);
    surface->DrawTextElement(fText.Get(), at, {columns.Left, columns.Top}, {columns.Right, columns.Bottom});
  };
  drawText(fTheme->FilledTextColor, MakeRect(0, 0, column, height));
  if (fraction > 0)
    drawText(MixColors(fTheme->EmptyTextColor, fTheme->FilledTextColor, fraction * 256 / 8),
             MakeRect(column, 0, column + 1, height));
  // With a partial column the empty-side text starts one column later.
  drawText(fTheme->EmptyTextColor, MakeRect(fraction > 0 ? column + 1 : column, 0, width, height));
}

void TFrameSmallProgress::Resized() {
  fBoundary.Reset();
  // The old size's entry is released before the new one is taken, so a bar that alone used its
  // size gets its pictures rebuilt.
  ReleasePictures();
  TakePictures();
  LayoutText();
  TFrameControl::Resized();
}

void TFrameSmallProgress::ParentStyleChanged(bool& cont) {
  TFrameControl::ParentStyleChanged(cont);
  // A style change can change the font, so the text is laid out again.
  LayoutText();
  RequestRedraw();
}

bool TFrameSmallProgress::ContainsPoint(int32_t x, int32_t y) {
  // A mouse-transparent bar never reports a hit.
  return !MouseTransparent && TFrameControl::ContainsPoint(x, y);
}

}  // namespace tamrel
