// The program's extension lists by kind of media: lower-case extensions
// without dots, separated by blanks, compared without regard to case
// through IndexOfFileExtension. The loaders, the thumbnail workers, the
// launcher and the converter's dialogs all decide by them. The picture and
// sound lists may be changed at any time, on any thread (readers get a
// copy); the others are constants.
#pragma once

#include "core/base/kpTypes.h"

namespace tamrel {

// Initially "bmp png gif jpeg jpg jpe jfif kxgfx tif tiff webp heic".
UString ImageFileExtensions();
void SetImageFileExtensions(const UString& list);
// Initially "mp3 wma ogg wav m4a flac".
UString AudioFileExtensions();
void SetAudioFileExtensions(const UString& list);

inline constexpr char16_t VideoFileTypes[] =
    u"avi mpg mpeg mpe mp2 mov mp4 m4v mkv divx xvid 3gp wmv flv rm ram rmvb mts m2ts m2v m2t f4v webm ts";
inline constexpr char16_t EffectFileTypes[] = u"zylf";
inline constexpr char16_t ZipFileTypes[] = u"zip";
inline constexpr char16_t EffectPackageFileTypes[] = u"zyleff";
// Every file: its mask list is "*.*".
inline constexpr char16_t ApplicationFileTypes[] = u"*";
inline constexpr char16_t ShowFileTypes[] = u"zylav zlshow exe";
inline constexpr char16_t ProjectFileTypes[] = u"zyl";
inline constexpr char16_t ScreenSaverFileTypes[] = u"scr";
inline constexpr char16_t PackedShowFileTypes[] = u"zylav";
inline constexpr char16_t ColorProfileFileTypes[] = u"icc icm";

}  // namespace tamrel
