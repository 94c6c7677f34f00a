#include "imaging/ImagingInit.h"

#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/dib/FastDIB.h"
#include "imaging/ops/BitmapBlending.h"
#include "imaging/ops/SysBilinearUtils.h"
#include "imaging/pixels/SysPixelFormat.h"

namespace tamrel {

void InitializeImaging() {
  InitializeSysPixelFormat();
  // The factory chain: each later link serves its classes and passes on the rest.
  InitializeKxBitmap();
  InitializeSysBitmap();
  InitializeFastDIB();
  InitializeSysBilinearUtils();
}

void FinalizeImaging() {
  FinalizeBitmapBlending();
  FinalizeFastDIB();
  FinalizeSysBitmap();
  FinalizeKxBitmap();
  FinalizeSysPixelFormat();
}

}  // namespace tamrel
