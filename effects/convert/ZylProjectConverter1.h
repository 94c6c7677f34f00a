// The converter of this program's own project layouts: every stored
// "MinorVersion" up to the current one (34) maps to a layout version, and
// TZylConverter1 takes a document of such a layout to the current layout
// (1100). CreateConverter1 is the chain's hook for these files.
#pragma once

#include "core/base/SysObj.h"
#include "formats/convert/kxZylConverter.h"

namespace tamrel {

class TIniFile;

class TZylConverter1 : public TZylConverter {
public:
  static constexpr int32_t kCurrentLayout = 1100;

  TZylConverter1(TStream* stream, const UString& fileName, int32_t sourceVersion);
  void Cleanup() override;

  // The first call parses and converts the source; every call writes the
  // kept document, so repeated calls give the same text.
  bool Convert(TStream* dest) override;

  // The converted document, made by the first Convert.
  TRef<TIniFile> Document;
};

// The layout version of a stored "MinorVersion": 0 for 0 or less, 1101
// (newer) for 35 and more.
int32_t LayoutVersionOfMinorVersion(int32_t minorVersion);

// The oldest stored "MinorVersion" this program converts; older files are
// handed on to the hook saved at installation.
inline constexpr int32_t kOldestConvertedMinorVersion = 34;

TRef<TZylConverter> CreateConverter1(TStream* stream, const UString& fileName, TConverterQuery query);

// Installs CreateConverter1 as the chain's hook, saving the one it finds;
// finalisation puts the saved hook back.
void InitializeZylProjectConverter1();
void FinalizeZylProjectConverter1();

}  // namespace tamrel
