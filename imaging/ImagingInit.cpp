#include "imaging/ImagingInit.h"

#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/bmp/kxBitmapSaver.h"
#include "imaging/bmp/kxBmpDecoder.h"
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
  // The formats library's hooks for icon bitmaps and BMP payloads.
  InitializeBmpDecoder();
  InitializeBitmapSaver();
}

void FinalizeImaging() {
  FinalizeBitmapSaver();
  FinalizeBmpDecoder();
  FinalizeBitmapBlending();
  FinalizeFastDIB();
  FinalizeSysBitmap();
  FinalizeKxBitmap();
  FinalizeSysPixelFormat();
}

}  // namespace tamrel
