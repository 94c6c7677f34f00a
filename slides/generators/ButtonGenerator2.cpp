/*
 * Turns button themes into button pictures. A TButtonProducer holds one theme: nine piece
 * rectangles for each of three states, read from an INI document or built from generated faces. A
 * TButtonProducerHost per slide host keeps producers by theme name. Virtual image names carry
 * state, width, hue, saturation, lightness and theme. MakeButtonPicture parses such a name, finds
 * the loaded producer and has RenderPicture draw the pieces at the requested width before an HSL
 * pass. Source pictures come from the host's loader through a global THashBitmaps cache, which
 * exists only between InitializeButtonGenerator2 and FinalizeButtonGenerator2, and per-row
 * callbacks let the host cancel drawing.
 */
#include "slides/generators/ButtonGenerator2.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/text/kxStringUtils.h"
#include "formats/objtext/kxIni.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "slides/generators/HSLAdjust.h"
#include "slides/objects/kxZylObjects4.h"
#include "text/images/kxFileAccessor.h"
#include "text/images/kxTextImage.h"
#include "text/params/kxIniTextValues.h"
#include "text/vector/kxTextProducer2.h"
#include "ui/ninepatch/kxNinePatchUtils.h"

namespace tamrel {

// When empty, custom themes cannot be built and custom faces come out null.
TButtonFaceGeneratorFactory ButtonFaceGeneratorFactory;

namespace {

// Array order is the state index, and kPieceKeys order is the piece index. A piece lives at
// Pieces[state * kPiecesPerState + piece], and BuildCustomTheme's rects must follow the same
// order.
constexpr const char16_t* kStateSections[kButtonStateCount] = {u"NormalState", u"HoverState", u"ClickState"};
constexpr const char16_t* kPieceKeys[kPiecesPerState] = {u"LeftTop", u"Top",        u"RightTop",
                                                         u"Right",   u"RightBottom", u"Bottom",
                                                         u"LeftBottom", u"Left",     u"Center"};
// These names go only into the FileName field of custom themes. RenderPicture draws from the
// stored CustomPictures instead, so these names appear only in its error text.
constexpr const char16_t* kCustomPictureNames[kButtonStateCount] = {u"preset_normal", u"preset_hover",
                                                                     u"preset_click"};
constexpr char16_t kTextParamsSection[] = u"TextParams";

// Opaque yellow on opaque blue.
constexpr TColor kErrorTextColor = 0xFFFFFF00;
constexpr TColor kErrorBackColor = 0xFF0000FF;

// Holds one reference, created by InitializeButtonGenerator2 and dropped by
// FinalizeButtonGenerator2. While it is null, RenderPicture returns the error picture.
THashBitmaps* gPictureCache = nullptr;

UString TrimBlanks(const UString& text) { return TrimRightBlanks(TrimLeftBlanks(text)); }

// A decimal integer, 0 when it is none.
int32_t DecimalOrZero(const UString& text) {
  int32_t value = 0;
  // Any text that TryTextToInt does not accept, including empty text, gives 0.
  return TryTextToInt(text, value) == 0 ? value : 0;
}

// The next ':'-separated field from position on; position moves past the
// ':' (to the end when there is none).
UString NextField(const UString& text, std::size_t& position) {
  // Example for "a:bc": position 0 gives "a" and moves to 2, then gives "bc" and moves to 4.
  // Further calls give empty fields and stay at 4.
  std::size_t end = text.find(u':', position);
  if (end == UString::npos) end = text.size();
  // Clamping keeps substr from throwing when position is already past the end.
  UString field = text.substr(std::min(position, text.size()), end - std::min(position, text.size()));
  position = std::min(end + 1, text.size());
  return field;
}

// Cache items are stored as TRefObject pointers, so they are cast back through that base.
TImage* AsImage(void* item) { return static_cast<TImage*>(static_cast<TRefObject*>(item)); }

// Pieces cut from a picture that the render checked.
struct TPicturePixels {
  // Row-major, Width pixels per row. At does no bounds check, so callers must keep coordinates
  // inside the picture.
  std::vector<TFColorA> Pixels;
  int32_t Width = 0;

