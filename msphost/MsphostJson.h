// The JSON text msphost writes: strings, result codes, failed calls.
#pragma once
#include <cstddef>
#include <string>

#include "acfbasetypes.h"

namespace msphost {

// Length of the well-formed UTF-8 sequence at text[i] (1 for ASCII), or 0.
size_t Utf8Length(const std::string& text, size_t i);
// JSON text of a string (bytes that are not UTF-8 become U+FFFD).
std::string JsonString(const std::string& text);
// A JSON number of a result code.
std::string ResultNumber(ACFRESULT result);
// The JSON text of a failed call's result: {"error": N}.
std::string JsonError(ACFRESULT result);

}  // namespace msphost
