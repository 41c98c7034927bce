#pragma once

#include <string>

namespace ulvermon {

// Our own copies of the names that a port was opened with.
struct CPortNames {
  std::u16string portName;
  std::u16string printerName;
};

}  // namespace ulvermon