  TFColorA At(int32_t x, int32_t y) const {
    return Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(x)];
  }
};

TPicturePixels ReadPixels(TBitmap* bitmap) {
  TPicturePixels pixels;
  pixels.Width = bitmap->Width();
  pixels.Pixels.resize(static_cast<std::size_t>(bitmap->Width()) * static_cast<std::size_t>(bitmap->Height()));
  std::span<TFColorA> all(pixels.Pixels);
  for (int32_t y = 0; y < bitmap->Height(); ++y)
    bitmap->ReadRow32(all, y * pixels.Width, 0, y, pixels.Width);
  return pixels;
}

// Right and Bottom are exclusive edges. An empty piece, with Left equal to Right, still passes.
bool InPicture(const TBtnIniString& piece, int32_t width, int32_t height) {
  return piece.Left >= 0 && piece.Left <= piece.Right && piece.Right <= width && piece.Top >= 0 &&
         piece.Top <= piece.Bottom && piece.Bottom <= height;
}

// The picture is of the theme's size and holds every piece of the state.
bool PictureFits(const TButtonTheme& theme, int32_t state, TBitmap* bitmap) {
  // The theme size comes from the normal state's pieces, so hover and click pictures must be
  // exactly that size too.
  if (!bitmap || bitmap->Width() != theme.PictureWidth || bitmap->Height() != theme.PictureHeight) return false;
  for (int32_t piece = 0; piece < kPiecesPerState; ++piece)
    if (!InPicture(theme.Piece(state, piece), theme.PictureWidth, theme.PictureHeight)) return false;
  return true;
}

// Writes into the target bitmap, every write clipped to it.
class TPieceWriter {
public:
  // fSource is kept by reference, so the pixel data must outlive the writer; in DrawFileTheme it
  // lives for the whole call.
  TPieceWriter(TSysBitmap* target, const TPicturePixels& source, TMethod<bool()> rowDone)
      : fTarget(target), fSource(source), fRowDone(rowDone) {}

  // Source rows top..bottom - 1 of the columns left..right - 1, pixel for
  // pixel, with the top-left pixel landing at (x, y).
  void Copy(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t x, int32_t y) {
    // Source columns whose target column lies inside the bitmap.
    const int32_t from = std::max(left, left - x);
    // Example with target width 10, left 0, right 5, x 8: to = 2, so only source columns 0 and 1
    // land at 8 and 9. With x = -3, from = 3 lands at column 0.
    const int32_t to = std::min(right, left + fTarget->Width() - x);
    for (int32_t row = top; row < bottom; ++row) {
      const int32_t ty = y + row - top;
      if (ty >= 0 && ty < fTarget->Height()) {
        TFColorA* line = fTarget->Row32(ty);
        for (int32_t column = from; column < to; ++column) line[x + column - left] = fSource.At(column, row);
      }
      // Called for every source row, even a clipped one. A false return ends only this write, and
      // the caller's later writes still run.
      if (!fRowDone()) return;
    }
  }

