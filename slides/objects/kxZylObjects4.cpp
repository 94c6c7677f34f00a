#include "slides/objects/kxZylObjects4.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/streams/kxStream.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/color/kxColorProfile.h"
#include "imaging/drawing/kxBitmapUtils.h"
#include "imaging/images/SysImage.h"
#include "imaging/ops/SysBilinearUtils.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "slides/generators/ShadowGenerator2.h"
#include "text/images/kxFileAccessor.h"
#include "text/images/kxTextImage.h"
#include "text/vector/kxGlyphCache.h"
#include "text/vector/kxTextProducer2.h"

namespace tamrel {

namespace {

struct TVirtualImageKind {
  UString Prefix;
  TVirtualImageMaker Maker;
};

// Filled at initialisation, only read afterwards.
std::vector<TVirtualImageKind>& VirtualImageKinds() {
  static std::vector<TVirtualImageKind> kinds;
  return kinds;
}

constexpr char16_t kShadowKind[] = u"Shadow: ";
constexpr char16_t kTextKind[] = u"Text: ";
constexpr char16_t kMaskKind[] = u"Mask: ";
constexpr char16_t kEffectBufferKind[] = u"SlideEffectBuffer:";
constexpr char16_t kEffectResourceKind[] = u"EffectResource:";
constexpr char16_t kTextWithSizeKind[] = u"TextWithSize:";
constexpr char16_t kExeGUIDResource[] = u"ExeGUID";

// Pictures the host makes from sizes in a name or a callback.
constexpr int32_t kMaxPictureSide = kMaxTextPictureSide;

bool IsPictureSide(int32_t side) { return side >= 1 && side <= kMaxPictureSide; }

TColor Grey(uint8_t level) { return 0xFF000000u | level << 16 | level << 8 | level; }

// --- "Shadow: " ---

// The item pictures of a text picture made of glyph pieces; empty for
// other pictures.
std::vector<TImage*> TextItemPictures(TImage* picture) {
  std::vector<TImage*> items;
  auto* store = picture ? dynamic_cast<TTextBitmapStore*>(picture->Store()) : nullptr;
  if (!store) return items;
  store->GetBitmap(0, nullptr, nullptr);  // the pieces are made with level 0
  for (const TRef<TImage>& piece : store->PieceImages()) items.push_back(piece.Get());
  return items;
}

TRef<TImage> MakeShadowPicture(TZylSlideHost* host, const UString& name) {
  auto params = MakeRef<ShadowGenerator2::TShadowParams>();
  params->ReadText(name);
  auto generator = MakeRef<ShadowGenerator2::TShadowGenerator>(
      TShadowProgress::Bind<&TZylSlideHost::OnShadowProgress>(host));
  TFileAccessor* accessor = host->FileAccessor();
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
  const TPoint size = LoadVectorTextForKey(name, host->FileAccessor(), text, params, transform);
  if (size.X <= 0 || size.Y <= 0) return nullptr;
  auto store = MakeRef<TTextBitmapStore>(name, size, FormatA8R8G8B8, std::move(text), TLoadFilter(), params, transform);
  return MakeRef<TImage>(store.Get());
}

// --- "Mask: " ---

TRef<TImage> MakeMaskPicture(TZylSlideHost* host, const UString& name) {
  TRef<TImage> source = host->FileAccessor()->GetImage(name.substr(std::char_traits<char16_t>::length(kMaskKind)));
  TBitmap* bitmap = source ? source->GetBitmap() : nullptr;
  if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) return nullptr;
  TRef<TSysBitmap> copy = NewSysBitmap(bitmap->Width(), bitmap->Height(), FormatA8R8G8B8);
  if (!copy) return nullptr;
  copy->CopyFromBitmap(bitmap);
  if (!bitmap->HasAlpha() || IsFullyOpaque(copy.Get())) AlphaFromColor(copy.Get());
  return ImageFromBitmap(copy.Detach(), true, name);
}

// --- "SlideEffectBuffer:" and "EffectResource:" ---

TRef<TSysBitmap> NewEffectBuffer(TZylSlideHost* host) {
  const TPoint size = host->GetEffectBufferSize();
  if (!IsPictureSide(size.X) || !IsPictureSide(size.Y)) return nullptr;
  return NewSysBitmap(size.X, size.Y, FormatR8G8B8);
}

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
  TRef<TImage> resource = callback(static_cast<uint8_t>(digit - u'0'));
  if (!resource || !resource->Store()) return nullptr;
  TRef<TSysBitmap> buffer = NewEffectBuffer(host);
  if (!buffer) return nullptr;
  TBitmap* picture = resource->Store()->GetBitmap(0, FormatR8G8B8, BitmapClassOf<TSysBitmap>());
  if (!picture) return nullptr;
  StretchBitmap(buffer.Get(), picture);
  resource.Reset();
  return ImageFromBitmap(buffer.Detach(), true, u"effect resource");
}

