// What the whole-program tests compare: the program's output without the
// hashing thread's scan lines. The scan of the shared directories runs beside
// the console and prints its first and last line at whatever moment it gets
// there (before the banner, between two prompts, or between the two shutdown
// lines), so those two lines, and only they, are left out.
#pragma once

#include <string>

namespace programoutput {

// A scan line counts only where a line of its own can begin: at the start,
// after a newline or right after a prompt; the same texts inside a line (the
// self-test report shows them after their keys) stay.
inline std::string withoutScanLines(std::string output) {
    for (const std::string line : {"Loading shared files...\n", "Done loading shared files.\n"}) {
        size_t at = output.find(line);
        while (at != std::string::npos) {
            const bool own = at == 0 || output[at - 1] == '\n' ||
                             (at >= 2 && output.compare(at - 2, 2, "> ") == 0);
            if (own)
                output.erase(at, line.size());
            at = output.find(line, own ? at : at + 1);
        }
    }
    return output;
}

}  // namespace programoutput
