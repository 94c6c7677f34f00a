// The program's entry: everything happens in ProgramMain.
#include "app/startup/ZYLVideoConverter.h"

int main() { return tamrel::ProgramMain(); }
