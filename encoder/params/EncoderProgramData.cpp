#include "encoder/params/EncoderProgramData.h"

namespace tamrel {

TProgDummy* EncoderProgramData() { return ProgInfo(); }

}  // namespace tamrel
