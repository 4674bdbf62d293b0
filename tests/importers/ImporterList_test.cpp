// The importer registry: Name and Size first, then the first importer that
// recognises the file by name or contents, in registry order; files that
// cannot be opened or are too large to share; errors inside an importer;
// hashing of a collection file.
#include <gtest/gtest.h>

#include <string>

#include "client/files/FileMeta.h"
#include "framework/MD4Hash.h"
#include "framework/SpecialTagTable.h"
#include "importers/Importer.h"
#include "importers/ImporterList.h"
#include "tests/client/CaptureUI.h"
#include "tests/importers/MediaBytes.h"
#include "tests/importers/RecordTags.h"
#include "tests/support/TestSupport.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/zq_error.h"

namespace {

using recordtags::tagsOf;
using testsupport::TempDir;
using testsupport::writeFile;

// Fixture for the tests that use the registry's own importers. Each test gets a new directory,
// captured output and registry, so nothing an earlier test registered or printed carries over.
class ImporterListTest : public ::testing::Test {
protected:
    void SetUp() override {
        initSpecialTags();
        registry.registerImporters();
    }

    // Imports a file of contents under name; the record's tags.
    std::string import(const std::string& name, const std::string& contents) {
        // The file is stored under the same name that is passed to the registry, so name-based and
        // content-based importers see the same case.
        const std::string path = dir.file(name);
        writeFile(path, contents);
        FileMeta record;
        // True is expected even when no importer recognises the file, because it means the file
        // could be opened and shared. Whether an importer took it shows only in the tags.
        EXPECT_TRUE(registry.importFile(&record, path.c_str(), name.c_str()));
        EXPECT_STREQ(record.getPath(), path.c_str());
        return tagsOf(record);
    }

    TempDir dir;
    CaptureUI ui;
    // Members are destroyed in reverse order, so the registry goes before the captured output and
    // the directory.
    ImporterList registry;
};

// The start of the tag text for an imported file: Name is a quoted string, Size a bare number. For
// "a.bin" and 3 it is #1="a.bin"|#2=3, and the tests append what an importer adds.
std::string nameSize(const std::string& name, size_t size) {
    return "#1=\"" + name + "\"|#2=" + std::to_string(size);
}

TEST_F(ImporterListTest, NameBasedImportersTagTypeAndFormatOfTheFirstMatchingExtension) {
    struct Row {
        const char* name;
        const char* tags;  // after Name and Size
    };
    // Each file holds just "hello", so type and format can come only from the name. The format is
    // the extension in lower case without its dot, except that .jpg gives "jpeg". Images also get
    // an empty Artist.
    const Row rows[] = {
        {"photo.jpg", "|#3=\"Image\"|#4=\"jpeg\"|Artist=\"\""},
        {"PHOTO.JPG", "|#3=\"Image\"|#4=\"jpeg\"|Artist=\"\""},
        {"a.bmp", "|#3=\"Image\"|#4=\"bmp\"|Artist=\"\""},
        {"a.gif", "|#3=\"Image\"|#4=\"gif\"|Artist=\"\""},
        {"a.Png", "|#3=\"Image\"|#4=\"png\"|Artist=\"\""},
        {"clip.mpeg", "|#3=\"Video\"|#4=\"mpeg\""},
        {"clip.mpg", "|#3=\"Video\"|#4=\"mpg\""},
        {"clip.rm", "|#3=\"Video\"|#4=\"rm\""},
        {"clip.mov", "|#3=\"Video\"|#4=\"mov\""},
        {"clip.asf", "|#3=\"Video\"|#4=\"asf\""},
        {"clip.m2v", "|#3=\"Video\"|#4=\"m2v\""},
        {"clip.WMV", "|#3=\"Video\"|#4=\"wmv\""},
        {"clip.vcd", "|#3=\"Video\"|#4=\"vcd\""},
        {"setup.exe", "|#3=\"Pro\"|#4=\"exe\""},
        {"a.zip", "|#3=\"Pro\"|#4=\"zip\""},
        {"a.rar", "|#3=\"Pro\"|#4=\"rar\""},
        {"a.ace", "|#3=\"Pro\"|#4=\"ace\""},
        {"a.sit", "|#3=\"Pro\"|#4=\"sit\""},
        {"disc.iso", "|#3=\"Pro\"|#4=\"iso\""},
        {"song.ogg", "|#3=\"Audio\"|#4=\"ogg\""},
        {"tune.MOD", "|#3=\"Audio\"|#4=\"mod\""},
        // Nothing recognises these: the record has only Name and Size.
        {"notes.txt", ""},
        {".jpg", ""},
        {".ogg", ""},
        {"jpg", ""},
        {"photo.jpg.txt", ""},
        // An ".mp3" without a frame header and an ".avi" that is no RIFF file
        // are left to the later importers, and none of them takes them.
        {"song.mp3", ""},
        {"film.avi", ""},
    };
    // The trace puts the row's name into a failure message, also for the checks made inside
    // import().
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(import(row.name, "hello"), nameSize(row.name, 5) + row.tags);
    }
}

