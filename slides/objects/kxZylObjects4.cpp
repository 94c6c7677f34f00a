/*
 * Turns virtual picture names into pictures, hosts the shared services of a slide show, and
 * implements the slide object tree: the base object, slides, images, texts, boxes and the
 * colour-grade wrappers. InitializeKxZylObjects4 fills the prefix table that
 * TZylSlideHost::ResolveVirtualImage scans and sets the global factory and picture-lookup hooks;
 * the host hands that resolver to its file accessor. A slide's Load reads its ini sections, loads
 * its props and calls CreateChildren, which builds each child through SlideObjectFactory and runs
 * LoadFromProps and then ReadParams on it. Each frame, SetTime runs UpdateTime and then
 * CalcGeometry down the tree, PrepareTextures marks textures, and Draw draws. FinishFrame records
 * the drawn opacity, blur, content rectangle and grade cursor, and PlaceAtScale compares against
 * those records to set Dirty.
 */
#include "slides/objects/kxZylObjects4.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>
#include <typeinfo>

#include "core/events/kxApplication.h"
#include "core/files/kpFileUtils.h"
#include "core/streams/kxStream.h"
#include "core/text/kxCaseFolding.h"
#include "core/text/kxStringUtils.h"
#include "formats/objtext/kxIni.h"
#include "formats/services/ProjectServices.h"
#include "gpu/proxy/ShowServices.h"
#include "gpu/screen/Screen3D.h"
#include "gpu/screen/ScreenDrawing.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/color/kxColorProfile.h"
#include "imaging/drawing/kxBitmapUtils.h"
#include "imaging/exif/IptcReader.h"
#include "imaging/exif/JpegExif.h"
#include "imaging/images/SysImage.h"
#include "imaging/ops/SysBilinearUtils.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "slides/generators/ColorGradeTexture.h"
#include "slides/generators/ObjectFilters.h"
#include "slides/generators/ShadowGenerator2.h"
#include "slides/objects/SlideEffectFilter.h"
#include "text/animation/kxTextTransformer.h"
#include "slides/objects/ZylButtonObject.h"
#include "text/images/kxFileAccessor.h"
#include "text/images/kxTextImage.h"
#include "text/layout/kxRectUtils.h"
#include "text/params/kxIniTextValues.h"
#include "text/vector/kxGlyphCache.h"
#include "text/vector/kxTextProducer2.h"

namespace tamrel {

namespace {

// One entry of the resolver table: a name prefix and the maker that builds the picture for names
// starting with it.
struct TVirtualImageKind {
  UString Prefix;
  TVirtualImageMaker Maker;
};

// Filled at initialisation, only read afterwards.
std::vector<TVirtualImageKind>& VirtualImageKinds() {
  // A function-local static is built on first use, so registration works whatever order the
  // statics of other units are initialised in.
  static std::vector<TVirtualImageKind> kinds;
  return kinds;
}

// Prefixes are matched case-sensitively from the first character. "Text: " and "TextWithSize:"
// differ at the fifth character, so neither one catches the other's names.
constexpr char16_t kShadowKind[] = u"Shadow: ";
constexpr char16_t kTextKind[] = u"Text: ";
constexpr char16_t kMaskKind[] = u"Mask: ";
constexpr char16_t kEffectBufferKind[] = u"SlideEffectBuffer:";
constexpr char16_t kEffectResourceKind[] = u"EffectResource:";
constexpr char16_t kTextWithSizeKind[] = u"TextWithSize:";
// The resource stream that ApplyFontCacheKey opens through the file accessor.
constexpr char16_t kExeGUIDResource[] = u"ExeGUID";

// Pictures the host makes from sizes in a name or a callback.
constexpr int32_t kMaxPictureSide = kMaxTextPictureSide;

// Both ends are inclusive: zero, negative and oversized sides are rejected before any bitmap is
// allocated.
bool IsPictureSide(int32_t side) { return side >= 1 && side <= kMaxPictureSide; }

// An opaque grey with the same level in all three channels. For example, Grey(170) gives
// 0xFFAAAAAA. The level is promoted to int before it is shifted.
TColor Grey(uint8_t level) { return 0xFF000000u | level << 16 | level << 8 | level; }

// --- "Shadow: " ---

// The item pictures of a text picture made of glyph pieces; empty for
// other pictures.
std::vector<TImage*> TextItemPictures(TImage* picture) {
  std::vector<TImage*> items;
  // A store that is not a text bitmap store, or no picture at all, yields the empty list, and the
  // caller then falls back to the whole-picture shadow.
  auto* store = picture ? dynamic_cast<TTextBitmapStore*>(picture->Store()) : nullptr;
  if (!store) return items;
  store->GetBitmap(0, nullptr, nullptr);  // the pieces are made with level 0
  for (const TRef<TImage>& piece : store->PieceImages()) items.push_back(piece.Get());
  return items;
}

// The shadow parameters are decoded from the whole name. The generator's progress goes through the
// host, so the host's load cancellation can stop a long shadow computation.
TRef<TImage> MakeShadowPicture(TZylSlideHost* host, const UString& name) {
  auto params = MakeRef<ShadowGenerator2::TShadowParams>();
  params->ReadText(name);
  auto generator = MakeRef<ShadowGenerator2::TShadowGenerator>(
      TShadowProgress::Bind<&TZylSlideHost::OnShadowProgress>(host));
  TFileAccessor* accessor = host->FileAccessor();
  // A per-item shadow is tried only when the parameters ask for one and name a source image. When
  // that image is not made of glyph pieces, the single whole-picture shadow is made instead.
  if (params->PerItem() && params->ImageName != ShadowGenerator2::kNoImage) {
    TRef<TImage> picture = accessor->GetImage(params->ImageName);
    std::vector<TImage*> items = TextItemPictures(picture.Get());
    if (!items.empty()) return generator->MakeItemShadows(items, *params);
  }
  return generator->MakeShadow(accessor, *params);
}

// --- "Text: " ---

TRef<TImage> MakeTextPicture(TZylSlideHost* host, const UString& name) {
  TRef<TVectorText> text;
  TTextParams params = DefaultTextParams;
  bool transform = false;
  // LoadVectorTextForKey decodes the key into the vector text, its parameters and the transform
  // flag, and it returns the picture size.
  const TPoint size = LoadVectorTextForKey(name, host->FileAccessor(), text, params, transform);
  // A text without extent yields no picture rather than a zero-sized store.
  if (size.X <= 0 || size.Y <= 0) return nullptr;
  // The store takes the text by move; the picture is made lazily by the store from these
  // parameters.
  auto store = MakeRef<TTextBitmapStore>(name, size, FormatA8R8G8B8, std::move(text), TLoadFilter(), params, transform);
  return MakeRef<TImage>(store.Get());
}

// --- "Mask: " ---

TRef<TImage> MakeMaskPicture(TZylSlideHost* host, const UString& name) {
  // The "Mask: " prefix (six characters) is cut off, and the remainder is loaded as an ordinary
  // picture through the same accessor.
  TRef<TImage> source = host->FileAccessor()->GetImage(name.substr(std::char_traits<char16_t>::length(kMaskKind)));
  TBitmap* bitmap = source ? source->GetBitmap() : nullptr;
  if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) return nullptr;
  // The picture is copied into a 32-bit format, so an alpha channel exists that AlphaFromColor can
  // write.
  TRef<TSysBitmap> copy = NewSysBitmap(bitmap->Width(), bitmap->Height(), FormatA8R8G8B8);
  if (!copy) return nullptr;
  copy->CopyFromBitmap(bitmap);
  // A source without alpha, or one whose alpha is fully opaque, gets its alpha derived from its
  // colours. A source with real transparency keeps that transparency as the mask.
  if (!bitmap->HasAlpha() || IsFullyOpaque(copy.Get())) AlphaFromColor(copy.Get());
  // Detach gives up this function's reference, so the new image holds the copy from here on.
  return ImageFromBitmap(copy.Detach(), true, name);
}

// --- "SlideEffectBuffer:" and "EffectResource:" ---

TRef<TSysBitmap> NewEffectBuffer(TZylSlideHost* host) {
  // The size comes from the host's callback, which gives 0 x 0 when no callback was supplied, so
  // no buffer is made then.
  const TPoint size = host->GetEffectBufferSize();
  if (!IsPictureSide(size.X) || !IsPictureSide(size.Y)) return nullptr;
  return NewSysBitmap(size.X, size.Y, FormatR8G8B8);
}

// The name is not used: every buffer picture is a fresh bitmap of the current effect-buffer size.
TRef<TImage> MakeEffectBufferPicture(TZylSlideHost* host, const UString& /*name*/) {
  TRef<TSysBitmap> buffer = NewEffectBuffer(host);
  if (!buffer) return nullptr;
  return ImageFromBitmap(buffer.Detach(), true, u"zaglushka for slide-effect buffer");
}

TRef<TImage> MakeEffectResourcePicture(TZylSlideHost* host, const UString& name) {
  // Only the 16th character counts: "EffectResource:" is 15 long.
  constexpr std::size_t kIndexPosition = 15;
  if (name.size() <= kIndexPosition) return nullptr;
  const char16_t digit = name[kIndexPosition];
  if (digit < u'0' || digit > u'9') return nullptr;
  TEffectResourceCallback callback = host->EffectResourceCallback();
  if (!callback) return nullptr;
  // The digit becomes an index from 0 to 9. For example, a name made by TZylImage::ResourceName
  // for ReplaceWithEffectBuffer 3 starts "EffectResource:3, ", so the callback is asked for
  // resource 3.
  TRef<TImage> resource = callback(static_cast<uint8_t>(digit - u'0'));
  if (!resource || !resource->Store()) return nullptr;
  TRef<TSysBitmap> buffer = NewEffectBuffer(host);
  if (!buffer) return nullptr;
  // The resource is read in 24-bit form at level 0. StretchBitmap then scales it to the buffer, so
  // the result always has the effect-buffer size, not the resource's own size.
  TBitmap* picture = resource->Store()->GetBitmap(0, FormatR8G8B8, BitmapClassOf<TSysBitmap>());
  if (!picture) return nullptr;
  StretchBitmap(buffer.Get(), picture);
  // The resource's pixels are already copied, so its reference is dropped before the buffer is
  // wrapped.
  resource.Reset();
  return ImageFromBitmap(buffer.Detach(), true, u"effect resource");
}

// --- "TextWithSize:" ---

// A field up to the next ':' after leading blanks, as a whole integer; 0 when
// it is none. pos moves past the ':' (to the end when there is none).
int32_t SizeField(const UString& name, std::size_t& pos) {
  while (pos < name.size() && name[pos] == u' ') ++pos;
  // Example for "TextWithSize: 640:480:Hello": after the prefix, pos skips the blank, the first
  // field ends at the ':' after 640, and pos then points at "480".
  std::size_t end = name.find(u':', pos);
  if (end == UString::npos) end = name.size();
  int32_t value = 0;
  // A field that ParseKeyInt rejects counts as 0, which IsPictureSide refuses later.
  if (!ParseKeyInt(name.substr(pos, end - pos), value)) value = 0;
  // Clamping to the size keeps pos inside the string when no ':' is left, so the remaining text
  // becomes empty rather than out of range.
  pos = std::min(end + 1, name.size());
  return value;
}

// The grey text picture of the placeholder at the scale that fills 90 % of
// the width or 20 % of the height, whichever comes first; nil for a text
// without extent.
TRef<TImage> ProduceSizedText(TZylSlideHost* host, const UString& text, int32_t width, int32_t height) {
  TTextLines lines;
  TextToLines(text, lines);
  // Text without lines produces no picture; the placeholder is then only the two grey rectangles.
  if (lines.empty()) return nullptr;
  TRef<TSimpleVectorText> vector = NewSimpleVectorText(TextParamsToFontParams(DefaultTextParams), lines);
  if (!vector) return nullptr;
  // The host's producer is shared. The lock covers everything from installing this text to
  // producing the picture and clearing the text again.
  std::lock_guard lock(host->ProducerLock());
  TTextProducer* producer = host->TextProducer();
  // Detach gives up this function's reference to the vector text, so the producer holds the text
  // from here on.
  producer->SetVectorText(vector.Detach(), true);
  producer->Align = ta_Center;
  const TFloatSize size = producer->VectorText()->GetTextSize(1, producer->LineSpacing);
  // The negated comparisons also reject NaN sizes.
  if (!(size.Width > 0) || !(size.Height > 0)) return nullptr;
  const float tw = size.Width;
  const float th = size.Height;
  // The smaller of the two scales wins. For a 800 x 600 picture, a 200 x 50 text has ratio 4,
  // below 720/120 = 6, so scale = 120/50 = 2.4 (height-bound). A 400 x 20 text has ratio 20, so
  // scale = 720/400 = 1.8 (width-bound).
  const float scale = tw / th < (width * 0.9f) / (height * 0.2f) ? height * 0.2f / th : width * 0.9f / tw;
  TRef<TImage> picture = producer->Produce(Grey(170), Grey(100), false, false, u"Text Zaglushka", scale, {0, 0});
  // The text is taken out again, so the shared producer keeps nothing of this placeholder.
  producer->SetVectorText(nullptr, false);
  return picture;
}

TRef<TImage> MakeSizedTextPicture(TZylSlideHost* host, const UString& name) {
  // Parsing starts right after "TextWithSize:". SizeField then reads width and height in turn, and
  // the rest of the name is the caption text.
  std::size_t pos = std::char_traits<char16_t>::length(kTextWithSizeKind);
  const int32_t width = SizeField(name, pos);
  const int32_t height = SizeField(name, pos);
  if (!IsPictureSide(width) || !IsPictureSide(height)) return nullptr;
  TRef<TSysBitmap> bitmap = NewSysBitmap(width, height, FormatR8G8B8);
  if (!bitmap) return nullptr;
  bitmap->FillRect(bitmap->Bounds(), Grey(170));
  // The frame is 2 % of the height, rounded. For example, a 800 x 600 picture has a 12-pixel light
  // frame around a rectangle from (12, 12) to (788, 588) in Grey(100).
  const int32_t border = static_cast<int32_t>(std::nearbyint(height * 0.02));
  bitmap->FillRect({border, border, width - border, height - border}, Grey(100));

  TRef<TImage> text = ProduceSizedText(host, name.substr(pos), width, height);
  TBitmap* textBitmap = text ? text->GetBitmap() : nullptr;
  if (textBitmap) {
    const int32_t tw = textBitmap->Width();
    const int32_t th = textBitmap->Height();
    // The text is centred with integer halves. For example, width 801 and text width 400 give a
    // target from 200 to 600.
    const TRect target{(width - tw) / 2, (height - th) / 2, (width + tw) / 2, (height + th) / 2};
    bitmap->CopyRect(target, textBitmap, {0, 0});
  }
  return ImageFromBitmap(bitmap.Detach(), true, u"Sized Text Zaglushka");
}

// Reads the project's font cache key: a little-endian int32 n and n UTF-16LE
// units. A negative or oversized count gives the empty key.
UString ReadExeGUID(TStream* stream) {
  if (!stream) return UString();
  uint8_t count[4];
  if (stream->Read(count, 4) != 4) return UString();
  // The bytes are assembled little-endian. The top byte goes through uint32_t, so shifting into
  // the sign bit is defined, and counts of 2^31 or more come out negative.
  const int32_t n = static_cast<int32_t>(count[0] | count[1] << 8 | count[2] << 16 | static_cast<uint32_t>(count[3]) << 24);
  const int64_t left = stream->GetSize() - stream->GetPosition();
  // The check is done in 64 bits, so n * 2 cannot overflow. The stream must still hold n two-byte
  // units; for example, n = 3 needs six bytes after the count.
  if (n <= 0 || static_cast<int64_t>(n) * 2 > left) return UString();
  UString key(static_cast<std::size_t>(n), u'\0');
  // A short read yields the empty key rather than a partly filled one.
  if (stream->ReadUnicodeChars(key, 1, n) != n) return UString();
  return key;
}

}  // namespace

// This function only ever sets the flag, never clears it, so a caller must start with false and
// may combine several reports.
void HostLoadCallback(TRefObject* sender, TRefObject* /*object*/, bool& cancel) {
  if (!ReportLoadProgress(sender)) cancel = true;
}

// Kinds are appended. ResolveVirtualImage uses the first one whose prefix matches, so an earlier
// registration shadows a later one with an overlapping prefix.
void RegisterVirtualImageKind(const UString& prefix, TVirtualImageMaker maker) {
  VirtualImageKinds().push_back({prefix, maker});
}

int32_t VirtualImageKindCount() { return static_cast<int32_t>(VirtualImageKinds().size()); }

// The table can only shrink here: a negative count, or one at or above the current size, changes
// nothing. A caller that noted VirtualImageKindCount can drop everything registered after that
// point.
void TruncateVirtualImageKinds(int32_t count) {
  auto& kinds = VirtualImageKinds();
  if (count >= 0 && static_cast<std::size_t>(count) < kinds.size()) kinds.resize(static_cast<std::size_t>(count));
}

// --- TZylSlideHost ---

TZylSlideHost::TZylSlideHost(TFileAccessor* accessor, bool ownsAccessor, const UString& buttonsPath,
                             TEffectBufferSizeCallback effectBufferSize, TStoreLookupCallback storeLookup,
                             TEffectResourceCallback effectResource)
    : fFileAccessor(ownsAccessor ? TRef<TFileAccessor>::Adopt(accessor) : TRef<TFileAccessor>::Share(accessor)),
      fButtonsPath(buttonsPath),
      fEffectBufferSizeCallback(effectBufferSize),
      fStoreLookupCallback(storeLookup),
      fEffectResourceCallback(effectResource),
      fTextProducer(MakeRef<TTextProducer>()) {
  // The text producer reports progress through the host, so a load cancellation also stops text
  // production.
  fTextProducer->OnProgress = TTextProgressEvent::Bind<&TZylSlideHost::OnTextProgress>(this);
  // The accessor is shared with other threads: the resolver is registered
  // only once everything it uses exists.
  if (fFileAccessor)
    fResolverRegistration = fFileAccessor->RegisterImageNameCallback(
        TImageNameCallback::Bind<&TZylSlideHost::ImageFromVirtualName>(this));
  // The font cache key can only be read once the accessor is stored, so this call comes last.
  ApplyFontCacheKey();
}

// Each owned service is released here. The clip wrapper list holds plain pointers without
// references, so clearing it releases nothing.
void TZylSlideHost::Cleanup() {
  // The resolver goes first, waiting for running resolutions, so that none
  // meets a producer already released.
  fResolverRegistration.Reset();
  fTextProducer.Reset();
  ButtonGenerator.Reset();
  ButtonProducerHost.Reset();
  ViewportDefaultContent.Reset();
  MaskGenerator.Reset();
  ColorProfile.Reset();
  fFileAccessor.Reset();
  fClipWrappers.clear();
  TRefObject::Cleanup();
}

void TZylSlideHost::ApplyFontCacheKey() {
  UString key;
  if (fFileAccessor) {
    try {
      // A missing stream gives a null pointer, and ReadExeGUID then returns the empty key.
      key = ReadExeGUID(fFileAccessor->OpenStream(kExeGUIDResource).Get());
    } catch (const std::exception&) {
      key.clear();  // an unreadable resource counts as absent
    }
  }
  // The key is set under the glyph cache lock even when it is empty, so a key from a previous
  // project does not stay in place.
  TGlyphCacheLock lock;
  if (TFontCache* cache = GlyphCaches()) cache->SetOwnerKey(key);
}

TRef<TAbstractExtractorWrapper> TZylSlideHost::FindClipWrapper(const UString& key) {
  // The search is linear under fClipLock and stops at the first wrapper with the key. The result
  // is a new shared reference, so it stays valid after the lock is released.
  std::lock_guard lock(fClipLock);
  for (TAbstractExtractorWrapper* wrapper : fClipWrappers)
    if (wrapper->Key == key) return TRef<TAbstractExtractorWrapper>::Share(wrapper);
  return nullptr;
}

void TZylSlideHost::AddClipWrapper(TAbstractExtractorWrapper* wrapper) {
  // A null wrapper is ignored. The list does not check for duplicates, and RemoveClipWrapper takes
  // out only the first match.
  if (!wrapper) return;
  std::lock_guard lock(fClipLock);
  fClipWrappers.push_back(wrapper);
}

