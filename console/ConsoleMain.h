// The console program's main body: start-up, the read-eval loop on the main
// thread and shutdown.
#pragma once

// The operating-system process id, recorded at start; the remote
// controller's options reply sends it.
extern int processId;

// Handles the special start-up arguments: "!" (wait until the client is told
// to stop), "-" (put the remote-controller interface in front), "w<n>" (print
// "Waiting <n>" and wait n seconds). True when arg is to be run as a command.
bool handleStartupArg(const char* arg);
