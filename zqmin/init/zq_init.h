// Running the registered initialisers, the command-line arguments and the
// end of the process.
#pragma once

#include <vector>

#include "zqmin/string/zq_str.h"

// Runs every initialiser's init, level 0 to 9, then the thread set-up of the
// calling (main) thread. The initialised flag is set once level 0 is done.
void zq_init();
// Runs the thread tear-down, then every uninit from level 9 down to 0, and
// clears the initialised flag.
void zq_uninit();
bool zq_is_initialised();

// out becomes a copy of the argument list, the program name first.
void zq_get_args(std::vector<zq_str>& out);
// Appends a copy of argv[0] to argv[argc - 1]; done once by the process entry.
void zq_set_args(int argc, char** argv);

// Ends the process with that exit status.
[[noreturn]] void zq_exit(int code);