  // Source rows top..bottom - 1 of one column, each repeated across the
  // target columns left..right - 1 from row y on.
  void Repeat(int32_t column, int32_t top, int32_t bottom, int32_t y, int32_t left, int32_t right) {
    // A column outside the source draws nothing and makes no row callbacks.
    if (column < 0 || column >= fSource.Width) return;
    left = std::max(left, 0);
    right = std::min(right, fTarget->Width());
    for (int32_t row = top; row < bottom; ++row) {
      const int32_t ty = y + row - top;
      if (ty >= 0 && ty < fTarget->Height() && left < right)
        std::fill(fTarget->Row32(ty) + left, fTarget->Row32(ty) + right, fSource.At(column, row));
      if (!fRowDone()) return;
    }
  }

private:
  TSysBitmap* fTarget;
  const TPicturePixels& fSource;
  TMethod<bool()> fRowDone;
};

// The pieces of a file theme at their places, the middle widened by
// repeating one column; the height never scales.
void DrawFileTheme(const TButtonTheme& theme, int32_t state, const TPicturePixels& source, TSysBitmap* target,
                   TMethod<bool()> rowDone) {
  const auto piece = [&](int32_t index) -> const TBtnIniString& { return theme.Piece(state, index); };
  const TBtnIniString& left = piece(kPieceLeft);
  const TBtnIniString& top = piece(kPieceTop);
  const TBtnIniString& right = piece(kPieceRight);
  const TBtnIniString& bottom = piece(kPieceBottom);
  const TBtnIniString& center = piece(kPieceCenter);
  // lw and th are where the middle starts, taken from the far edges of the left and top pieces. x1
  // and y1 are where the right and bottom bands start, measured back from the target's edges.
  // Example: width 200 with a right piece spanning 90..100 gives x1 = 190.
  const int32_t lw = left.Right, th = top.Bottom;
  const int32_t x1 = target->Width() - (right.Right - right.Left);
  const int32_t y1 = target->Height() - (bottom.Bottom - bottom.Top);
  TPieceWriter writer(target, source, rowDone);
  // Middle, edges and sides are drawn before the corners, so the corners overwrite any overlap.
  writer.Repeat(center.Left, th, y1, th, lw, x1);
  writer.Repeat(top.Left, top.Top, top.Bottom, top.Top, lw, x1);
  writer.Repeat(bottom.Left, bottom.Top, bottom.Bottom, y1, lw, x1);
  // The left side keeps its source x, while the right side moves to x1.
  writer.Copy(left.Left, th, left.Right, y1, left.Left, th);
  writer.Copy(right.Left, th, right.Right, y1, x1, th);
  const TBtnIniString& leftTop = piece(kPieceLeftTop);
  const TBtnIniString& rightTop = piece(kPieceRightTop);
  const TBtnIniString& rightBottom = piece(kPieceRightBottom);
  const TBtnIniString& leftBottom = piece(kPieceLeftBottom);
  writer.Copy(leftTop.Left, leftTop.Top, leftTop.Right, leftTop.Bottom, leftTop.Left, leftTop.Top);
  writer.Copy(rightTop.Left, rightTop.Top, rightTop.Right, rightTop.Bottom, x1, rightTop.Top);
  writer.Copy(rightBottom.Left, rightBottom.Top, rightBottom.Right, rightBottom.Bottom, x1, y1);
  writer.Copy(leftBottom.Left, leftBottom.Top, leftBottom.Right, leftBottom.Bottom, leftBottom.Left, y1);
}

}  // namespace

// --- Names and piece texts ---

TBtnIniString ParsePieceText(const UString& text) {
  // Format is "file,left,top,right,bottom". Example: " a.png , 1,2 ,3,4" gives "a.png" with 1, 2,
  // 3, 4. Fields that are missing keep their defaults, text without a comma is all file name, and
  // non-numbers read as 0.
  TBtnIniString piece;
  std::size_t position = text.find(u',');
  piece.FileName = TrimBlanks(text.substr(0, position));
  int32_t* fields[] = {&piece.Left, &piece.Top, &piece.Right, &piece.Bottom};
  for (int32_t* field : fields) {
    if (position == UString::npos) break;
    const std::size_t start = position + 1;
    position = text.find(u',', start);
    const std::size_t count = position == UString::npos ? UString::npos : position - start;
    *field = DecimalOrZero(TrimBlanks(text.substr(start, count)));
  }
  return piece;
}

UString FormatPieceText(const TBtnIniString& piece) {
  // ParsePieceText reads this back as long as the file name holds no comma.
  return piece.FileName + u"," + IntegerToText(piece.Left) + u"," + IntegerToText(piece.Top) + u"," +
         IntegerToText(piece.Right) + u"," + IntegerToText(piece.Bottom);
}

