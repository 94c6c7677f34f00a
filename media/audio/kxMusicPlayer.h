// What the show engine plays its music, sound comments and clip audio
// through: a player that opens a channel per file (or composition text) at
// a start time and supplies the show's play clock, and the channels it
// starts, pauses, seeks and turns up or down. The engine makes its player
// through MusicPlayerFactory, which the audio player's unit fills.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TChannel;
class TMusicPlayer;
class TStream;

// A stream reading the file, or nil; the engine reads files through the
// show's own file access.
using TMusicStreamHook = TMethod<TRef<TStream>(TMusicPlayer* player, const UString& fileName)>;

class TMusicPlayer : public TRefObject {
public:
  virtual bool HasOutput() = 0;
  virtual void SetVolume(float volume) { Volume = volume; }
  // The play clock in ms; it never goes back.
  virtual double GetTime() = 0;
  // Opens what the clock reads (a sound device) ahead of the first GetTime,
  // on the caller's thread: opening a device may take long, so a caller
  // does it outside its locks. GetTime opens it itself when nobody did.
  virtual void PrepareClock() {}
  // A channel playing the file from the start, paused; nil when it cannot
  // be played at all.
  virtual TRef<TChannel> CreateChannel(const UString& fileName, int32_t startMs) = 0;

  // Through StreamHook when set, else the process's file-open hook (a
  // "LoadFromDisk:" name opening the file after the prefix); nil when the
  // file cannot be opened.
  TRef<TStream> OpenStream(const UString& fileName);

  float Volume = 1.0f;  // the master volume
  TMusicStreamHook StreamHook;
};

class TChannel : public TRefObject {
public:
  virtual TMusicPlayer* Player() = 0;
  virtual UString FileName() = 0;
  virtual float GetVolume() = 0;
  virtual void SetVolume(float volume) = 0;
  virtual int32_t Duration() = 0;
  virtual int32_t GetPosition() = 0;
  virtual bool SetPosition(int32_t ms) = 0;
  virtual bool Play() = 0;
  virtual bool Pause(int32_t stopArgument) = 0;
  virtual bool IsPlaying() = 0;
};

using TMusicPlayerFactory = TMethod<TRef<TMusicPlayer>()>;
extern TMusicPlayerFactory MusicPlayerFactory;

}  // namespace tamrel
