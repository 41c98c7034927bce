// One of several processes that log at once, in rounds:  log_writer NAME ROUNDS LINES
// Sets the event called NAME whenever it is ready for a round. Round R begins with the event called "round R", and in
// it the writer writes LINES lines without pause: "NAME 0 end", "NAME 1 end" and so on, counted across the rounds.

#include <cstdlib>

#include "base/text.h"
#include "logging/log.h"
#include "platform/win32/win32.h"

int main(int argc, char** argv) {
  using namespace ulvermon;
  if (argc != 4) return EXIT_FAILURE;
  const std::u16string name = Widen(argv[1]);
  const int rounds = ParseInt(argv[2]).value;
  const int linesEachRound = ParseInt(argv[3]).value;
  const platform::UniqueHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, platform::Wide(name)));
  if (!ready) return EXIT_FAILURE;

  const CLogFrontUser user;
  int line = 0;
  for (int round = 0; round < rounds; ++round) {
    const platform::UniqueHandle begin(OpenEventW(SYNCHRONIZE, FALSE, platform::Wide(Format(u"round %d", round))));
    if (!begin || !SetEvent(ready.get()) || WaitForSingleObject(begin.get(), INFINITE) != WAIT_OBJECT_0) {
      return EXIT_FAILURE;
    }
    for (const int end = line + linesEachRound; line < end; ++line) WriteLog(kLogTrace, u"%s %d end", name, line);
  }
  return EXIT_SUCCESS;
}
