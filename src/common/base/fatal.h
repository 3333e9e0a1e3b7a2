// fatal(): the end of the process for a broken internal invariant (an index past
// a table, a violated assertion). Never used for host, file or user input.
#pragma once

#include <string_view>

namespace orvane {

[[noreturn]] void fatal(std::string_view message);

}  // namespace orvane
