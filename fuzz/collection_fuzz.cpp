// Collection files as the importer meets them among shared files, and as
// the collection reader loads them. The importer may take only the Name and
// Type from inside: the hash, the parts, the Size and the time stay the
// record's own. A loaded collection saves again and loads into the same
// bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/files/Collection.h"
#include "client/files/FileMeta.h"
#include "framework/MD4Hash.h"
#include "framework/SpecialTagTable.h"
#include "fuzz/FuzzSupport.h"
#include "importers/ColImporter.h"
#include "zqmin/memory/zq_ram_file_class.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUpOnce();
    // As a shared file: the record already holds what hashing computed.
    {
        FileMeta record;
        record.fileTime = 12345;
        record.hash.bytes[0] = 0xC4;
        record.addPartHash(MD4Hash());
        const int ownSize = 777;
        record.setName("on disk.col");
        record.setSpecialTag(ST_SIZE, &ownSize);
        zq_ram_file_class in(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), 0);
        ColImporter importer;
        try {
            importer.import(&record, "on disk.col", "/shared/on disk.col", &in);
        } catch (const zq_err&) {
        }
        MD4Hash expected;
        expected.bytes[0] = 0xC4;
        if (record.fileTime != 12345 || record.hash != expected || record.partHashCount() != 1 ||
            record.getSize() != ownSize || record.getName() == nullptr)
            std::abort();
    }
    // As a collection file.
    static const std::string path = "/tmp/collection_fuzz." + std::to_string(getpid()) + ".col";
    static const std::string again = path + ".again";
    if (!fuzzsupport::writeFileBytes(path, data, size))
        return 0;
    Collection collection;
    const bool loaded = collection.load(path.c_str());
    if (loaded) {
        if (!collection.save(again.c_str()))
            std::abort();
        Collection back;
        if (!back.load(again.c_str()))
            std::abort();
        const std::string first = fuzzsupport::readFileBytes(again);
        if (!back.save(again.c_str()) || fuzzsupport::readFileBytes(again) != first)
            std::abort();
        back.deleteAll();
    }
    collection.deleteAll();
    return 0;
}
