// The converter of this program's own project layouts: every stored
// "MinorVersion" up to the current one (34) maps to a layout version, and
// TZylConverter1 takes a document of such a layout to the current layout
// (1100). CreateConverter1 is the chain's hook for these files.
#pragma once

#include "core/base/SysObj.h"
#include "formats/convert/kxZylConverter.h"

namespace tamrel {

class TIniFile;
class TIniList;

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

  // Gathered by ConvertOldLayout before its first step. ProjectFolder ends
  // with '/' (empty without a project path); ScreenSize is the show's size
  // in pixels; ButtonsPath and IsEffectSource come from OnQuery.
  UString ProjectFolder;
  TPoint ScreenSize{0, 0};
  UString ButtonsPath;
  UString ModsPath;
  bool IsEffectSource = false;
  // Set while the object layout step finds pixel-sized objects placed
  // straight on a slide.
  bool FixedSizeNeeded = false;
};

// Brings a document of an older layout (stored "MinorVersion" 1 to 33) to
// the target layout in place: each numbered step runs when the stored
// version is below its number and the number below the target, in order,
// and "MinorVersion" ends at the target. Errors of the document layer pass
// to the caller.
void ConvertOldLayout(TZylConverter1* converter, TIniFile* document, int32_t targetMinorVersion = 34);

// The aspect (width over height) fitted into the size: the whole width when
// the aspect is at least the size's own, else the whole height; rounded
// half to even.
TPoint FitAspectIntoSize(TPoint size, double aspect);

// The MD5 digests of the two help pages that older versions wrote into
// every project; such a page carries nothing of the user's.
bool IsDefaultHelpPage(const TIniList* page);

// The layout version of a stored "MinorVersion": 0 for 0 or less, 1101
// (newer) for 35 and more.
int32_t LayoutVersionOfMinorVersion(int32_t minorVersion);

// The oldest stored "MinorVersion" this program converts; older files are
// handed on to the hook saved at installation.
inline constexpr int32_t kOldestConvertedMinorVersion = 1;

TRef<TZylConverter> CreateConverter1(TStream* stream, const UString& fileName, TConverterQuery query);

// Installs CreateConverter1 as the chain's hook, saving the one it finds;
// finalisation puts the saved hook back.
void InitializeZylProjectConverter1();
void FinalizeZylProjectConverter1();

}  // namespace tamrel
