#pragma once

#include <string_view>

namespace ulvermon::sim {

// Whether the first of the world's named mutexes of that name was made by a thread that acted as the spooler itself,
// rather than as a client of it, who would then own it.
bool NamedMutexMadeAsSpooler(std::u16string_view name);

}  // namespace ulvermon::sim
