// The hosts that need large libraries (the window: SDL; the terminal:
// libchafa and glib; the recorder: FFmpeg) are shared objects of their own,
// loaded only by the run that asks for them. They are looked for in the
// install's library folder, relative to the executable, and in the build
// tree beside it.
#pragma once

#include <string>
#include <string_view>

namespace app {

// The interface that host module `name` (quasarium-NAME.so) exports, or
// nullptr with `error` set to a one-line reason.
const void* LoadHostModule(std::string_view name, std::string& error);

template <typename Api>
const Api* LoadHost(std::string_view name, std::string& error) {
  return static_cast<const Api*>(LoadHostModule(name, error));
}

}  // namespace app