void TZylSlideHost::RemoveClipWrapper(TAbstractExtractorWrapper* wrapper) {
  std::lock_guard lock(fClipLock);
  auto found = std::find(fClipWrappers.begin(), fClipWrappers.end(), wrapper);
  if (found != fClipWrappers.end()) fClipWrappers.erase(found);
}

int32_t TZylSlideHost::ClipWrapperCount() {
  std::lock_guard lock(fClipLock);
  return static_cast<int32_t>(fClipWrappers.size());
}

TPoint TZylSlideHost::GetEffectBufferSize() const {
  // Without a callback the size is 0 x 0, which NewEffectBuffer refuses.
  return fEffectBufferSizeCallback ? fEffectBufferSizeCallback() : TPoint{0, 0};
}

TRef<TImage> TZylSlideHost::OpenButtonPicture(const UString& relativePath) {
  if (!fFileAccessor) return nullptr;
  // Every separator in the relative path is turned into the one the buttons path uses: a backslash
  // if that path contains any, otherwise a slash. The path is appended without a separator of its
  // own, so fButtonsPath must already end with one.
  const char16_t separator = fButtonsPath.find(u'\\') != UString::npos ? u'\\' : u'/';
  UString path = relativePath;
  std::replace_if(path.begin(), path.end(), [](char16_t c) { return c == u'/' || c == u'\\'; }, separator);
  return fFileAccessor->GetImage(fButtonsPath + path);
}

TRef<TImage> TZylSlideHost::ResolveVirtualImage(const UString& name) {
  // The table is scanned in registration order, and the first matching prefix wins. A name that no
  // prefix matches resolves to null.
  for (const TVirtualImageKind& kind : VirtualImageKinds())
    if (name.starts_with(kind.Prefix)) return kind.Maker(this, name);
  return nullptr;
}

// The accessor argument is ignored; the parameter list only has to fit TImageNameCallback.
TRef<TImage> TZylSlideHost::ImageFromVirtualName(TFileAccessor* /*accessor*/, const UString& name) {
  return ResolveVirtualImage(name);
}

// Only cancellation is passed on; the progress fraction is dropped.
void TZylSlideHost::OnShadowProgress(TRefObject* sender, bool& stop, double /*progress*/) {
  HostLoadCallback(sender, this, stop);
}

void TZylSlideHost::OnTextProgress(TTextProducer* sender, bool& stop) { HostLoadCallback(sender, this, stop); }

// The makers are registered before the hooks; CreateChildren does nothing useful until
// SlideObjectFactory is set.
void InitializeKxZylObjects4() {
  RegisterVirtualImageKind(kShadowKind, TVirtualImageMaker::Of<&MakeShadowPicture>());
  RegisterVirtualImageKind(kTextKind, TVirtualImageMaker::Of<&MakeTextPicture>());
  RegisterVirtualImageKind(kMaskKind, TVirtualImageMaker::Of<&MakeMaskPicture>());
  RegisterVirtualImageKind(kEffectBufferKind, TVirtualImageMaker::Of<&MakeEffectBufferPicture>());
  RegisterVirtualImageKind(kEffectResourceKind, TVirtualImageMaker::Of<&MakeEffectResourcePicture>());
  RegisterVirtualImageKind(kTextWithSizeKind, TVirtualImageMaker::Of<&MakeSizedTextPicture>());
  SlideObjectFactory = TSlideObjectFactory::Of<&CreateStandardObject>();
  FindMainPictureHook = TFindMainPictureHook::Of<&FindMainPicture>();
  FindPictureByIndexHook = TFindPictureByIndexHook::Of<&FindPictureByIndex>();
}

// The hooks are cleared in reverse order. Truncating to 0 removes every virtual image kind,
// including kinds registered outside this function.
void FinalizeKxZylObjects4() {
  FindPictureByIndexHook = TFindPictureByIndexHook();
  FindMainPictureHook = TFindMainPictureHook();
  SlideObjectFactory = TSlideObjectFactory();
  TruncateVirtualImageKinds(0);
}

}  // namespace tamrel

// ===================== The slide object tree =====================