// The name must be strictly longer than the extension: ".mp3" against ".mp3" is false although the
// text matches, as there is nothing before the dot. An empty or null name is false too.
TEST_F(ImporterListTest, HasExtensionNeedsALongerNameAndIgnoresAsciiCase) {
    EXPECT_TRUE(Importer::hasExtension("SONG.MP3", ".mp3"));
    EXPECT_TRUE(Importer::hasExtension("x.mp3", ".MP3"));
    EXPECT_FALSE(Importer::hasExtension(".mp3", ".mp3"));
    EXPECT_FALSE(Importer::hasExtension("mp3", ".mp3"));
    EXPECT_FALSE(Importer::hasExtension("a.mp4", ".mp3"));
    EXPECT_FALSE(Importer::hasExtension("", ".mp3"));
    EXPECT_FALSE(Importer::hasExtension(nullptr, ".mp3"));
}

TEST_F(ImporterListTest, UpperCaseMp3IsReadLikeLowerCase) {
    // Four header bytes and 996 zeros make 1000 bytes. At 128 kbit/s, or 16,000 bytes a second,
    // that is about 0.06 s, hence the length 00:00.
    const std::string frame = mediabytes::standardHeader() + std::string(996, '\0');
    EXPECT_EQ(import("SONG.MP3", frame),
              nameSize("SONG.MP3", 1000) + "|#3=\"Audio\"|#4=\"mp3\"|length=\"00:00\"|bitrate=128");
    EXPECT_EQ(import("song.mp3", frame),
              nameSize("song.mp3", 1000) + "|#3=\"Audio\"|#4=\"mp3\"|length=\"00:00\"|bitrate=128");
}

// The collection header followed by a record in its disk form: file time,
// hash, no part hashes, two tags.
std::string collectionFile(bool whole) {
    // A tag is a type byte (2 for a string, 3 for a number), a two-byte name length, the one-byte
    // name and the value; a string value has its own two-byte length. The explicit lengths given
    // to std::string keep the zero bytes, which would otherwise end the literal. The record is 46
    // bytes long.
    std::string record = mediabytes::le32(0x01020304) + std::string(16, '\x5A') +
                         std::string("\x00\x00", 2) + mediabytes::le32(2) +
                         std::string("\x02\x01\x00\x01", 4) + std::string("\x05\x00", 2) + "mixes" +
                         std::string("\x02\x01\x00\x03", 4) + std::string("\x03\x00", 2) + "Col";
    // Cutting four bytes removes "Col" and the high byte of its length, so the last tag is
    // incomplete while the name tag before it is still whole.
    if (!whole)
        record.resize(record.size() - 4);
    // The header is a little-endian length, 10, and the ten characters it counts. They stand in a
    // separate literal because the "c" is a hex digit and would be read as part of the \x00
    // escape. With the record the file has 58 bytes.
    return std::string("\x0A\x00", 2) + "collectio2" + record;
}

