#pragma once

#include <string_view>

// Names that the product is known by on the machine, shared by the monitor and the ports below it.
namespace ulvermon {

// The product's key below the local machine's root: the monitor's switch and the port service's registration.
constexpr char16_t kProductKey[] = u"SOFTWARE\\VORAN\\VORAN Kerrix 5";

// The product's folder below the program files folder, which holds the libraries of the outside services.
constexpr char16_t kProductFolder[] = u"\\VORAN\\Tavrel";

// How the names of the driver's own ports begin.
constexpr std::u16string_view kOwnPortPrefix = u"WLNPRT";

}  // namespace ulvermon
