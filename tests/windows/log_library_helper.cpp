// A library that the second stand-in for the log library needs in turn, as a real one may need its own.

#include <cstdint>

extern "C" __declspec(dllexport) int32_t Helper_Ready() { return 0; }
