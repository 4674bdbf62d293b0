// What the partial-file tests share: a temp and an incoming directory of
// their own, the built-in texts and special tags, generated file contents
// with their real MD4 hashes, part-data payloads, and clean client lists.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/files/FileMeta.h"
#include "client/gaps/Gap.h"
#include "client/app/LanguageTexts.h"
#include "client/partial/PartialFile.h"
#include "client/settings/Preferences.h"
#include "framework/MD4Hash.h"
#include "framework/SpecialTagTable.h"
#include "tests/client/CaptureUI.h"
#include "tests/client/RecordBytes.h"
#include "tests/support/TestSupport.h"
#include "zqmin/file/zq_fault_injection.h"
#include "zqmin/fs/zq_fs.h"
#include "zqmin/memory/zq_ram_file_class.h"

namespace partialtest {

constexpr int32_t partSize = MD4Hash::partSize;

// Reproducible contents: the same seed always gives the same bytes.
inline std::string generated(size_t length, uint32_t seed) {
    std::string out(length, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < length; i++) {
        x = x * 1103515245u + 12345u;
        out[i] = char(x >> 24);
    }
    return out;
}

inline MD4Hash md4Of(const std::string& bytes) {
    std::string copy = bytes;
    zq_ram_file_class file(copy.empty() ? nullptr : &copy[0], uint32_t(copy.size()), 0);
    MD4Hash h;
    EXPECT_TRUE(h.compute(&file, 0, unsigned(copy.size())));
    return h;
}

// The part digests of contents by the part rule (one per part, the empty
// last part of an exact multiple included).
inline std::vector<MD4Hash> partHashesOf(const std::string& contents) {
    std::vector<MD4Hash> parts;
    const size_t count = contents.size() / size_t(partSize) + 1;
    for (size_t i = 0; i < count; i++) {
        const size_t start = i * size_t(partSize);
        const size_t end = std::min(contents.size(), start + size_t(partSize));
        parts.push_back(md4Of(contents.substr(start, end - start)));
    }
    return parts;
}

// The file hash: the part's digest for one part, else the digest of the
// concatenated part digests.
inline MD4Hash fileHashOf(const std::string& contents) {
    std::vector<MD4Hash> parts = partHashesOf(contents);
    if (parts.size() == 1)
        return parts[0];
    std::string joined;
    for (const MD4Hash& p : parts)
        joined.append(reinterpret_cast<const char*>(p.bytes), 16);
    return md4Of(joined);
}

// The part-hash answer of a peer: u16 count, the digests.
inline std::string partHashAnswer(const std::vector<MD4Hash>& parts) {
    std::string out = recordbytes::u16(unsigned(parts.size()));
    for (const MD4Hash& p : parts)
        out.append(reinterpret_cast<const char*>(p.bytes), 16);
    return out;
}

// A search result for contents: Name and Size, the file hash.
inline void resultRecord(FileMeta* record, const char* name, const std::string& contents) {
    record->setName(name);
    int size = int(contents.size());
    record->setSpecialTag(ST_SIZE, &size);
    record->hash = fileHashOf(contents);
}

// One part-data payload after its hash: u32 start, u32 end, the bytes.
inline std::string payload(uint32_t start, uint32_t end, const std::string& bytes) {
    return recordbytes::u32(start) + recordbytes::u32(end) + bytes;
}

inline std::string gaps(PartialFile* file) {
    std::string out;
    LLNode* cursor = nullptr;
    while (void* value = LL::iterate(file->getList(), &cursor)) {
        Gap* g = static_cast<Gap*>(value);
        out += "[" + std::to_string(g->start) + "," + std::to_string(g->end) + ")";
    }
    return out;
}

// Deletes a partial file the test made without a download's reference.
struct Release {
    void operator()(PartialFile* f) const {
        if (f != nullptr) {
            f->addRef();
            f->release();
        }
    }
};
using PartialPtr = std::unique_ptr<PartialFile, Release>;

class PartialTest : public ::testing::Test {
protected:
    void SetUp() override {
        initSpecialTags();
        loadLanguage((dir.path() + "/none.str").c_str());
        temp = dir.path() + "/temp";
        incoming = dir.path() + "/incoming";
        zq_make_directory(temp.c_str());
        zq_make_directory(incoming.c_str());
        preferences.setTempDir(temp.c_str());
        preferences.setIncomingDir(incoming.c_str());
        savedSaveCor = preferences.saveCor.load();
    }
    void TearDown() override {
        zq_clear_faults();
        preferences.saveCor = savedSaveCor;
        clientApp.partialList.deleteAll();
        clientApp.sharedFiles.clear();
        clientApp.knownFiles.deleteAll();
    }

    // A new partial file for a result of contents.
    PartialPtr created(const char* name, const std::string& contents) {
        FileMeta record;
        resultRecord(&record, name, contents);
        PartialPtr file(new PartialFile(nullptr));
        EXPECT_TRUE(file->create(&record));
        return file;
    }

    // Writes [start, end) of contents; the write's answer.
    bool put(PartialFile* file, const std::string& contents, uint32_t start, uint32_t end) {
        recordbytes::Source in(payload(start, end, contents.substr(start, end - start)));
        int32_t s = -1, e = -1;
        return file->write(&in, &s, &e);
    }

    std::string tempPath(const std::string& name) const { return temp + "/" + name; }

    testsupport::TempDir dir;
    CaptureUI ui;
    std::string temp;
    std::string incoming;
    int savedSaveCor = 1;
};

}  // namespace partialtest
