// The report of the console command "test" when every check passes, and a
// check of a printed report against it. Two lines of the list check show the
// letters after a shuffle, which differs run by run: they must be some order
// of "abcdefg".
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "client/app/LanguageTexts.h"

namespace selftestreport {

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

// The report with "*" in place of each shuffled line.
inline std::string expected() {
    std::string report =
        " HashTable32 test:\n"
        " zq_strtok test:\n"
        " stristr test:\n"
        " BoolArray test:\n"
        " LL test:\n"
        "abcdefg\n"
        "*\n"
        "*\n"
        "\n"
        "\n"
        " GapCounterListTest: \n"
        "\n"
        " GapList Test: \n"
        "\n"
        " Gap Sync Test: \n"
        "StringTableTest:\n";
    for (int n = 1; n <= 62; ++n)
        report += std::string(builtinTextKeys[n]) + ": " + builtinTexts[n] + "\n";
    return report + "go.\n";
}

// The report with each shuffled line checked and replaced by "*"; a line
// that is no order of the seven letters is left as it was, so that the
// comparison shows it.
inline std::string normalised(const std::string& report) {
    std::vector<std::string> got = lines(report);
    std::string out;
    for (size_t i = 0; i < got.size(); ++i) {
        std::string line = got[i];
        if (i == 6 || i == 7) {
            std::string sorted = line;
            std::sort(sorted.begin(), sorted.end());
            if (sorted == "abcdefg")
                line = "*";
        }
        out += line + "\n";
    }
    return out;
}

}  // namespace selftestreport
