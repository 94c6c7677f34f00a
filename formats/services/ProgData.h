// The program-information provider: the version that opened projects are
// converted to, and the folders of the program, asked for by the encoder
// pipeline and the project model. The provider is made once, on first use,
// by the factory hook; the project model and the task list install
// factories of their own subclasses at start-up, so the last one installed
// before the first use wins.
#pragma once

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TIniFile;

// A stateless provider: the program version "12.0" + "0", no data or version
// folder, the bundle's resources.
class TProgDummy : public TRefObject {
public:
  // GetResourcesFolder + "/All/Buttons".
  virtual UString GetButtonsFolder();
  virtual UString GetVersion();
  virtual UString GetSubVersion();
  // Adjusts a project document before it is used; nothing here.
  virtual void PrepareProject(TIniFile* project);
  // Empty here.
  virtual UString GetDataFolder();
  virtual UString GetVersionFolder();
  // The bundle's Contents/Resources, without a final '/'.
  virtual UString GetResourcesFolder();
};

using TProgInfoFactory = TMethod<TRef<TProgDummy>()>;
// Unset, ProgInfo makes a TProgDummy.
extern TProgInfoFactory ProgInfoFactory;

// The provider, made through ProgInfoFactory by the first call. Any thread.
TProgDummy* ProgInfo();
// Releases the provider; the next ProgInfo makes a new one.
void FinalizeProgData();

}  // namespace tamrel