UString MakeButtonName(const UString& theme, int32_t state, int32_t width, int32_t hue, int32_t saturation,
                       int32_t lightness) {
  // The theme comes last, so it may itself contain ':'. ParseButtonName takes five numbers and
  // leaves the rest as the theme.
  return kButtonNamePrefix + IntegerToText(state) + u":" + IntegerToText(width) + u":" + IntegerToText(hue) + u":" +
         IntegerToText(saturation) + u":" + IntegerToText(lightness) + u":" + theme;
}

TButtonName ParseButtonName(const UString& name) {
  TButtonName parsed;
  // Skips as many characters as the prefix has without checking them. Example: prefix +
  // "1:120:0:0:0:Blue:x" gives State 1, Width 120 and Theme "Blue:x".
  std::size_t position = std::min(std::char_traits<char16_t>::length(kButtonNamePrefix), name.size());
  int32_t* fields[] = {&parsed.State, &parsed.Width, &parsed.Hue, &parsed.Saturation, &parsed.Lightness};
  for (int32_t* field : fields) *field = DecimalOrZero(NextField(name, position));
  parsed.Theme = name.substr(position);
  return parsed;
}

void ParseCustomButtonName(const UString& name, int32_t& state, UString& description) {
  // This matches the face names BuildCustomTheme asks for: prefix, state, ':' and then the
  // description.
  std::size_t position = std::min(std::char_traits<char16_t>::length(kCustomButtonPrefix), name.size());
  state = DecimalOrZero(NextField(name, position));
  description = name.substr(position);
}

// --- Theme documents ---

void ReadButtonTheme(TIniFile* document, TButtonTheme& theme) {
  // A missing key reads as empty text, giving a piece with no file name and default coordinates.
  for (int32_t state = 0; state < kButtonStateCount; ++state)
    for (int32_t piece = 0; piece < kPiecesPerState; ++piece)
      theme.Pieces[static_cast<std::size_t>(state * kPiecesPerState + piece)] =
          ParsePieceText(IniReadSectionString(document, kStateSections[state], kPieceKeys[piece], UString()));
  TIniList* text = IniFindSection(document, kTextParamsSection);
  const TFColor color = IniItemToColor(IniFindItem(text, u"Color"), kFColorBlack);
  // Only the colour's RGB is kept, with alpha 0.
  theme.TextColor = MakeColor(color.R, color.G, color.B, 0);
  theme.BtnOffset = static_cast<float>(IniGetFloat(IniFindItem(text, u"BtnOffset"), 0));
  theme.BtnMinWidth = static_cast<float>(IniGetFloat(IniFindItem(text, u"BtnMinWidth"), 0));
  theme.Filtering = static_cast<uint8_t>(IniValueIndex(IniFindItem(text, u"Filtering"), kFilteringNames, true, 2));
  // Taken from the far edges of the normal state's Right and Bottom pieces.
  theme.PictureWidth = theme.Piece(kButtonNormal, kPieceRight).Right;
  theme.PictureHeight = theme.Piece(kButtonNormal, kPieceBottom).Bottom;
  // Only this function sets Loaded, and MakeButtonPicture draws nothing for a theme without it.
  theme.Loaded = true;
}

// --- TButtonProducer ---

TButtonProducer::TButtonProducer() : fTextProducer(MakeRef<TTextProducer>()) {}

// After cleanup, ErrorPicture returns null because the text producer is gone.
void TButtonProducer::Cleanup() {
  {
    std::lock_guard lock(fLock);
    fTheme = TButtonTheme();
    fTextProducer.Reset();
  }
  TRefObject::Cleanup();
}

TButtonTheme TButtonProducer::Theme() const {
  std::lock_guard lock(fLock);
  // Returns a copy, so a render works on a snapshot and a concurrent LoadTheme does not change a
  // render already running.
  return fTheme;
}

