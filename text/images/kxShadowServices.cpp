/*
 * Forwards the three shadow calls to hooks that the slide object model installs. Each call answers
 * nil while its hook is empty, so the text layer runs without shadows until then.
 */
#include "text/images/kxShadowServices.h"

namespace tamrel {

TParseShadowParamsHook ParseShadowParamsHook;
TMakeImageShadowHook MakeImageShadowHook;
TMakeShadowWithoutImageHook MakeShadowWithoutImageHook;

TRef<TShadowParams> ParseShadowParams(const UString& text) {
  // The key text is passed through unchanged; the hook does all the parsing.
  return ParseShadowParamsHook ? ParseShadowParamsHook(text) : nullptr;
}

TRef<TShadow> MakeImageShadow(TImage* image, const UString& imageName, TShadowParams* params,
                              TFileAccessor* accessor, float blurScale) {
  return MakeImageShadowHook ? MakeImageShadowHook(image, imageName, params, accessor, blurScale) : nullptr;
}

TRef<TShadow> MakeShadowWithoutImage(TShadowParams* params, TFileAccessor* accessor) {
  return MakeShadowWithoutImageHook ? MakeShadowWithoutImageHook(params, accessor) : nullptr;
}

}  // namespace tamrel
