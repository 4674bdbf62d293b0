// pref.met as it lies in the data directory: any bytes load without reading
// outside the file; a file that is not valid is kept aside as pref.met.bad
// and new settings are made; every setting read is within its range; and
// what is saved from it loads again to the same bytes.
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
#include "fuzz/FuzzSupport.h"

namespace {

const char* const kFiles[] = {"/pref.met", "/pref.met.bad", "/temp", "/incoming"};

const std::string& baseDir() {
    static const std::string dir = [] {
        static const std::string kept = fuzzsupport::scratchDir("prefmet_fuzz");
        std::atexit([] {
            for (const char* name : kFiles) {
                std::remove((kept + name).c_str());
            }
            rmdir(kept.c_str());
        });
        return kept;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUpOnce();
    const std::string prefPath = baseDir() + "/pref.met";
    std::remove((baseDir() + "/pref.met.bad").c_str());
    if (!fuzzsupport::writeFileBytes(prefPath, data, size))
        std::abort();

    Preferences prefs(baseDir().c_str());
    const bool valid = prefs.load();
    // A damaged file is kept aside, never lost.
    if (!valid && std::remove((baseDir() + "/pref.met.bad").c_str()) != 0)
        std::abort();
    if (prefs.port < 0 || prefs.port > 0xFFFF || prefs.adminDoorPort < 0 ||
        prefs.adminDoorPort > 0xFFFF)
        std::abort();
    if (!prefs.isLanguageName(std::string(prefs.getLanguageFile().get())
                                  .substr(0, std::strlen(prefs.getLanguageFile().get()) - 4)
                                  .c_str()))
        std::abort();
    if (!prefs.save())
        std::abort();
    const std::string first = fuzzsupport::readFileBytes(prefPath);
    Preferences again(baseDir().c_str());
    if (!again.load() || !again.save())
        std::abort();
    if (fuzzsupport::readFileBytes(prefPath) != first)
        std::abort();
    return 0;
}
