#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The port communication service's library, behind both the simulated loader and the stand-in TavrelCfg.dll.
namespace ulvermon::fakes {

// Has no lock: set it before a port is opened, and look at it once the port's threads have ended.
struct PortService {
  static constexpr char16_t kNewPort[] = u"TVS009";

  std::map<std::u16string, std::u16string> devices;  // by the name of the service's port; a port added gets one
  std::optional<std::u16string> rawList;             // given in place of their names, exactly as it stands
  bool unterminatedTexts = false;                    // fills every text buffer to its end
  uint32_t refusals = 0;                             // of TVS_AddPort, before it works
  std::function<void()> duringAdd;                   // TVS_AddPort answers when this returns

  // Each change that was asked for: "add", "TVS009 #3=42", "TVS009 KRX.Port.KRX5Registering=1".
  std::vector<std::string> calls;
};

extern "C" PortService* StandInPortService();

// The library's functions by name.
std::map<std::string, void*> PortServiceExports();

}  // namespace ulvermon::fakes
