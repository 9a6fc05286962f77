#pragma once
// A scan of XML property-list text for strings; not a plist parser.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::computer_use {

// The content of every <string>…</string>, the five predefined entities decoded once.
std::vector<std::string> xml_strings(std::string_view text);
// The first <string> after "<key>KEY</key>".
std::optional<std::string> plist_string(std::string_view text, std::string_view key);
// The strings between the next <array> after the key and the </array> after it.
std::vector<std::string> plist_array_strings(std::string_view text, std::string_view key);

}  // namespace tolvex::computer_use
