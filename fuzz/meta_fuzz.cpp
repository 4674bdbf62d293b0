// Records in their network form (search results, user and file records from
// peers and servers) and their disk form (state files). The first input byte
// picks the form: even the network form, odd the disk form. A record that was
// read writes exactly size() bytes, which read back into a record that writes
// them again unchanged; a failed read leaves a record that still writes.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "framework/Meta.h"
#include "framework/SpecialTagTable.h"
#include "fuzz/FuzzSupport.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/zq_error.h"

using fuzzsupport::OutFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUpOnce();
    if (size == 0) {
        return 0;
    }
    const bool network = data[0] % 2 == 0;
    zq_ram_file_class in(const_cast<uint8_t*>(data + 1), static_cast<uint32_t>(size - 1), 0);
    Meta meta;
    bool read = network ? meta.fromNetwork(&in) : meta.fromDisk(&in);

    // Whatever was kept, also after a failure, is a whole record.
    OutFile first;
    if (!(network ? meta.toNetwork(&first.file) : meta.toDisk(&first.file)) ||
        meta.size() != first.file.size()) {
        std::abort();
    }
    zq_ram_file_class again(first.file.get_buffer(), static_cast<uint32_t>(first.file.size()), 0);
    Meta back;
    if (!(network ? back.fromNetwork(&again) : back.fromDisk(&again)) ||
        again.tell() != again.size()) {
        std::abort();
    }
    OutFile second;
    Meta copy(&back);
    if (!copy.toDisk(&second.file) || !first.same(second)) {
        std::abort();
    }
    (void)read;
    char text[32];
    copy.getTagString("Artist", text, sizeof text);
    copy.getSpecialString(ST_NAME);
    copy.getSpecialInt(ST_SIZE);
    return 0;
}
