// Stands in for Quennet.dll, and notes the calls that it gets.

#include <cstdint>
#include <string>

#ifdef WITH_HELPER
// Bound as the library loads, so without the helper the load itself fails.
extern "C" __declspec(dllimport) int32_t Helper_Ready();
#else
static int32_t Helper_Ready() { return 0; }
#endif

namespace {

// Never cleared, so it spans every initialize and terminate while the library stays loaded.
std::u16string calls;

}  // namespace

extern "C" {

__declspec(dllexport) int32_t QuenLog_Initialize() {
  calls += u"initialize;";
  return Helper_Ready();
}

__declspec(dllexport) int32_t QuenLog_Terminate() {
  calls += u"terminate;";
  return 0;
}

__declspec(dllexport) void QuenLog_Log(const char16_t* tag, const char16_t* message) {
  // Tag KRX5 with message <50%> adds "KRX5:<50%>;".
  calls.append(tag).append(u":").append(message).append(u";");
}

__declspec(dllexport) void QuenLog_LogData(const char16_t*, uint32_t, const uint8_t*, const char16_t*) {
  calls += u"data;";
}

// Points into the live string, so a later noted call may invalidate it.
__declspec(dllexport) const char16_t* StandIn_Calls() { return calls.c_str(); }
}
