/*
 * Keeps one program-information provider behind a lock, made on first use through ProgInfoFactory
 * or as a plain TProgDummy, and lets FinalizeProgData drop it so that the next ProgInfo call makes
 * a new one.
 */
#include "formats/services/ProgData.h"

#include <mutex>

#include "core/files/linuxFolders.h"

namespace tamrel {

TProgInfoFactory ProgInfoFactory;

namespace {

std::mutex gProviderLock;
TRef<TProgDummy> gProvider;

}  // namespace

UString TProgDummy::GetButtonsFolder() { return GetResourcesFolder() + u"/All/Buttons"; }

UString TProgDummy::GetVersion() { return u"12.0"; }

UString TProgDummy::GetSubVersion() { return u"0"; }

void TProgDummy::PrepareProject(TIniFile* /*project*/) {}

UString TProgDummy::GetDataFolder() { return UString(); }

UString TProgDummy::GetVersionFolder() { return UString(); }

UString TProgDummy::GetResourcesFolder() { return AppResourcesFolder(); }

TProgDummy* ProgInfo() {
  std::lock_guard lock(gProviderLock);
  // A factory that returns nil falls back to the TProgDummy made on the next line.
  if (!gProvider && ProgInfoFactory) gProvider = ProgInfoFactory();
  if (!gProvider) gProvider = MakeRef<TProgDummy>();
  return gProvider.Get();
}

void FinalizeProgData() {
  TRef<TProgDummy> provider;
  {
    std::lock_guard lock(gProviderLock);
    // The provider is moved out under the lock and released when this local goes out of scope
    // after the lock is gone, so its destructor never runs while the lock is held.
    provider = std::move(gProvider);
  }
}

}  // namespace tamrel