// --- "TextWithSize:" ---

// A field up to the next ':' after leading blanks, as a whole integer; 0 when
// it is none. pos moves past the ':' (to the end when there is none).
int32_t SizeField(const UString& name, std::size_t& pos) {
  while (pos < name.size() && name[pos] == u' ') ++pos;
  std::size_t end = name.find(u':', pos);
  if (end == UString::npos) end = name.size();
  int32_t value = 0;
  if (!ParseKeyInt(name.substr(pos, end - pos), value)) value = 0;
  pos = std::min(end + 1, name.size());
  return value;
}

// The grey text picture of the placeholder at the scale that fills 90 % of
// the width or 20 % of the height, whichever comes first; nil for a text
// without extent.
TRef<TImage> ProduceSizedText(TZylSlideHost* host, const UString& text, int32_t width, int32_t height) {
  TTextLines lines;
  TextToLines(text, lines);
  if (lines.empty()) return nullptr;
  TRef<TSimpleVectorText> vector = NewSimpleVectorText(TextParamsToFontParams(DefaultTextParams), lines);
  if (!vector) return nullptr;
  std::lock_guard lock(host->ProducerLock());
  TTextProducer* producer = host->TextProducer();
  producer->SetVectorText(vector.Detach(), true);
  producer->Align = ta_Center;
  const TFloatSize size = producer->VectorText()->GetTextSize(1, producer->LineSpacing);
  if (!(size.Width > 0) || !(size.Height > 0)) return nullptr;
  const float tw = size.Width;
  const float th = size.Height;
  const float scale = tw / th < (width * 0.9f) / (height * 0.2f) ? height * 0.2f / th : width * 0.9f / tw;
  TRef<TImage> picture = producer->Produce(Grey(170), Grey(100), false, false, u"Text Zaglushka", scale, {0, 0});
  producer->SetVectorText(nullptr, false);
  return picture;
}

TRef<TImage> MakeSizedTextPicture(TZylSlideHost* host, const UString& name) {
  std::size_t pos = std::char_traits<char16_t>::length(kTextWithSizeKind);
  const int32_t width = SizeField(name, pos);
  const int32_t height = SizeField(name, pos);
  if (!IsPictureSide(width) || !IsPictureSide(height)) return nullptr;
  TRef<TSysBitmap> bitmap = NewSysBitmap(width, height, FormatR8G8B8);
  if (!bitmap) return nullptr;
  bitmap->FillRect(bitmap->Bounds(), Grey(170));
  const int32_t border = static_cast<int32_t>(std::nearbyint(height * 0.02));
  bitmap->FillRect({border, border, width - border, height - border}, Grey(100));

  TRef<TImage> text = ProduceSizedText(host, name.substr(pos), width, height);
  TBitmap* textBitmap = text ? text->GetBitmap() : nullptr;
  if (textBitmap) {
    const int32_t tw = textBitmap->Width();
    const int32_t th = textBitmap->Height();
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
  const int32_t n = static_cast<int32_t>(count[0] | count[1] << 8 | count[2] << 16 | static_cast<uint32_t>(count[3]) << 24);
  const int64_t left = stream->GetSize() - stream->GetPosition();
  if (n <= 0 || static_cast<int64_t>(n) * 2 > left) return UString();
  UString key(static_cast<std::size_t>(n), u'\0');
  if (stream->ReadUnicodeChars(key, 1, n) != n) return UString();
  return key;
}

}  // namespace

void HostLoadCallback(TRefObject* sender, TRefObject* /*object*/, bool& cancel) {
  if (!ReportLoadProgress(sender)) cancel = true;
}

