// The runs of the intro: --headless with and without --capture, --terminal,
// --record, and the window.
#pragma once

#include <memory>

#include "app/module.h"

namespace app {

std::unique_ptr<Module> MakeCaptureRun();
std::unique_ptr<Module> MakeHeadlessRun();
std::unique_ptr<Module> MakeTerminalRun();
std::unique_ptr<Module> MakeRecordRun();
std::unique_ptr<Module> MakeWindowRun();
std::unique_ptr<Module> MakeScreensaverRun();

}  // namespace app
