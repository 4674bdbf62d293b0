// The process entry: records the main thread and the arguments, runs the
// application body and turns a base-library error that leaves it into one
// line on standard output.
#include <unistd.h>

#include <cstdio>

#include "zqmin/init/zq_init.h"
#include "zqmin/init/zq_main.h"
#include "zqmin/threads/linux/zq_thread.h"
#include "zqmin/zq_error.h"

int main(int argc, char** argv) {
    zq_set_main_thread_id(zq_get_thread_id());
    zq_set_args(argc, argv);
    try {
        zq_main(argc, argv);
    } catch (const zq_err& e) {
        const char* file = nullptr;
        int line = 0;
        zq_get_error_location(&file, &line);
        if (file != nullptr)
            printf("Unrecoverable error at %s:%d : %s", file, line, e.message());
        else
            printf("Unrecoverable error");
        // Client threads may still run: static destructors must not pull
        // their objects away, so the process ends here.
        fflush(stdout);
        _exit(1);
    }
    return 1;
}
