/*
 * Creates and draws viewport objects, which mask a content child through a stencil child. The
 * factory hook builds the viewport, stencil and content kinds and passes every other kind to the
 * factory installed before it. On each Draw the viewport finds its stencil and content children
 * again. When the content has no children, it falls back to the host's default content image, then
 * hands all parts to the drawer's masked draw. The stencil reads, computes geometry, prepares
 * textures and draws with the host's colour profile swapped for the output profile.
 */
#include "slides/objects/ZylViewPort.h"

#include "gpu/proxy/ShowServices.h"
#include "imaging/color/kxColorProfile.h"
#include "imaging/images/kxImage.h"
#include "slides/keyframes/kxZylParams.h"

namespace tamrel {

namespace {

// The hook in place before InitializeZylViewPort; kinds not made here go to it.
TSlideObjectFactory gPreviousMaskFactory;

// The host's colour profile replaced by the display's output profile while
// a stencil works, and put back afterwards.
class TOutputProfileScope {
public:
  explicit TOutputProfileScope(TZylSlideHost* host) : fHost(host) {
    if (!fHost) return;
    // The host's own profile is kept and moved back by the destructor, so nested scopes restore
    // each level in turn.
    fSaved = std::move(fHost->ColorProfile);
    fHost->ColorProfile = TRef<TColorProfile>::Share(GetOutputColorProfile());
  }
  ~TOutputProfileScope() {
    if (fHost) fHost->ColorProfile = std::move(fSaved);
  }
  // Copying is forbidden so that only one scope puts the saved profile back.
  TOutputProfileScope(const TOutputProfileScope&) = delete;
  TOutputProfileScope& operator=(const TOutputProfileScope&) = delete;

private:
  TZylSlideHost* fHost;
  TRef<TColorProfile> fSaved;
};

// Stencils and contents take their viewport's size and let clicks through
// unless told otherwise.
void ReadMaskPartKeys(TZylObject* part) {
  part->SetSourceSize(part->GetParentSize());
  part->TranspForClick = IniGetBool(part->Props()->FindKey(u"TranspForClick"), true);
}

TZylObject* CreateMaskObject(uint8_t kind, TZylObject* parent, TZylObjectProps* props) {
  switch (kind) {
    case kKindViewport: return new TZylViewPort(parent, props);
    case kKindMaskStencil: return new TZylMaskStencil(parent, props);
    case kKindMaskContent: return new TZylMaskContent(parent, props);
    default: return gPreviousMaskFactory ? gPreviousMaskFactory(kind, parent, props) : nullptr;
  }
}

}  // namespace

// --- TZylViewPort ---

TZylViewPort::TZylViewPort(TZylObject* parent, TZylObjectProps* props) : TZylObject(parent, props) {
  SetSourceSize({1, 1});
}

void TZylViewPort::ReadParams() {
  const TZylObjectProps& p = *Props();
  MaskMode = IniGetInteger(p.FindKey(u"MaskMode"), 0);
  float strength = static_cast<float>(IniGetFloat(p.FindKey(u"DispStrength"), 100));
  // Mode 2 always uses full strength; mode 3 takes its strength from MaskGradW instead of
  // DispStrength.
  if (MaskMode == 2)
    strength = 100;
  else if (MaskMode == 3)
    strength = static_cast<float>(IniGetFloat(p.FindKey(u"MaskGradW"), 100));
  DispStrength = {strength, strength};
  // Percentages become fractions, e.g. 50 gives 0.5.
  DispRGB = {static_cast<float>(IniGetFloat(p.FindKey(u"DispStrengthr"), 100) * 0.01),
             static_cast<float>(IniGetFloat(p.FindKey(u"DispStrengthg"), 100) * 0.01),
             static_cast<float>(IniGetFloat(p.FindKey(u"DispStrengthb"), 100) * 0.01)};
  // A viewport made for the full screen covers the slide whatever its size.
  const TFloatSize size = ReadBoxSize(p.FindKey(u"Size"));
  const TZylSlideHost* host = GetHost();
  // Without a host, a 1920x1080 screen is assumed.
  const TPoint screen = host ? host->ScreenSize : TPoint{1920, 1080};
  // An exact match only: a Size of 1920x1080 on a 1920x1080 screen takes the slide's size, but
  // 1919x1080 keeps its own.
  const bool fullScreen = size.Width == static_cast<float>(screen.X) && size.Height == static_cast<float>(screen.Y);
  SetSourceSize(fullScreen ? GetSlide()->Size : size);
  TZylObject::ReadParams();
}

void TZylViewPort::FindParts() {
  Stencil = nullptr;
  Content = nullptr;
  // When several children share a kind, the last one found wins.
  for (int32_t i = 0; i < ChildCount(); ++i) {
    TZylObject* child = GetChild(i);
    if (auto* stencil = dynamic_cast<TZylMaskStencil*>(child)) Stencil = stencil;
    if (auto* content = dynamic_cast<TZylMaskContent*>(child)) Content = content;
  }
}

void TZylViewPort::Draw(TCustom3DDrawer* drawer) {
  FindParts();
  if (!Stencil || !Content) return;
  // Reset on every draw so that a content which gained children stops using the host's default
  // image.
  DefaultContent = nullptr;
  if (Content->ChildCount() == 0)
    if (TZylSlideHost* host = GetHost()) DefaultContent = dynamic_cast<TImage*>(host->ViewportDefaultContent.Get());
  if (InTime && IsFaceShown() && !Hidden) {
    DrawContent(drawer);
    FinishFrame(false);
  } else {
    FinishFrame(true);
  }
}

void TZylViewPort::DrawContent(TCustom3DDrawer* drawer) {
  if (!Stencil || !Content) return;
  // Both components scale with the slide's height.
  const float height = GetSlide()->Size.Height;
  // E.g. DispStrength 100 on a 1080-pixel-high slide gives 100 * 0.001 * 1080 = 108.
  const TFloatPoint amount{DispStrength.X * 0.001f * height, DispStrength.Y * 0.001f * height};
  drawer->DrawMasked(Stencil, Content, DefaultContent, MaskMode, GetOpacity(), amount, {DispRGB.X, DispRGB.Y},
                     DispRGB.Z);
}

// --- TZylMaskStencil ---

void TZylMaskStencil::Draw(TCustom3DDrawer* drawer) {
  const TOutputProfileScope scope(GetHost());
  TZylObject::Draw(drawer);
}

void TZylMaskStencil::CalcGeometry(bool recursive) {
  const TOutputProfileScope scope(GetHost());
  TZylObject::CalcGeometry(recursive);
}

void TZylMaskStencil::ReadParams() {
  {
    // Only the base read runs under the output profile; the mask keys below are read after the
    // host's profile is back.
    const TOutputProfileScope scope(GetHost());
    TZylObject::ReadParams();
  }
  ReadMaskPartKeys(this);
}

TZylSlideHost* TZylMaskStencil::GetHost() {
  // The parent's host is looked up once and cached, even when it is null; a later change of parent
  // is not seen.
  if (!fHostKnown) {
    fHost = Parent() ? Parent()->GetHost() : nullptr;
    fHostKnown = true;
  }
  return fHost;
}

void TZylMaskStencil::PrepareTextures(TCustom3DDrawer* drawer) {
  const TOutputProfileScope scope(GetHost());
  TZylObject::PrepareTextures(drawer);
}

// --- TZylMaskContent ---

void TZylMaskContent::ReadParams() {
  TZylObject::ReadParams();
  ReadMaskPartKeys(this);
}

void InitializeZylViewPort() {
  // InstallHook returns the hook it replaces, which CreateMaskObject chains to.
  gPreviousMaskFactory = InstallHook(SlideObjectFactory, TSlideObjectFactory::Of<&CreateMaskObject>());
}

void FinalizeZylViewPort() {
  // Puts the earlier factory back and clears the saved hook.
  SlideObjectFactory = gPreviousMaskFactory;
  gPreviousMaskFactory = TSlideObjectFactory();
}

}  // namespace tamrel
