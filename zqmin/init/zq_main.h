// The application's main body, called by the process entry with the
// command-line arguments. A base-library error that leaves it ends the
// process with "Unrecoverable error at %s:%d : %s" and exit status 1.
#pragma once

int zq_main(int argc, char** argv);
