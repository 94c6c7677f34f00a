#include "imaging/ImagingInit.h"

#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/bmp/kxBitmapSaver.h"
#include "imaging/bmp/kxBmpDecoder.h"
#include "imaging/color/kxColorProfile.h"
#include "imaging/dib/FastDIB.h"
#include "imaging/effects/DibEffects.h"
#include "imaging/embedded/EmbeddedPictures.h"
#include "imaging/icons/kxIconUtils.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/lcms/LcmsTypeCheck.h"
#include "imaging/lcms/lcms2.h"
#include "imaging/loaders/SysBmpLoader.h"
#include "imaging/loaders/SysGfxLoader.h"
#include "imaging/loaders/SysGifLoader.h"
#include "imaging/loaders/SysJpegLoader.h"
#include "imaging/loaders/SysMusIcoLoader.h"
#include "imaging/loaders/SysPngLoader.h"
#include "imaging/loaders/SysVideoPreviewLoader.h"
#include "imaging/loaders/SysVideoPreviewStrip.h"
#include "imaging/loaders/kpLoadCallBack.h"
#include "imaging/ops/BitmapBlending.h"
#include "imaging/ops/SysBilinearUtils.h"
#include "imaging/pixels/SysPixelFormat.h"
#include "imaging/pixels/kxFloatColorUtils.h"
#include "imaging/thumbs/kxThreadImageLoader3.h"

namespace tamrel {

void InitializeImaging() {
  InitializeSysPixelFormat();
  // The factory chain: each later link serves its classes and passes on the rest.
  InitializeKxBitmap();
  InitializeSysBitmap();
  InitializeFastDIB();
  InitializeSysBilinearUtils();
  InitializeKxColorProfile();
  InitializeKpLoadCallBack();
  InitializeKxImage();
  InitializeSysImage();
  // The file loaders, in the order the registry asks them.
  InitializeSysGfxLoader();
  InitializeSysJpegLoader();
  InitializeSysBmpLoader();
  InitializeSysPngLoader();
  InitializeSysMusIcoLoader();
  InitializeSysVideoPreviewLoader();
  InitializeSysGifLoader();
  InitializeSysVideoPreviewStrip();
  InitializeKxFloatColorUtils();
  // The formats library's hooks for icon bitmaps and BMP payloads.
  InitializeBmpDecoder();
  InitializeBitmapSaver();
  InitializeEmbeddedPictures();
  InitializeKxIconUtils();
  InitializeKxThreadImageLoader3();
  // Little CMS is looked for on first use; the type codes are checked now.
  InitializeLcms2();
  InitializeLcmsTypeCheck();
}

void FinalizeImaging() {
  FinalizeLcms2();
  FinalizeKxThreadImageLoader3();
  FinalizeKxIconUtils();
  FinalizeEmbeddedPictures();
  FinalizeBitmapSaver();
  FinalizeBmpDecoder();
  FinalizeKxFloatColorUtils();
  FinalizeSysVideoPreviewStrip();
  FinalizeSysMusIcoLoader();
  FinalizeSysGfxLoader();
  FinalizeSysImage();
  FinalizeKxImage();
  FinalizeKxColorProfile();
  FinalizeDibEffects();
  FinalizeBitmapBlending();
  FinalizeFastDIB();
  FinalizeSysBitmap();
  FinalizeKxBitmap();
  FinalizeSysPixelFormat();
}

}  // namespace tamrel