// A collection may rename its record and set its type, but what identifies the file must come from
// the file on disk or stay as the caller set it.
TEST_F(ImporterListTest, CollectionHeaderGivesNameAndTypeButNeverTheHashSizeOrTime) {
    // The own record claims time 0x01020304 and hash 0x5A x 16, and a Size of
    // 999999 in the crafted form below.
    const std::string crafted =
        std::string("\x0A\x00", 2) + "collectio2" + mediabytes::le32(0x01020304) +
        std::string(16, '\x11') + std::string("\x00\x00", 2) + mediabytes::le32(3) +
        std::string("\x02\x01\x00\x01", 4) + std::string("\x08\x00", 2) + "evil.bin" +
        std::string("\x03\x01\x00\x02", 4) + mediabytes::le32(999999) +
        std::string("\x02\x01\x00\x03", 4) + std::string("\x03\x00", 2) + "Col" +
        std::string("\x0E\x00\x00\x00\x00", 5);
    // The extension plays no part in finding a collection: "list.txt" is taken, and so is
    // "song.mp3", which has no MPEG frame header for the MP3 importer to accept.
    struct Row {
        const char* name;
        std::string contents;
        const char* shownName;
    } rows[] = {
        {"mixes.col", collectionFile(true), "mixes"},
        {"list.txt", collectionFile(true), "mixes"},
        {"song.mp3", collectionFile(true), "mixes"},
        {"crafted.bin", crafted, "evil.bin"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ui.verbose = true;
        const std::string path = dir.file(row.name);
        writeFile(path, row.contents);
        FileMeta record;
        // These values differ from those embedded in the files (other times, hashes of 0x5A or
        // 0x11, no part hashes), so one copied from the file would show below. They must be set
        // before the import, which is why import() is not used here.
        record.fileTime = 77;
        record.hash.bytes[0] = 0xC4;
        record.addPartHash(MD4Hash());
        ASSERT_TRUE(registry.importFile(&record, path.c_str(), row.name));
        // Only the descriptive tags come from inside the file.
        EXPECT_EQ(tagsOf(record), "#1=\"" + std::string(row.shownName) + "\"|#2=" +
                                      std::to_string(row.contents.size()) + "|#3=\"Col\"");
        EXPECT_EQ(record.fileTime, 77u);
        EXPECT_EQ(record.hash.bytes[0], 0xC4);
        // The second byte was never set, so it also shows a hash that was copied only in part.
        EXPECT_EQ(record.hash.bytes[1], 0);
        EXPECT_EQ(record.partHashCount(), 1);
        EXPECT_STREQ(record.getPath(), path.c_str());
        // Nothing is printed even with verbose set.
        EXPECT_EQ(ui.text(), "");
    }
}

// The record holds a single tag, a name of length zero. The empty name must not replace
// "plain.col", and the type "Col" is added although the record has none.
TEST_F(ImporterListTest, CollectionWithoutATypeIsACollectionAndOneWithAnEmptyNameKeepsItsOwn) {
    const std::string path = dir.file("plain.col");
    const std::string contents = std::string("\x0A\x00", 2) + "collectio2" + mediabytes::le32(0) +
                                 std::string(16, '\0') + std::string("\x00\x00", 2) +
                                 mediabytes::le32(1) + std::string("\x02\x01\x00\x01", 4) +
                                 std::string("\x00\x00", 2);
    writeFile(path, contents);
    FileMeta record;
    ASSERT_TRUE(registry.importFile(&record, path.c_str(), "plain.col"));
    EXPECT_EQ(tagsOf(record), nameSize("plain.col", contents.size()) + "|#3=\"Col\"");
}

// The image importer comes earlier in the registry and accepts by name, so the embedded name
// "mixes" is not used.
TEST_F(ImporterListTest, NameImportersWinOverTheCollectionHeader) {
    EXPECT_EQ(import("photo.jpg", collectionFile(true)),
              nameSize("photo.jpg", collectionFile(true).size()) +
                  "|#3=\"Image\"|#4=\"jpeg\"|Artist=\"\"");
}

// The name tag can be read before the cut is reached, yet "mixes" must not appear: a record that
// fails part way leaves none of its tags behind. The import still succeeds with Name and Size
// only.
TEST_F(ImporterListTest, DamagedCollectionIsAFileOfItsOwnBytes) {
    const std::string path = dir.file("broken.col");
    writeFile(path, collectionFile(false));
    FileMeta record;
    record.hash.bytes[0] = 0xC4;
    ASSERT_TRUE(registry.importFile(&record, path.c_str(), "broken.col"));
    EXPECT_EQ(tagsOf(record), nameSize("broken.col", collectionFile(false).size()));
    EXPECT_EQ(record.hash.bytes[0], 0xC4);
}

// The whole 12-byte header must match. The cases are 5 bytes, 11 bytes (one short), a last
// character changed from 2 to 3, and an empty file, which is still imported with Size 0.
TEST_F(ImporterListTest, ShortOrDifferentHeadersAreNoCollection) {
    const std::string header = std::string("\x0A\x00", 2) + "collectio2";
    EXPECT_EQ(import("five.bin", header.substr(0, 5)), nameSize("five.bin", 5));
    EXPECT_EQ(import("eleven.bin", header.substr(0, 11)), nameSize("eleven.bin", 11));
    std::string other = header + std::string(40, '\0');
    other[11] = '3';
    EXPECT_EQ(import("other.bin", other), nameSize("other.bin", other.size()));
    EXPECT_EQ(import("empty.bin", ""), nameSize("empty.bin", 0));
}

// Not even the Name is added when the file cannot be opened, so the caller gets its record back
// unchanged from both calls.
TEST_F(ImporterListTest, MissingFileAddsNothingAndFails) {
    FileMeta record;
    EXPECT_FALSE(registry.importFile(&record, dir.file("none.jpg").c_str(), "none.jpg"));
    EXPECT_EQ(tagsOf(record), "");
    EXPECT_FALSE(registry.hashFile(&record, dir.file("none.jpg").c_str()));
    EXPECT_EQ(tagsOf(record), "");
}

TEST_F(ImporterListTest, FileOf2GiBOrMoreIsNotSharedWithOneLine) {
    const std::string path = dir.file("huge.avi");
    // The cast makes the shift happen in off_t, since 1 << 31 does not fit an int. The file is
    // sparse, so its 2,147,483,648 bytes take up almost no disk space.
    ASSERT_TRUE(mediabytes::sparseFile(path, "RIFF", off_t(1) << 31));
    FileMeta record;
    EXPECT_FALSE(registry.importFile(&record, path.c_str(), "huge.avi"));
    EXPECT_EQ(tagsOf(record), "");
    EXPECT_EQ(ui.text(), "Not shared (2 GB or more): " + path + "\n");
    // Cleared so that the next comparison sees only the line printed by hashFile().
    ui.clear();
    EXPECT_FALSE(registry.hashFile(&record, path.c_str()));
    EXPECT_EQ(tagsOf(record), "");
    EXPECT_EQ(ui.text(), "Not shared (2 GB or more): " + path + "\n");

    // One byte less is a size the records can carry.
    ASSERT_TRUE(mediabytes::sparseFile(path, "RIFF", (off_t(1) << 31) - 1));
    // The same record can be used again because the refused calls added nothing to it.
    // 2,147,483,647 is the largest signed 32-bit value.
    EXPECT_TRUE(registry.importFile(&record, path.c_str(), "huge.avi"));
    EXPECT_EQ(record.getSize(), 0x7FFFFFFF);
}

// An importer that fails with the base library's error, and one that would
// take every file.
class FailingImporter : public Importer {
public:
    bool import(FileMeta*, const char*, const char*, zq_file*) override {
        ZQ_ERROR("damaged");
        // If this false were returned to the registry, TakeAllImporter would be asked next and its
        // tags would show in the record.
        return false;
    }
};
class TakeAllImporter : public Importer {
public:
    bool import(FileMeta* record, const char*, const char*, zq_file*) override {
        addTypeAndFormat(record, "Any", "any");
        return true;
    }
};

// This registry is built without registerImporters(), so it holds just the two importers added
// here, asked in the order they were added. The error ends the search, but the record keeps its
// Name, Size and path and counts as imported.
TEST(ImporterListErrorTest, ErrorInAnImporterIsReportedAndEndsTheImportWithTrue) {
    initSpecialTags();
    TempDir dir;
    CaptureUI ui;
    ui.verbose = true;
    ImporterList registry;
    registry.getImporters()->add(new FailingImporter());
    registry.getImporters()->add(new TakeAllImporter());
    const std::string path = dir.file("a.bin");
    writeFile(path, "abc");
    FileMeta record;
    EXPECT_TRUE(registry.importFile(&record, path.c_str(), "a.bin"));
    EXPECT_EQ(tagsOf(record), nameSize("a.bin", 3));
    EXPECT_STREQ(record.getPath(), path.c_str());
    // The line is a general one; the importer's own text, "damaged", is not part of it.
    EXPECT_EQ(ui.text(), "Exception in import\n");
}

TEST(ImporterListErrorTest, EachImporterStartsAtTheBeginningOfTheFile) {
    // An importer that reads part of the file and declines: the next one
    // still sees the first bytes.
    class Reader : public Importer {
    public:
        bool import(FileMeta*, const char*, const char*, zq_file* file) override {
            char buffer[3];
            file->read(buffer, 3);
            return false;
        }
    };
    class FirstByte : public Importer {
    public:
        bool import(FileMeta* record, const char*, const char*, zq_file* file) override {
            // The second zero ends the string, so the one byte read can be passed on as the type.
            char first[2] = {0, 0};
            file->read(first, 1);
            addTypeAndFormat(record, first, "x");
            return true;
        }
    };
    initSpecialTags();
    TempDir dir;
    CaptureUI ui;
    ImporterList registry;
    registry.getImporters()->add(new Reader());
    registry.getImporters()->add(new FirstByte());
    const std::string path = dir.file("a.bin");
    // Reader leaves the file at offset 3. Without a return to the start FirstByte would read "t"
    // and the type would not be "Q".
    writeFile(path, "Qrstuv");
    FileMeta record;
    EXPECT_TRUE(registry.importFile(&record, path.c_str(), "a.bin"));
    EXPECT_EQ(tagsOf(record), nameSize("a.bin", 6) + "|#3=\"Q\"|#4=\"x\"");
}

TEST_F(ImporterListTest, HashFileSetsSizePathAndTheFileHashes) {
    // Two parts and a bit: the record gets three part hashes and the hash of
    // them, as the file hashing gives.
    const std::string path = dir.file("big.col");
    // Two full parts and 10 bytes give a third, short part.
    std::string contents(size_t(MD4Hash::partSize) * 2 + 10, '\0');
    // Every 4099th byte is set to the low byte of its index (0, 3, 6 and so on), so the contents
    // are not all zeros.
    for (size_t i = 0; i < contents.size(); i += 4099)
        contents[i] = char(i);
    writeFile(path, contents);
    LL parts;
    MD4Hash expected;
    // The expected hashes come straight from MD4Hash, so the test checks that the registry passes
    // on the same result.
    ASSERT_TRUE(expected.hashFile(path.c_str(), MD4Hash::blocksPerPart, &parts));

    FileMeta record;
    ASSERT_TRUE(registry.hashFile(&record, path.c_str()));
    // Unlike importFile(), hashFile() adds no Name and asks no importer, so even a .col file gets
    // only its Size.
    EXPECT_EQ(tagsOf(record), "#2=" + std::to_string(contents.size()));
    EXPECT_STREQ(record.getPath(), path.c_str());
    EXPECT_EQ(record.hash, expected);
    // This must stop the test on a mismatch, because the loop below reads three part hashes by
    // index.
    ASSERT_EQ(record.partHashCount(), 3);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(*record.getPartHash(i), *static_cast<MD4Hash*>(parts.get(i)));
        // The list holds untyped pointers and the hashes in it belong to the test, so each is cast
        // back and deleted after its comparison. Those of the record are left alone.
        delete static_cast<MD4Hash*>(parts.get(i));
    }
}

}  // namespace
