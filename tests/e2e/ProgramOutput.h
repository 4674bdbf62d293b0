// What the whole-program tests compare: the program's output without the
// hashing thread's scan lines. The scan of the shared directories runs beside
// the console and prints its first and last line at whatever moment it gets
// there (before the banner, between two prompts, or between the two shutdown
// lines), so those two lines, and only they, are left out.
#pragma once

#include <string>

namespace programoutput {

inline std::string withoutScanLines(std::string output) {
    for (const std::string line : {"Loading shared files...\n", "Done loading shared files.\n"}) {
        for (size_t at = output.find(line); at != std::string::npos; at = output.find(line))
            output.erase(at, line.size());
    }
    return output;
}

}  // namespace programoutput
