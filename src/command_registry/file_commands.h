#pragma once
// file_read and file_write read their "scope" and "kind" by these names.

#include <array>
#include <string_view>

#include "files/policy.h"
#include "types/json_codec.h"

template <>
struct tolvex::types::EnumTraits<tolvex::files::policy::FileScope> {
  static constexpr std::array<std::string_view, 2> names{"workspace", "global"};
};
template <>
struct tolvex::types::EnumTraits<tolvex::files::policy::FileKind> {
  static constexpr std::array<std::string_view, 4> names{"agents", "claude", "config", "auth"};
};
