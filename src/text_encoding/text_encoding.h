#pragma once
// Bytes of a file to text: a zero byte means a binary file, valid UTF-8 is
// taken as it is, anything else is decoded in the encoding a byte-order mark
// names or a detector guesses, and refused when the decoding is not clean.

#include <string>
#include <string_view>

#include "core/result.h"

namespace tolvex::text_encoding {

// "{label} appears to be binary" / "{label} is not valid text".
Result<std::string> decode_text_bytes(std::string_view bytes, std::string_view label);

// For the last part of a file cut at any byte: leading continuation bytes can
// be skipped and a character cut off at the end is dropped.
Result<std::string> decode_text_tail(std::string_view bytes, bool skip_leading_continuation, std::string_view label);

// The detector's guess for bytes that are not UTF-8, as a WHATWG encoding name.
std::string detect_encoding(std::string_view bytes);

}  // namespace tolvex::text_encoding
