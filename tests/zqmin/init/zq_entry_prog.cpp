// Exercises the process entry; the first argument says how.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zqmin/init/zq_init.h"
#include "zqmin/init/zq_main.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/threads/linux/zq_thread.h"
#include "zqmin/time/zq_time.h"
#include "zqmin/zq_error.h"

namespace {
// Never returns, so the thread is certain to be alive when the error is thrown.
void spin(void*) {
    for (;;)
        zq_milli_sleep(5);
}
}  // namespace

// With no argument, or with one that matches no branch, the program does nothing and returns 0.
int zq_main(int argc, char** argv) {
    if (argc < 2)
        return 0;
    const char* how = argv[1];
    if (strcmp(how, "args") == 0) {
        std::vector<zq_str> args;
        zq_get_args(args);
        printf("%zu|", args.size());
        for (const zq_str& a : args)
            printf("%s|", a.get());
        printf("\n");
    } else if (strcmp(how, "main_thread") == 0) {
        if (pthread_equal(zq_get_main_thread_id(), zq_get_thread_id()))
            printf("main thread recorded\n");
    } else if (strcmp(how, "read_string") == 0) {
        // The string form's length 0xFFFF marks a failed read.
        unsigned char bytes[] = {0xFF, 0xFF, 'a'};
        zq_ram_file_class file(bytes, sizeof bytes, 0);
        zq_str text(&file);
        // Appears in the output only if the string constructor returned normally.
        printf("not reached\n");
    } else if (strcmp(how, "no_location") == 0) {
        // Built directly and not through ZQ_ERROR, and not caught here, so it leaves zq_main for
        // the code that called it.
        throw zq_err(zq_str("no location"));
    } else if (strcmp(how, "thread_running") == 0) {
        zq_add_thread(spin, 0, nullptr);
        ZQ_ERROR("%s", "client still running");
    } else if (strcmp(how, "exit") == 0 && argc > 2) {
        // Ends through zq_exit and not by returning; atoi gives 0 when the argument is not a
        // number.
        zq_exit(atoi(argv[2]));
    }
    return 0;
}
