// The runs of the intro: --headless with and without --capture, --terminal,
// --record, and the window.
#pragma once

#include <memory>
#include <string_view>

#include "app/module.h"

namespace app {

// `library`: the shared object the run is in, from the module table.
std::unique_ptr<Module> MakeCaptureRun(std::string_view library);
std::unique_ptr<Module> MakeHeadlessRun(std::string_view library);
std::unique_ptr<Module> MakeTerminalRun(std::string_view library);
std::unique_ptr<Module> MakeRecordRun(std::string_view library);
std::unique_ptr<Module> MakeWindowRun(std::string_view library);
std::unique_ptr<Module> MakeScreensaverRun(std::string_view library);

}  // namespace app
