#pragma once

// The Windows API as the Windows platform files use it: without the min and
// max macros, which break std::min and std::max, and without the rarely
// used parts. Only the Windows platform files include this.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
