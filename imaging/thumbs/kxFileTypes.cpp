/*
 * Keeps the image and audio extension lists, which can be replaced at run time, behind one mutex
 * that guards both reads and writes.
 */
#include "imaging/thumbs/kxFileTypes.h"

#include <mutex>

namespace tamrel {

namespace {

// Guards both lists, so a reader always copies a whole list and never one that a setter is partway
// through assigning.
std::mutex gListsLock;
UString gImageExtensions = u"bmp png gif jpeg jpg jpe jfif kxgfx tif tiff webp heic";
UString gAudioExtensions = u"mp3 wma ogg wav m4a flac";

}  // namespace

UString ImageFileExtensions() {
  std::lock_guard lock(gListsLock);
  return gImageExtensions;
}

void SetImageFileExtensions(const UString& list) {
  std::lock_guard lock(gListsLock);
  gImageExtensions = list;
}

UString AudioFileExtensions() {
  std::lock_guard lock(gListsLock);
  return gAudioExtensions;
}

void SetAudioFileExtensions(const UString& list) {
  std::lock_guard lock(gListsLock);
  gAudioExtensions = list;
}

}  // namespace tamrel
