// A riched20.dll that is not the system's, put beside the library search test: one that a
// program loading the library by name alone would take.
#include <windows.h>

extern "C" {

BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD /*reason*/, LPVOID /*reserved*/) { return TRUE; }

__declspec(dllexport) int pyrelleStandIn() { return 1; }

}
