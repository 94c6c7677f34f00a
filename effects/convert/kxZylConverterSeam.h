// The converter chain behind the project library's ProjectConverterFactory:
// the project opener reaches FindProjectConverter and ConvertToDocument
// through it.
#pragma once

namespace tamrel {

void InitializeZylConverterSeam();
void FinalizeZylConverterSeam();

}  // namespace tamrel
