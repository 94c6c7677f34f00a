// Folder monitors: an owner learns that the contents of a folder changed.
// Monitors are made through a factory hook that the platform replaces at
// start-up; without it every monitor is a stub that never starts. Monitors
// are started, stopped and called on the main thread.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"

namespace tamrel {

class TFolderChangeMonitor;

// Options of TFolderChangeMonitor::Start.
// The handler is called for every batch of file-system events, without
// listing the folder.
inline constexpr uint32_t kFolderMonitorImmediate = 1;
// A listing client is also told when only the attributes of entries changed.
inline constexpr uint32_t kFolderMonitorAttributes = 2;

using TFolderChangeHandler = TMethod<void(TFolderChangeMonitor* sender)>;

class TFolderChangeMonitor : public TRefObject {
public:
  explicit TFolderChangeMonitor(TRefObject* owner) : fOwner(owner) {}
  // Stops first.
  void Cleanup() override;

  // Stops any earlier watch and watches the folder; true when watching.
  virtual bool Start(const UString& path, uint32_t options) = 0;
  virtual void Stop() = 0;
  // The name the file browser and the task list use for Start.
  bool Watch(const UString& path, uint32_t options) { return Start(path, options); }

  TRefObject* Owner() const noexcept { return fOwner; }
  const UString& Path() const noexcept { return fPath; }
  bool Active() const noexcept { return fActive; }
  // Milliseconds over which events are gathered; at least 100 in effect.
  int32_t Interval() const noexcept { return fInterval; }
  void SetInterval(int32_t ms) noexcept { fInterval = ms; }

  TFolderChangeHandler OnChange;

protected:
  void SetWatched(const UString& path, bool active) {
    fPath = path;
    fActive = active;
  }
  void SetActive(bool active) noexcept { fActive = active; }

private:
  TRefObject* fOwner;  // not counted: the application object outlives it
  UString fPath;
  bool fActive = false;
  int32_t fInterval = 100;
};

// Never starts.
class TFolderMonitorStub : public TFolderChangeMonitor {
public:
  using TFolderChangeMonitor::TFolderChangeMonitor;
  bool Start(const UString& path, uint32_t options) override;
  void Stop() override {}
};

using TFolderMonitorFactory = TMethod<TRef<TFolderChangeMonitor>(TRefObject* owner)>;

// The platform's factory; unset, monitors are stubs.
extern TFolderMonitorFactory FolderMonitorFactoryHook;

TRef<TFolderChangeMonitor> StubFolderMonitorFactory(TRefObject* owner);
// A new monitor through the hook; the caller owns it.
TRef<TFolderChangeMonitor> NewFolderChangeMonitor(TRefObject* owner);

}  // namespace tamrel
