// The encoder pipeline's access to the program-information provider (its
// version, buttons, version and resources folders, and the hook for opened
// projects). The provider is the process-wide one of ProgData, so the
// application's own provider, installed at start-up, answers here too.
#pragma once

#include "formats/services/ProgData.h"

namespace tamrel {

// Never nil; made on first use. Any thread.
TProgDummy* EncoderProgramData();

}  // namespace tamrel
