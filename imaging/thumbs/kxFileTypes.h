// The extension lists of the converter's file types that the thumbnail
// workers read: blank-separated, compared without regard to case through
// IndexOfFileExtension. The application may change them at any time, on any
// thread; readers get a copy.
#pragma once

#include "core/base/kpTypes.h"

namespace tamrel {

// Initially "bmp png gif jpeg jpg jpe jfif kxgfx tif tiff webp heic".
UString ImageFileExtensions();
void SetImageFileExtensions(const UString& list);
// Initially "mp3 wma ogg wav m4a flac".
UString AudioFileExtensions();
void SetAudioFileExtensions(const UString& list);

}  // namespace tamrel
