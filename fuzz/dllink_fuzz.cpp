// Console lines that carry a trw7-link, and the argument reading every
// console command shares. A link that is accepted gives a record with a name
// of at most 512 characters, a size of 1 to 2^31 - 1 and the link's hash; the
// tokens never hold a delimiter and the rest of the line is a suffix of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "client/files/FileMeta.h"
#include "console/CommandArgs.h"
#include "console/SearchCommands.h"
#include "framework/Servant.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUpOnce();
    // A console line: at most 254 characters, ending at the first NUL.
    std::string line(reinterpret_cast<const char*>(data), size < 254 ? size : 254);
    line.resize(strlen(line.c_str()));

    CommandArgs args(line.c_str());
    for (int i = 0; i < args.count(); i++) {
        const char* token = args.token(i);
        if (token[0] == '\0' || strpbrk(token, Servant::delimiters) != nullptr)
            std::abort();
    }
    if (const char* rest = args.rest()) {
        const size_t length = strlen(rest);
        if (length == 0 || length > line.size() ||
            line.compare(line.size() - length, length, rest) != 0)
            std::abort();
    }

    std::unique_ptr<FileMeta> record(SearchCommands::parseLink(line.c_str()));
    if (record) {
        const char* name = record->getName();
        if (name == nullptr || name[0] == '\0' || strlen(name) > SearchCommands::maxLinkField ||
            strchr(name, '|') != nullptr || record->getSize() <= 0)
            std::abort();
    }
    return 0;
}
