#include "zqmin/net/zq_nslookup.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "zqmin/net/zq_host_name.h"
#include "zqmin/zq_error.h"

extern char** environ;

namespace {

// Longest line of the tool's output read at once.
constexpr int kLineSize = 256;

// Cuts the line end: "\n" or "\r\n", nothing else.
void strip_line_end(char* line) {
    size_t n = std::strlen(line);
    if (n > 0 && line[n - 1] == '\n')
        line[--n] = '\0';
    if (n > 0 && line[n - 1] == '\r')
        line[--n] = '\0';
}

// The dotted quad after the line's first ':' and its blanks.
bool parse_answer(char* line, uint32_t* ip) {
    strip_line_end(line);
    const char* p = std::strchr(line, ':');
    if (p == nullptr)
        return false;
    ++p;
    while (*p == ' ' || *p == '\t')
        ++p;
    // Digit by digit rather than with a scanf conversion, which takes a
    // number past the int range modulo 2^32 (4294967297 would read as 1).
    unsigned char bytes[4];
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && *p++ != '.')
            return false;
        if (*p < '0' || *p > '9')
            return false;
        int value = 0;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + (*p++ - '0');
            if (value > 255)
                return false;
        }
        bytes[i] = static_cast<unsigned char>(value);
    }
    std::memcpy(ip, bytes, 4);
    return true;
}

}  // namespace

bool zq_nslookup(const char* host, uint32_t* ip) {
    // Only a plain host name reaches the tool: nothing that reads as an
    // option or as more than one word.
    if (ip == nullptr || !zq_is_host_name(host))
        return false;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return false;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char tool[] = "nslookup";
    char retry[] = "-retry=2";
    char timeout[] = "-timeout=2";
    char* argv[] = {tool, retry, timeout, const_cast<char*>(host), nullptr};
    zq_debug_printf("nslookup -retry=2 -timeout=2 %s\n", host);
    pid_t child = -1;
    int spawned = posix_spawnp(&child, tool, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return false;
    }
    zq_debug_printf("nslookup process %d\n", static_cast<int>(child));

    bool found = false;
    FILE* output = fdopen(out[0], "r");
    if (output == nullptr) {
        ::close(out[0]);
    } else {
        char line[kLineSize];
        while (std::fgets(line, sizeof line, output) != nullptr) {
            zq_debug_printf("%s", line);
            if (std::strstr(line, host) == nullptr)
                continue;
            if (std::fgets(line, sizeof line, output) != nullptr) {
                zq_debug_printf("%s", line);
                found = parse_answer(line, ip);
            }
            break;
        }
        // Closing before the tool has finished makes its next write fail, so
        // it ends instead of waiting on a full pipe.
        std::fclose(output);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (found)
        zq_debug_printf("\n*** found ip **\n");
    return found;
}