namespace tamrel {

// These globals are empty until InitializeKxZylObjects4 runs. CreateChildren skips new entries
// while the factory is empty.
TSlideObjectFactory SlideObjectFactory;
TFindMainPictureHook FindMainPictureHook;
TFindPictureByIndexHook FindPictureByIndexHook;

namespace {

// The perspective of every slide camera: tan 30 degrees.
constexpr float kPerspective = static_cast<float>(kPerspectiveTan30);
// Kept in long double, so CalcMatrix computes its sines and cosines in extended precision before
// rounding them to double.
constexpr long double kDegToRad = 3.14159265358979323846264338327950288L / 180;
// InTime's tolerance at both ends, in ms.
constexpr double kTimeTolerance = 0.00001;

// The position of each name is the index that IniValueIndex returns for it.
const UString kFitModeNames[] = {u"None", u"PlaceInto", u"Cover"};
const UString kPosModeNames[] = {u"Absolute", u"Percent"};

// The comparison is exact on purpose: any change, however small, marks the object dirty.
bool SameFloatRectExact(TFloatRect a, TFloatRect b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

bool SameBasisExact(const T3DBasis& a, const T3DBasis& b) {
  auto same = [](auto p, auto q) { return p.X == q.X && p.Y == q.Y && p.Z == q.Z; };
  return same(a.Origin, b.Origin) && same(a.AxisX, b.AxisX) && same(a.AxisY, b.AxisY) && same(a.AxisZ, b.AxisZ);
}

// Only these kinds get the frame-border geometry in PlaceAtScale.
bool IsPictureKind(uint8_t kind) { return kind == kKindImage || kind == kKindAniImage || kind == kKindVideo; }

}  // namespace

uint8_t FitModeOf(const TIniItem* item) {
  return static_cast<uint8_t>(IniValueIndex(item, kFitModeNames, true, kFitPlaceInto));
}

// --- Small operations ---

TMatrix3 MultiplyMatrix3(const TMatrix3& a, const TMatrix3& b) noexcept {
  TMatrix3 result;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) result[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  return result;
}

T3DVector TransformVector3(T3DVector v, const TMatrix3& m) noexcept {
  return {v.X * m[0][0] + v.Y * m[1][0] + v.Z * m[2][0], v.X * m[0][1] + v.Y * m[1][1] + v.Z * m[2][1],
          v.X * m[0][2] + v.Y * m[1][2] + v.Z * m[2][2]};
}

// The length is summed in double. Vectors shorter than 1e-6 come back as zero instead of being
// divided by a near-zero length.
T3DVector Normalize3D(T3DVector v) noexcept {
  const double length = std::sqrt(static_cast<double>(v.X) * v.X + static_cast<double>(v.Y) * v.Y +
                                  static_cast<double>(v.Z) * v.Z);
  if (length <= 0.000001) return {0, 0, 0};
  return {static_cast<float>(v.X / length), static_cast<float>(v.Y / length), static_cast<float>(v.Z / length)};
}

// The smaller of the two ratios fits b inside a. For example, a = 1920 x 1080 and b = 800 x 600
// give min(2.4, 1.8) = 1.8. A zero side in b gives 0.
double FitFactor(TFloatSize a, TFloatSize b) noexcept {
  if (b.Width == 0 || b.Height == 0) return 0;
  return std::min(static_cast<double>(a.Width) / b.Width, static_cast<double>(a.Height) / b.Height);
}

// The value is always stored; the result says only whether it moved by more than 1e-6.
bool SetIfChanged(float& target, float value) noexcept {
  const bool moved = std::fabs(static_cast<double>(target) - value) > 0.000001;
  target = value;
  return moved;
}

// A 0 from either side wins, and 2 needs 2 from both. For example, (2, 1) gives 1 and (1, 0) gives
// 0.
int32_t CombineReadiness(int32_t a, int32_t b) noexcept {
  if (a == 0 || b == 0) return 0;
  return a == 2 && b == 2 ? 2 : 1;
}

float KeyFrameParam(const TZylKeyFrame* keyFrame, int32_t param) {
  float value = 0;
  // A key frame that does not supply the parameter leaves the value at 0.
  TZylKeyFrame::GetValue(keyFrame, param, value);
  return value;
}

// --- TZylParams ---

float TZylParams::GetOpacity() { return fProps->Value(kParamOpacity); }

// --- TZylObject: life ---

TZylObject::TZylObject(TZylObject* parent, TZylObjectProps* props)
    : Shadow(MakeRef<ShadowGenerator2::TShadowParams>()), fParent(parent) {
  // Share adds a reference to the props. SetObject links the props back to this object, which lets
  // CreateChildren find and reuse it on a reload.
  fProps = TRef<TZylObjectProps>::Share(props);
  props->SetObject(this);
  // The parent's list takes its own shared reference in addition to the one the creator holds.
  if (parent) parent->AddChild(this);
  // The setters, so that a new object counts as changed.
  SetShadowEnable(false);
  Shadow->SetSize(16);
  Shadow->SetSpreadIndex(0);
  Shadow->SetPerItem(false);
  Shadow->Shadow3D = false;
  SetShadowDistance(1.5f);
  SetShadowAngle(45);
  SetTreeNode(true);
  // Set even when none of the setters above changed anything, so every new object is drawn at
  // least once.
  Changed = true;
}

void TZylObject::Cleanup() {
  ColorGrades.clear();
  // The props are unlinked only while they still point at this object, because another object may
  // have taken them over.
  if (fProps && fProps->Object() == this) fProps->SetObject(nullptr);
  ReleaseChildren();
  if (fParent) {
    // Only reached with a reference count the list no longer backs: take
    // the entry out without dropping it again.
    auto& siblings = fParent->fChildren;
    for (auto it = siblings.begin(); it != siblings.end(); ++it)
      if (it->Get() == this) {
        it->Detach();
        siblings.erase(it);
        break;
      }
    fParent = nullptr;
  }
  // The shadow and the props go last, after the tree links, and then the base class cleans up.
  Shadow.Reset();
  fProps.Reset();
  TZylParams::Cleanup();
}

void TZylObject::ReleaseChildren() {
  // The list is moved out first and each child's parent link is cleared. When the local vector
  // drops the last references, the children's own Cleanup finds no parent and does not search this
  // list.
  std::vector<TRef<TZylObject>> children = std::move(fChildren);
  fChildren.clear();
  for (const TRef<TZylObject>& child : children) child->fParent = nullptr;
}

// --- Tree ---

TZylObject* TZylObject::GetChild(int32_t index) const noexcept {
  return index >= 0 && index < ChildCount() ? fChildren[static_cast<size_t>(index)].Get() : nullptr;
}

// The child is not checked for duplicates and is not taken out of an earlier parent.
void TZylObject::AddChild(TZylObject* child) { fChildren.push_back(TRef<TZylObject>::Share(child)); }

void TZylObject::RemoveChild(TZylObject* child) {
  auto it = std::find_if(fChildren.begin(), fChildren.end(), [&](const TRef<TZylObject>& c) { return c.Get() == child; });
  if (it == fChildren.end()) return;
  // The entry is moved out before the erase, so the child can only be released once the list no
  // longer holds it.
  TRef<TZylObject> removed = std::move(*it);  // released after the list is consistent
  fChildren.erase(it);
}

// A linear search: -1 means no parent, or a parent whose list does not hold this object.
int32_t TZylObject::IndexInParent() const noexcept {
  if (!fParent) return -1;
  for (int32_t i = 0; i < fParent->ChildCount(); ++i)
    if (fParent->fChildren[static_cast<size_t>(i)].Get() == this) return i;
  return -1;
}

UString TZylObject::GetName() const { return fProps->GUID().ToText(); }

// Each object asks its parent, so the answer comes from the root's override; a base object without
// a parent gives null.
TZylSlideHost* TZylObject::GetHost() { return fParent ? fParent->GetHost() : nullptr; }

TZylSlide* TZylObject::GetSlide() {
  // The slide answers itself; any other root is a tree built wrongly.
  if (!fParent) throw EInvalidCast("The object tree has no slide at its root");
  return fParent->GetSlide();
}

bool TZylObject::CanHitDegenerate() {
  // A degenerate basis is hit-tested only when the host has a callback and that callback agrees
  // for this object.
  TZylSlideHost* host = GetHost();
  return host && host->DegenerateHitCallback && host->DegenerateHitCallback(this);
}

// --- Setters ---

void TZylObject::SetShadowEnable(bool value) {
  // Each setter assigns and sets Changed only on a real change, so IsChanged stays false after
  // FinishFrame while nothing moves.
  if (ShadowEnable == value) return;
  ShadowEnable = value;
  Changed = true;
}

void TZylObject::SetShadowDistance(float value) {
  if (ShadowDistance == value) return;
  ShadowDistance = value;
  Changed = true;
}

void TZylObject::SetShadowAngle(double value) {
  if (ShadowAngle == value) return;
  ShadowAngle = value;
  Changed = true;
}

// --- Loading ---

void TZylObject::ReadParams() {
  const TZylObjectProps& p = *fProps;
  Name = p.Name().ToText();
  FitMode = FitModeOf(p.FindKey(u"FitMode"));
  PosMode = static_cast<uint8_t>(IniValueIndex(p.FindKey(u"PosMode"), kPosModeNames, true, kPosPercent));
  CenterMode = static_cast<uint8_t>(IniValueIndex(p.FindKey(u"CenterMode"), kPosModeNames, true, kPosPercent));
  TranspForClick = IniGetBool(p.FindKey(u"TranspForClick"), false);
  TreeNode = IniGetBool(p.FindKey(u"TreeNode"), true);
  NestedOpacity = IniGetBool(p.FindKey(u"NestedOpacity"), false);
  NestedColorisation = IniGetBool(p.FindKey(u"NestedColorisation"), false);
  BlurMode = IniGetInteger(p.FindKey(u"BlurMode"), 0);
  // The default comes from ShadowOnByDefault, so a subclass can have a shadow without a key.
  SetShadowEnable(IniGetBool(p.FindKey(u"ShadowEnable"), ShadowOnByDefault()));
  Shadow->SetSize(static_cast<float>(IniGetFloat(p.FindKey(u"ShadowSize"), 16)));
  TIniItem* color = p.FindKey(u"ShadowColor");
  // The alpha byte is dropped: only the RGB of the shadow colour is kept.
  ShadowColor = (color ? StrToColor(IniGetRawValue(color), 0) : 0) & 0xFFFFFF;
  // The colour is converted for the display only while colour management is on and the shadow is
  // enabled; otherwise the raw colour is used.
  ShadowColorOut = ColorManagementEnabled && ShadowEnable
                       ? ConvertColorToProfile(GetHost() ? GetHost()->ColorProfile.Get() : nullptr, ShadowColor)
                       : ShadowColor;
  ShadowOpacity = static_cast<float>(IniGetFloat(p.FindKey(u"ShadowOpacity"), 59));
  SetShadowDistance(static_cast<float>(IniGetFloat(p.FindKey(u"ShadowDistance"), 1.5)));
  SetShadowAngle(IniGetFloat(p.FindKey(u"ShadowAngle"), 45));
  Shadow->SetSpreadIndex(IniGetInteger(p.FindKey(u"ShadowSpreadIndex"), 0));
  Shadow->Shadow3D = IniGetBool(p.FindKey(u"3DShadow"), false);
  // HideMode is a two-bit mask: 1 hides the back, and values above 1 hide the front. For example,
  // 2 hides only the front and 3 hides both.
  const int32_t hideMode = IniGetInteger(p.FindKey(u"HideMode"), 0);
  HideFront = hideMode > 1;
  HideBack = (hideMode & 1) != 0;
  ChildInvis = IniGetBool(p.FindKey(u"ChildInvis"), false);
  Action = IniGetString(p.FindKey(u"Action"));
}

void TZylObject::LoadFromProps(bool /*reread*/) {
  // Parameters are read before the children are created, so children built in CreateChildren find
  // this object's keys already applied.
  ReadParams();
  CreateChildren();
}

// Children are rebuilt in the order of the prop entries. An entry whose props already carry an
// object gets that object back, and new entries go through the factory.
void TZylObject::CreateChildren() {
  // Objects whose entries are gone are released when this list goes.
  std::vector<TRef<TZylObject>> previous = std::move(fChildren);
  fChildren.clear();
  const TZylPropsList& entries = fProps->Children();
  for (int32_t i = 0; i < entries.Count(); ++i) {
    TZylObjectProps* entry = entries.At(i);
    if (!entry) continue;
    if (auto* existing = static_cast<TZylObject*>(entry->Object())) {
      // The reused object is re-parented and appended before it reloads. The old vector still
      // holds its reference, so the object is never released in between.
      existing->fParent = this;
      AddChild(existing);
      existing->LoadFromProps(true);
      continue;
    }
    if (!SlideObjectFactory) continue;
    // The factory's object is born with a reference for us; the constructor
    // appended it to the children with their own.
    TRef<TZylObject> made = TRef<TZylObject>::Adopt(SlideObjectFactory(entry->Kind(), this, entry));
    // A null result from the factory (an unknown kind) is skipped, and no child is made for that
    // entry.
    if (made) made->LoadFromProps(false);
  }
}

// --- Time ---

double TZylObject::GetTimeOrigin(uint8_t kind) { return GetSlide()->GetTimeOrigin(kind); }

// The begin is shifted forward by the props' first delta from the slide begin; the end is shifted
// back by the second delta from the slide end.
double TZylObject::GetBeginTime() { return GetTimeOrigin(kOriginSlideBegin) + fProps->DeltaTime(0); }

double TZylObject::GetEndTime() { return GetTimeOrigin(kOriginSlideEnd) - fProps->DeltaTime(1); }

void TZylObject::UpdateTime(bool recursive, double time) {
  // The props work in time relative to the slide begin.
  fProps->SetTime(time - GetTimeOrigin(kOriginSlideBegin), false);
  if (recursive)
    for (const TRef<TZylObject>& child : fChildren) child->UpdateTime(true, time);
  // Both ends count as inside, with a tolerance. For example, with the end at 5000 ms, time
  // 5000.000005 still lies within 0.00001 and is in time.
  const bool inTime = time - GetBeginTime() > -kTimeTolerance && time - GetEndTime() < kTimeTolerance;
  // Entering or leaving the time range alone makes the object dirty, so it appears or vanishes on
  // the next frame.
  if (inTime != InTime) Dirty = true;
  InTime = inTime;
}

void TZylObject::SetTime(bool recursive, double time) {
  UpdateTime(recursive, time);
  // Times are brought up to date before geometry, because CalcGeometry reads the current key frame
  // values.
  CalcGeometry(recursive);
}

// --- The drawer's questions ---

bool TZylObject::IsChanged() {
  // Any changed object in the subtree makes the whole subtree changed.
  if (Changed || Dirty) return true;
  for (const TRef<TZylObject>& child : fChildren)
    if (child->IsChanged()) return true;
  return false;
}

// The blur parameter is relative to the slide width.
float TZylObject::GetBlurAmount() { return Value(kParamBlur) * GetSlide()->Size.Width; }

float TZylObject::GetOpacity() { return GetSlide()->GetSlideOpacity() * Value(kParamOpacity) / 100; }

// Group opacity applies only when there is something to group: at least one child or a shadow.
bool TZylObject::UsesGroupOpacity() { return NestedOpacity && (ChildCount() >= 1 || ShadowEnable); }

bool TZylObject::UsesGroupColorGrade() { return NestedColorisation && (ChildCount() >= 1 || ShadowEnable); }

bool TZylObject::GetBlurSwitch() { return GetSlide()->ForceUpdate; }

double TZylObject::GetBlurParam1() { return Value(kParamBlurBokeh) / 100.0; }

// The blur direction is stored in degrees and returned in radians.
double TZylObject::GetBlurParam2() { return Value(kParamBlurDir) * (std::numbers::pi / 180); }

void TZylObject::GetColorGrade(TColorGradeParams& grade, TCustom3DDrawer* drawer) {
  // An own colour grade counts only when it is a bitmap, which is then used as a cube table.
  auto* own = dynamic_cast<TBitmap*>(OwnColorGrade());
  const TZylKeyFrameList& keyFrames = fProps->KeyFrames();
  const GroupCursor& cursor = fProps->Cursor(kGroupColor);
  // A colour cursor without a last key frame turns every filter chain off.
  const bool filtersApply = cursor.Last >= 0;
  // Bring the wrappers in step with the key frames' chains.
  for (int32_t i = 0; i < keyFrames.Count(); ++i) {
    TKeyFrameLink* chain = keyFrames.At(i)->Filters();
    const bool hasWrapper = i < static_cast<int32_t>(ColorGrades.size()) && ColorGrades[static_cast<size_t>(i)];
    if (!chain && !own && !hasWrapper) continue;
    if (!filtersApply) chain = nullptr;
    if (hasWrapper)
      ColorGrades[static_cast<size_t>(i)]->SetSource(chain);
    else
      WrapperAt(i) = MakeRef<TColorGradeWrapper>(chain);
  }
  // The grade is cleared first, so every early return leaves neutral draw parameters.
  grade = TColorGradeParams();
  const TZylKeyFrame* lo = keyFrames.At(cursor.Lo);
  const TZylKeyFrame* hi = keyFrames.At(cursor.Hi);
  if (!lo || !hi || !(filtersApply || own)) return;
  // An own table always gives a cube. Otherwise the stronger kind of the two bracketing chains is
  // used.
  uint8_t kind = kLutNone;
  if (own)
    kind = kLutCube;
  else if (lo->Filters() || hi->Filters())
    kind = std::max(FilterChainLutKind(lo->Filters()), FilterChainLutKind(hi->Filters()));
  // Kinds below a ramp produce no table, and no drawer means no screen to build a texture on.
  if (kind < kLutRamp || !drawer) return;
  T3DScreen* screen = drawer->Screen();
  TRef<TColorGradeWrapper>& first = WrapperAt(cursor.Lo);
  if (!first) first = MakeRef<TColorGradeWrapper>(nullptr);
  // tableA is taken before WrapperAt is called for Hi, because that call may grow ColorGrades and
  // move the element that first refers to.
  T3DTexture* tableA = first->GetTexture(screen, kind, own);
  TRef<TColorGradeWrapper>& second = WrapperAt(cursor.Hi);
  if (!second) second = MakeRef<TColorGradeWrapper>(nullptr);
  T3DTexture* tableB = second->GetTexture(screen, kind, own);
  // Frac blends from the Lo table to the Hi table. Mode 1 marks a cube and 2 a ramp.
  grade.Strength = static_cast<float>(cursor.Frac);
  grade.TableA = tableA;
  grade.TableB = tableB;
  grade.Mode = kind == kLutCube ? 1 : 2;
}

TRef<TColorGradeWrapper>& TZylObject::WrapperAt(int32_t index) {
  // The vector grows with empty references up to the index; callers fill the empty slot.
  if (static_cast<int32_t>(ColorGrades.size()) <= index) ColorGrades.resize(static_cast<size_t>(index) + 1);
  return ColorGrades[static_cast<size_t>(index)];
}

bool TZylObject::ColorFiltersApply() const {
  const TZylKeyFrameList& keyFrames = fProps->KeyFrames();
  const GroupCursor& cursor = fProps->Cursor(kGroupColor);
  auto carries = [&](int32_t index) {
    const TZylKeyFrame* keyFrame = keyFrames.At(index);
    return keyFrame && keyFrame->Filters();
  };
  // At the ends of the interval only the frame that is reached matters; in between, a chain on
  // either side counts.
  if (cursor.Frac <= 0) return carries(cursor.Lo);
  if (cursor.Frac >= 1) return carries(cursor.Hi);
  return carries(cursor.Lo) || carries(cursor.Hi);
}

bool TZylObject::KeyFramesMoved() const {
  const bool grades = ColorFiltersApply();
  // Grading turned on or off counts as movement. Without grading, nothing else is compared.
  if (grades != DrawnHasGrades) return true;
  if (!grades) return false;
  const GroupCursor& cursor = fProps->Cursor(kGroupColor);
  // The comparison is against what FinishFrame recorded. When Lo and Hi are the same frame, the
  // fraction has no effect and is ignored.
  return !(cursor.Lo == DrawnLo && (cursor.Lo == cursor.Hi || cursor.Frac == DrawnFrac));
}

void TZylObject::FrameDone() {
  for (const TRef<TZylObject>& child : fChildren) child->FrameDone();
}

void TZylObject::PrepareAtTime(TCustom3DDrawer* drawer, double time1, double time2) {
  // A drawer that is not ready skips the whole subtree.
  if (!drawer->IsReady()) return;
  for (const TRef<TZylObject>& child : fChildren) child->PrepareAtTime(drawer, time1, time2);
}

void TZylObject::PrepareTextures(TCustom3DDrawer* drawer) {
  if (!drawer->IsReady()) return;
  for (const TRef<TZylObject>& child : fChildren) child->PrepareTextures(drawer);
}

int32_t TZylObject::GetReadiness(TCustom3DDrawer* drawer, double time) {
  // An object without children is fully ready (2). The loop stops at the first 0, since nothing
  // can raise it again.
  int32_t readiness = 2;
  for (const TRef<TZylObject>& child : fChildren) {
    readiness = CombineReadiness(readiness, child->GetReadiness(drawer, time));
    if (readiness == 0) break;
  }
  return readiness;
}

// --- Drawing ---

void TZylObject::Draw(TCustom3DDrawer* drawer) {
  // A group at zero opacity draws nothing in its subtree, but every object in it still records its
  // frame.
  if (UsesGroupOpacity() && GetOpacity() == 0) {
    FinishFrame(true);
    return;
  }
  try {
    if (InTime && IsFaceShown() && !Hidden) DrawContent(drawer);
  } catch (...) {
    // One object's failure must not take its children or the frame with it.
  }
  // The own frame is recorded before the children are handed to the drawer; each child records its
  // own.
  FinishFrame(false);
  DrawChildren(drawer);
}

void TZylObject::DrawChildren(TCustom3DDrawer* drawer) {
  for (size_t i = 0; i < fChildren.size(); ++i) drawer->DrawObject(fChildren[i].Get());
}

void TZylObject::FinishFrame(bool recursive) {
  DrawnOpacity = GetOpacity();
  DrawnBlur = GetBlurAmount();
  DrawnContentRect = ContentRect;
  DrawnHasGrades = ColorFiltersApply();
  const GroupCursor& cursor = fProps->Cursor(kGroupColor);
  DrawnFrac = cursor.Frac;
  DrawnLo = cursor.Lo;
  Changed = false;
  Dirty = false;
  fProps->KeyFrames().MarkChanged(false);
  if (recursive)
    for (const TRef<TZylObject>& child : fChildren) child->FinishFrame(true);
}

// --- Hit tests ---

TZylObject* TZylObject::FindObjectAt(TFloatPoint& point, THitFilter filter, float x, float y) {
  // Children are tried from last to first, so the one drawn last, which lies on top, wins. This
  // object is tried only after all its children.
  for (size_t i = fChildren.size(); i-- > 0;)
    if (TZylObject* found = fChildren[i]->FindObjectAt(point, filter, x, y)) return found;
  float u = 0, v = 0;
  if (MapScreenPoint(u, v, {x, y}) && (!filter || filter(this))) {
    // point receives the hit position in the object's own basis.
    point = {u, v};
    return this;
  }
  return nullptr;
}

TZylObject* TZylObject::HitTest(TFloatPoint& point, bool deep, float x, float y) {
  if (deep) return FindObjectAt(point, THitFilter(), x, y);
  float u = 0, v = 0;
  const bool hit = MapScreenPoint(u, v, {x, y});
  // In the shallow test, point is written even on a miss.
  point = {u, v};
  return hit ? this : nullptr;
}

// --- Geometry ---

TFloatSize TZylObject::GetParentSize() { return fParent ? fParent->Size : Size; }

T3DBasis TZylObject::GetParentBasis() {
  if (fParent) return fParent->Basis;
  // A root is placed in an identity basis at the origin.
  T3DBasis basis{};
  Init3DBasis(basis, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  return basis;
}

void TZylObject::CalcGeometry(bool recursive) {
  const TFloatSize parentSize = GetParentSize();
  double k;
  // Example with parent 1920 x 1080 and Size 800 x 600: PlaceInto gives k = min(2.4, 1.8) = 1.8.
  // Cover gives inverse = min(0.417, 0.556), so k = 2.4.
  if (FitMode == kFitPlaceInto) {
    k = FitFactor(parentSize, Size);
  } else {
    // "None" scales like "Cover". A zero side here or in the parent has no
    // cover factor: the object vanishes instead of sending infinities on.
    const double inverse = FitFactor(Size, parentSize);
    k = inverse > 0 ? 1 / inverse : 0;
  }
  // The scale keys are percentages on top of the fit. For example, 100 % with k = 1.8 gives a
  // factor of 1.8.
  ScaleFactorX = Value(kParamScaleX) * k * 0.01;
  ScaleFactorY = Value(kParamScaleY) * k * 0.01;
  PlaceAtScale(recursive);
}

void TZylObject::PlaceAtScale(bool recursive) {
  T3DVector x, y, z;
  CalcMatrix(x, y, z);
  const T3DPoint origin = CalcPosition();
  const T3DBasis oldBasis = Basis;
  const TFloatPoint oldRectOrigin = RectOrigin;
  // A degenerate basis marks BasisValid false, and MapScreenPoint then needs the degenerate-hit
  // callback.
  BasisValid = Init3DBasis(Basis, origin, x, y, z);
  fFrontFacing = FacesCamera(Basis, GetSlide()->GetEyePoint(), kPerspective);

  const TFloatPoint center = CurrentCenter();
  // The centre percentage moves the rectangle. For a width of 800, centre 0 puts the left edge at
  // -400, 100 puts it at -800, and -100 puts it at 0.
  RectOrigin = {static_cast<float>(-Size.Width * center.X * 0.005 - Size.Width * 0.5),
                static_cast<float>(-Size.Height * center.Y * 0.005 - Size.Height * 0.5)};

  if (IsPictureKind(fProps->Kind())) {
    FrameBorder = Border;
    if (!Border.FitAspect) FrameBorder.Aspect = 0;
    // The frame zoom is the reciprocal of the current zoom. For example, a zoom of 200 % gives 50.
    FrameBorder.Zoom = static_cast<float>(100 / (CurrentZoom() * 0.01));
    FrameBorder.Pan = {CurrentOffsX(), CurrentOffsY()};
    // Any zoom or pan forces the aspect fit, so the picture is cut to the frame instead of
    // stretched.
    FrameBorder.FitAspect =
        Border.FitAspect || FrameBorder.Zoom != 100 || FrameBorder.Pan.X != 0 || FrameBorder.Pan.Y != 0;
    const TPoint content = GetContentSize();
    float border = 0;
    ContentRect = GetBorderRects(content.X, content.Y, border, 1, FrameBorder);
    ContentSize = {FloatRectWidth(ContentRect) + 2 * border, FloatRectHeight(ContentRect) + 2 * border};
  }

  // Hidden is inherited from the parent, which is placed before its children.
  Hidden = (ChildInvis && !IsFaceShown()) || (fParent && fParent->Hidden);

  // Only a clean object is compared, against what FinishFrame recorded; an object that is already
  // dirty stays dirty.
  if (!Dirty)
    Dirty = GetOpacity() != DrawnOpacity || GetBlurAmount() != DrawnBlur || KeyFramesMoved() ||
            !SameBasisExact(Basis, oldBasis) || RectOrigin.X != oldRectOrigin.X || RectOrigin.Y != oldRectOrigin.Y ||
            !SameFloatRectExact(ContentRect, DrawnContentRect);

  // Children are placed after this object, because they read its basis, size, hidden flag and
  // world matrix.
  if (recursive)
    for (const TRef<TZylObject>& child : fChildren) child->CalcGeometry(true);
}

TMatrix3 TZylObject::GetLocalMatrix() const {
  const double sx = ScaleFactorX, sy = ScaleFactorY;
  auto f = [](double v) { return static_cast<float>(v); };
  const double sinX = SinX, cosX = CosX, sinY = SinY, cosY = CosY, sinZ = SinZ, cosZ = CosZ;
  // Row 0 is the x axis scaled by sx; rows 1 and 2 are the y and z axes, both scaled by sy.
  return {{{f(sx * cosY * cosZ), f(sx * cosY * sinZ), f(sx * sinY)},
           {f(sy * (sinX * sinY * cosZ - cosX * sinZ)), f(sy * (sinX * sinY * sinZ + cosX * cosZ)),
            f(-sy * sinX * cosY)},
           {f(-sy * (cosX * sinY * cosZ + sinX * sinZ)), f(sy * (sinX * cosZ - cosX * sinY * sinZ)),
            f(sy * cosX * cosY)}}};
}

void TZylObject::CalcMatrix(T3DVector& x, T3DVector& y, T3DVector& z) {
  const float angles[3] = {CurrentAngleX(), CurrentAngleY(), CurrentAngle()};
  // Extended-precision sines are dear; most objects keep their angles.
  if (!fTrigValid || angles[0] != fTrigAngles[0] || angles[1] != fTrigAngles[1] || angles[2] != fTrigAngles[2]) {
    const long double a = angles[0] * kDegToRad, b = angles[1] * kDegToRad, c = angles[2] * kDegToRad;
    CosX = static_cast<double>(std::cos(a));
    CosY = static_cast<double>(std::cos(b));
    CosZ = static_cast<double>(std::cos(c));
    SinX = static_cast<double>(std::sin(a));
    SinY = static_cast<double>(std::sin(b));
    SinZ = static_cast<double>(std::sin(c));
    std::copy(angles, angles + 3, fTrigAngles);
    fTrigValid = true;
  }
  const TMatrix3 local = GetLocalMatrix();
  // The parent's WorldMatrix must already be current, which the top-down order of CalcGeometry
  // ensures.
  WorldMatrix = fParent ? MultiplyMatrix3(local, fParent->WorldMatrix) : local;
  // Pushing the unit vectors through the matrix yields its rows: the object's axes in world space.
  x = TransformVector3({1, 0, 0}, WorldMatrix);
  y = TransformVector3({0, 1, 0}, WorldMatrix);
  z = TransformVector3({0, 0, 1}, WorldMatrix);
}

T3DPoint TZylObject::CalcPosition() {
  const T3DBasis parentBasis = GetParentBasis();
  const TFloatSize parentSize = GetParentSize();
  const TFloatPoint pos = CurrentPos();
  double x = pos.X, y = pos.Y;
  // In percent mode a position of 100 reaches half the parent's side, so the value is measured
  // from the parent's centre. For example, parent width 1920 and X 50 give 480.
  if (PosMode == kPosPercent) {
    x = parentSize.Width * static_cast<double>(pos.X) * 0.005;
    y = parentSize.Height * static_cast<double>(pos.Y) * 0.005;
  }
  const TFloatPoint from = PlacementOrigin();
  x += from.X;
  y += from.Y;
  // Depth is scaled by the parent's height in the same way, with 100 equal to half the height.
  const double z = CurrentPosZ() * static_cast<double>(parentSize.Height) / 200;
  return BasisMapPoint(parentBasis, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

bool TZylObject::IsFaceShown() const noexcept { return fFrontFacing ? !HideFront : !HideBack; }

bool TZylObject::MapScreenPoint(float& u, float& v, TFloatPoint point) {
  TZylSlide* slide = GetSlide();
  const T3DBasis saved = Basis;
  if (!BasisValid) {
    if (!CanHitDegenerate()) return false;
    const double w = slide->Size.Width, h = slide->Size.Height;
    Basis.InvDet = 1000000 / (slide->CurrentScaleY() * (slide->CurrentScaleX() * w / 100 * h) / 100);
  }
  const T3DPoint eye = slide->GetEyePoint();
  const TUnprojected q = UnprojectToBasis(Basis, point, {eye.X, eye.Y}, eye.Z, kPerspective);
  const T3DPoint local = PointTo3DBasisZScaled(Basis, {q.Point.X, q.Point.Y, q.Depth}, kPerspective);
  Basis = saved;
  u = local.X;
  v = local.Y;
  // The bounds are inclusive on all four edges.
  return RectOrigin.X <= u && u <= RectOrigin.X + Size.Width && RectOrigin.Y <= v && v <= RectOrigin.Y + Size.Height;
}

void TZylObject::GetCorners(T3DPoint (&corners)[4], float margin) {
  const float left = RectOrigin.X, top = RectOrigin.Y;
  const float right = left + Size.Width, bottom = top + Size.Height;
  // The corners are taken clockwise from the top left: top left, top right, bottom right, bottom
  // left.
  corners[0] = BasisMapPoint(Basis, left, top, 0);
  corners[1] = BasisMapPoint(Basis, right, top, 0);
  corners[2] = BasisMapPoint(Basis, right, bottom, 0);
  corners[3] = BasisMapPoint(Basis, left, bottom, 0);
  if (margin == 0) return;
  // A margin pushes each corner outward along the normalised axes, by the same distance on every
  // side whatever the scale.
  const T3DVector nx = Normalize3D(Basis.AxisX), ny = Normalize3D(Basis.AxisY);
  const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int i = 0; i < 4; ++i)
    corners[i] = Add3DVectorTo3DPoint(corners[i], Combine3DVectors(nx, ny, signs[i][0] * margin, signs[i][1] * margin));
}

void TZylObject::GetScreenCorners(TFloatPoint (&corners)[4], float margin) {
  T3DPoint space[4];
  GetCorners(space, margin);
  const T3DPoint eye = GetSlide()->GetEyePoint();
  for (int i = 0; i < 4; ++i)
    corners[i] = ProjectPerspective({space[i].X, space[i].Y}, space[i].Z, {eye.X, eye.Y}, eye.Z, kPerspective);
}

// --- Measuring ---

void TZylObject::CollectKeyFrameTimes(std::vector<TZylKeyFrame*>& list) {
  const TZylKeyFrameList& keyFrames = fProps->KeyFrames();
  for (int32_t i = 0; i < keyFrames.Count(); ++i) {
    TZylKeyFrame* keyFrame = keyFrames.At(i);
    // Key frames are deduplicated by time, and the first frame found for a time is kept; the
    // search is linear for each frame.
    const bool known = std::any_of(list.begin(), list.end(),
                                   [&](const TZylKeyFrame* other) { return other->Time() == keyFrame->Time(); });
    if (!known) list.push_back(keyFrame);
  }
  for (const TRef<TZylObject>& child : fChildren) child->CollectKeyFrameTimes(list);
}

void TZylObject::ResetMaxExtent() {
  MaxExtent = {0, 0};
  // The depth starts far away, so the first corner found sets it.
  NearestDepth = 1000000;
  for (const TRef<TZylObject>& child : fChildren) child->ResetMaxExtent();
}

void TZylObject::UpdateMaxExtent() {
  T3DPoint c[4];
  GetCorners(c, 0);
  // The longer of the two opposite edges counts for each side, so a perspective-skewed rectangle
  // is measured at its widest.
  const double width = std::max(Distance3D(c[0], c[1]), Distance3D(c[3], c[2]));
  const double height = std::max(Distance3D(c[0], c[3]), Distance3D(c[1], c[2]));
  const double zoom = CurrentZoom() * 0.01;
  MaxExtent.Width = static_cast<float>(std::max<double>(MaxExtent.Width, width * zoom));
  MaxExtent.Height = static_cast<float>(std::max<double>(MaxExtent.Height, height * zoom));
  for (const T3DPoint& corner : c) NearestDepth = std::min<double>(NearestDepth, corner.Z);
  for (const TRef<TZylObject>& child : fChildren) child->UpdateMaxExtent();
}

void TZylObject::UpdateTextureSize(bool report, bool& changed) {
  // The camera distance is negative, since the eye lies at negative z. With a slide height of 1080
  // it is about -1871. Depth 0 then gives f = 1, and depth 1871 gives f = 0.5. An object at or
  // behind the eye plane gets the cap of 10.
  const double d = GetSlide()->GetEyePoint().Z / static_cast<double>(kPerspective);
  const double f = d < NearestDepth ? 1 / (1 - NearestDepth / d) : 10;
  // From here on, NearestDepth holds the perspective factor, not a depth.
  NearestDepth = f;
  const auto width = static_cast<float>(MaxExtent.Width * f), height = static_cast<float>(MaxExtent.Height * f);
  // In report mode the size is compared within 1e-6, and only a real move sets changed. Once
  // changed is set, the size is just assigned.
  if (report && !changed) {
    const bool movedX = SetIfChanged(TextureSize.Width, width);
    const bool movedY = SetIfChanged(TextureSize.Height, height);
    changed = movedX || movedY;
  } else {
    TextureSize = {width, height};
  }
  if (changed) TextureSizeChanged();
  // Each child starts from this object's flag; siblings do not pass theirs on.
  for (const TRef<TZylObject>& child : fChildren) {
    bool childChanged = changed;
    child->UpdateTextureSize(report, childChanged);
  }
}

}  // namespace tamrel

// ===================== The slide =====================

namespace tamrel {

namespace {

int32_t TimesInteger(TIniList* times, const UString& key, int32_t defaultValue) {
  return IniGetInteger(IniFindItem(times, key), defaultValue);
}

// For example, index 3 gives "opt_synchpos3".
UString SyncKey(int32_t index) { return u"opt_synchpos" + IntegerToText(index); }

TRef<TIniList> CopyList(TIniList* list) {
  if (!list) return nullptr;
  // The copy starts empty and then takes every item, so later edits to the original do not reach
  // the slide.
  TRef<TIniList> copy = list->NewEmpty();
  IniCopyItems(copy.Get(), list);
  return copy;
}

// "ScaleTimes": the slide's length without its outgoing transition, and the
// two transition lengths, when its key frames were made; 0 where missing or
// malformed.
struct TScaleTimes {
  int32_t Length = 0, Incoming = 0, Outgoing = 0;
};

TScaleTimes ReadScaleTimes(TIniList* slideSection) {
  UString parts[3];
  int32_t values[3] = {0, 0, 0};
  // At most three parts are read, and a part that fails to parse counts as 0.
  const int32_t count = SplitText(IniGetString(IniFindItem(slideSection, u"ScaleTimes")), parts, 2);
  for (int32_t i = 0; i < std::min(count, 3); ++i)
    if (TryTextToInt(parts[i], values[i]) != 0) values[i] = 0;
  return {values[0], values[1], values[2]};
}

}  // namespace

TZylSlide::TZylSlide(TZylSlideHost* host, int32_t loopIndex, TRefObject* owner)
    : TZylObject(nullptr, MakeRef<TZylObjectProps>().Get()), fHost(host), fOwner(owner), fLoopIndex(loopIndex) {
  // A slide positions itself in absolute units.
  PosMode = kPosAbsolute;
}

void TZylSlide::Cleanup() {
  Filter.Reset();
  fBackgroundGrade.Reset();
  ColorLookup.Reset();
  BackgroundImages.clear();
  fKeyFrameTimes.clear();
  fBackdropBack.clear();
  fBackdropFront.clear();
  // The copied ini lists are released only after the object tree is cleaned up.
  TZylObject::Cleanup();
  fMainCopy.Reset();
  fSectionCopy.Reset();
  fTimesCopy.Reset();
}

std::optional<double> TZylSlide::TimeScale(TIniList* slideSection, double slideLength, double outgoing) const {
  const int32_t mode = IniGetInteger(IniFindItem(slideSection, u"ScaleMode"), 0);
  if (mode != 1 && mode != 2) return std::nullopt;
  const TScaleTimes times = ReadScaleTimes(slideSection);
  // Mode 1 scales the whole length, and mode 2 the length without the outgoing transition. With
  // stored times 8000 and 2000 and a new length of 15000 that includes 2000 outgoing, mode 1 gives
  // 15000 / 10000 = 1.5 and mode 2 gives 13000 / 8000 = 1.625.
  const double divisor = mode == 1 ? static_cast<double>(times.Length) + times.Outgoing : times.Length;
  if (divisor == 0) return std::nullopt;
  const double dividend = mode == 1 ? slideLength : slideLength - outgoing;
  // The factor is rounded to float precision before it is returned as a double.
  return static_cast<float>(dividend / divisor);
}

void TZylSlide::Load(TIniList* mainList, TIniList* slideSection, TIniList* timesList, bool copyLists,
                     int32_t slideIndex, double beginEffectLength, double endEffectLength, bool keepTimes) {
  fMeasured = false;
  if (copyLists) {
    fMainCopy = CopyList(mainList);
    fSectionCopy = CopyList(slideSection);
    fTimesCopy = CopyList(timesList);
    mainList = fMainCopy.Get();
    slideSection = fSectionCopy.Get();
    timesList = fTimesCopy.Get();
  }
  SlideIndex = slideIndex;
  const int32_t count = TimesInteger(timesList, u"opt_slidescount", 0);
  if (!keepTimes) {
    // Slides count from 1 here. For example, with 5 slides, index 2 begins at opt_synchpos2 and
    // ends at opt_synchpos3. Index 0 begins at 0, and the last index ends at its own begin.
    BeginTime = slideIndex >= 1 && count >= slideIndex ? TimesInteger(timesList, SyncKey(slideIndex), 0) : 0;
    EndTime = slideIndex < 0 || slideIndex >= count ? BeginTime
                                                    : TimesInteger(timesList, SyncKey(slideIndex + 1),
                                                                   static_cast<int32_t>(BeginTime));
  }
  BeginEffectLength = beginEffectLength;
  EndEffectLength = endEffectLength;

  const auto incoming = static_cast<int32_t>(std::nearbyint(beginEffectLength));
  const auto outgoing = static_cast<int32_t>(std::nearbyint(endEffectLength));
  // The length includes the outgoing transition, matching what TimeScale divides.
  const int32_t length = static_cast<int32_t>(std::nearbyint(EndTime - BeginTime)) + outgoing;
  const std::optional<double> scale = TimeScale(slideSection, length, outgoing);
  ReadBackground(mainList, slideSection);
  Name = slideSection ? slideSection->Key().ToText() : UString();

  TIniObject* root = GetOrCreateRootContainer(slideSection);
  const kxZylKeyFrames::TSlideTiming timing{length, incoming, outgoing};
  if (!scale) {
    fProps->Load(root, timing);
  } else {
    // A factor of 0 (a slide without length) still takes this road: the
    // props then keep the stored times.
    const TScaleTimes stored = ReadScaleTimes(slideSection);
    // The props load their key frames at the times they were stored for, and then SetSlideTiming
    // stretches them by the factor to the slide's current timing.
    fProps->Load(root, {stored.Length + stored.Outgoing, stored.Incoming, stored.Outgoing});
    fProps->SetSlideTiming(timing, false, *scale);
  }
  // Children are built only once the slide's own props are loaded.
  CreateChildren();
}

double TZylSlide::GetTimeOrigin(uint8_t kind) {
  switch (kind) {
    // Example with begin 1000, begin effect 500, end 6000 and end effect 700: the previous effect
    // ends at 1500, the next effect begins at 6000, and the slide ends at 6700. Unknown kinds give
    // 0.
    case kOriginSlideBegin: return BeginTime;
    case kOriginPrevEffectEnd: return BeginTime + BeginEffectLength;
    case kOriginNextEffectBegin: return EndTime;
    case kOriginSlideEnd: return EndTime + EndEffectLength;
    default: return 0;
  }
}

T3DBasis TZylSlide::GetParentBasis() {
  T3DBasis basis{};
  // A slide's children are placed around the slide's centre.
  Init3DBasis(basis, {Size.Width / 2, Size.Height / 2, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  return basis;
}

// The slide itself is never hit; only its children are.
bool TZylSlide::MapScreenPoint(float& /*u*/, float& /*v*/, TFloatPoint /*point*/) { return false; }

// The eye sits over the centre, at a distance of one slide height in negative z.
T3DPoint TZylSlide::GetEyePoint() const noexcept { return {Size.Width / 2, Size.Height / 2, -Size.Height}; }

void TZylSlide::UpdateTime(bool recursive, double time) {
  // LocalTime is set before the base pass, so objects that read it during the update see the new
  // time.
  LocalTime = time - BeginTime;
  TZylObject::UpdateTime(recursive, time);
}

void TZylSlide::SetTime(bool recursive, double time) {
  // A repeated time with nothing changed and no forced update skips the whole tree.
  if (time == LastTime && !ForceUpdate && !IsChanged()) return;
  TZylObject::SetTime(recursive, time);
  LastTime = time;
}

void TZylSlide::CalcGeometry(bool recursive) {
  if (!InMeasure) {
    // A measure size that is unset or not positive falls back to the slide size.
    if (!(MeasureSize.Width > 0) || !(MeasureSize.Height > 0)) MeasureSize = Size;
    // Measuring runs only outside a measuring pass, and MeasureObjectSizes runs it once per load
    // or new size.
    MeasureObjectSizes(true);
  }
  TZylObject::CalcGeometry(recursive);
}

void TZylSlide::SetMeasureSize(TFloatSize size) {
  // A new size measures again; measuring is otherwise once per load.
  if (size.Width != MeasureSize.Width || size.Height != MeasureSize.Height) fMeasured = false;
  MeasureSize = size;
  if (!InMeasure) MeasureObjectSizes(true);
}

void TZylSlide::MeasureObjectSizes(bool report) {
  if (fMeasured) return;
  // The flag is set first, so the SetTime calls below cannot start measuring again.
  fMeasured = true;
  // The current time is saved so it can be restored after the key frame times are visited.
  MeasureTime = LocalTime + BeginTime;
  fKeyFrameTimes.clear();
  CollectKeyFrameTimes(fKeyFrameTimes);
  ResetMaxExtent();
  // The key frames stay alive: the props hold them and nothing reloads
  // while measuring.
  for (TZylKeyFrame* keyFrame : fKeyFrameTimes) {
    // InMeasure stops CalcGeometry from measuring again and lets texts skip their work during this
    // pass.
    InMeasure = true;
    SetTime(true, keyFrame->Time() + BeginTime);
    InMeasure = false;
    bool cancel = false;
    HostLoadCallback(this, this, cancel);
    // A cancelled load stops the sampling; the extents gathered so far are still used.
    if (cancel) break;
    for (int32_t i = 0; i < ChildCount(); ++i) GetChild(i)->UpdateMaxExtent();
  }
  InMeasure = true;
  SetTime(true, MeasureTime);
  InMeasure = false;
  // The slide's texture size is its scale applied to the measure size. For example, 100 % of 1920
  // x 1080 is 1920 x 1080.
  TextureSize = {CurrentScaleX() * MeasureSize.Width / 100, CurrentScaleY() * MeasureSize.Height / 100};
  for (int32_t i = 0; i < ChildCount(); ++i) {
    // Each child starts with its own flag cleared.
    bool changed = false;
    GetChild(i)->UpdateTextureSize(report, changed);
  }
}

void TZylSlide::SetBackdropObjects(TZylObject* backTree, TZylObject* frontTree) {
  // Plain pointers to the trees' children are taken at this moment; children added later are not
  // seen, and the lists hold no references.
  auto fill = [](std::vector<TZylObject*>& list, TZylObject* tree) {
    list.clear();
    if (tree)
      for (int32_t i = 0; i < tree->ChildCount(); ++i) list.push_back(tree->GetChild(i));
  };
  fill(fBackdropBack, backTree);
  fill(fBackdropFront, frontTree);
}

void TZylSlide::DrawBackdrop(TCustom3DDrawer* drawer) {
  TFloatPoint corners[4];
  GetScreenCorners(corners, 0);
  T3DScreen* screen = drawer->Screen();
  const TDrawState state = screen ? screen->GetDrawState() : TDrawState();
  TRenderTargetTexture* layer = nullptr;
  // Front backdrop objects are drawn together with the backdrop's background into one layer, so
  // the layer can be faded as a whole.
  if (!fBackdropFront.empty()) {
    layer = drawer->BeginLayer();
    DrawBackground(drawer, corners, Backdrop, 255);
    for (TZylObject* object : fBackdropFront) drawer->DrawObject(object);
    drawer->EndLayer();
  }
  if (screen) screen->SetDrawState(state);
  DrawBackground(drawer, corners, Background, 255);
  for (TZylObject* object : fBackdropBack) {
    // Centred in the viewport by its own slide's size.
    TDrawState moved = state;
    const TRect& view = state.Viewport;
    const TFloatSize own = object->GetSlide()->Size;
    // Each back object is centred in the viewport by its own slide's size. For example, a
    // 1920-wide viewport and a 1280-wide slide move it by 320 plus the viewport's left edge.
    moved.TranslationX += ((view.Right - view.Left) - own.Width) / 2.0 + view.Left;
    moved.TranslationY += ((view.Bottom - view.Top) - own.Height) / 2.0 + view.Top;
    if (screen) screen->SetDrawState(moved);
    drawer->DrawObject(object);
  }
  if (screen) screen->SetDrawState(state);
  // Example: opacity 0.5 gives 255 - trunc(127.5) = 128, and opacity 1 gives 255.
  const float alpha = 255 - std::trunc((1 - BackdropOpacity) * 255);
  if (layer)
    drawer->DrawLayer(layer, alpha, state);
  else
    DrawBackground(drawer, corners, Backdrop, static_cast<uint8_t>(std::clamp(alpha, 0.0f, 255.0f)));
}

void TZylSlide::Draw(TCustom3DDrawer* drawer) {
  // A first object that covers the viewport hides the backdrop, which is
  // then drawn only if that object drew nothing.
  TZylObject* cover = ForegroundOnly ? nullptr : BackdropCover(drawer);
  if (!ForegroundOnly && !cover) DrawBackdrop(drawer);
  // The slide records its frame before its children are drawn.
  FinishFrame(false);
  int32_t first = 0;
  // In the foreground pass of a foreground-only slide, drawing starts after the first splitter
  // child; without a splitter every child is drawn.
  if (drawer->ForegroundPass() && ForegroundOnly)
    for (int32_t i = 0; i < ChildCount(); ++i)
      if (GetChild(i)->IsSplitter) {
        first = i + 1;
        break;
      }
  for (int32_t i = first; i < ChildCount(); ++i) {
    drawer->DrawObject(GetChild(i));
    // The backdrop is drawn late only when the covering first child drew nothing in this frame.
    if (cover && i == first && !cover->ContentDrawn()) DrawBackdrop(drawer);
  }
}

TZylObject* TZylSlide::BackdropCover(TCustom3DDrawer* drawer) {
  // Backdrop objects are drawn for their own sake (their clips advance).
  if (ChildCount() == 0 || !fBackdropFront.empty() || !fBackdropBack.empty()) return nullptr;
  TZylObject* first = GetChild(0);
  // Only the very first child is asked whether it covers the slide.
  return first && first->CoversSlideOpaquely(drawer) ? first : nullptr;
}

void TZylSlide::PrepareTextures(TCustom3DDrawer* drawer) {
  // Each drawer is prepared once; a different drawer prepares again.
  if (!drawer->IsReady() || PreparedFor == drawer) return;
  CalcGeometry(true);
  // Only a picture background has a texture to mark.
  if (Background.Style == kBackPicture) {
    float tileW = 0, tileH = 0;
    if (TImage* picture = GetBackgroundImage(Background, tileW, tileH)) drawer->MarkTextureUsed(picture, {});
  }
  TZylObject::PrepareTextures(drawer);
  if (Filter && Filter->Effect && Filter->Effect->Kind == kEffectCustom) {
    const TRect output = drawer->GetViewRect();
    // The custom effect's renderer is created on first use and re-bound to the drawer's output
    // rectangle every time.
    if (!Filter->Renderer)
      Filter->Renderer = CreateEffectFilter(output, Filter->Effect.Get(), this, Filter->Time, Filter->SmoothLine);
    if (auto* renderer = dynamic_cast<TSlideEffFilter*>(Filter->Renderer.Get())) {
      renderer->SetOutputRect(output);
      renderer->PrepareForDrawer(drawer);
    }
  }
  PreparedFor = drawer;
}

// --- TZylDialog ---

void TZylDialog::Draw(TCustom3DDrawer* drawer) {
  // A dialog records its frame, hands each child to the drawer, and sets Drawn.
  FinishFrame(false);
  for (int32_t i = 0; i < ChildCount(); ++i) drawer->DrawObject(GetChild(i));
  Drawn = true;
}

// ===================== Image objects =====================

namespace {

// Sets every axis component times the factor.
T3DVector ScaledAxis(T3DVector axis, float factor) noexcept {
  return {axis.X * factor, axis.Y * factor, axis.Z * factor};
}

// The root of the tree when it is a slide, else nil (objects outside a
// slide have no show whose colour management they could follow).
TZylSlide* SlideOf(TZylObject* object) {
  while (object->Parent()) object = object->Parent();
  return dynamic_cast<TZylSlide*>(object);
}

}  // namespace

TBorderParams ReadBorderKeys(const TZylObjectProps& props, TZylSlideHost* host, bool managed, TColor& colorOut) {
  TBorderParams border;
  border.HasBorder = IniGetBool(props.FindKey(u"EnableBorder"), false);
  border.HasCrop = IniGetBool(props.FindKey(u"EnableCrop"), false);
  border.FitAspect = IniGetBool(props.FindKey(u"EnableAspect"), false);
  border.BorderPercent = static_cast<float>(IniGetFloat(props.FindKey(u"BorderWidth"), 1.5));
  TIniItem* colorKey = props.FindKey(u"BorderColor");
  // A missing or unparsable colour falls back to opaque white.
  const TColor color = colorKey ? StrToColor(IniGetRawValue(colorKey), 0xFFFFFFFF) : 0xFFFFFFFF;
  border.Color = ColorToFColorA(color);
  colorOut = color;
  // colorOut stays the raw colour unless a border is shown under colour management. Then its RGB
  // is converted and its alpha kept.
  if (border.HasBorder && managed)
    colorOut = (ConvertColorToProfile(host ? host->ColorProfile.Get() : nullptr, color) & 0xFFFFFF) |
               (color & 0xFF000000);
  TCommaList crop;
  IniSplitValue(props.FindKey(u"CropRect"), crop, ',');
  // The crop is applied only when CropRect has exactly four parts; a missing part inside the list
  // reads as 0.
  if (crop.Count() == 4) {
    border.CropLeft = static_cast<float>(crop.ItemFloatDef(0, 0));
    border.CropTop = static_cast<float>(crop.ItemFloatDef(1, 0));
    border.CropRight = static_cast<float>(crop.ItemFloatDef(2, 0));
    border.CropBottom = static_cast<float>(crop.ItemFloatDef(3, 0));
  }
  border.Aspect = static_cast<float>(IniGetFloat(props.FindKey(u"Aspect"), 0));
  // Zoom and pan always start neutral; PlaceAtScale sets them per frame.
  border.Zoom = 100;
  border.Pan = {0, 0};
  return border;
}

TImageAnimationParams ReadAnimationKeys(const TZylObjectProps& props) {
  TImageAnimationParams anim;
  anim.AnimEnable = IniGetBool(props.FindKey(u"AnimEnable"), false);
  // The project may say 0 or less: a grid has at least one cell each way.
  anim.AnimColumns = std::max(IniGetInteger(props.FindKey(u"AnimColumns"), 1), 1);
  anim.AnimRows = std::max(IniGetInteger(props.FindKey(u"AnimRows"), 1), 1);
  // Cells past the grid are never shown, so the count never needs to pass
  // it; the cap keeps a huge count from allocating its interval array.
  const int64_t cells = std::min<int64_t>(int64_t{anim.AnimColumns} * anim.AnimRows, TZylImage::kMaxAnimCells);
  // Example: 4 columns and 3 rows give 12 cells, so an AnimCount of 20 is cut to 12.
  anim.AnimCount = static_cast<int32_t>(std::min<int64_t>(IniGetInteger(props.FindKey(u"AnimCount"), 0), cells));
  ParseAnimIntervals(IniGetRawValue(props.FindKey(u"AnimInterval")).ToAnsi(), anim);
  anim.AnimRepCount = IniGetInteger(props.FindKey(u"AnimRepCount"), 0);
  anim.AnimOffset = IniGetFloat(props.FindKey(u"AnimOffset"), 0);
  return anim;
}

TZylImage::TZylImage(TZylObject* parent, TZylObjectProps* props) : TZylObject(parent, props) {
  // Defaults match ReadBorderKeys: a 1.5 % border, opaque white, and no zoom.
  Animation = DefaultAnimationParams;
  Border.BorderPercent = 1.5f;
  Border.Color = ColorToFColorA(0xFFFFFFFF);
  Border.Zoom = 100;
}

void TZylImage::Cleanup() {
  fPicture.Reset();
  fPreviousPicture.Reset();
  PreparedShadow.Reset();
  ColorLookup.Reset();
  TZylObject::Cleanup();
}

bool TZylImage::IsChanged() {
  // An animated picture also counts as changed when its current cell differs from the one last
  // drawn.
  return TZylObject::IsChanged() || CurrentFrame() != FrameIndex;
}

void TZylImage::CalcGeometry(bool recursive) {
  LoadImage();
  UpdateShadow();
  // An effect-buffer image takes the slide's size as its source size.
  if (ReplaceWithEffectBuffer != 0)
    if (TZylSlide* slide = SlideOf(this)) {
      SetSourceSize(slide->Size);
      UpdateLayout();
    }
  TZylObject::CalcGeometry(recursive);
  // The size level is chosen after the geometry, because it reads TextureSize and ContentRect.
  ChooseSizeLevel();
}

void TZylImage::ChooseSizeLevel() {
  // An unknown texture size keeps the previous level.
  if (TextureSize.Width <= 0 || TextureSize.Height <= 0) return;
  if (IsAnimated()) {
    // Animated pictures always use the full-size atlas.
    SizeLevel = 0;
  } else {
    TZylSlideHost* host = GetHost();
    const double oversampling = host ? host->TextureOversampling : 1;
    const double w = std::max(1.0, std::nearbyint(TextureSize.Width * oversampling));
    const double h = std::max(1.0, std::nearbyint(TextureSize.Height * oversampling));
    constexpr double kMax = 2147483647.0;
    // Sizes that do not fit int32 fall back to level 0 instead of overflowing the conversion.
    if (w >= kMax || h >= kMax)
      SizeLevel = 0;
    else
      SizeLevel = MipLevelForSize({static_cast<int32_t>(std::nearbyint(FloatRectWidth(ContentRect))),
                                   static_cast<int32_t>(std::nearbyint(FloatRectHeight(ContentRect)))},
                                  static_cast<int32_t>(w), static_cast<int32_t>(h));
  }
  // A texture already prepared at a coarser level is not replaced by a finer one.
  if (MarkedLevel > 0 && MarkedLevel > SizeLevel) SizeLevel = MarkedLevel;
}

void TZylImage::ReadParams() {
  // The setters here release the picture when its name or alpha handling changes, so the next
  // LoadImage loads it again.
  const TZylObjectProps& p = *Props();
  SetAntialiased(IniGetBool(p.FindKey(u"Antialiased"), true));
  SetFiltering(static_cast<uint8_t>(IniValueIndex(p.FindKey(u"Filtering"), kFilteringNames, true, kFilterDefault)));
  SetImageName(IniGetString(p.FindKey(u"ImageName")));
  SetMipLodBias(static_cast<float>(IniGetFloat(p.FindKey(u"MipLodBias"), 0)));
  ReplaceWithEffectBuffer = static_cast<uint8_t>(IniGetInteger(p.FindKey(u"ReplaceWithEffectBuffer"), 0));
  TZylSlide* slide = SlideOf(this);
  // Colour management follows the slide at the root; objects outside a slide read their border
  // unmanaged.
  const TBorderParams border = ReadBorderKeys(p, GetHost(), slide && slide->ColorManaged(), BorderColorOut);
  SetBorderParams(border);
  FrameBorder = border;
  SetAnimationParams(ReadAnimationKeys(p));
  ImageIndex = IniGetInteger(p.FindKey(u"ImageIndex"), kNoImageIndex);
  SetRestoreAlpha(IniGetInteger(p.FindKey(u"RestoreAlpha"), 0));
  // An already loaded picture refreshes the aspect kept in the props.
  if (fPicture) Props()->UpdateAspect(fPicture->Params().Size.X, fPicture->Params().Size.Y);
  TZylObject::ReadParams();
}

TPoint TZylImage::GetContentSize() {
  // An effect-buffer image's content is the slide's size, rounded to whole pixels.
  if (ReplaceWithEffectBuffer != 0) {
    TZylSlide* slide = SlideOf(this);
    if (!slide) return {0, 0};
    return {static_cast<int32_t>(std::nearbyint(slide->Size.Width)),
            static_cast<int32_t>(std::nearbyint(slide->Size.Height))};
  }
  return fPicture ? PictureSize : TPoint{0, 0};
}

void TZylImage::PrepareTextures(TCustom3DDrawer* drawer) {
  LoadImage();
  if (Size.Width > 0 && Size.Height > 0 && fPicture && drawer->IsReady()) {
    // Textures and the shadow are marked only for an image with a size and a picture, and only
    // when the drawer is ready.
    MarkImageTexture(drawer);
    UpdateShadow();
    if (PreparedShadow) PreparedShadow->MarkTextureUsed(drawer);
  }
  TZylObject::PrepareTextures(drawer);
}

void TZylImage::FinishFrame(bool recursive) {
  // The drawn cell is recorded, so IsChanged can notice the next one.
  FrameIndex = CurrentFrame();
  TZylObject::FinishFrame(recursive);
}

// Under group opacity the group applies the fade, so the image draws itself at 100.
float TZylImage::DrawOpacity() { return UsesGroupOpacity() ? 100 : GetOpacity(); }

void TZylImage::GetDrawParams(TImageDrawParams& params, TCustom3DDrawer* drawer) {
  params = TImageDrawParams();
  const bool animated = IsAnimated();
  // Perspective-correct drawing follows the antialiasing flag, except for animated pictures.
  params.Perspective = Antialiased && !animated ? 1 : 0;
  params.Premultiplied =
      fPicture && fPicture->Params().PixelFormat && fPicture->Params().PixelFormat->HasAlpha() ? 1 : 0;
  params.Opacity = DrawOpacity();
  params.FilterMode = Filtering;
  params.Level = SizeLevel;
  params.TextureValue = MipLodBias;
  params.SpriteSheet = animated ? 1 : 0;
  params.Columns = animated ? Animation.AnimColumns : 1;
  params.Rows = animated ? Animation.AnimRows : 1;
  // The border colour rides along in ItemValue for still pictures only.
  if (Border.HasBorder && !animated) params.ItemValue = static_cast<int32_t>(BorderColorOut);
  // An object whose grade is applied to its whole group gets no grade of its own.
  if (!UsesGroupColorGrade() && drawer) GetColorGrade(params.Grade, drawer);
  params.MapKind = RestoreAlpha;
  params.UseTint = 1;
}

UString TZylImage::ResourceName() {
  // An effect-buffer image names an effect resource. ImageName is overwritten here with the screen
  // size. For example, index 2, a 1280 x 720 buffer and a 1920 x 1080 screen give
  // "EffectResource:2, 1280, 720, 1920, 1080".
  if (ReplaceWithEffectBuffer > 0) {
    TZylSlideHost* host = GetHost();
    const TPoint screen = host ? host->ScreenSize : TPoint{0, 0};
    const TPoint buffer = host ? host->GetEffectBufferSize() : TPoint{0, 0};
    ImageName = IntegerToText(screen.X) + u", " + IntegerToText(screen.Y);
    return u"EffectResource:" + IntegerToText(ReplaceWithEffectBuffer) + u", " + IntegerToText(buffer.X) + u", " +
           IntegerToText(buffer.Y) + u", " + ImageName;
  }
  // RestoreAlpha 1 routes the name through the "Mask: " resolver.
  UString name = RestoreAlpha == 1 ? u"Mask: " + ImageName : ImageName;
  if (IsAnimated()) {
    // An animated picture that is not a GIF is asked for under its name with the extension
    // replaced.
    if (ExtractExtension(name) != u".gif") name = ReplaceExtension(name, u".gif|framesatlas");
  }
  return name;
}

void TZylImage::LoadImage() {
  // An already loaded picture is kept; only ReleasePicture makes this function load again.
  if (fPicture) return;
  TZylSlideHost* host = GetHost();
  TFileAccessor* accessor = host ? host->FileAccessor() : nullptr;
  const UString name = ResourceName();
  if (accessor) fPicture = accessor->GetImage(name);
  if (fPicture) Props()->UpdateAspect(fPicture->Params().Size.X, fPicture->Params().Size.Y);
  // Only now: a picture shared by the old and the new name stays loaded.
  fPreviousPicture.Reset();
  ColorLookup.Reset();
  if (!fPicture) return;
  PictureSize = fPicture->Params().Size;
  SetSourceSize({static_cast<float>(PictureSize.X), static_cast<float>(PictureSize.Y)});
  TZylSlide* slide = SlideOf(this);
  // The colour cube is made only for a managed slide and a picture whose profile yields a
  // transform.
  if (ReplaceWithEffectBuffer == 0 && slide && slide->ColorManaged() && fPicture->Store())
    if (TRef<TColorTransform> transform =
            CreateColorTransform(fPicture->Store()->ColorProfile(), host->ColorProfile.Get())) {
      ColorLookup = NewSysBitmap(kCubeSteps, kCubeRows, FormatR8G8B8);
      FillIdentityCube24(ColorLookup.Get());
      transform->Apply(ColorLookup.Get());
    }
  UpdateLayout();
  // JustLoaded makes UpdateShadow build the shadow anew for the new picture.
  JustLoaded = true;
}

void TZylImage::UpdateLayout() {
  if (!fPicture) return;
  const float pictureW = static_cast<float>(PictureSize.X), pictureH = static_cast<float>(PictureSize.Y);
  if (IsAnimated()) {
    // An animated picture shows one grid cell. For example, 1024 x 512 with 4 columns and 2 rows
    // gives a 256 x 256 cell.
    const TFloatSize cell{pictureW / static_cast<float>(Animation.AnimColumns),
                          pictureH / static_cast<float>(Animation.AnimRows)};
    SetSourceSize(cell);
    ContentSize = cell;
    BorderOffset = {0, 0};
    ContentRect = {0, 0, pictureW, pictureH};
    LayoutRect = ContentRect;
    return;
  }
  Border.Zoom = 100;
  Border.Pan = {0, 0};
  TPoint size = PictureSize;
  // An effect-buffer image lays out its border on its current size, not on the picture's size.
  if (ReplaceWithEffectBuffer != 0)
    size = {static_cast<int32_t>(std::nearbyint(Size.Width)), static_cast<int32_t>(std::nearbyint(Size.Height))};
  float border = 0;
  ContentRect = GetBorderRects(size.X, size.Y, border, 1, Border);
  ContentSize = {FloatRectWidth(ContentRect) + 2 * border, FloatRectHeight(ContentRect) + 2 * border};
  SetSourceSize(ContentSize);
  BorderOffset = {border, border};
  LayoutRect = ContentRect;
}

int32_t TZylImage::CurrentFrame() {
  const TImageAnimationParams& anim = Animation;
  // A still picture, a single cell or no intervals always shows cell 0.
  if (!anim.AnimEnable || (anim.AnimColumns == 1 && anim.AnimRows == 1) || anim.AnimInterval.empty()) return 0;
  const int64_t cells = int64_t{anim.AnimColumns} * anim.AnimRows;
  const auto n = static_cast<int32_t>(
      std::min<int64_t>({cells, anim.AnimCount, static_cast<int64_t>(anim.AnimInterval.size())}));
  if (n <= 0) return 0;
  // Ends of the frames within one pass, and the latest of them.
  double total = 0, latest = 0;
  std::vector<double> ends(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    total += anim.AnimInterval[static_cast<std::size_t>(i)];
    ends[static_cast<std::size_t>(i)] = total;
    latest = i == 0 ? total : std::max(latest, total);
  }
  if (total <= 0) return 0;
  const double t = std::max(Props()->LastTime() - anim.AnimOffset, 0.0);
  // The walk leaves pass q (from 0) only while t lies past every end in it:
  // whole passes are taken off at once, the boundary staying with the
  // earlier cell.
  double passes = t > latest ? std::ceil((t - latest) / total) : 0;
  while (passes > 0 && t <= (passes - 1) * total + latest) passes -= 1;
  while (t > passes * total + latest) passes += 1;
  // Once the repeat count is used up, the last cell stays. For example, a count of 2 at t = 900
  // shows cell 2.
  if (anim.AnimRepCount > 0 && passes >= anim.AnimRepCount) return n - 1;
  const double begin = passes * total;
  for (int32_t i = 0; i < n; ++i)
    if (t <= begin + ends[static_cast<std::size_t>(i)]) return i;
  return n - 1;
}

void TZylImage::DrawContent(TCustom3DDrawer* drawer) {
  const float opacity = GetOpacity();
  // Fully transparent objects and objects without a picture draw nothing, not even a shadow.
  if (opacity == 0 || !fPicture) return;
  const bool animated = IsAnimated();
  float sx = 1, sy = 1;
  if (!animated) {
    // A still picture is stretched from its content size to the object's size, one factor per
    // axis.
    if (ContentSize.Width > 0) sx = Size.Width / ContentSize.Width;
    if (ContentSize.Height > 0) sy = Size.Height / ContentSize.Height;
  }
  const T3DVector xAxis = ScaledAxis(Basis.AxisX, sx), yAxis = ScaledAxis(Basis.AxisY, sy);
  const TFloatPoint unplaced{-RectOrigin.X, -RectOrigin.Y};
  TFloatPoint pivot{unplaced.X / sx, unplaced.Y / sy};

  // The shadow is drawn before the picture, so the picture covers it.
  if (ShadowEnable && PreparedShadow) {
    PreparedShadow->RefSize = ShadowRefSize();
    PreparedShadow->Draw(drawer, ShadowColorOut, Basis.Origin, unplaced, xAxis, yAxis, ShadowDistance,
                         static_cast<float>(ShadowAngle), opacity * ShadowOpacity / 100);
  }

  TImageDrawParams params;
  GetDrawParams(params, drawer);
  TFloatRect source = ContentRect;
  if (animated) {
    FrameIndex = CurrentFrame();
    const int32_t columns = Animation.AnimColumns, rows = Animation.AnimRows;
    // Cells run row by row. For example, 4 columns and frame 5 give column 1 and row 1.
    const int32_t c = FrameIndex % columns, r = FrameIndex / columns;
    const float w = static_cast<float>(PictureSize.X), h = static_cast<float>(PictureSize.Y);
    const TFloatRect cell{c * w / columns, r * h / rows, (c + 1) * w / columns, (r + 1) * h / rows};
    // Each cell sits in the atlas with a texel of padding on every side.
    const auto shiftX = static_cast<float>(2 * c + 1), shiftY = static_cast<float>(2 * r + 1);
    // For a 1024 x 512 atlas with 4 x 2 cells, frame 5 covers 256..512 on both axes and is read
    // from 259..515 after the padding shift of 3.
    source = {cell.Left + shiftX, cell.Top + shiftY, cell.Right + shiftX, cell.Bottom + shiftY};
    pivot = {cell.Left - RectOrigin.X, cell.Top - RectOrigin.Y};
  } else {
    // The border is drawn before the picture, which then covers its inner part.
    if (Border.HasBorder)
      drawer->DrawBorder(Basis.Origin, Basis.AxisX, Basis.AxisY, unplaced, BorderOffset, Size, BorderColorOut,
                         Antialiased ? 1 : 0, opacity);
    pivot = {ContentRect.Left - (RectOrigin.X + BorderOffset.X) / sx,
             ContentRect.Top - (RectOrigin.Y + BorderOffset.Y) / sy};
  }
  params.Crop = source;
  drawer->DrawImage(fPicture.Get(), params, Basis.Origin, pivot, xAxis, yAxis);
}

// The geometric mean of the sides sets the shadow's reference size.
float TZylImage::ShadowRefSize() { return std::sqrt(Size.Width * Size.Height); }

float TZylImage::ShadowScale() {
  // Each level quarters the area, so the scale halves. For example, 800 x 800 gives 2 at level 0
  // and 1 at level 1.
  return static_cast<float>(std::sqrt(std::pow(0.25, SizeLevel) * Size.Width * Size.Height) / 400);
}

void TZylImage::UpdateShadow() {
  if (!ShadowEnable || !fPicture || Size.Width <= 0 || Size.Height <= 0) return;
  ShadowGenerator2::TShadowParams& shadow = *Shadow;
  shadow.SetGradientFrom(255);
  shadow.SetGradientTo(255);
  shadow.SetGradientKind(8);
  shadow.SetLevel(SizeLevel);
  shadow.Animated = IsAnimated();
  shadow.SetPerItem(ShadowPerItem());
  // Animated pictures, and every class derived from the image object, shadow a whole grid cell of
  // the picture at the current level. The level is clamped to 0..30 so the shift stays defined.
  if (IsAnimated() || typeid(*this) != typeid(TZylImage)) {
    const int32_t level = std::clamp(SizeLevel, 0, 30);
    shadow.SetRect({0, 0, static_cast<float>(PictureSize.X >> level) / static_cast<float>(Animation.AnimColumns),
                    static_cast<float>(PictureSize.Y >> level) / static_cast<float>(Animation.AnimRows)});
    shadow.SetMargin({0, 0});
    shadow.SetFillAlpha(255);
  } else {
    // Still images shadow their layout rectangle and border margin, scaled by 2^-level.
    const auto s = static_cast<float>(std::pow(0.5, SizeLevel));
    shadow.SetRect({LayoutRect.Left * s, LayoutRect.Top * s, LayoutRect.Right * s, LayoutRect.Bottom * s});
    shadow.SetMargin({BorderOffset.X * s, BorderOffset.Y * s});
    shadow.SetFillAlpha(Border.Color.A);
  }
  // A matching shadow is kept unless a picture was just loaded; only its 3D flag is refreshed.
  if (PreparedShadow && PreparedShadow->Matches(shadow) && !JustLoaded) {
    PreparedShadow->Params().Shadow3D = shadow.Shadow3D;
  } else {
    TZylSlideHost* host = GetHost();
    PreparedShadow = host ? ShadowGenerator2::TShadow::CreateForImage(fPicture.Get(), fPicture->Params().Name,
                                                                       shadow, host->FileAccessor(), ShadowScale())
                          : nullptr;
  }
  JustLoaded = false;
}

void TZylImage::MarkImageTexture(TCustom3DDrawer* drawer) {
  if (!fPicture || !drawer->IsReady() || Size.Width <= 0 || Size.Height <= 0) return;
  // The level marked here is what ChooseSizeLevel later keeps from getting finer.
  MarkedLevel = SizeLevel;
  TImageDrawParams params;
  GetDrawParams(params, drawer);
  drawer->MarkTextureUsed(fPicture.Get(), params);
}

void TZylImage::ReleasePicture() {
  if (!fPicture) return;
  // The oldest picture stays: it is the one still on screen.
  if (!fPreviousPicture) fPreviousPicture = std::move(fPicture);
  fPicture.Reset();
}

void TZylImage::SetAntialiased(bool value) {
  if (Antialiased == value) return;
  Antialiased = value;
  Changed = true;
}

void TZylImage::SetFiltering(uint8_t value) {
  if (Filtering == value) return;
  Filtering = value;
  Changed = true;
}

void TZylImage::SetMipLodBias(float value) {
  if (MipLodBias == value) return;
  MipLodBias = value;
  Changed = true;
}

void TZylImage::SetImageName(const UString& value) {
  if (ImageName == value) return;
  ImageName = value;
  // A new name means a new resource name, so the picture is released for LoadImage to fetch again.
  ReleasePicture();
  Changed = true;
}

void TZylImage::SetRestoreAlpha(int32_t value) {
  if (RestoreAlpha == value) return;
  RestoreAlpha = value;
  // RestoreAlpha selects the "Mask: " prefix in ResourceName, so it also needs a new load.
  ReleasePicture();
  Changed = true;
}

void TZylImage::SetBorderParams(const TBorderParams& value) {
  if (SameBorderParams(Border, value)) return;
  Border = value;
  Changed = true;
  // A new border changes the content rectangle, so the layout is redone at once.
  UpdateLayout();
}

void TZylImage::SetAnimationParams(const TImageAnimationParams& value) {
  if (SameAnimationParams(Animation, value)) return;
  // Turning animation on or off changes the resource name; other animation changes keep the
  // picture.
  const bool nameChanges = Animation.AnimEnable != value.AnimEnable;
  Animation = value;
  if (nameChanges) ReleasePicture();
  Changed = true;
  UpdateLayout();
}

// ===================== Text objects =====================

namespace {

const UString kTextAlignNames[] = {u"Left", u"Center", u"Right"};
// The names are in the order FontStyleFromNames maps to style flags.
const char16_t* const kFontStyleNames[4] = {u"Bold", u"Italic", u"Underline", u"StrikeOut"};

// Towards zero, as the fractional part of a screen position.
float FractionalPart(double value) { return static_cast<float>(value - std::trunc(value)); }

// The largest |Scale.X| or |Scale.Y| of the key frames that set the scale.
double LargestKeyFrameScale(const TZylObjectProps& props) {
  // Key frames that do not set the scale are skipped; with none, the result is 0.
  double largest = 0;
  const TZylKeyFrameList& keyFrames = props.KeyFrames();
  for (int32_t i = 0; i < keyFrames.Count(); ++i) {
    const TZylKeyFrame* keyFrame = keyFrames.At(i);
    if (!keyFrame || !keyFrame->SetsGroup(kGroupScale)) continue;
    largest = std::max({largest, std::fabs(static_cast<double>(keyFrame->ValueOf(kParamScaleX))),
                        std::fabs(static_cast<double>(keyFrame->ValueOf(kParamScaleY)))});
  }
  return largest;
}

struct TIptcMacro {
  // A macro suffix and the IPTC dataset it reads; suffixes are compared as whole strings.
  const char16_t* Suffix;
  uint8_t Dataset;
};
constexpr TIptcMacro kIptcMacros[] = {
    {u".IPTC.DocumentTitle%>", kIptcObjectName},
    {u".IPTC.SpecialInstructions%>", kIptcSpecialInstructions},
    {u".IPTC.AuthorByline%>", kIptcByline},
    {u".IPTC.AuthorTitle%>", kIptcBylineTitle},
    {u".IPTC.City%>", kIptcCity},
    {u".IPTC.Sublocation%>", kIptcSublocation},
    {u".IPTC.ProvinceState%>", kIptcProvinceState},
    {u".IPTC.Country%>", kIptcCountry},
    {u".IPTC.OTR%>", kIptcTransmissionReference},
    {u".IPTC.Headline%>", kIptcHeadline},
    {u".IPTC.Credits%>", kIptcCredit},
    {u".IPTC.Source%>", kIptcSource},
    {u".IPTC.Copyright%>", kIptcCopyright},
    {u".IPTC.CaptionDescription%>", kIptcCaption},
    {u".IPTC.CaptionWriter%>", kIptcWriter},
};

void ClearComments(TZylObject* object) {
  // Every text in the subtree loses the comment mark.
  if (auto* text = dynamic_cast<TZylText*>(object)) text->IsComment = false;
  for (int32_t i = 0; i < object->ChildCount(); ++i) ClearComments(object->GetChild(i));
}

}  // namespace

double TextPictureScale(double targetHeight, TFloatSize natural) {
  // The target height divided by the natural height is the first guess.
  double scale = targetHeight / natural.Height;
  // A text without height would ask for an infinite (or NaN) scale, which
  // the halving below never brings down.
  if (!std::isfinite(scale)) scale = 1;
  const double w = natural.Width, h = natural.Height;
  // The scale is halved until both sides and the area fit the limits. For example, a guess of 8
  // that is too large at 8 and at 4 ends at 2.
  while (scale * h > TZylText::kMaxTextSide || scale * w > TZylText::kMaxTextSide ||
         scale * scale * w * h > TZylText::kMaxTextArea)
    scale /= 2;
  return scale;
}

TZylText::TZylText(TZylObject* parent, TZylObjectProps* props)
    : TZylImage(parent, props), fMacroParser(MakeRef<TMTParser>()) {
  // Macros in the text are resolved through this object.
  fMacroParser->OnGetValue = TMacroValueProc::Bind<&TZylText::ResolveMacro>(this);
  // Text is drawn without antialiasing; ReadParams forces the same again.
  Antialiased = false;
  SetShadowEnable(ShadowOnByDefault());
  // The base constructor has already appended this text to its parent, so IndexInParent can say
  // whether it is the caption.
  if (IsButtonCaption()) static_cast<TZylButton*>(Parent())->InitCaption(this);
}

void TZylText::Cleanup() {
  fTransformer.Reset();
  // The callback is unbound before the parser is released.
  if (fMacroParser) fMacroParser->OnGetValue = TMacroValueProc();
  fMacroParser.Reset();
  fLayout.Clear();
  fLines.clear();
  fExpandedLines.clear();
  TZylImage::Cleanup();
}

bool TZylText::IsButtonCaption() const {
  // Exactly a button: the caption calls into it, and a later class that
  // takes the button's kind is no button.
  const auto* parent = Parent();
  return parent && typeid(*parent) == typeid(TZylButton) && IndexInParent() == 0;
}

bool TZylText::ColorsEqual() const noexcept {
  // Only RGB is compared; alpha plays no part.
  return SameRGB(TextColor, TextColorHover) && SameRGB(TextColor, TextColorClick);
}

void TZylText::SetStateColor(TColor& target, TColor color) {
  const bool equalBefore = ColorsEqual();
  const TColor old = target;
  target = color & 0xFFFFFF;
  // The colour is part of the picture exactly while all three are equal.
  if (!SameRGB(old, target) && (equalBefore || ColorsEqual())) MarkTextChanged();
}

void TZylText::SetTextColor(TColor color) { SetStateColor(TextColor, color); }
void TZylText::SetTextColorHover(TColor color) { SetStateColor(TextColorHover, color); }
void TZylText::SetTextColorClick(TColor color) { SetStateColor(TextColorClick, color); }

void TZylText::SetColorState(uint8_t state) {
  ColorState = state;
  // A new state only needs a redraw with another tint, not a new picture.
  Dirty = true;
}

void TZylText::SetFontName(const UString& value) {
  if (FontName == value) return;
  FontName = value;
  Changed = true;
}

void TZylText::SetFontStyle(TFontStyleSet value) {
  if (FontStyle == value) return;
  FontStyle = value;
  Changed = true;
}

void TZylText::SetTextAlign(TTextAlign value) {
  if (TextAlign == value) return;
  TextAlign = value;
  Changed = true;
}

void TZylText::SetLineSpacing(int32_t value) {
  if (LineSpacing == value) return;
  LineSpacing = value;
  // The line spacing changes the layout, so the picture is dropped at once.
  fPicture.Reset();
  Changed = true;
}

void TZylText::SetRasterize(bool value) {
  if (Rasterize == value) return;
  Rasterize = value;
  fPicture.Reset();
  Changed = true;
}

void TZylText::SetIsComment(bool value) {
  // At most one text per tree is a comment: setting it clears the mark everywhere from the root
  // down, this text included, before setting it here.
  if (value) {
    TZylObject* root = this;
    while (root->Parent()) root = root->Parent();
    ClearComments(root);
  }
  IsComment = value;
}

void TZylText::MarkTextChanged() {
  TextChanged = true;
  Changed = true;
}

TColor TZylText::ConvertedColor(TColor color) const {
  TZylSlideHost* host = const_cast<TZylText*>(this)->GetHost();
  // Only RGB is returned; the profile is null when there is no host.
  return ConvertColorToProfile(host ? host->ColorProfile.Get() : nullptr, color) & 0xFFFFFF;
}

void TZylText::ReadParams() {
  const TZylObjectProps& p = *Props();
  const auto colorKey = [&](const char16_t* key, TColor fallback) {
    TIniItem* item = p.FindKey(key);
    // A colour key that is present but unparsable gives the fallback. The fallback's alpha is
    // forced opaque for parsing and dropped again.
    return item ? StrToColor(IniGetRawValue(item), fallback | 0xFF000000) & 0xFFFFFF : fallback;
  };
  // A caption starts from its theme's colour.
  SetTextColor(colorKey(u"TextColor", IsButtonCaption() ? TextColor : 0xFFFFFF));
  // Hover and click default to the text colour just read, so one key colours all three states.
  SetTextColorHover(colorKey(u"TextColorHover", TextColor));
  SetTextColorClick(colorKey(u"TextColorClick", TextColor));
  TZylSlide* slide = SlideOf(this);
  if (slide && slide->ColorManaged()) {
    DisplayColor = ConvertedColor(TextColor);
    // A state colour equal to the main one reuses its conversion.
    DisplayColorHover = SameRGB(TextColorHover, TextColor) ? DisplayColor : ConvertedColor(TextColorHover);
    DisplayColorClick = SameRGB(TextColorClick, TextColor) ? DisplayColor : ConvertedColor(TextColorClick);
  } else {
    DisplayColor = TextColor;
    DisplayColorHover = TextColorHover;
    DisplayColorClick = TextColorClick;
  }
  TIniItem* font = p.FindKey(u"FontName");
  SetFontName(font ? IniGetString(font) : UString(u"Arial"));
  SetFontStyle(FontStyleFromNames(IniGetString(p.FindKey(u"FontStyle")), kFontStyleNames));
  SetTextAlign(static_cast<TTextAlign>(IniValueIndex(p.FindKey(u"TextAlign"), kTextAlignNames, true, ta_Center)));
  SetLineSpacing(IniGetInteger(p.FindKey(u"LineSpacing"), 0));
  SetRasterize(IniGetBool(p.FindKey(u"Rasterize"), false));
  RasterizedGUID = IniGetString(p.FindKey(u"RasterizedGUID"));
  IsComment = IniGetBool(p.FindKey(u"IsComment"), false);
  // The image parameters are read after the text's own; they set Antialiased, which is turned off
  // again right after.
  TZylImage::ReadParams();
  Antialiased = false;
  // A caption lets clicks through to its button unless told otherwise.
  if (IsButtonCaption() && !p.FindKey(u"TranspForClick")) TranspForClick = true;
}

float TZylText::DrawOpacity() {
  if (!IsButtonCaption()) return TZylImage::DrawOpacity();
  // A caption fades with its button: own opacity times the button's, over 100.
  return GetOpacity() * Parent()->GetOpacity() / 100;
}

void TZylText::LoadFromProps(bool /*reread*/) {
  const TByteString raw = IniGetRawValue(Props()->FindKey(u"Text"));
  // The picture is dropped only when the raw text really changed.
  if (!(raw == RawText)) fPicture.Reset();
  NaturalSize = {0, 0};
  fLines.clear();
  UString text;
  // A value that does not unescape is read as a plain string.
  if (!IniUnescapeText(text, raw)) text = IniGetString(Props()->FindKey(u"Text"));
  TextToLines(text, fLines);
  // A caption keeps only its first line.
  if (IsButtonCaption() && fLines.size() > 1) fLines.resize(1);
  IsEmpty = std::all_of(fLines.begin(), fLines.end(), [](const UString& line) { return line.empty(); });
  // An empty text becomes one blank line, so it can still be measured and sized; IsEmpty remembers
  // that it was empty.
  if (IsEmpty) fLines = {u" "};
  MarkTextChanged();
  ReadParams();
}

void TZylText::UpdateTime(bool recursive, double time) {
  // The time is kept for AnimationProgress and RescaleKeyFrames.
  LastTime = time;
  TZylImage::UpdateTime(recursive, time);
}

void TZylText::ExpandMacros() {
  fExpandedLines.clear();
  fExpandedLines.reserve(fLines.size());
  for (const UString& line : fLines) fExpandedLines.push_back(fMacroParser->Expand(line));
}

void TZylText::FillTextParams() {
  TextParams = DefaultTextParams;
  TextParams.FontName = FontName;
  TextParams.Style = FontStyle;
  TextParams.Align = TextAlign;
  TextParams.LineSpacing = LineSpacing;
  // One colour for every state is baked in; otherwise the picture is white
  // and tinted per state when drawn.
  TextParams.Color = ColorsEqual() ? ColorToFColorA(TextColor | 0xFF000000) : ColorToFColorA(0xFFFFFFFF);
  // Macros are expanded last, so the picture name reflects current slide and picture values.
  ExpandMacros();
}

UString TZylText::TextPictureName() const {
  return EncodeTextImageKey(EncodeCasePreservingText(fExpandedLines), Props()->HasTextTransform(), TextParams);
}

TFloatSize TZylText::MeasureText() {
  FillTextParams();
  TTextParams natural = TextParams;
  // Measuring uses scale 1, no offset and ratio 1, so the key depends only on the text and its
  // font.
  natural.Scale = 1;
  natural.Offset = {0, 0};
  natural.HeightRatio = 1;
  const UString key =
      EncodeTextImageKey(EncodeCasePreservingText(fExpandedLines), Props()->HasTextTransform(), natural);
  TZylSlideHost* host = GetHost();
  // The layout is loaded once per key; without a host or a loadable layout the natural size is 0 x
  // 0.
  if (!fLayout.IsLoaded(key) && host) fLayout.Load(key, host->FileAccessor());
  if (!fLayout.IsLoaded(key)) return {0, 0};
  const TFloatRect bounds = fLayout.GetTextRect(1);
  return {FloatRectWidth(bounds), FloatRectHeight(bounds)};
}

TFloatPoint TZylText::SubPixelOffset() {
  // Empty bounds are taken from the layout at the current font scale, and the geometry is redone
  // with them.
  if (FloatRectWidth(TextBounds) <= 0 || FloatRectHeight(TextBounds) <= 0) {
    TextBounds = fLayout.GetTextRect(FontScale);
    SetSourceSize({FloatRectWidth(TextBounds), FloatRectHeight(TextBounds)});
    UpdateGeometry();
  }
  const TFloatPoint center = CurrentCenter();
  // The text's left edge is placed by the centre percentage, like RectOrigin in PlaceAtScale. Only
  // the fractional part of the distance from the origin goes into the picture's offset.
  const double px = (center.X * 0.005 + 0.5) * -std::nearbyint(FloatRectWidth(TextBounds)) + TextBounds.Left;
  const double py = (center.Y * 0.005 + 0.5) * -std::nearbyint(FloatRectHeight(TextBounds)) + TextBounds.Top;
  return {FractionalPart(Basis.Origin.X - px), FractionalPart(Basis.Origin.Y - py)};
}

void TZylText::BuildTextPicture() {
  TZylSlide* slide = SlideOf(this);
  // Measuring runs first, so the texture sizes used below are current.
  if (slide && !slide->InMeasure) slide->MeasureObjectSizes(true);
  const TFloatSize natural = MeasureText();
  // The ratio of the new natural height to the previous one rescales the key frames. For example,
  // a change from 40 to 50 gives 1.25. Captions and first builds use 1.
  const double ratio = NaturalSize.Height > 0 && !IsButtonCaption() ? natural.Height / NaturalSize.Height : 1.0;
  NaturalSize = natural;
  // A caption is seen at its button's largest scale, on the button's parent.
  const bool caption = IsButtonCaption();
  TZylObject* sized = caption ? Parent() : this;
  const double m = LargestKeyFrameScale(*sized->Props());
  const float aboveHeight = sized->Parent() ? sized->Parent()->TextureSize.Height : 0;
  // The target is the largest key frame scale of the text, or of its button for a caption, applied
  // to the texture height of the object above. For example, 150 % on a 1080-pixel parent gives
  // 1620. A caption also applies its own vertical scale.
  const double target = caption ? Value(kParamScaleY) * m * aboveHeight / 10000 : m * aboveHeight / 100;
  FontScale = static_cast<float>(TextPictureScale(target, natural));
  TextParams.Scale = FontScale;
  TextParams.HeightRatio = ratio;
  TextBounds = fLayout.GetTextRect(FontScale);
  TextParams.Offset = SubPixelOffset();
  const UString name = TextPictureName();
  // The raw text is remembered so LoadFromProps can tell whether it changed.
  RawText = IniGetRawValue(Props()->FindKey(u"Text"));
  Shadow->SetPerItem(Props()->HasTextTransform());
  JustLoaded = true;
  TZylSlideHost* host = GetHost();
  // Without a host no picture is installed; InstallTextPicture then clears the picture.
  InstallTextPicture(host ? host->FileAccessor()->GetImage(name) : nullptr, name);
}

void TZylText::InstallTextPicture(TRef<TImage> picture, const UString& name) {
  TTextLines lines;
  TTextParams decoded = TextParams;
  bool transform = false;
  // The offset, height ratio and transform flag are read back from the name, as the picture's
  // store was built from it.
  DecodeTextImageKey(name, lines, decoded, transform);
  TextOffset = decoded.Offset;
  auto* store = picture ? dynamic_cast<TTextBitmapStore*>(picture->Store()) : nullptr;
  if (store) {
    TextBounds = store->Text().GetTextRect(0);
    FontSize = store->GetLineHeight();
  }
  fPicture = std::move(picture);
  fPreviousPicture.Reset();
  fTransformer.Reset();
  if (!fPicture) return;
  // Only a transformed text gets per-glyph items.
  if (transform) MakeTransformer(store);
  PictureSize = fPicture->Params().Size;
  SetSourceSize({FloatRectWidth(TextBounds), FloatRectHeight(TextBounds)});
  BoundsOrigin = {TextBounds.Left + 1, TextBounds.Top + 1};
  RescaleKeyFrames(decoded.HeightRatio);
  const TFloatSize parent = GetParentSize();
  // The fit mode follows the aspect ratios. A parent wider than the text, for example 16:9 against
  // 4:1, gives Cover, and a narrower one gives PlaceInto.
  if (!IsButtonCaption() && Size.Height != 0 && parent.Height != 0)
    FitMode = parent.Width / parent.Height >= Size.Width / Size.Height ? kFitPlaceInto : kFitCover;
  UpdateGeometry();
}

void TZylText::LoadImage() {
  // A rasterised text loads its stored picture by ImageName and is not rebuilt from the text.
  if (Rasterize) {
    if (fPicture) return;
    TZylSlideHost* host = GetHost();
    if (host) fPicture = host->FileAccessor()->GetImage(ImageName);
    if (!fPicture) return;
    PictureSize = fPicture->Params().Size;
    if (Size.Width == 0 && Size.Height == 0)
      SetSourceSize({static_cast<float>(PictureSize.X), static_cast<float>(PictureSize.Y)});
    fPreviousPicture.Reset();
    JustLoaded = true;
    const auto n = static_cast<float>(fLines.size());
    // The font size is estimated from the height, with the spacing as a percentage of half a line.
    // For example, 3 lines, spacing 20 and height 300 give 300 / 3.2 = 93.75.
    FontSize = Size.Height / (n + (n - 1) * static_cast<float>(LineSpacing) / 200);
    return;
  }
  // The vector picture is rebuilt only when the text or one of the font settings changed since the
  // last build.
  const bool current = fPicture && !TextChanged && TextParams.Style == FontStyle && TextParams.Align == TextAlign &&
                       TextParams.LineSpacing == LineSpacing && TextParams.FontName == FontName;
  if (current) return;
  BuildTextPicture();
  TextChanged = false;
}

void TZylText::CalcGeometry(bool recursive) {
  if (Rasterize) {
    TZylImage::CalcGeometry(recursive);
    return;
  }
  TZylSlide* slide = SlideOf(this);
  // While the slide measures, a vector text neither rebuilds nor moves.
  if (slide && slide->InMeasure) return;
  LoadImage();
  UpdateShadow();
  UpdateGeometry();
}

void TZylText::UpdateGeometry() {
  const double parentHeight = GetParentSize().Height;
  const double scaleX = Value(kParamScaleX), scaleY = Value(kParamScaleY);
  const double boundsHeight = FloatRectHeight(TextBounds);
  const double height = scaleY / 100 * parentHeight;
  if (boundsHeight > 0) {
    // The vertical scale percentage sets the height as a share of the parent's height. The
    // horizontal factor keeps the ratio of ScaleX to ScaleY. For example, parent 1080, ScaleY 10,
    // ScaleX 20 and bounds 54 give 2 and 4.
    ScaleFactorY = height / boundsHeight;
    // A near-zero ScaleY multiplies by 0.0001 instead of dividing by it.
    ScaleFactorX = std::fabs(scaleY) < 0.0001 ? scaleX * height / boundsHeight * 0.0001
                                               : scaleX * height / boundsHeight / scaleY;
  } else {
    // Without bounds the text is scaled to nothing.
    ScaleFactorX = ScaleFactorY = 0;
  }
  // Only this object is placed; children of a text are not placed here.
  PlaceAtScale(false);
  // Animated items change from frame to frame, and once more when they stop.
  if (fTransformer && (AnimationRunning || IsAnimationRunning())) Dirty = true;
}

void TZylText::GetDrawParams(TImageDrawParams& params, TCustom3DDrawer* drawer) {
  TZylImage::GetDrawParams(params, drawer);
  const TColor tint = ColorState == kStateHover ? DisplayColorHover
                      : ColorState == kStateClick ? DisplayColorClick
                                                  : DisplayColor;
  // The tint is handed over in blue, green, red order.
  params.Tint = {ColorBlue(tint), ColorGreen(tint), ColorRed(tint)};
}

void TZylText::DrawContent(TCustom3DDrawer* drawer) {
  const float opacity = GetOpacity();
  if (!fPicture || opacity == 0) return;
  // The offset lines up the picture's top left with the text bounds inside the object's rectangle,
  // including the sub-pixel offset baked into the picture.
  const TFloatPoint offset{BoundsOrigin.X - RectOrigin.X + TextOffset.X, BoundsOrigin.Y - RectOrigin.Y + TextOffset.Y};
  if (fTransformer) {
    DrawItems(drawer, offset);
    return;
  }
  TImageDrawParams params;
  GetDrawParams(params, drawer);
  if (ShadowEnable && PreparedShadow) {
    PreparedShadow->RefSize = ShadowRefSize();
    PreparedShadow->Params().Shadow3D = Shadow->Shadow3D;
    PreparedShadow->Draw(drawer, ShadowColorOut, Basis.Origin, offset, Basis.AxisX, Basis.AxisY, ShadowDistance,
                         static_cast<float>(ShadowAngle), params.Opacity * ShadowOpacity / 100);
  }
  params.Crop = ContentRect;
  drawer->DrawImage(fPicture.Get(), params, Basis.Origin, offset, Basis.AxisX, Basis.AxisY);
}

const std::vector<TRef<TImage>>& TZylText::ItemPictures() const {
  // A shared empty list for pictures that are not made of pieces.
  static const std::vector<TRef<TImage>> kNone;
  auto* store = fPicture ? dynamic_cast<TTextBitmapStore*>(fPicture->Store()) : nullptr;
  return store ? store->PieceImages() : kNone;
}

double TZylText::AnimationProgress() {
  double first = 0, span = 0;
  Props()->KeyFrameSpan(first, span);
  // A text without a key frame span reports -1, and InRange decides what the transformer makes of
  // that.
  if (!(span > 0)) return -1;
  // The progress is the share of the span elapsed since the first key frame. For example, first
  // 1000, span 4000 and time 3000 after the slide begin give 0.5.
  return (LastTime - (first + GetTimeOrigin(kOriginSlideBegin))) / span;
}

bool TZylText::IsAnimationRunning() { return fTransformer && fTransformer->InRange(AnimationProgress()); }

void TZylText::MakeTransformer(TTextBitmapStore* store) {
  if (!store) return;
  UString rule;
  int64_t baseTime = 0;
  Props()->GetTextTransform(rule, baseTime);
  double first = 0, span = 0;
  Props()->KeyFrameSpan(first, span);
  // A phase keeps its length in ms when the object's span changes.
  const double ratio = baseTime > 0 && span > 0 ? static_cast<double>(baseTime) / span : 1;
  fTransformer = NewTextTransformer(TByteString::FromText(rule), ratio);
  store->GetBitmap(0, nullptr, nullptr);  // the pieces are made with level 0
  const TTxtBmpList& pieces = store->Pieces();
  const std::vector<TRef<TImage>>& pictures = store->PieceImages();
  for (int32_t i = 0; i < pieces.GetCount(); ++i) {
    const TTxtBmpItem* piece = pieces.GetItem(i);
    // Pieces without a picture are still added, with the size of a null picture.
    TImage* picture = static_cast<size_t>(i) < pictures.size() ? pictures[static_cast<size_t>(i)].Get() : nullptr;
    fTransformer->AddGlyph(piece->Position.X, piece->Position.Y, piece->Line, piece->Word, PieceImageSize(picture));
  }
  // The ranges are computed once all glyphs are known.
  fTransformer->UpdateRanges();
}

void TZylText::RescaleKeyFrames(double ratio) {
  // A text measured without height gives no ratio: its key frames stay.
  if (ratio == 1 || !std::isfinite(ratio) || !(ratio > 0)) return;
  TZylObjectProps* props = Props();
  const TZylKeyFrameList& keyFrames = props->KeyFrames();
  for (int32_t i = 0; i < keyFrames.Count(); ++i) {
    TZylKeyFrame* keyFrame = keyFrames.At(i);
    if (!keyFrame || !keyFrame->SetsGroup(kGroupScale)) continue;
    // Both scale axes are multiplied by the same ratio, and only on frames that set the scale.
    keyFrame->SetValue(kParamScaleY, keyFrame->ValueOf(kParamScaleY) * ratio);
    keyFrame->SetValue(kParamScaleX, keyFrame->ValueOf(kParamScaleX) * ratio);
  }
  // The current values are re-evaluated at once from the rescaled frames.
  props->SetTime(LastTime - GetTimeOrigin(kOriginSlideBegin), false);
}

void TZylText::DrawItems(TCustom3DDrawer* drawer, TFloatPoint offset) {
  ItemOffset = offset;
  const std::vector<TRef<TImage>>& pictures = ItemPictures();
  fTransformer->SetTime(static_cast<float>(AnimationProgress()));
  TImageDrawParams params;
  GetDrawParams(params, drawer);
  // Only items that have both a transformer entry and a picture are drawn.
  const size_t count = std::min(static_cast<size_t>(std::max(fTransformer->Count, 0)), pictures.size());
  // Item shadows are drawn first, under all glyphs.
  if (ShadowEnable && PreparedShadow && !PreparedShadow->Items().empty()) {
    const std::vector<ShadowGenerator2::TShadow*>& shadows = PreparedShadow->Items();
    TImageDrawParams shadowParams;
    shadowParams.Opacity = params.Opacity * ShadowOpacity / 100;
    shadowParams.UseTint = 1;
    shadowParams.Tint = {ColorBlue(ShadowColorOut), ColorGreen(ShadowColorOut), ColorRed(ShadowColorOut)};
    const T3DPoint moved =
        ShadowGenerator2::ShadowOffsetOrigin(Shadow->Shadow3D, Basis.Origin, Basis.AxisX, Basis.AxisY,
                                             static_cast<float>(ShadowAngle), ShadowDistance, ShadowRefSize());
    // The shadow displacement is taken from the whole text's basis and scaled by each item's mean
    // axis length.
    const T3DVector d{moved.X - Basis.Origin.X, moved.Y - Basis.Origin.Y, moved.Z - Basis.Origin.Z};
    for (size_t i = 0; i < std::min(count, shadows.size()); ++i) {
      const TFloatPoint size = PieceImageSize(pictures[i].Get());
      TImage* shadow = nullptr;
      float scale = 1;
      TFloatPoint placement{0, 0};
      if (!shadows[i] || !shadows[i]->GetPlacement(static_cast<int32_t>(size.X), static_cast<int32_t>(size.Y), shadow,
                                                   scale, placement))
        continue;
      const TGlyphDrawParams& item = fTransformer->DrawParams[i];
      DrawItem(drawer, shadow, item, shadowParams, scale, placement,
               Scale3DVector(d, ShadowGenerator2::MeanAxisLength(item.AxisX, item.AxisY)));
    }
  }
  // The glyphs are drawn in piece order, unshifted, at scale 1.
  for (size_t i = 0; i < count; ++i)
    DrawItem(drawer, pictures[i].Get(), fTransformer->DrawParams[i], params, 1, {0, 0}, {0, 0, 0});
}

void TZylText::DrawItem(TCustom3DDrawer* drawer, TImage* picture, const TGlyphDrawParams& item,
                        const TImageDrawParams& params, float scale, TFloatPoint offset, T3DVector displacement) {
  // Missing pictures and non-positive or NaN scales draw nothing.
  if (!picture || !(scale > 0)) return;
  const T3DPoint at =
      BasisMapPoint(Basis, item.Position.X - ItemOffset.X, item.Position.Y - ItemOffset.Y, item.Position.Z);
  const T3DVector xAxis = Basis3DToVector(Basis, item.AxisX.X, item.AxisX.Y, item.AxisX.Z);
  const T3DVector yAxis = Basis3DToVector(Basis, item.AxisY.X, item.AxisY.Y, item.AxisY.Z);
  TImageDrawParams own = params;
  own.Opacity = params.Opacity * item.Opacity;
  const T3DPoint origin{at.X + displacement.X, at.Y + displacement.Y, at.Z + displacement.Z};
  // The pivot is given in picture pixels, so the offset is divided by the picture's scale.
  const TFloatPoint pivot{(item.Center.X + offset.X) / scale, (item.Center.Y + offset.Y) / scale};
  const bool blurred = item.Blur > 0;
  // Blurred items are drawn inside a blur bracket of the drawer.
  if (blurred) drawer->BeginBlur();
  drawer->DrawImage(picture, own, origin, pivot, Scale3DVector(xAxis, scale), Scale3DVector(yAxis, scale));
  if (blurred) drawer->EndBlur(GetBlurSwitch(), item.Blur * 100);
}

void TZylText::PrepareTextures(TCustom3DDrawer* drawer) {
  // A text without items prepares like an image.
  if (!fTransformer) {
    TZylImage::PrepareTextures(drawer);
    return;
  }
  if (!drawer->IsReady()) return;
  UpdateShadow();
  if (PreparedShadow)
    for (ShadowGenerator2::TShadow* shadow : PreparedShadow->Items())
      if (shadow) shadow->MarkTextureUsed(drawer);
  TImageDrawParams params;
  GetDrawParams(params, drawer);
  for (const TRef<TImage>& picture : ItemPictures())
    if (picture) drawer->MarkTextureUsed(picture.Get(), params);
}

void TZylText::FinishFrame(bool /*recursive*/) {
  // The running flag is kept so UpdateGeometry marks one more dirty frame after the animation
  // stops.
  AnimationRunning = IsAnimationRunning();
  TZylImage::FinishFrame(false);
}

bool TZylText::MapScreenPoint(float& u, float& v, TFloatPoint point) {
  // The rectangle test comes first. Rasterised texts and texts whose picture has no glyph
  // rectangles stop at it.
  if (!TZylImage::MapScreenPoint(u, v, point)) return false;
  if (Rasterize || !fPicture) return true;
  const auto* glyphs = FindTagOfClass<TRectListWrapper>(fPicture->Store());
  if (!glyphs) return true;
  // The glyph rectangles are the picture's pixels; pixel p lies at p - o in
  // the object's basis (o: the picture offset DrawContent uses).
  const float x = u + BoundsOrigin.X - RectOrigin.X + TextOffset.X;
  const float y = v + BoundsOrigin.Y - RectOrigin.Y + TextOffset.Y;
  // The point is rounded to a pixel and must lie in one of the used glyph rectangles, so gaps
  // between letters let clicks through.
  return PointInRects(glyphs->List().Used(), static_cast<int32_t>(std::nearbyint(x)),
                     static_cast<int32_t>(std::nearbyint(y)));
}

// For example, font size 50 gives a reference size of 150.
float TZylText::ShadowRefSize() { return std::nearbyint(FontSize * 3); }

float TZylText::ShadowScale() {
  float size = FontSize;
  // Each level halves the integer font size. For example, 50 at level 1 gives 25/400 * 1.1.
  if (SizeLevel > 0) size = static_cast<float>(static_cast<int32_t>(size) >> std::min(SizeLevel, 30));
  return size / 400 * 1.1f;
}

void TZylText::ResolveMacro(const UString& macro, int32_t picture, UString& value) {
  TZylSlide* slide = SlideOf(this);
  if (macro == u"<%SlideIndex%>") {
    // Slide numbers are shown counting from 1.
    value = slide ? IntegerToText(slide->SlideIndex + 1) : UString();
    return;
  }
  if (macro == u"<%SlidesCount%>") {
    TZylSlideHost* host = GetHost();
    value = host ? IntegerToText(host->SlidesCount) : UString();
    return;
  }
  if (!slide) return;
  UString name;
  TPoint size{0, 0};
  // A picture number of 0 or less means the slide's main picture.
  TZylObject* image = picture <= 0 ? FindMainPictureHook(slide, name, size)
                                   : FindPictureByIndexHook(slide, picture, name, size);
  if (!image) return;
  if (macro == u".PathNameExt%>")
    value = name;
  else if (macro == u".Width%>")
    value = IntegerToText(size.X);
  else if (macro == u".Height%>")
    value = IntegerToText(size.Y);
  else if (typeid(*image) == typeid(TZylImage))
    value = ImageFileFact(name, macro);
}

UString TZylText::ImageFileFact(const UString& fileName, const UString& suffix) {
  TZylSlideHost* host = GetHost();
  TRef<TStream> stream = host ? host->FileAccessor()->OpenStream(fileName) : nullptr;
  if (!stream) return {};
  try {
    TExif exif;
    exif.LoadFromStream(stream.Get());
    // The stream is rewound, because the IPTC reader starts from the beginning again.
    stream->SetPosition(0);
    const TIptcData iptc = ReadIptcFromStream(stream.Get());
    if (suffix == u".Exif.Comment%>") return StripSpaces(exif.UserComment);
    if (suffix == u".Exif.Description%>") return StripSpaces(exif.ImageDescription);
    for (const TIptcMacro& entry : kIptcMacros)
      if (suffix == entry.Suffix) return iptc.Value(entry.Dataset);
    // Any other suffix yields a date: the original, then the digitised, then the plain date time.
    if (!exif.DateTimeOriginal.empty()) return exif.DateTimeOriginal;
    if (!exif.DateTimeDigitized.empty()) return exif.DateTimeDigitized;
    return exif.DateTime;
  } catch (const std::exception&) {
    return {};
  }
}

// ===================== The object factory =====================

TZylObject* CreateStandardObject(uint8_t kind, TZylObject* parent, TZylObjectProps* props) {
  switch (kind) {
    case kKindFrame:
    case kKindBox:
    case kKindSplitter:
    case kKindRectangle: return new TZylBox(parent, props);
    case kKindImage:
    case kKindAniImage: return new TZylImage(parent, props);
    case kKindText: return new TZylText(parent, props);
    case kKindButton: return NewZylButton(parent, props);
    // Unknown kinds give null, and CreateChildren then makes no object for that entry.
    default: return nullptr;
  }
}

namespace {

// Texts and buttons derive from the image object but show no picture of the
// project.
TZylImage* PlainImage(TZylObject* object) {
  return object && typeid(*object) == typeid(TZylImage) ? static_cast<TZylImage*>(object) : nullptr;
}

TZylObject* AnswerPicture(TZylImage* image, UString& name, TPoint& size) {
  name = image->ImageName;
  // The size is written only for a loaded picture; otherwise the caller's size stays.
  if (image->Picture()) size = image->Picture()->Params().Size;
  return image;
}

}  // namespace

TZylObject* FindMainPicture(TZylObject* object, UString& name, TPoint& size) {
  // The first plain image with any index wins, searched depth-first. Children are searched through
  // the hook, so a replaced hook applies at every level.
  if (TZylImage* image = PlainImage(object); image && image->ImageIndex != TZylImage::kNoImageIndex)
    return AnswerPicture(image, name, size);
  for (int32_t i = 0; i < object->ChildCount(); ++i)
    if (TZylObject* found = FindMainPictureHook(object->GetChild(i), name, size)) return found;
  return nullptr;
}

TZylObject* FindPictureByIndex(TZylObject* object, int32_t index, UString& name, TPoint& size) {
  // The first plain image with exactly this index wins, in the same depth-first order.
  if (TZylImage* image = PlainImage(object); image && image->ImageIndex == index)
    return AnswerPicture(image, name, size);
  for (int32_t i = 0; i < object->ChildCount(); ++i)
    if (TZylObject* found = FindPictureByIndexHook(object->GetChild(i), index, name, size)) return found;
  return nullptr;
}

// ===================== Slide backgrounds =====================

namespace {

// A background colour: decimal, red in the low byte.
TColor ReadBackgroundColor(TIniList* list, const UString& key, TColor current) {
  // A missing key gives back the current colour, round-tripped through the integer form.
  return StripColorAlpha(
      IntBGRToColorWithAlpha(IniGetInteger(IniFindItem(list, key), ColorToIntBGR(current)), 0));
}

T3DVector Edge(TFloatPoint from, TFloatPoint to) noexcept { return {to.X - from.X, to.Y - from.Y, 0}; }

}  // namespace

void ReadBackgroundKeys(TIniList* list, const UString& prefix, TSlideBackground& record) {
  // Style 1 is solid, 2 a picture and 3 a gradient. Any other value leaves the record as it was.
  switch (IniGetInteger(IniFindItem(list, prefix + u"bstyle"), 0)) {
    case 1:
      record.Style = kBackSolid;
      record.Color1 = ReadBackgroundColor(list, prefix + u"bcolor", record.Color1);
      break;
    case 2: {
      const TIniItem* name = IniFindItem(list, prefix + u"bfn");
      if (name) record.PictureName = IniGetString(name);
      // A picture style without a name keeps the previous style.
      if (!record.PictureName.empty()) record.Style = kBackPicture;
      record.PictureSize = static_cast<float>(IniGetFloat(IniFindItem(list, prefix + u"bsize"), record.PictureSize));
      break;
    }
    case 3:
      switch (IniGetInteger(IniFindItem(list, prefix + u"bcolorstyle"), 0)) {
        case 1: record.Style = kBackVGradient; break;
        case 2: record.Style = kBackHGradient; break;
        // A gradient without a known direction leaves the style and colours untouched.
        default: return;
      }
      record.Color1 = ReadBackgroundColor(list, prefix + u"bcolor1", record.Color1);
      record.Color2 = ReadBackgroundColor(list, prefix + u"bcolor2", record.Color2);
      break;
    default: break;
  }
}

TColor TZylSlide::DisplayColor(TColor color) const {
  // Unmanaged slides show colours unchanged; managed ones convert them and strip the alpha.
  if (!fColorManaged) return color;
  return StripColorAlpha(ConvertColorToProfile(fHost ? fHost->ColorProfile.Get() : nullptr, color));
}

void TZylSlide::UpdateDisplayColors(TSlideBackground& record) const {
  record.DisplayColor1 = DisplayColor(record.Color1);
  // The second colour reuses the first for solid fills and for identical colours.
  record.DisplayColor2 = record.Style == kBackSolid || record.Color1 == record.Color2 ? record.DisplayColor1
                                                                                     : DisplayColor(record.Color2);
}

void TZylSlide::ReadBackground(TIniList* mainList, TIniList* slideSection) {
  Background = TSlideBackground();
  // Any non-empty ColorManagement value turns management on.
  fColorManaged = !IniGetString(IniFindItem(mainList, u"ColorManagement")).empty();
  // A slide with its own non-zero style uses its own keys; otherwise the project's "opt_" keys
  // apply.
  if (IniGetInteger(IniFindItem(slideSection, u"bstyle"), 0) != 0)
    ReadBackgroundKeys(slideSection, UString(), Background);
  else
    ReadBackgroundKeys(mainList, u"opt_", Background);
  UpdateDisplayColors(Background);
}

void TZylSlide::SetBackdrop(uint8_t style, TColor color1, TColor color2, const UString& pictureName, float opacity,
                            float pictureSize) {
  Backdrop.Style = style;
  // The backdrop keeps colours without alpha; its fade comes from BackdropOpacity.
  Backdrop.Color1 = StripColorAlpha(color1);
  Backdrop.Color2 = StripColorAlpha(color2);
  Backdrop.PictureName = pictureName;
  Backdrop.PictureSize = pictureSize;
  UpdateDisplayColors(Backdrop);
  BackdropOpacity = opacity;
}

void TZylSlide::SetBackgroundStyle(uint8_t style) {
  if (Background.Style == style) return;
  Background.Style = style;
  Changed = true;
}

void TZylSlide::SetBackgroundColor1(TColor color) {
  color = StripColorAlpha(color);
  if (Background.Color1 == color) return;
  Background.Color1 = color;
  Background.DisplayColor1 = DisplayColor(color);
  Changed = true;
}

void TZylSlide::SetBackgroundColor2(TColor color) {
  color = StripColorAlpha(color);
  if (Background.Color2 == color) return;
  Background.Color2 = color;
  Background.DisplayColor2 = DisplayColor(color);
  Changed = true;
}

void TZylSlide::SetBackgroundPicture(const UString& name) {
  // Picture names are compared ignoring case.
  if (SameTextIgnoreCase(Background.PictureName, name)) return;
  Background.PictureName = name;
  Changed = true;
}

void TZylSlide::SetBackgroundSize(float percent) {
  if (Background.PictureSize == percent) return;
  Background.PictureSize = percent;
  Changed = true;
}

namespace {

// The tile of a picture of the size on a slide of the size: at 100 percent
// the picture covers the slide.
void BackgroundTileSize(TFloatSize slide, TPoint picture, float percent, float& tileW, float& tileH) {
  // The picture fills the slide's wider dimension at 100 %. For example, slide 1920 x 1080 and
  // picture 1000 x 1000 give 1920 x 1920. Picture 4000 x 1000 gives 4320 x 1080.
  if (slide.Width / slide.Height >= static_cast<float>(picture.X) / static_cast<float>(picture.Y)) {
    tileW = percent / 100 * slide.Width;
    tileH = tileW * static_cast<float>(picture.Y) / static_cast<float>(picture.X);
  } else {
    tileH = percent / 100 * slide.Height;
    tileW = tileH * static_cast<float>(picture.X) / static_cast<float>(picture.Y);
  }
}

}  // namespace

TRef<TImage> TZylSlide::LoadBackgroundImage(const TSlideBackground& record, const UString& key) {
  TFileAccessor* accessor = fHost ? fHost->FileAccessor() : nullptr;
  TRef<TImage> picture = accessor ? accessor->GetImage(record.PictureName) : nullptr;
  TBitmap* bitmap =
      picture && picture->Store() ? picture->Store()->GetBitmap(0, FormatA8R8G8B8, BitmapClassOf<TSysBitmap>()) : nullptr;
  if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) return nullptr;
  // The cube is replaced for every new picture; without management it stays empty.
  ColorLookup.Reset();
  if (fColorManaged)
    if (TRef<TColorTransform> transform =
            CreateColorTransform(picture->Store()->ColorProfile(), fHost->ColorProfile.Get())) {
      ColorLookup = NewSysBitmap(kCubeSteps, kCubeRows, FormatR8G8B8);
      FillIdentityCube24(ColorLookup.Get());
      transform->Apply(ColorLookup.Get());
    }
  float tileW = 0, tileH = 0;
  BackgroundTileSize(Size, bitmap->Size(), record.PictureSize, tileW, tileH);
  // Halved (rounding up) while twice the tile still fits.
  TPoint reduced = bitmap->Size();
  // Example: a 4000 x 4000 picture with a 900 x 900 tile halves to 2000 and then to 1000, since
  // 1800 no longer fits in 1000. Odd sides round up, so 1001 becomes 501.
  while (2 * tileW <= static_cast<float>(reduced.X) && 2 * tileH <= static_cast<float>(reduced.Y) &&
         (reduced.X > 1 || reduced.Y > 1))
    reduced = {(reduced.X + 1) / 2, (reduced.Y + 1) / 2};
  // An unreduced picture is returned as loaded.
  if (reduced.X == bitmap->Width() && reduced.Y == bitmap->Height()) return picture;
  TRef<TSysBitmap> smaller = NewSysBitmap(reduced.X, reduced.Y, FormatA8R8G8B8);
  // A failed reduction falls back to the full picture.
  if (!smaller || !StretchBitmap(smaller.Get(), bitmap)) return picture;
  return ImageFromBitmap(smaller.Detach(), true, key);
}

TImage* TZylSlide::GetBackgroundImage(const TSlideBackground& record, float& tileW, float& tileH) {
  tileW = tileH = 0;
  if (record.PictureName.empty() || !(Size.Width > 0) || !(Size.Height > 0)) return nullptr;
  // The key names the size and the picture, so the same picture at two sizes is cached twice.
  const UString key = u"SlideBg: " + FloatToIniStr(record.PictureSize) + u":" + record.PictureName;
  TImage* found = nullptr;
  for (const TBackgroundImage& entry : BackgroundImages)
    if (entry.Key == key) found = entry.Image.Get();
  if (!found) {
    TRef<TImage> loaded = LoadBackgroundImage(record, key);
    if (!loaded) return nullptr;
    // At most two pictures are cached: adding a third drops the oldest.
    if (BackgroundImages.size() > 1) BackgroundImages.erase(BackgroundImages.begin());
    BackgroundImages.push_back({key, loaded});
    found = loaded.Get();
  }
  // The tile from the full picture's proportions, which halving keeps.
  BackgroundTileSize(Size, found->Params().Size, record.PictureSize, tileW, tileH);
  return found;
}

void TZylSlide::DrawBackground(TCustom3DDrawer* drawer, const TFloatPoint (&corners)[4],
                               const TSlideBackground& record, uint8_t alpha) {
  if (alpha == 0) return;
  // The background is grown by two pixels on every side, so no gap shows at the slide's edges.
  const TFloatPoint p0{corners[0].X - 2, corners[0].Y - 2};
  const TFloatPoint p1{corners[1].X + 2, corners[1].Y - 2};
  const TFloatPoint p3{corners[3].X - 2, corners[3].Y + 2};
  switch (record.Style) {
    case kBackSolid: drawer->FillParallelogram(SetColorAlpha(record.DisplayColor1, alpha), p0, p1, p3); return;
    case kBackHGradient:
    case kBackVGradient: {
      TBoxDrawParams params;
      params.GradientMode = record.Style == kBackHGradient ? kFillHGradient : kFillVGradient;
      params.Color1 = SetColorAlpha(record.DisplayColor1, alpha);
      params.Color2 = SetColorAlpha(record.DisplayColor2, alpha);
      drawer->DrawBox(params, {p0.X, p0.Y, 0}, {0, 0}, Edge(p0, p1), Edge(p0, p3));
      return;
    }
    case kBackPicture: break;
    default: return;
  }
  float tileW = 0, tileH = 0;
  TImage* picture = GetBackgroundImage(record, tileW, tileH);
  if (!picture || !(tileW > 0) || !(tileH > 0) || !std::isfinite(tileW) || !std::isfinite(tileH)) return;
  const TPoint pictureSize = picture->Params().Size;
  const float screenW = std::nearbyint(corners[1].X - corners[0].X);
  const float screenH = std::nearbyint(corners[3].Y - corners[0].Y);
  if (!(screenW > 0) || !(screenH > 0) || pictureSize.X <= 0 || pictureSize.Y <= 0) return;
  // Tiles cover at least one pixel: a tiny "bsize" must not mean billions
  // of draws.
  tileW = std::max(tileW, Size.Width / screenW);
  tileH = std::max(tileH, Size.Height / screenH);
  // Steps are in screen pixels; the tiles are laid out from the screen corners.
  const float stepX = screenW * tileW / Size.Width;
  const float stepY = screenH * tileH / Size.Height;
  const TFloatPoint centre{(corners[0].X + corners[2].X) / 2, (corners[0].Y + corners[2].Y) / 2};
  TImageDrawParams params;
  params.Opacity = static_cast<float>(alpha) / 255 * 100;
  if (ColorLookup) {
    if (!fBackgroundGrade) fBackgroundGrade = MakeRef<TColorGradeWrapper>(nullptr);
    if (T3DTexture* table = fBackgroundGrade->GetTexture(drawer->Screen(), kLutCube, ColorLookup.Get()))
      params.Grade = {0, table, table, 1};
  }
  // Tiles run from the centre out to cover half the slide each way and one more. For example, a
  // 1920-wide slide with 1920-wide tiles gives count 1, so three columns are drawn.
  const auto countX = static_cast<int32_t>(std::ceil(Size.Width / tileW / 2));
  const auto countY = static_cast<int32_t>(std::ceil(Size.Height / tileH / 2));
  const TFloatPoint pivot{static_cast<float>(pictureSize.X) / 2, static_cast<float>(pictureSize.Y) / 2};
  const T3DVector xAxis{stepX / static_cast<float>(pictureSize.X), 0, 0};
  const T3DVector yAxis{0, stepY / static_cast<float>(pictureSize.Y), 0};
  for (int32_t j = -countY; j <= countY; ++j)
    for (int32_t i = -countX; i <= countX; ++i)
      drawer->DrawImage(picture, params, {centre.X + static_cast<float>(i) * stepX, centre.Y + static_cast<float>(j) * stepY, 0},
                        pivot, xAxis, yAxis);
}

// ===================== Boxes =====================

namespace {

const UString kFillModeNames[] = {u"Solid", u"HGradient", u"VGradient", u"TLBRGradient", u"TRBLGradient"};

// Opacities at or below this count as invisible for IsTransparent.
constexpr float kInvisibleOpacity = 0.00196f;

}  // namespace

TFloatSize ReadBoxSize(const TIniItem* item) {
  UString parts[2];
  int32_t values[2] = {0, 0};
  // At most two parts are read, and a part that fails to parse counts as 0.
  const int32_t count = SplitText(IniGetString(item), parts, 1);
  for (int32_t i = 0; i < std::min(count, 2); ++i)
    if (TryTextToInt(parts[i], values[i]) != 0) values[i] = 0;
  return {static_cast<float>(values[0]), static_cast<float>(values[1])};
}

void TZylBox::Cleanup() {
  BoxShadow.Reset();
  TZylObject::Cleanup();
}

uint8_t TZylBox::FillKind() const noexcept {
  switch (FillMode) {
    case kHGradient: return kFillHGradient;
    case kVGradient: return kFillVGradient;
    case kTLBRGradient: return kFillTLBRGradient;
    case kTRBLGradient: return kFillTRBLGradient;
    default: return kFillSolid;
  }
}

bool TZylBox::IsRectangle() const noexcept { return Props()->Kind() == kKindRectangle; }

void TZylBox::ReadParams() {
  const TZylObjectProps& p = *Props();
  IsSplitter = p.Kind() == kKindSplitter;
  const TZylSlideHost* host = GetHost();
  // A rectangle is given as a fraction of its parent: left, top, width and height, with one
  // colour.
  if (IsRectangle()) {
    const float left = static_cast<float>(IniGetFloat(p.FindKey(u"Left"), 0));
    const float top = static_cast<float>(IniGetFloat(p.FindKey(u"Top"), 0));
    Fraction = {left, top, left + static_cast<float>(IniGetFloat(p.FindKey(u"Width"), 1)),
                top + static_cast<float>(IniGetFloat(p.FindKey(u"Height"), 1))};
    FillMode = kSolid;
    Color1 = Color2 = IniItemToColorA(p.FindKey(u"Color"), 0xFF000000);
  } else {
    BoxSize = ReadBoxSize(p.FindKey(u"Size"));
    // A box made for the full screen fills the slide whatever its size.
    const TPoint screen = host ? host->ScreenSize : TPoint{1920, 1080};
    const bool fullScreen =
        BoxSize.Width == static_cast<float>(screen.X) && BoxSize.Height == static_cast<float>(screen.Y);
    // A box made exactly at screen size fills its slide whatever the slide's size.
    SetSourceSize(fullScreen ? GetSlide()->Size : BoxSize);
    FillMode = static_cast<uint8_t>(IniValueIndex(p.FindKey(u"FillMode"), kFillModeNames, true, kSolid));
    // The alpha keys replace the alpha of their colours.
    const auto alpha1 = static_cast<uint8_t>(IniGetInteger(p.FindKey(u"Alpha1"), 255));
    const auto alpha2 = static_cast<uint8_t>(IniGetInteger(p.FindKey(u"Alpha2"), 255));
    Color1 = SetColorAlpha(IniItemToColorA(p.FindKey(u"Color1"), 0xFF000000), alpha1);
    Color2 = SetColorAlpha(IniItemToColorA(p.FindKey(u"Color2"), 0xFF000000), alpha2);
  }
  const uint8_t alpha1 = ColorAlpha(Color1), alpha2 = ColorAlpha(Color2);
  const bool managed = GetSlide()->ColorManaged();
  TColorProfile* profile = host ? host->ColorProfile.Get() : nullptr;
  // Fully transparent colours are not converted.
  const TColor display1 = !managed || alpha1 == 0 ? Color1 : ConvertColorToProfile(profile, Color1);
  TColor display2 = Color2;
  if (managed && alpha2 != 0)
    display2 = FillMode == kSolid || StripColorAlpha(Color1) == StripColorAlpha(Color2)
                   ? display1
                   : ConvertColorToProfile(profile, Color2);
  DisplayColor1 = SetColorAlpha(display1, alpha1);
  DisplayColor2 = SetColorAlpha(display2, alpha2);
  Antialiased = IniGetBool(p.FindKey(u"Antialiased"), false);
  TZylObject::ReadParams();
}

void TZylBox::CalcGeometry(bool recursive) {
  if (!IsRectangle()) {
    TZylObject::CalcGeometry(recursive);
    return;
  }
  // Sized from the parent as it is now: nothing fits it into the parent.
  const TFloatSize parent = GetParentSize();
  // A rectangle is sized from its parent's current size. For example, a width fraction of 0.25 on
  // 800 gives 200.
  BoxSize = {parent.Width * FloatRectWidth(Fraction), parent.Height * FloatRectHeight(Fraction)};
  SetSourceSize(BoxSize);
  // The scale keys are plain percentages, with no fit factor.
  ScaleFactorX = Value(kParamScaleX) * 0.01;
  ScaleFactorY = Value(kParamScaleY) * 0.01;
  PlaceAtScale(recursive);
}

TFloatPoint TZylBox::PlacementOrigin() {
  const TZylObject* parent = Parent();
  if (!IsRectangle() || !parent) return {0, 0};
  // The centre of the rectangle's part of the parent's rectangle.
  const TFloatSize size = parent->Size;
  // Example: parent size 800 x 600 at origin (-400, -300) with fractions 0..0.5 gives x = -400 +
  // 800 * 0.25 = -200.
  return {parent->RectOrigin.X + size.Width * (Fraction.Left + Fraction.Right) / 2,
          parent->RectOrigin.Y + size.Height * (Fraction.Top + Fraction.Bottom) / 2};
}

bool TZylBox::IsTransparent() {
  if (GetOpacity() <= kInvisibleOpacity) return true;
  const uint8_t alpha1 = ColorAlpha(Color1), alpha2 = ColorAlpha(Color2);
  // A solid fill depends on the first alpha only; a gradient needs both alphas at zero.
  return FillMode == kSolid ? alpha1 == 0 : alpha1 == 0 && alpha2 == 0;
}

void TZylBox::UpdateShadow() {
  if (!ShadowEnable || !(Size.Width > 0) || !(Size.Height > 0)) return;
  ShadowGenerator2::TShadowParams& params = *Shadow;
  params.SetGradientFrom(ColorAlpha(Color1));
  params.SetGradientTo(ColorAlpha(Color2));
  params.SetGradientKind(BoxFill.GradientMode);
  params.SetRect({0, 0, Size.Width, Size.Height});
  params.SetMargin({0, 0});
  params.SetLevel(0);
  params.SetFillAlpha(255);
  // A matching shadow is reused; any change in colours, fill or size makes a new one.
  if (BoxShadow && BoxShadow->Matches(params)) return;
  BoxShadow.Reset();
  TZylSlideHost* host = GetHost();
  BoxShadow = ShadowGenerator2::TShadow::CreateNormalized(params, host ? host->FileAccessor() : nullptr);
}

void TZylBox::DrawContent(TCustom3DDrawer* drawer) {
  // Splitters and transparent boxes draw nothing.
  if (IsSplitter || IsTransparent()) return;
  T3DPoint corners[4];
  GetCorners(corners, 0);
  // The box is drawn as a parallelogram from its top-left corner along two edges.
  const T3DPoint origin = corners[0];
  const T3DVector xEdge{corners[1].X - origin.X, corners[1].Y - origin.Y, corners[1].Z - origin.Z};
  const T3DVector yEdge{corners[3].X - origin.X, corners[3].Y - origin.Y, corners[3].Z - origin.Z};

  BoxFill = TBoxDrawParams();
  BoxFill.Opacity = UsesGroupOpacity() ? 100 : GetOpacity();
  BoxFill.GradientMode = FillKind();
  BoxFill.Color1 = DisplayColor1;
  BoxFill.Color2 = BoxFill.GradientMode == kFillSolid ? DisplayColor1 : DisplayColor2;
  BoxFill.SmoothLeft = BoxFill.SmoothTop = BoxFill.SmoothRight = BoxFill.SmoothBottom = Antialiased ? 1 : 0;
  if (!UsesGroupColorGrade()) GetColorGrade(BoxFill.Grade, drawer);

  UpdateShadow();
  // The shadow goes first, under the box.
  if (ShadowEnable && BoxShadow) {
    const TFloatRect& rect = BoxShadow->Params().GetRect();
    BoxShadow->RefSize = std::sqrt((rect.Right - rect.Left) * (rect.Bottom - rect.Top));
    BoxShadow->Draw(drawer, ShadowColorOut, origin, {0, 0}, xEdge, yEdge, ShadowDistance,
                    static_cast<float>(ShadowAngle), GetOpacity() * ShadowOpacity / 100);
  }
  drawer->DrawBox(BoxFill, origin, {0, 0}, xEdge, yEdge);
}

bool TZylBox::CoversSlideOpaquely(TCustom3DDrawer* drawer) {
  // One opaque colour with sharp edges, alone: nothing under it shows.
  if (IsSplitter || FillMode != kSolid || ColorAlpha(DisplayColor1) != 255 || Antialiased || ShadowEnable) return false;
  // Any child, blur, fade, hiding or time gap means the box may not hide what lies behind it.
  if (!InTime || !IsFaceShown() || Hidden || GetOpacity() < 100 || GetBlurAmount() != 0 || ChildCount() > 0)
    return false;
  T3DPoint corners[4];
  GetCorners(corners, 0);
  return drawer->CoversViewport({corners[0], corners[1], corners[2], corners[3]});
}

void TZylBox::PrepareTextures(TCustom3DDrawer* drawer) {
  if (!drawer->IsReady()) return;
  // The fill kind is set before UpdateShadow reads it.
  BoxFill.GradientMode = FillKind();
  UpdateShadow();
  if (BoxShadow) BoxShadow->MarkTextureUsed(drawer);
  TZylObject::PrepareTextures(drawer);
}

void TZylBox::SetAntialiased(bool value) {
  if (Antialiased == value) return;
  Antialiased = value;
  Changed = true;
}

void TZylBox::SetFillMode(uint8_t mode) {
  if (FillMode == mode) return;
  FillMode = mode;
  Changed = true;
}

void TZylBox::SetColor1(TColor color) {
  if (Color1 == color) return;
  Color1 = color;
  Changed = true;
}

void TZylBox::SetColor2(TColor color) {
  if (Color2 == color) return;
  Color2 = color;
  Changed = true;
}

// ===================== Picture and colour-grade wrappers =====================

TImageWrapper::TImageWrapper(TRef<TImage> image) : fImage(std::move(image)) {}

void TImageWrapper::Cleanup() {
  fImage.Reset();
  TRefObject::Cleanup();
}

TColorGradeWrapper::TColorGradeWrapper(TKeyFrameLink* source)
    : fSignature(FilterChainRevisionText(source)), fSource(TRef<TKeyFrameLink>::Share(source)) {}

void TColorGradeWrapper::Cleanup() {
  fTexture.Reset();
  fSource.Reset();
  TRefObject::Cleanup();
}

void TColorGradeWrapper::SetSource(TKeyFrameLink* source) {
  TByteString signature = FilterChainRevisionText(source);
  // A new source, or a changed revision of the same one, marks the texture for a refill.
  if (source != fSource.Get()) {
    fSource = TRef<TKeyFrameLink>::Share(source);
    fSignature = std::move(signature);
    fDirty = true;
  } else if (!(signature == fSignature)) {
    fSignature = std::move(signature);
    fDirty = true;
  }
}

T3DTexture* TColorGradeWrapper::GetTexture(T3DScreen* screen, uint8_t kind, TBitmap* lookup) {
  const uint8_t mode =
      kind == kLutCube ? TCustomColorGradeTexture::kModeVolume : TCustomColorGradeTexture::kModeRamp;
  // A texture of another screen (the object drawn by another drawer) is
  // made again as well.
  if (!fTexture || fTexture->Mode() != mode || fTexture->Screen() != screen) {
    fTexture = MakeRef<TCustomColorGradeTexture>(screen, mode);
    fDirty = true;
  }
  if (fDirty) {
    // The lookup table is given only when the caller passes one; the filter chain is given every
    // time the texture is refilled.
    if (lookup) fTexture->SetSource(lookup);
    fTexture->SetFilters(fSource.Get());
    fDirty = false;
  }
  // A clean texture is returned without being filled again.
  return fTexture->GetTexture();
}

}  // namespace tamrel
