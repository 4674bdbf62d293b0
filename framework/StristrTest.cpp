/*
 * Searches one fixed text for four needles and fails at the first unexpected hit or miss.
 */
#include "framework/StristrTest.h"

#include "framework/UIInterface.h"
#include "zqmin/string/zq_string.h"

bool StristrTest::run() {
    globalUI->println(" stristr test:");
    const char* const text = "Hello OUT THere";
    struct Case {
        const char* needle;
        bool found;
    };
    // "thERe" against "THere" differs in both directions, so folding only one side's case would
    // miss it.
    const Case cases[] = {{"Hello", true}, {"dog", false}, {"out", true}, {"thERe", true}};
    for (int i = 0; i < 4; ++i) {
        if ((zq_stristr(text, cases[i].needle) != nullptr) != cases[i].found) {
            globalUI->println("Test %d failed", i + 1);
            return false;
        }
    }
    return true;
}
