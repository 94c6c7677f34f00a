// The monitor of converted files: the process-wide object that tells the
// project model whether a video waiting for conversion has been converted.
// No converter feeds it in this program, so every query answers that the
// file has not been converted and waiting videos keep their files.
#pragma once

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TConvertMonitor : public TRefObject {
public:
  // Whether a converted copy of the source file is known; never here.
  bool IsConverted(const UString& fileName) const;
};

// The monitor, made by the first call. Any thread.
TConvertMonitor* ConvertMonitor();
// Drops the monitor; the next call makes a new one.
void FinalizeConvertMonitor();

}  // namespace tamrel
