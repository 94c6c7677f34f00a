#include "imaging/ImagingInit.h"

#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/dib/FastDIB.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/loaders/kpLoadCallBack.h"
#include "imaging/ops/BitmapBlending.h"
#include "imaging/ops/SysBilinearUtils.h"
#include "imaging/pixels/SysPixelFormat.h"
#include "imaging/pixels/kxFloatColorUtils.h"

namespace tamrel {

void InitializeImaging() {
  InitializeSysPixelFormat();
  // The factory chain: each later link serves its classes and passes on the rest.
  InitializeKxBitmap();
  InitializeSysBitmap();
  InitializeFastDIB();
  InitializeSysBilinearUtils();
  InitializeKpLoadCallBack();
  InitializeKxImage();
  InitializeSysImage();
}

void FinalizeImaging() {
  FinalizeKxFloatColorUtils();
  FinalizeSysImage();
  FinalizeKxImage();
  FinalizeBitmapBlending();
  FinalizeFastDIB();
  FinalizeSysBitmap();
  FinalizeKxBitmap();
  FinalizeSysPixelFormat();
}

}  // namespace tamrel
