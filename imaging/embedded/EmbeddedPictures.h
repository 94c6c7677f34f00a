// The holder of the pictures built into the program: each one as a byte
// string of its file, made at start-up and released at the end.
#pragma once

#include "core/text/kxByteString.h"
#include "imaging/embedded/EmbeddedPictureData.h"

namespace tamrel {

// The picture's file bytes; empty outside start-up and shut-down.
TByteString EmbeddedPicture(TEmbeddedPicture picture);

void InitializeEmbeddedPictures();
void FinalizeEmbeddedPictures();

}  // namespace tamrel
