// Record lists in their network form (result lists from servers, lists for
// the remote controller) and their disk form (the list files). The first
// input byte picks the form: even the network form, odd the disk form. Every
// read stays within the bytes (the disk form's marker and count may raise
// zq_err to the caller); the records kept, also after a failure, write
// exactly size() bytes that read back whole and write the same bytes again.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "framework/MetaList.h"
#include "fuzz/FuzzSupport.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/zq_error.h"

using fuzzsupport::OutFile;

namespace {

// A list that deletes its records, as their owner would.
struct OwningList : MetaList {
    ~OwningList() override { deleteAll(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUpOnce();
    if (size == 0) {
        return 0;
    }
    const bool network = data[0] % 2 == 0;
    zq_ram_file_class in(const_cast<uint8_t*>(data + 1), static_cast<uint32_t>(size - 1), 0);
    OwningList list;
    try {
        if (network) {
            list.fromNetwork(&in);
        } else {
            list.fromDisk(&in);
        }
    } catch (const zq_err&) {
    }

    OutFile first;
    if (!(network ? list.toNetwork(&first.file) : list.toDisk(&first.file))) {
        std::abort();
    }
    if (list.size() != first.file.size() - (network ? 0 : 1)) {
        std::abort();
    }
    zq_ram_file_class again(first.file.get_buffer(), static_cast<uint32_t>(first.file.size()), 0);
    OwningList back;
    bool read = false;
    try {
        read = network ? back.fromNetwork(&again) : back.fromDisk(&again);
    } catch (const zq_err&) {
    }
    if (!read || again.tell() != again.size() || back.count() != list.count()) {
        std::abort();
    }
    OwningList copy;
    copy.copy(&back);
    OutFile second;
    if (!(network ? copy.toNetwork(&second.file) : copy.toDisk(&second.file)) ||
        !first.same(second)) {
        std::abort();
    }
    return 0;
}
