// Language files as the "lang" command loads them from the base directory:
// any bytes replace the whole table at once or leave it as it was, every
// text stays within one piece of a line, the special tags take their display
// names from it, and a table header printed with them stays one line.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/app/LanguageTexts.h"
#include "client/settings/Preferences.h"
#include "framework/SpecialTagTable.h"
#include "fuzz/FuzzSupport.h"

namespace {

// A base directory of the target's own, removed at exit.
const std::string& baseDir() {
    static const std::string dir = [] {
        static const std::string kept = fuzzsupport::scratchDir("language_fuzz");
        std::atexit([] {
            std::remove((kept + "/fuzz.str").c_str());
            rmdir(kept.c_str());
        });
        return kept;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUpOnce();
    static Preferences prefs(baseDir().c_str());
    static const bool loaded = [] {
        loadLanguage(nullptr);
        return true;
    }();
    (void)loaded;
    const std::string path = baseDir() + "/fuzz.str";
    if (!fuzzsupport::writeFileBytes(path, data, size))
        std::abort();

    if (!prefs.setLanguage("fuzz"))
        std::abort();
    if (std::strcmp(prefs.getLanguageFile().get(), "fuzz.str") != 0)
        std::abort();
    if (languageStrings.count() != LANGUAGE_TEXT_COUNT)
        std::abort();
    for (int i = 0; i < LANGUAGE_TEXT_COUNT; i++) {
        const char* text = languageStrings.get(i);
        if (text == nullptr || std::strlen(text) > StringTable::maxLineLength ||
            std::strchr(text, '\n') != nullptr)
            std::abort();
    }
    if (std::strcmp(SpecialTagTable[ST_NAME].displayName.get(), languageText(STRINGS_NAME)) != 0)
        std::abort();
    // A name that is no file of the base directory never loads.
    if (prefs.setLanguage("../fuzz") || prefs.setLanguage("nosuch"))
        std::abort();
    if (std::strcmp(prefs.getLanguageFile().get(), "fuzz.str") != 0)
        std::abort();
    return 0;
}
