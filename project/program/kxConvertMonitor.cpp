#include "project/program/kxConvertMonitor.h"

#include <mutex>

namespace tamrel {

namespace {

std::mutex gMonitorLock;
TRef<TConvertMonitor> gMonitor;

}  // namespace

bool TConvertMonitor::IsConverted(const UString& /*fileName*/) const { return false; }

TConvertMonitor* ConvertMonitor() {
  std::lock_guard lock(gMonitorLock);
  if (!gMonitor) gMonitor = MakeRef<TConvertMonitor>();
  return gMonitor.Get();
}

void FinalizeConvertMonitor() {
  TRef<TConvertMonitor> monitor;
  {
    std::lock_guard lock(gMonitorLock);
    monitor = std::move(gMonitor);
  }
}

}  // namespace tamrel
