// The file-type label of the sound-file icons (imaging's SysMusIcoLoader):
// the text in bold "Arial" grey, produced 50 pixels high. Installed as
// AudioIconLabelHook by the text library's start-up.
#pragma once

#include "core/base/kpTypes.h"
#include "imaging/bitmaps/kxBitmap.h"

namespace tamrel {

// The label laid out at scale 1 (its height h1), then produced at scale
// 50 / h1 in grey 98 over transparent grey, as an "A8R8G8B8" bitmap; nil
// when the text has no height or cannot be produced.
TRef<TDirectBitmap> RenderAudioIconLabel(const UString& label);

void InitializeAudioIconLabel();
void FinalizeAudioIconLabel();

}  // namespace tamrel
