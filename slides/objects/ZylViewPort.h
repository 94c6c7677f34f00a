// Mask objects: a viewport (kind 9) shows its content tree (a MaskContent
// child, kind 11) only where its stencil tree (a MaskStencil child, kind 10)
// lets it through. The drawer composes stencil and content itself through
// DrawMasked; the objects only read their keys and size themselves.
//
// Initialisation installs the factory hook for the three kinds in front of
// the video object's.
#pragma once

#include <cstdint>

#include "core/calc/kxFloatTypes.h"
#include "slides/objects/kxZylObjects4.h"

namespace tamrel {

class TImage;
class TZylMaskStencil;
class TZylMaskContent;

class TZylViewPort : public TZylObject {
public:
  TZylViewPort(TZylObject* parent, TZylObjectProps* props);

  // Stencil and content are found afresh; without both nothing is drawn,
  // and the children are never drawn one by one.
  void Draw(TCustom3DDrawer* drawer) override;
  void DrawContent(TCustom3DDrawer* drawer) override;
  void ReadParams() override;

  int32_t MaskMode = 0;
  TFloatPoint DispStrength{100, 100};
  T3DVector DispRGB{1, 1, 1};
  // The host's default picture while the content has no children.
  TImage* DefaultContent = nullptr;
  // The last child of each class; the child list holds them.
  TZylMaskStencil* Stencil = nullptr;
  TZylMaskContent* Content = nullptr;

private:
  void FindParts();
};

// The mask picture's tree. Its colours are converted for the display
// profile, not the host's.
class TZylMaskStencil : public TZylObject {
public:
  using TZylObject::TZylObject;

  void Draw(TCustom3DDrawer* drawer) override;
  void CalcGeometry(bool recursive) override;
  void ReadParams() override;
  TZylSlideHost* GetHost() override;
  void PrepareTextures(TCustom3DDrawer* drawer) override;

private:
  TZylSlideHost* fHost = nullptr;
  bool fHostKnown = false;
};

// The tree shown through the mask.
class TZylMaskContent : public TZylObject {
public:
  using TZylObject::TZylObject;

  void ReadParams() override;
};

void InitializeZylViewPort();
void FinalizeZylViewPort();

}  // namespace tamrel
