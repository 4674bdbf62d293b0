// Starts one thread that fails: with the argument "zq_err" by a base-library
// error with the message 'x', otherwise by another exception. The main thread
// waits; the failing thread must end the process.
#include <cstdio>
#include <cstring>

#include "zqmin/init/zq_main.h"
#include "zqmin/threads/linux/zq_thread.h"
#include "zqmin/time/zq_time.h"
#include "zqmin/zq_error.h"

namespace {
void fail(void* argument) {
    if (strcmp(static_cast<const char*>(argument), "zq_err") == 0)
        ZQ_ERROR("%s", "x");
    throw 42;
}
}  // namespace

int zq_main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    zq_debug_printf("started\n");
    if (zq_add_thread(fail, 0, argv[1]) != 0)
        return 3;
    zq_sleep(30);
    printf("still running\n");
    return 0;
}
