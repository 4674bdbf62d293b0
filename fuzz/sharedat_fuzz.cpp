// share.dat as the client reads it at start: the names one after another,
// each a u16 length and its bytes. Whatever is read saves again and reads
// back into the same names, with the incoming directory after them.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client/share/ShareList.h"
#include "framework/containers/LL.h"
#include "fuzz/FuzzSupport.h"
#include "zqmin/string/zq_str.h"

namespace {

// One file per process, rewritten for each input: the reader takes a path.
std::string scratch(const char* name) {
    return fuzzsupport::scratchRoot() + "/sharedat_fuzz." + std::to_string(getpid()) + "." + name;
}

std::string names(ShareList& list) {
    LL copies;
    list.copyTo(&copies);
    std::string out;
    while (void* value = copies.removeAt(0)) {
        zq_str* name = static_cast<zq_str*>(value);
        out += std::to_string(name->length()) + ":" + (name->get() ? name->get() : "") + "|";
        delete name;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUpOnce();
    static const std::string input = scratch("in");
    static const std::string saved = scratch("saved");
    if (!fuzzsupport::writeFileBytes(input, data, size))
        return 0;
    ShareList list;
    list.load(input.c_str(), "/incoming");
    const int count = list.count();
    if (count < 1 || !list.contains("/incoming"))
        std::abort();
    if (!list.save(saved.c_str()))
        std::abort();
    ShareList back;
    back.load(saved.c_str(), "/incoming");
    if (names(back) != names(list))
        std::abort();
    return 0;
}
