#pragma once

#include <cstdint>
#include <string_view>

namespace ulvermon {

// Whether a printer of model `candidate` can stand in for the `reference` model: the same series, and the same or a
// later generation. Both are free text that holds a model name somewhere, such as "VORAN QX-K420II Receipt".
bool IsSameSeries(std::u16string_view reference, std::u16string_view candidate);

// Reads the generation numeral (I, V and X, in either case) at the start of `text` and removes it. 0 without one.
uint32_t ParseRomanNumeral(std::u16string_view& text);

// The system's version. False, with nothing written, when a pointer is null.
bool GetOsVersion(uint32_t* major, uint32_t* minor);

}  // namespace ulvermon