UString TButtonProducer::Name() const {
  std::lock_guard lock(fLock);
  return fTheme.Name;
}

bool TButtonProducer::Loaded() const {
  std::lock_guard lock(fLock);
  return fTheme.Loaded;
}

bool TButtonProducer::LoadFromStream(TStream* stream, const UString& name) {
  auto document = MakeRef<TIniFile>();
  // On a null stream or a parse failure the old theme stays in place.
  if (!stream || !IniLoadFromStream(document.Get(), stream)) return false;
  LoadTheme(document.Get(), name);
  return true;
}

bool TButtonProducer::LoadFromFile(const UString& fileName, const UString& name) {
  auto document = MakeRef<TIniFile>();
  try {
    if (!IniLoadFromFile(document.Get(), fileName)) return false;
  } catch (const std::exception&) {
    // Exceptions from loading become a false return, and the old theme stays.
    return false;  // an unreadable file is no theme
  }
  LoadTheme(document.Get(), name);
  return true;
}

void TButtonProducer::LoadTheme(TIniFile* document, const UString& name) {
  TButtonTheme theme;
  // Parsing is done before taking the lock, so only the swap is locked.
  ReadButtonTheme(document, theme);
  theme.Name = name;
  std::lock_guard lock(fLock);
  fTheme = std::move(theme);
}

// Builds an in-memory INI document from each face's size and the generator's slices, then reads it
// with ReadButtonTheme like a file theme.
bool TButtonProducer::BuildCustomTheme(const UString& description, TFileAccessor* accessor) {
  TButtonTheme theme;
  theme.Name = kCustomButtonPrefix + description;
  TRef<TButtonFaceGenerator> generator = ButtonFaceGeneratorFactory ? ButtonFaceGeneratorFactory() : nullptr;
  // With no generator, no accessor or a description that fails to load, the state loop never runs.
  bool complete = generator && accessor && generator->LoadDescription(description);
  auto document = MakeRef<TIniFile>();
  for (int32_t state = 0; complete && state < kButtonStateCount; ++state) {
    // The host's resolver draws the face; the accessor shares it by name.
    TRef<TImage> face =
        accessor->GetImage(kCustomButtonPrefix + IntegerToText(state) + u":" + description);
    const TPoint size = face ? face->Params().Size : TPoint{0, 0};
    if (size.X <= 0 || size.Y <= 0) {
      complete = false;
      break;
    }
    // s is the inner rectangle. Example: w 100, h 40, s {10,8,90,32} gives LeftTop 0,0,10,8, Right
    // 90,8,100,32 and Center 10,8,90,32. The Right piece ends at w and the Bottom piece at h,
    // which become the picture size.
    const TRect s = generator->SlicePositions(state);
    const int32_t w = size.X, h = size.Y;
    const TRect rects[kPiecesPerState] = {{0, 0, s.Left, s.Top},          {s.Left, 0, s.Right, s.Top},
                                          {s.Right, 0, w, s.Top},          {s.Right, s.Top, w, s.Bottom},
                                          {s.Right, s.Bottom, w, h},       {s.Left, s.Bottom, s.Right, h},
                                          {0, s.Bottom, s.Left, h},        {0, s.Top, s.Left, s.Bottom},
                                          {s.Left, s.Top, s.Right, s.Bottom}};
    for (int32_t piece = 0; piece < kPiecesPerState; ++piece) {
      const TRect& r = rects[piece];
      IniWriteSectionString(document.Get(), kStateSections[state], kPieceKeys[piece],
                            FormatPieceText({kCustomPictureNames[state], r.Left, r.Top, r.Right, r.Bottom}));
    }
    // RenderPicture draws a stored face in place of loading from the cache.
    theme.CustomPictures[static_cast<std::size_t>(state)] = std::move(face);
  }
  if (complete) {
    // Fixed text settings are written so that ReadButtonTheme finds them and marks the theme
    // loaded.
    IniWriteSectionString(document.Get(), kTextParamsSection, u"Color", u"0,0,0");
    IniWriteSectionString(document.Get(), kTextParamsSection, u"BtnOffset", u"50");
    IniWriteSectionString(document.Get(), kTextParamsSection, u"BtnMinWidth", u"100");
    IniWriteSectionString(document.Get(), kTextParamsSection, u"Filtering", u"Default");
    ReadButtonTheme(document.Get(), theme);
  } else {
    // Without all three faces the button draws nothing rather than a
    // state that fails.
    theme.CustomPictures = {};
  }
  // The theme is replaced even on failure, so a failed build also clears the previous theme.
  std::lock_guard lock(fLock);
  fTheme = std::move(theme);
  return complete;
}

