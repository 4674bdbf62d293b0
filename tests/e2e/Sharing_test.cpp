// Sharing as a user meets it, in the real program on real directories: only
// the regular files meant are shared, under their own names and hashes, a
// scan never hangs or holds up the work queue, "a+" ends on a looped tree,
// the client's own files stay private, and damaged friend.met and known.met
// are kept aside with the records before the damage.
#include <gtest/gtest.h>

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/e2e/harness/ClientProcess.h"
#include "tests/e2e/harness/Wire.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace harness;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

const std::string kLoading = "Loading shared files...\n";
const std::string kDone = "Done loading shared files.\n";

std::string realPath(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) != nullptr ? buffer : path;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

// Waits until the raw output (scan lines included) holds text `times` times.
bool waitForRaw(const ClientProcess& client, const std::string& text, size_t times = 1,
                std::chrono::seconds timeout = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (count(client.rawOutput(), text) >= times)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Starts the client and waits for the end of its scan of the shared
// directories; false when the scan did not end in time.
bool startScanned(ClientProcess& client) {
    client.start();
    return waitForRaw(client, kDone);
}

// Whether the process has the file open: the hashing thread holds a file
// open for exactly as long as it hashes it.
bool openIn(pid_t pid, const std::string& path) {
    const std::string wanted = realPath(path);
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(fds.c_str());
    if (dir == nullptr)
        return false;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        char target[PATH_MAX];
        const ssize_t n = readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, size_t(n)) == wanted)
            found = true;
    }
    closedir(dir);
    return found;
}

// The "vf" table, whole: the "vs" list after it ends with the incoming
// directory, which the table never shows.
std::string sharedTable(ClientProcess& client) {
    const size_t from = client.mark();
    client.send("vf");
    client.send("vs");
    EXPECT_TRUE(client.waitFor(client.incomingDir() + "\n", 30s, from)) << client.output();
    return client.output().substr(from);
}

// The records of a known.met: hash and the first string tag (the name).
struct Known {
    std::string hash;
};
std::vector<Known> knownRecords(const std::string& bytes) {
    std::vector<Known> out;
    if (bytes.size() < 5 || bytes[0] != '\x0E')
        return out;
    const uint32_t n = wire::readU32(bytes, 1);
    size_t at = 5;
    for (uint32_t i = 0; i < n && at + 22 <= bytes.size(); i++) {
        Known k;
        k.hash = bytes.substr(at + 4, 16);
        const unsigned parts = wire::readU16(bytes, at + 20);
        at += 22 + 16 * size_t(parts);
        const uint32_t tags = wire::readU32(bytes, at);
        at += 4;
        for (uint32_t t = 0; t < tags && at < bytes.size(); t++) {
            const int type = uint8_t(bytes[at]);
            const unsigned nameLength = wire::readU16(bytes, at + 1);
            at += 3 + nameLength;
            if (type == 2)
                at += 2 + wire::readU16(bytes, at);
            else if (type == 3 || type == 4)
                at += 4;
            else
                return out;
        }
        out.push_back(k);
    }
    return out;
}

