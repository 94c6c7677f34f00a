/*
 * Holds the platform's folder-monitor factory hook and falls back to stub monitors, whose Start
 * always fails, when no hook is set.
 */
#include "core/files/kxFolderMonitor.h"

namespace tamrel {

TFolderMonitorFactory FolderMonitorFactoryHook;

void TFolderChangeMonitor::Cleanup() {
  Stop();
  OnChange = {};
  TRefObject::Cleanup();
}

bool TFolderMonitorStub::Start(const UString&, uint32_t) { return false; }

TRef<TFolderChangeMonitor> StubFolderMonitorFactory(TRefObject* owner) {
  return MakeRef<TFolderMonitorStub>(owner);
}

TRef<TFolderChangeMonitor> NewFolderChangeMonitor(TRefObject* owner) {
  if (FolderMonitorFactoryHook) return FolderMonitorFactoryHook(owner);
  return StubFolderMonitorFactory(owner);
}

}  // namespace tamrel
