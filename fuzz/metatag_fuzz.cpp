// Tags reach the client inside every record from peers, servers and state
// files. Reading stays within the bytes (or raises zq_err inside readTag,
// which drops the tag); a tag that was read writes exactly size() bytes, and
// those bytes read back into a tag that writes them again unchanged. Its
// clone and its text form hold up too.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "framework/MetaTag.h"
#include "fuzz/FuzzSupport.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/zq_error.h"

using fuzzsupport::OutFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUpOnce();
    zq_ram_file_class in(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), 0);
    std::unique_ptr<MetaTag> tag(MetaTag::readTag(&in));
    if (tag == nullptr) {
        return 0;
    }
    if (in.tell() > in.size()) {
        std::abort();
    }
    OutFile first;
    if (!tag->toBytes(&first.file) || tag->size() != first.file.size()) {
        std::abort();
    }
    zq_ram_file_class again(first.file.get_buffer(), static_cast<uint32_t>(first.file.size()), 0);
    std::unique_ptr<MetaTag> back(MetaTag::readTag(&again));
    if (back == nullptr || again.tell() != again.size() || back->getType() != tag->getType() ||
        back->getSpecial() != tag->getSpecial()) {
        std::abort();
    }
    OutFile second;
    std::unique_ptr<MetaTag> copy(back->clone());
    if (!copy->toBytes(&second.file) || !first.same(second)) {
        std::abort();
    }
    char text[64];
    copy->toString(text, sizeof text);
    if (std::strlen(text) >= sizeof text) {
        std::abort();
    }
    copy->displayName();
    return 0;
}