TEST(SharingProgram, NonRegularEntriesAndLinksOutOfTheSharedDirectoriesAreSkipped) {
    TempDir area;
    const std::string shared = realPath(area.path()) + "/shared";
    const std::string outside = realPath(area.path()) + "/outside";
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(outside.c_str(), 0777), 0);
    ASSERT_EQ(mkdir((shared + "/x").c_str(), 0777), 0);
    writeFile(shared + "/plain.txt", wire::patternBytes(1111, 1));
    writeFile(shared + "/x\\y.txt", wire::patternBytes(1200, 2));
    writeFile(shared + "/x/y.txt", wire::patternBytes(3400, 3));
    writeFile(outside + "/secret.txt", wire::patternBytes(5555, 4));
    ASSERT_EQ(mkfifo((shared + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (shared + "/zero").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/secret.txt").c_str(), (shared + "/secret.txt").c_str()), 0);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string socketPath = shared + "/sock";
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    ClientOptions options;
    options.sharedDirs = {shared};
    ClientProcess client(options);
    ASSERT_TRUE(startScanned(client)) << client.rawOutput();
    const std::string table = sharedTable(client);
    close(fd);
    EXPECT_NE(table.find("plain.txt\t1111\t"), std::string::npos) << table;
    // The backslash is part of the name: its own size, not x/y.txt's.
    EXPECT_NE(table.find("x\\y.txt\t1200\t"), std::string::npos) << table;
    EXPECT_EQ(table.find("3400"), std::string::npos) << table;
    for (const char* name : {"fifo", "zero", "secret", "sock", "5555"})
        EXPECT_EQ(table.find(name), std::string::npos) << name << "\n" << table;
    EXPECT_EQ(client.output().find("ERROR"), std::string::npos) << client.output();
    EXPECT_EQ(client.quit(), 1);
    EXPECT_EQ(knownRecords(readFile(client.file("known.met"))).size(), 2u);
}

TEST(SharingProgram, AScanRequestDuringALongHashIsAnsweredWhileItRuns) {
    TempDir area;
    const std::string shared = realPath(area.path()) + "/shared";
    const std::string other = realPath(area.path()) + "/other";
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(other.c_str(), 0777), 0);
    // Sparse: no disk, but seconds of hashing.
    const std::string big = shared + "/big.bin";
    writeFile(big, "");
    ASSERT_EQ(truncate(big.c_str(), int64_t(1900) * 1000 * 1000), 0);

    ClientOptions options;
    options.sharedDirs = {shared};
    ClientProcess client(options);
    client.start();
    bool hashing = false;
    for (int i = 0; i < 3000 && !hashing; i++) {
        hashing = openIn(client.pid(), big);
        if (!hashing)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(hashing) << client.rawOutput();
    // The work queue takes the new scan at once and starts it.
    client.send("a " + other);
    ASSERT_TRUE(waitForRaw(client, kLoading, 2)) << client.rawOutput();
    EXPECT_TRUE(openIn(client.pid(), big));
    EXPECT_EQ(count(client.rawOutput(), kDone), 0u);
    // The stop ends the hash after its current block.
    EXPECT_EQ(client.quit(), 1);
}

TEST(SharingProgram, TreeWithALoopEndsAndListsEachDirectoryOnce) {
    TempDir area;
    const std::string root = realPath(area.path()) + "/tree";
    for (const std::string& d : {root, root + "/a", root + "/a/b", root + "/c"})
        ASSERT_EQ(mkdir(d.c_str(), 0777), 0) << d;
    ASSERT_EQ(symlink("../..", (root + "/a/b/up").c_str()), 0);
    ASSERT_EQ(symlink(root.c_str(), (root + "/c/again").c_str()), 0);
    writeFile(root + "/a/b/deep.txt", "deep");

    ClientProcess client;
    ASSERT_TRUE(startScanned(client)) << client.rawOutput();
    client.send("a+ " + root);
    const size_t from = client.mark();
    client.send("vs");
    ASSERT_TRUE(client.waitFor("(5) ", 30s, from)) << client.output();
    client.send("g");
    ASSERT_TRUE(client.waitFor("ClientID: ", 30s, from)) << client.output();
    const std::string shown = client.output().substr(from);
    for (const std::string& d : {root + "\n", root + "/a\n", root + "/a/b\n", root + "/c\n"})
        EXPECT_EQ(count(shown, d), 1u) << d << shown;
    EXPECT_EQ(shown.find("(6) "), std::string::npos) << shown;
    EXPECT_EQ(shown.find("up"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("again"), std::string::npos) << shown;
    ASSERT_TRUE(waitForRaw(client, kDone, 2)) << client.rawOutput();
    EXPECT_EQ(client.quit(), 1);
}

TEST(SharingProgram, ACraftedCollectionIsSharedUnderItsRealHashAndKnownOnce) {
    TempDir area;
    const std::string shared = realPath(area.path()) + "/shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    // Its own record claims hash 0x11 x 16, Size 999999 and Name "evil.bin".
    const std::string crafted = std::string("\x0A\x00", 2) + "collectio2" + wire::u32(0x01020304) +
                                std::string(16, '\x11') + std::string("\x00\x00", 2) +
                                wire::u32(3) + std::string("\x02\x01\x00\x01", 4) +
                                std::string("\x08\x00", 2) + "evil.bin" +
                                std::string("\x03\x01\x00\x02", 4) + wire::u32(999999) +
                                std::string("\x02\x01\x00\x03", 4) + std::string("\x03\x00", 2) +
                                "Col" + std::string("\x0E\x00\x00\x00\x00", 5);
    writeFile(shared + "/crafted.col", crafted);

    ClientOptions options;
    options.sharedDirs = {shared};
    ClientProcess client(options);
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(startScanned(client)) << client.rawOutput();
        const std::string table = sharedTable(client);
        // The name its own record gives, the size of its own bytes.
        EXPECT_NE(table.find("evil.bin\t" + std::to_string(crafted.size()) + "\t"),
                  std::string::npos)
            << table;
        EXPECT_EQ(table.find("999999"), std::string::npos) << table;
        EXPECT_EQ(client.quit(), 1);
        const std::vector<Known> known = knownRecords(readFile(client.file("known.met")));
        ASSERT_EQ(known.size(), 1u);
        EXPECT_EQ(known[0].hash, wire::hashesOf(crafted).file);
    }
}

TEST(SharingProgram, SharingTheBaseAndTempDirectoriesSharesNoneOfTheClientsOwnFiles) {
    ClientProcess client;
    writeFile(client.file("mine.txt"), wire::patternBytes(4321, 5));
    writeFile(client.file("filters.txt"), "nothing\n");
    writeFile(client.file("pref.met.bad"), "an old settings file");
    (void)mkdir(client.tempDir().c_str(), 0777);
    writeFile(client.tempDir() + "/7.part", wire::patternBytes(2222, 6));
    ASSERT_TRUE(startScanned(client)) << client.rawOutput();
    client.send("a " + client.dir());
    ASSERT_TRUE(waitForRaw(client, kDone, 2)) << client.rawOutput();
    client.send("a " + client.tempDir());
    ASSERT_TRUE(waitForRaw(client, kDone, 3)) << client.rawOutput();
    const std::string table = sharedTable(client);
    EXPECT_NE(table.find("mine.txt\t4321\t"), std::string::npos) << table;
    for (const char* name : {"pref.met", "server.met", "known.met", "friend.met", "share.dat",
                             "filters.txt", "7.part", "2222"})
        EXPECT_EQ(table.find(std::string(name) + "\t"), std::string::npos) << name << "\n" << table;
    EXPECT_EQ(client.quit(), 1);
    EXPECT_EQ(knownRecords(readFile(client.file("known.met"))).size(), 1u);
}

// A user record in the disk form: ID, port, hash, the Name tag.
std::string friendRecord(uint32_t id, const std::string& name, char hashByte) {
    return wire::u32(id) + wire::u16(4662) + std::string(16, hashByte) + wire::u32(1) +
           std::string("\x02\x01\x00\x01", 4) + wire::u16(unsigned(name.size())) + name;
}

// A file record in the disk form: time, hash, no part hashes, Name and Size.
std::string knownRecord(const std::string& name, char hashByte, uint32_t size) {
    return wire::u32(1000) + std::string(16, hashByte) + wire::u16(0) + wire::u32(2) +
           std::string("\x02\x01\x00\x01", 4) + wire::u16(unsigned(name.size())) + name +
           std::string("\x03\x01\x00\x02", 4) + wire::u32(size);
}

// Writes these friend.met and known.met, starts the client and quits it once
// the scan is done: each file is said to be damaged and is kept aside as it
// was.
void expectBothKeptAside(ClientProcess& client, const std::string& friendMet,
                         const std::string& knownMet) {
    writeFile(client.file("friend.met"), friendMet);
    writeFile(client.file("known.met"), knownMet);

    client.start();
    for (const char* name : {"friend.met", "known.met"}) {
        const std::string path = client.file(name);
        EXPECT_TRUE(client.waitFor("Warning: " + path +
                                   " is damaged; the records read from it "
                                   "were kept and the file was kept as " +
                                   path + ".bad.\n"))
            << client.output();
    }
    ASSERT_TRUE(waitForRaw(client, kDone)) << client.rawOutput();
    EXPECT_EQ(client.quit(), 1);
    EXPECT_EQ(readFile(client.file("friend.met.bad")), friendMet);
    EXPECT_EQ(readFile(client.file("known.met.bad")), knownMet);
}

TEST(SharingProgram, DamagedFriendAndKnownMetAreKeptAsideWithTheRecordsBeforeTheDamage) {
    ClientProcess client;
    const std::string friends =
        friendRecord(0x0A00007F, "first", '\x21') + friendRecord(0x0B00007F, "second", '\x22');
    const std::string friendMet = std::string("\x0E", 1) + wire::u32(3) + friends +
                                  friendRecord(0x0C00007F, "third", '\x23').substr(0, 30);
    const std::string files =
        knownRecord("one.bin", '\x31', 10) + knownRecord("two.bin", '\x32', 20);
    const std::string knownMet = std::string("\x0E", 1) + wire::u32(3) + files +
                                 knownRecord("three.bin", '\x33', 30).substr(0, 25);
    ASSERT_NO_FATAL_FAILURE(expectBothKeptAside(client, friendMet, knownMet));
    EXPECT_EQ(testsupport::hex(readFile(client.file("friend.met"))),
              testsupport::hex(std::string("\x0E", 1) + wire::u32(2) + friends));
    EXPECT_EQ(testsupport::hex(readFile(client.file("known.met"))),
              testsupport::hex(std::string("\x0E", 1) + wire::u32(2) + files));

    // A whole file is read whole the next time: nothing more is kept aside.
    ASSERT_TRUE(startScanned(client)) << client.rawOutput();
    EXPECT_EQ(client.quit(), 1);
    EXPECT_EQ(client.output().find("Warning"), std::string::npos) << client.output();
}

// Counts that claim fewer records than the file holds: the count 0xFFFFFFFF
// (which reads as no record) and a count of one before two records. Both
// files are kept aside whole; the next save keeps what was read.
TEST(SharingProgram, ListFilesWithRecordsBeyondTheirCountAreKeptAside) {
    ClientProcess client;
    const std::string friends =
        friendRecord(0x0A00007F, "first", '\x21') + friendRecord(0x0B00007F, "second", '\x22');
    const std::string friendMet = std::string("\x0E", 1) + wire::u32(1) + friends;
    const std::string files =
        knownRecord("one.bin", '\x31', 10) + knownRecord("two.bin", '\x32', 20);
    const std::string knownMet = std::string("\x0E", 1) + wire::u32(0xFFFFFFFF) + files;
    ASSERT_NO_FATAL_FAILURE(expectBothKeptAside(client, friendMet, knownMet));
    EXPECT_EQ(testsupport::hex(readFile(client.file("friend.met"))),
              testsupport::hex(std::string("\x0E", 1) + wire::u32(1) +
                               friendRecord(0x0A00007F, "first", '\x21')));
    EXPECT_EQ(testsupport::hex(readFile(client.file("known.met"))),
              testsupport::hex(std::string("\x0E", 1) + wire::u32(0)));
}

// One directory shared under two names, and one file under two names (a
// link to a file of a shared directory): each file is offered once, and
// known.met holds one record per content across restarts.
TEST(SharingProgram, AFileReachedTwiceIsSharedOnce) {
    TempDir area;
    const std::string shared = realPath(area.path()) + "/shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    writeFile(shared + "/only.txt", wire::patternBytes(1234, 7));
    ASSERT_EQ(symlink((shared + "/only.txt").c_str(), (shared + "/alias.txt").c_str()), 0);

    ClientOptions options;
    options.sharedDirs = {shared, shared + "/"};
    ClientProcess client(options);
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(startScanned(client)) << client.rawOutput();
        const std::string table = sharedTable(client);
        EXPECT_EQ(count(table, "\t1234\t"), 1u) << table;
        EXPECT_EQ(client.quit(), 1);
        EXPECT_EQ(knownRecords(readFile(client.file("known.met"))).size(), 1u);
    }
}

}  // namespace
