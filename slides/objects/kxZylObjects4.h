// The slide host: the context every slide of one show shares (the project's
// file accessor, the screen size, the text producer, the video clip
// wrappers, callbacks into the show's owner) and the resolver of virtual
// picture names. Slide objects ask the file accessor for pictures such as
// "Shadow: ...", "Text: ..." or "TextWithSize:..."; the host's resolver,
// registered with the accessor, makes them on demand instead of reading
// files.
//
// The resolver consults a table of name prefixes; units that make further
// kinds of virtual pictures (buttons, preset masks) add their rows at
// initialisation through RegisterVirtualImageKind.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TColorProfile;
class TFileAccessor;
class TImage;
class TImageNameRegistration;
class TIniList;
class TTextProducer;
class TZylSlideHost;

// What a video object shares per clip: the registry key under which the
// host finds it (the slide's loop index, ':' and the clip GUID).
class TAbstractExtractorWrapper : public TRefObject {
public:
  UString Key;
};

// (sender, object, cancel): asks the process's load-progress callback and
// sets cancel when it answers false.
void HostLoadCallback(TRefObject* sender, TRefObject* object, bool& cancel);

// The size in pixels of a slide-effect buffer.
using TEffectBufferSizeCallback = TMethod<TPoint()>;
// The picture resource number index of the current effect, or nil.
using TEffectResourceCallback = TMethod<TRef<TImage>(uint8_t index)>;
// A named section of the project document, or nil.
using TStoreLookupCallback = TMethod<TIniList*(const UString& name)>;
// Whether an object seen edge-on may still be hit.
using TDegenerateHitCallback = TMethod<bool(TRefObject* object)>;

// A maker of one kind of virtual picture: the picture of a whole name that
// starts with its prefix, or nil. Runs on whichever thread asks for the name.
using TVirtualImageMaker = TMethod<TRef<TImage>(TZylSlideHost* host, const UString& name)>;
// Adds a kind to every host's resolver, after the kinds registered before
// it; called from unit initialisations only. Prefixes compare
// case-sensitively, the first match decides.
void RegisterVirtualImageKind(const UString& prefix, TVirtualImageMaker maker);
// Forgets the kinds registered after the first count (unit finalisations).
int32_t VirtualImageKindCount();
void TruncateVirtualImageKinds(int32_t count);

class TZylSlideHost : public TRefObject {
public:
  // With ownsAccessor the host takes over the caller's reference to the
  // accessor; otherwise it adds its own.
  TZylSlideHost(TFileAccessor* accessor, bool ownsAccessor, const UString& buttonsPath,
                TEffectBufferSizeCallback effectBufferSize, TStoreLookupCallback storeLookup,
                TEffectResourceCallback effectResource);
  void Cleanup() override;

  // The first wrapper with exactly that key, with a reference for the
  // caller, or nil. The list holds no references: a wrapper is added by its
  // creator and removes itself in its clean-up.
  TRef<TAbstractExtractorWrapper> FindClipWrapper(const UString& key);
  void AddClipWrapper(TAbstractExtractorWrapper* wrapper);
  void RemoveClipWrapper(TAbstractExtractorWrapper* wrapper);
  int32_t ClipWrapperCount();

  // EffectBufferSizeCallback's answer; (0, 0) without one.
  TPoint GetEffectBufferSize() const;
  // The picture of a path below ButtonsPath, its separators turned into the
  // kind ButtonsPath uses.
  TRef<TImage> OpenButtonPicture(const UString& relativePath);
  // The picture of a virtual name, or nil for names no kind serves.
  TRef<TImage> ResolveVirtualImage(const UString& name);

  TFileAccessor* FileAccessor() const noexcept { return fFileAccessor.Get(); }
  TTextProducer* TextProducer() const noexcept { return fTextProducer.Get(); }
  const UString& ButtonsPath() const noexcept { return fButtonsPath; }
  TEffectResourceCallback EffectResourceCallback() const noexcept { return fEffectResourceCallback; }
  TStoreLookupCallback StoreLookupCallback() const noexcept { return fStoreLookupCallback; }
  // Guards the host's shared producers: virtual pictures of one host are
  // made by several threads (slide loader, render and drawing threads).
  // Never held while the file accessor is asked for another picture, which
  // may be made under that name's own lock on another thread.
  std::mutex& ProducerLock() noexcept { return fProducerLock; }

  // Progress adapters bound to the producers the host creates.
  void OnShadowProgress(TRefObject* sender, bool& stop, double progress);
  void OnTextProgress(TTextProducer* sender, bool& stop);

  int32_t SlidesCount = 0;
  // Needed picture sizes are multiplied by this before a texture level is
  // chosen: the single 1.3333 widened.
  double TextureOversampling = static_cast<double>(1.3333f);
  TPoint ScreenSize{1920, 1080};
  TRef<TRefObject> ViewportDefaultContent;
  TDegenerateHitCallback DegenerateHitCallback;
  // The output profile of object colours under colour management; nil: the
  // default output profile.
  TRef<TColorProfile> ColorProfile;
  // For the video clips: hardware decoding and decoding on worker threads;
  // off until the owner sets them.
  bool UseHardware = false;
  bool MultiThread = false;

private:
  TRef<TImage> ImageFromVirtualName(TFileAccessor* accessor, const UString& name);
  // The font cache key of the project ("ExeGUID"), empty when it has none.
  void ApplyFontCacheKey();

  TRef<TFileAccessor> fFileAccessor;
  UString fButtonsPath;
  TEffectBufferSizeCallback fEffectBufferSizeCallback;
  TStoreLookupCallback fStoreLookupCallback;
  TEffectResourceCallback fEffectResourceCallback;
  TRef<TImageNameRegistration> fResolverRegistration;
  TRef<TTextProducer> fTextProducer;
  std::mutex fProducerLock;
  std::mutex fClipLock;
  std::vector<TAbstractExtractorWrapper*> fClipWrappers;  // not held
};

// The kinds of this unit: "Shadow: ", "Text: ", "Mask: ",
// "SlideEffectBuffer:", "EffectResource:" and "TextWithSize:".
void InitializeKxZylObjects4();
void FinalizeKxZylObjects4();

}  // namespace tamrel