bool TButtonProducer::RowDone() {
  bool cancel = false;
  // The callback may set cancel. A false return then ends the current piece write or HSL pass.
  if (RowCallback) RowCallback(this, cancel);
  return !cancel;
}

TRef<TImage> TButtonProducer::ErrorPicture(const UString& message) {
  // Default text parameters are used, so the message does not depend on the theme.
  TRef<TSimpleVectorText> text = NewSimpleVectorText(TextParamsToFontParams(DefaultTextParams), {message});
  if (!text) return nullptr;
  // The text producer is shared, so setting the text, producing and clearing it all happen under
  // one lock.
  std::lock_guard lock(fLock);
  if (!fTextProducer) return nullptr;
  fTextProducer->SetVectorText(text.Detach(), true);
  TRef<TImage> picture = fTextProducer->Produce(kErrorTextColor, kErrorBackColor, false, false, message, 1, {0, 0});
  // The vector text is cleared so the next call starts without this message.
  fTextProducer->SetVectorText(nullptr, false);
  return picture;
}

TRef<TImage> TButtonProducer::RenderPicture(int32_t state, bool isCustom, int32_t width, int32_t hue,
                                            int32_t saturation, int32_t lightness) {
  // Bad arguments give null. Cache or picture problems further on give a visible error picture
  // instead.
  if (width < 1 || width > kMaxButtonWidth || state < 0 || state >= kButtonStateCount) return nullptr;
  const TButtonTheme theme = Theme();
  // The height is checked against the same limit as the width.
  if (theme.PictureHeight < 1 || theme.PictureHeight > kMaxButtonWidth) return nullptr;
  THashBitmaps* cache = ButtonPictureCache();
  if (!cache) return ErrorPicture(u"FileOpenError");

  // The Center piece is drawn first: its file serves for all nine pieces.
  const UString& fileName = theme.Piece(state, kPieceCenter).FileName;
  TRef<TImage> source = theme.CustomPictures[static_cast<std::size_t>(state)];
  // The key is theme name, "/" and file name, so the same file used by two themes is loaded and
  // cached twice.
  if (!source) source = cache->Get(theme.Name + u"/" + fileName, PictureLoader);
  TBitmap* bitmap = source ? source->GetBitmap() : nullptr;
  // A piece outside the picture would be read from outside it.
  if (!PictureFits(theme, state, bitmap)) return ErrorPicture(u"Incorrect Image: " + fileName);

  // The target has the requested width and the theme's full picture height.
  TRef<TSysDirectWrapper> target = NewSysDirectWrapper(width, theme.PictureHeight, FormatA8R8G8B8);
  const TBtnIniString& left = theme.Piece(state, kPieceLeft);
  const TBtnIniString& top = theme.Piece(state, kPieceTop);
  const TBtnIniString& right = theme.Piece(state, kPieceRight);
  const TBtnIniString& bottom = theme.Piece(state, kPieceBottom);
  // Border sizes for the nine-patch: left width, top height, right width and bottom height.
  const int32_t lw = left.Right, th = top.Bottom, rw = right.Right - right.Left, bh = bottom.Bottom - bottom.Top;
  // MakeButtonPicture sets isCustom when the theme name starts with the custom prefix.
  if (isCustom) {
    // The face stretched: corners kept, edges and centre stretched.
    TNinePatch patch;
    NinePatchAssign(patch, bitmap, lw, th, rw, bh);
    NinePatchDraw(target->Direct(), target->Bounds(), patch);
    NinePatchClear(patch);
  } else {
    // The whole picture is copied into memory on each render.
    DrawFileTheme(theme, state, ReadPixels(bitmap), target.Get(),
                  TMethod<bool()>::Bind<&TButtonProducer::RowDone>(this));
  }
  // The HSL pass covers the whole target and can also be cancelled per row.
  AdjustHSLArea(target.Get(), target->Bounds(), TOnBitmapProgress::Bind<&TButtonProducer::HslRowDone>(this), hue,
                saturation, lightness);
  // The picture is named in the same format MakeButtonPicture parses.
  return ImageFromBitmap(target.Detach(), true, MakeButtonName(theme.Name, state, width, hue, saturation, lightness));
}

