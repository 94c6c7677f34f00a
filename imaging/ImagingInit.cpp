#include "imaging/ImagingInit.h"

namespace tamrel {

void InitializeImaging() {}

void FinalizeImaging() {}

}  // namespace tamrel