void RegisterVirtualImageKind(const UString& prefix, TVirtualImageMaker maker) {
  VirtualImageKinds().push_back({prefix, maker});
}

int32_t VirtualImageKindCount() { return static_cast<int32_t>(VirtualImageKinds().size()); }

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
  fTextProducer->OnProgress = TTextProgressEvent::Bind<&TZylSlideHost::OnTextProgress>(this);
  // The accessor is shared with other threads: the resolver is registered
  // only once everything it uses exists.
  if (fFileAccessor)
    fResolverRegistration = fFileAccessor->RegisterImageNameCallback(
        TImageNameCallback::Bind<&TZylSlideHost::ImageFromVirtualName>(this));
  ApplyFontCacheKey();
}

void TZylSlideHost::Cleanup() {
  // The resolver goes first, waiting for running resolutions, so that none
  // meets a producer already released.
  fResolverRegistration.Reset();
  fTextProducer.Reset();
  ViewportDefaultContent.Reset();
  ColorProfile.Reset();
  fFileAccessor.Reset();
  fClipWrappers.clear();
  TRefObject::Cleanup();
}

void TZylSlideHost::ApplyFontCacheKey() {
  UString key;
  if (fFileAccessor) {
    try {
      key = ReadExeGUID(fFileAccessor->OpenStream(kExeGUIDResource).Get());
    } catch (const std::exception&) {
      key.clear();  // an unreadable resource counts as absent
    }
  }
  TGlyphCacheLock lock;
  if (TFontCache* cache = GlyphCaches()) cache->SetOwnerKey(key);
}

TRef<TAbstractExtractorWrapper> TZylSlideHost::FindClipWrapper(const UString& key) {
  std::lock_guard lock(fClipLock);
  for (TAbstractExtractorWrapper* wrapper : fClipWrappers)
    if (wrapper->Key == key) return TRef<TAbstractExtractorWrapper>::Share(wrapper);
  return nullptr;
}

void TZylSlideHost::AddClipWrapper(TAbstractExtractorWrapper* wrapper) {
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
  return fEffectBufferSizeCallback ? fEffectBufferSizeCallback() : TPoint{0, 0};
}

TRef<TImage> TZylSlideHost::OpenButtonPicture(const UString& relativePath) {
  if (!fFileAccessor) return nullptr;
  const char16_t separator = fButtonsPath.find(u'\\') != UString::npos ? u'\\' : u'/';
  UString path = relativePath;
  std::replace_if(path.begin(), path.end(), [](char16_t c) { return c == u'/' || c == u'\\'; }, separator);
  return fFileAccessor->GetImage(fButtonsPath + path);
}

TRef<TImage> TZylSlideHost::ResolveVirtualImage(const UString& name) {
  for (const TVirtualImageKind& kind : VirtualImageKinds())
    if (name.starts_with(kind.Prefix)) return kind.Maker(this, name);
  return nullptr;
}

TRef<TImage> TZylSlideHost::ImageFromVirtualName(TFileAccessor* /*accessor*/, const UString& name) {
  return ResolveVirtualImage(name);
}

void TZylSlideHost::OnShadowProgress(TRefObject* sender, bool& stop, double /*progress*/) {
  HostLoadCallback(sender, this, stop);
}

void TZylSlideHost::OnTextProgress(TTextProducer* sender, bool& stop) { HostLoadCallback(sender, this, stop); }

void InitializeKxZylObjects4() {
  RegisterVirtualImageKind(kShadowKind, TVirtualImageMaker::Of<&MakeShadowPicture>());
  RegisterVirtualImageKind(kTextKind, TVirtualImageMaker::Of<&MakeTextPicture>());
  RegisterVirtualImageKind(kMaskKind, TVirtualImageMaker::Of<&MakeMaskPicture>());
  RegisterVirtualImageKind(kEffectBufferKind, TVirtualImageMaker::Of<&MakeEffectBufferPicture>());
  RegisterVirtualImageKind(kEffectResourceKind, TVirtualImageMaker::Of<&MakeEffectResourcePicture>());
  RegisterVirtualImageKind(kTextWithSizeKind, TVirtualImageMaker::Of<&MakeSizedTextPicture>());
}

void FinalizeKxZylObjects4() { TruncateVirtualImageKinds(0); }

}  // namespace tamrel
