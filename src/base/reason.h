// Why a system call failed, as one message states it: the C library's text
// for an errno value.
#pragma once

#include <cstring>
#include <string>

namespace base {

inline std::string Reason(int error) { return std::strerror(error); }

}  // namespace base
