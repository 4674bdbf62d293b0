// Prints through stdout and the console file in turns, and from several
// threads at once, so that a test can check the order and the integrity of
// the lines on a pipe.
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zqmin/file/zq_format.h"
#include "zqmin/init/zq_main.h"
#include "zqmin/zq_error.h"

int zq_main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "threads") == 0) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([t] {
                std::string pad(60, static_cast<char>('a' + t));
                for (int i = 0; i < 300; ++i)
                    zq_debug_printf("T%d %d %s\n", t, i, pad.c_str());
            });
        }
        for (auto& th : threads)
            th.join();
        return 0;
    }
    printf("one\n");
    zq_debug_printf("two\n");
    printf("three\n");
    zq_debug_printf("%s %d\n", "four", 4);
    printf("five");
    zq_file_printf(zq_console_file(), "|six\n");
    zq_message_printf("seven %s\n", "message");
    zq_warning(nullptr, 0)("eight");
    printf("nine\n");
    return 0;
}
