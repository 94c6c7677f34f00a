#include "imaging/ImagingInit.h"

#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/pixels/SysPixelFormat.h"

namespace tamrel {

void InitializeImaging() {
  InitializeSysPixelFormat();
  // The factory chain: each later link serves its classes and passes on the rest.
  InitializeKxBitmap();
  InitializeSysBitmap();
}

void FinalizeImaging() {
  FinalizeSysBitmap();
  FinalizeKxBitmap();
  FinalizeSysPixelFormat();
}

}  // namespace tamrel
