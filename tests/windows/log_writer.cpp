// One of several processes that log at once:  log_writer NAME COUNT
// Sets the event called NAME, then writes the lines "NAME 0 end", "NAME 1 end" and so on.

#include <cstdlib>

#include "base/text.h"
#include "logging/log.h"
#include "platform/win32/win32.h"

int main(int argc, char** argv) {
  using namespace ulvermon;
  if (argc != 3) return EXIT_FAILURE;
  const std::u16string name = Widen(argv[1]);
  const platform::UniqueHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, platform::Wide(name)));
  if (!ready || !SetEvent(ready.get())) return EXIT_FAILURE;

  const CLogFrontUser user;
  for (int line = 0; line < ParseInt(argv[2]).value; ++line) WriteLog(kLogTrace, u"%s %d end", name, line);
  return EXIT_SUCCESS;
}
