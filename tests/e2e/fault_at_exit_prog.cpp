// A program that misbehaves only on its way out, for the harness's own tests:
// it prints "ready", reads its input to the end, prints "done" and then, as
// its first argument says, leaks a block ("leak"), overflows a signed count
// ("overflow") or lets two threads write one count unsynchronized ("race").
// Whatever a sanitizer reports comes after all the output a test waits for.
#include <cstdio>
#include <cstring>
#include <thread>

#include "zqmin/init/zq_main.h"

namespace {
int shared = 0;
int* volatile kept = nullptr;
}  // namespace

int zq_main(int argc, char** argv) {
    const char* fault = argc > 1 ? argv[1] : "";
    std::printf("ready\n");
    std::fflush(stdout);
    char line[256];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
    }
    std::printf("done\n");
    std::fflush(stdout);
    if (std::strcmp(fault, "leak") == 0) {
        kept = new int[64];
        kept[0] = 1;
        kept = nullptr;
    } else if (std::strcmp(fault, "overflow") == 0) {
        volatile int count = 2147483647;
        count = count + 1;
    } else if (std::strcmp(fault, "race") == 0) {
        std::thread other([] { shared++; });
        shared++;
        other.join();
    }
    return 0;
}
