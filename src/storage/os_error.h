#pragma once
// Operating-system error texts in one form across the stores:
// "No such file or directory (os error 2)".

#include <string>
#include <system_error>

namespace tolvex::storage {

std::string os_error_text(int error_number);
// The text of errno as it is now.
std::string last_os_error();
std::string os_error_text(const std::error_code& ec);

}  // namespace tolvex::storage
