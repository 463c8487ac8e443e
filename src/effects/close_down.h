// The exit sequence: fade to white, the closing lines, the melt, then the
// credits roll, which ends the program.
#pragma once

[[noreturn]] void CloseDown();
