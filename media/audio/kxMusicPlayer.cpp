/*
 * Holds the factory the engine makes its player with, and opens a player's files through its own
 * stream hook first, else the process's file-open hook.
 */
#include "media/audio/kxMusicPlayer.h"

#include "core/streams/kxStream.h"
#include "media/audio/kxZylAudioParser.h"

namespace tamrel {

TMusicPlayerFactory MusicPlayerFactory;

TRef<TStream> TMusicPlayer::OpenStream(const UString& fileName) {
  if (StreamHook) return StreamHook(this, fileName);
  return OpenReadStream ? OpenReadStream(WithoutLoadFromDiskPrefix(fileName)) : nullptr;
}

}  // namespace tamrel