// Adapts the progress signature; the fraction is ignored.
bool TButtonProducer::HslRowDone(float /*fraction*/) { return RowDone(); }

// --- TButtonProducerHost ---

void TButtonProducerHost::Cleanup() {
  {
    std::lock_guard lock(fLock);
    fProducers.clear();
  }
  TRefObject::Cleanup();
}

TRef<TButtonProducer> TButtonProducerHost::FindProducer(const UString& name) {
  std::lock_guard lock(fLock);
  // Searches from newest to oldest, so with duplicate names the newest producer wins.
  for (auto it = fProducers.rbegin(); it != fProducers.rend(); ++it)
    if ((*it)->Name() == name) return *it;
  return nullptr;
}

TRef<TButtonProducer> TButtonProducerHost::GetProducer(const UString& name) {
  std::lock_guard lock(fLock);
  // Lookup and creation share one lock. A new producer's name stays empty until a theme is loaded
  // into it, so it is found by name only after that.
  for (auto it = fProducers.rbegin(); it != fProducers.rend(); ++it)
    if ((*it)->Name() == name) return *it;
  auto producer = MakeRef<TButtonProducer>();
  // The loader and callback are copied at creation, so later changes on the host do not reach
  // existing producers.
  producer->PictureLoader = PictureLoader;
  producer->RowCallback = RowCallback;
  fProducers.push_back(producer);
  return producer;
}

int32_t TButtonProducerHost::ProducerCount() {
  std::lock_guard lock(fLock);
  return static_cast<int32_t>(fProducers.size());
}

// --- THashBitmaps ---

void THashBitmaps::Cleanup() {
  {
    std::lock_guard lock(fCacheLock);
    // Cleared under the cache lock so that no Get or Add runs at the same time.
    Clear(true);
  }
  THashList::Cleanup();
}

// Callers must hold fCacheLock. A key that exists with no item counts as found but gives null.
TRef<TImage> THashBitmaps::Lookup(const UString& key, bool& found) {
  TKeyItem* item = nullptr;
  found = Find(key, item) && item;
  if (!found || item->Count() == 0) return nullptr;
  // Share gives the caller its own reference while the cache keeps its reference.
  return TRef<TImage>::Share(AsImage(item->FirstItem()));
}

void THashBitmaps::Add(const UString& key, TImage* picture) {
  std::lock_guard lock(fCacheLock);
  bool added = false;
  TKeyItem* item = FindOrAddEx(key, added);
  // The first picture stored under a key wins. Later adds for that key are ignored and take no
  // reference.
  if (!added) return;
  TRefObject::AddReference(picture);
  // The cache's reference, taken above, is released when the cache is cleared.
  item->Append(static_cast<TRefObject*>(picture));
}

