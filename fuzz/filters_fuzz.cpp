// filters.txt as the client reads it: words cut into pieces of at most 255
// characters, each cut at its first line feed and carriage return. Every
// word read is a text the filter matches; the filter's text holds each word
// on a line of its own, within its bound.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/files/FileMeta.h"
#include "client/share/SearchFilter.h"
#include "framework/SpecialTagTable.h"
#include "fuzz/FuzzSupport.h"
#include "zqmin/string/zq_str.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUpOnce();
    static const std::string path = "/tmp/filters_fuzz." + std::to_string(getpid()) + ".txt";
    if (!fuzzsupport::writeFileBytes(path, data, size))
        return 0;

    SearchFilter filter;
    if (!filter.load(path.c_str()))
        return 0;
    zq_str text;
    filter.getText(&text);
    if (text.length() > SearchFilter::maxTextLength)
        std::abort();
    // The first word, as a name, is matched by the filter.
    const char* all = text.get() != nullptr ? text.get() : "";
    const char* end = std::strchr(all, '\n');
    if (filter.wordCount() > 0 && end != nullptr && end != all) {
        const std::string word(all, size_t(end - all));
        FileMeta record;
        record.setName(word.c_str());
        if (!filter.matches(&record))
            std::abort();
    }
    return 0;
}
