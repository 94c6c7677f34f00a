// Shadow services for the text suites: parameters that record what their
// setters received, shadows that remember how they were made, and hooks
// installed for the life of a TTestShadowHooks.
#pragma once

#include <atomic>
#include <cstdint>

#include "imaging/images/kxImage.h"
#include "text/images/kxShadowServices.h"

namespace tamrel {

// Stores whatever each setter receives and counts setter calls in Changes, so a test can read back
// what a caller passed. Text is filled by the parse hook with the string it was given.
class TTestShadowParams : public TShadowParams {
public:
  void SetRect(const TFloatRect& rect) override { fRect = rect; ++Changes; }
  void SetPointParam(TFloatPoint point) override { fPoint = point; ++Changes; }
  void SetByteParam(uint8_t value) override { ByteParam = value; ++Changes; }
  void SetIntParam(int32_t value) override { IntParam = value; ++Changes; }
  TFloatRect Rect() const override { return fRect; }
  TFloatPoint PointParam() const override { return fPoint; }

  UString Text;
  uint8_t ByteParam = 0;
  // Starts at -1, so a 0 read back shows that SetIntParam ran.
  int32_t IntParam = -1;
  int32_t Changes = 0;

private:
  TFloatRect fRect{0, 0, 0, 0};
  TFloatPoint fPoint{0, 0};
};

// Holds only what Record copied into it: the image name, whether an image was given, the blur
// scale, and the params' rect, byte and int values as they were when the shadow was made.
class TTestShadow : public TShadow {
public:
  UString ImageName;
  bool WithImage = false;
  float BlurScale = 0;
  TFloatRect Rect{0, 0, 0, 0};
  uint8_t ByteParam = 0;
  int32_t IntParam = -1;
};

// Installs the three hooks and puts the previous ones back when it ends.
class TTestShadowHooks {
public:
  // InstallHook's result is kept in a member and written back by the destructor. The members are
  // initialized in their declaration order, which is the order of these three installs.
  TTestShadowHooks()
      : fParse(InstallHook(ParseShadowParamsHook, TParseShadowParamsHook::Of<&Parse>())),
        fWithImage(InstallHook(MakeImageShadowHook, TMakeImageShadowHook::Of<&WithImage>())),
        fWithout(InstallHook(MakeShadowWithoutImageHook, TMakeShadowWithoutImageHook::Of<&Without>())) {}
  // Restoring here keeps the hooks of one test out of the next. Two live instances unwind
  // correctly only when destroyed in reverse order of construction.
  ~TTestShadowHooks() {
    ParseShadowParamsHook = fParse;
    MakeImageShadowHook = fWithImage;
    MakeShadowWithoutImageHook = fWithout;
  }
  // A copy would restore the same saved hooks a second time, so copying is deleted.
  TTestShadowHooks(const TTestShadowHooks&) = delete;
  TTestShadowHooks& operator=(const TTestShadowHooks&) = delete;

  // One counter, a function-local static, is shared by every instance and across tests; nothing
  // here resets it.
  static std::atomic<int32_t>& ShadowsMade() {
    static std::atomic<int32_t> count{0};
    return count;
  }

private:
  static TRef<TShadowParams> Parse(const UString& text) {
    auto params = MakeRef<TTestShadowParams>();
    params->Text = text;
    return params;
  }
  static TRef<TShadow> Record(TShadowParams* params, bool withImage, const UString& name, float blurScale) {
    auto shadow = MakeRef<TTestShadow>();
    // Precondition: params must be a TTestShadowParams, as made by Parse, because the cast is not
    // checked.
    auto* p = static_cast<TTestShadowParams*>(params);
    shadow->ImageName = name;
    shadow->WithImage = withImage;
    shadow->BlurScale = blurScale;
    shadow->Rect = p->Rect();
    shadow->ByteParam = p->ByteParam;
    shadow->IntParam = p->IntParam;
    ++ShadowsMade();
    return shadow;
  }
  static TRef<TShadow> WithImage(TImage*, const UString& name, TShadowParams* params, TFileAccessor*, float blur) {
    return Record(params, true, name, blur);
  }
  // Without an image, the name is recorded empty and the blur scale as 0.
  static TRef<TShadow> Without(TShadowParams* params, TFileAccessor*) { return Record(params, false, u"", 0); }

  TParseShadowParamsHook fParse;
  TMakeImageShadowHook fWithImage;
  TMakeShadowWithoutImageHook fWithout;
};

}  // namespace tamrel