bool THashBitmaps::Known(const UString& key) {
  std::lock_guard lock(fCacheLock);
  bool found = false;
  Lookup(key, found);
  return found;
}

TRef<TImage> THashBitmaps::Get(const UString& key, const TButtonPictureLoader& loader) {
  {
    std::lock_guard lock(fCacheLock);
    bool found = false;
    TRef<TImage> picture = Lookup(key, found);
    if (found) return picture;
  }
  // Loaded outside the lock: the accessor may make other pictures meanwhile.
  TRef<TImage> loaded = loader ? loader(key) : nullptr;
  Add(key, loaded.Get());
  // A picture another thread stored first wins, so the key keeps one.
  std::lock_guard lock(fCacheLock);
  bool found = false;
  // Every caller returns whichever picture the key kept.
  return Lookup(key, found);
}

THashBitmaps* ButtonPictureCache() { return gPictureCache; }

// --- The slide host's rows ---

namespace {

TRef<TButtonProducerHost> ProducersOf(TZylSlideHost* host) {
  // The producer host is made lazily under the host's lock, with the loader and row callback bound
  // to this slide host.
  std::lock_guard lock(host->ProducerLock());
  if (!host->ButtonProducerHost) {
    auto producers = MakeRef<TButtonProducerHost>();
    producers->PictureLoader = TButtonPictureLoader::Bind<&TZylSlideHost::OpenButtonPicture>(host);
    producers->RowCallback = TButtonRowCallback::Of<&HostLoadCallback, TRefObject>(host);
    host->ButtonProducerHost = std::move(producers);
  }
  return host->ButtonProducerHost;
}

TRef<TImage> MakeCustomButtonFace(TZylSlideHost* host, const UString& name) {
  int32_t state = 0;
  UString description;
  ParseCustomButtonName(name, state, description);
  std::lock_guard lock(host->ProducerLock());
  // One generator is made per host and reused. Loading a description and making the face stay
  // under the host lock because the generator is shared.
  if (!host->ButtonGenerator && ButtonFaceGeneratorFactory) host->ButtonGenerator = ButtonFaceGeneratorFactory();
  TButtonFaceGenerator* generator = host->ButtonGenerator.Get();
  if (!generator || !generator->LoadDescription(description)) return nullptr;
  return generator->MakeFace(state);
}

TRef<TImage> MakeButtonPicture(TZylSlideHost* host, const UString& name) {
  const TButtonName parsed = ParseButtonName(name);
  // Looked up without making a producer: a theme no button loaded has none.
  TRef<TButtonProducer> producer = ProducersOf(host)->FindProducer(parsed.Theme);
  if (!producer || !producer->Loaded()) return nullptr;
  // The custom prefix selects nine-patch stretching over the pieces of a file theme.
  return producer->RenderPicture(parsed.State, parsed.Theme.starts_with(kCustomButtonPrefix), parsed.Width,
                                 parsed.Hue, parsed.Saturation, parsed.Lightness);
}

}  // namespace

TRef<TButtonProducer> FindButtonTheme(TZylSlideHost* host, const UString& theme) {
  // Creates an empty producer when none has this name.
  return ProducersOf(host)->GetProducer(theme);
}

void InitializeButtonGenerator2() {
  // Repeated calls keep the existing cache.
  if (!gPictureCache) gPictureCache = MakeRef<THashBitmaps>().Detach();
  // Each prefix sends matching virtual image names to its maker.
  RegisterVirtualImageKind(kCustomButtonPrefix, TVirtualImageMaker::Of<&MakeCustomButtonFace>());
  RegisterVirtualImageKind(kButtonNamePrefix, TVirtualImageMaker::Of<&MakeButtonPicture>());
}

void FinalizeButtonGenerator2() {
  // The global is cleared before its reference is dropped, so later renders see no cache.
  THashBitmaps* cache = std::exchange(gPictureCache, nullptr);
  TRefObject::DropReference(cache);
}

}  // namespace tamrel
