// The check of a resumed download's data file at start, in the real program,
// with the data file's reads held back at a gate (one read at a time, so the
// check's progress is counted exactly): while the check is stuck in a read,
// the console still answers and takes new shared directories; a quit during
// the check waits for the one read under way and no more, keeps the
// description as it was, and the next start checks the file whole and
// finishes the download with every byte right.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/e2e/harness/ClientProcess.h"
#include "tests/e2e/harness/ReadGate.h"
#include "tests/e2e/harness/ScriptedPeer.h"
#include "tests/e2e/harness/ScriptedServer.h"
#include "tests/e2e/harness/Wire.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace harness;
using testsupport::readFile;
using testsupport::writeFile;

constexpr uint32_t kPart = wire::kPartSize;
// The reads of one whole part: 250 blocks of 38,912 bytes.
constexpr int kReadsPerPart = 250;

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

int entriesIn(const std::string& dir) {
    int n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                n++;
        }
        closedir(d);
    }
    return n;
}

// A description file as the client writes it: 0xE0, the record (time,
// hash, part hashes, tags Name and Size), then the download's own tags and
// one pair of tags per missing range.
std::string description(const wire::FileHashes& hashes, const std::string& name, uint32_t size,
                        uint32_t kept, uint32_t gapStart, const std::string& tempName) {
    std::string out =
        "\xE0" + wire::u32(0) + hashes.file + wire::u16(unsigned(hashes.parts.size()));
    for (const std::string& part : hashes.parts)
        out += part;
    out += wire::u32(8);
    out += wire::specialStr(1, name) + wire::specialInt(2, int32_t(size));
    out += wire::specialInt(8, int32_t(kept)) + wire::specialStr(18, tempName) +
           wire::specialInt(19, 1) + wire::specialInt(20, 0);
    // Gap 0: the byte 0x09 or 0x0A, then the index.
    out += wire::intTag(std::string(1, '\x09') + "0", int32_t(gapStart)) +
           wire::intTag(std::string(1, '\x0A') + "0", int32_t(size));
    return out;
}

}  // namespace

TEST(ResumedCheckProgram, AQuitDuringTheCheckWaitsForOneReadAndTheNextStartFinishesTheFile) {
    // Three whole parts and a short last one of which the end is missing.
    // Part 1 is damaged on disk: a check that ran to its end would say so
    // and take the part back out.
    const char* name = "resumed.bin";
    const std::string data = wire::patternBytes(size_t(kPart) * 3 + 300000, 41);
    const wire::FileHashes hashes = wire::hashesOf(data);
    const uint32_t size = uint32_t(data.size());
    const uint32_t gapStart = 3 * kPart + 100000;
    std::string onDisk = data.substr(0, gapStart) + std::string(size - gapStart, '\0');
    onDisk.replace(size_t(kPart) + 5000, 7, "damaged");

    PeerOptions o;
    ScriptedPeer peer(o);
    const std::string hash = peer.share(name, data);
    ASSERT_EQ(hash, hashes.file);
    ScriptedServer server;
    server.addSource(hash, o.clientId, peer.port());
    ClientOptions options;
    options.servers = {server.port()};
    ClientProcess client(options);
    ASSERT_EQ(mkdir(client.tempDir().c_str(), 0777), 0);
    const std::string dataPath = client.tempDir() + "/1.part";
    const std::string metPath = dataPath + ".met";
    writeFile(dataPath, onDisk);
    const std::string described = description(hashes, name, size, gapStart, gapStart, "1.part");
    writeFile(metPath, described);
    testsupport::TempDir area;
    const std::string other = area.path() + "/other";
    const std::string tree = area.path() + "/tree";
    for (const std::string& d : {other, tree, tree + "/inner"})
        ASSERT_EQ(mkdir(d.c_str(), 0777), 0) << d;

    ReadGate gate(dataPath);
    if (!gate.ok())
        GTEST_SKIP() << "the data file's reads cannot be held back here: " << gate.error();
    client.start();
    // The check's first reads go through; the sixth is held, and the check
    // cannot get any further.
    for (int i = 0; i < 5; i++) {
        ASSERT_TRUE(gate.waitHeld(60s)) << client.rawOutput();
        gate.passOne();
    }
    ASSERT_TRUE(gate.waitHeld(60s)) << client.rawOutput();

    // Meanwhile the console answers: the download list shows it checking,
    // and new shared directories ("a", "a+") are taken at once.
    size_t from = client.mark();
    client.send("vd");
    ASSERT_TRUE(client.waitFor(std::string(name) + ":\n", 30s, from)) << client.output();
    ASSERT_TRUE(client.waitFor("Total: ", 30s, from)) << client.output();
    EXPECT_NE(client.output().find("Hashing...", from), std::string::npos) << client.output();
    client.send("a " + other);
    ASSERT_TRUE(
        eventually([&] { return count(client.rawOutput(), "Loading shared files...") >= 2; }, 30s))
        << client.rawOutput();
    client.send("a+ " + tree);
    ASSERT_TRUE(
        eventually([&] { return count(client.rawOutput(), "Loading shared files...") >= 3; }, 30s))
        << client.rawOutput();
    from = client.mark();
    client.send("vs");
    ASSERT_TRUE(client.waitFor(tree + "/inner\n", 30s, from)) << client.output();
    // All of that while the check stood still in its read.
    EXPECT_EQ(gate.passed(), 5);
    EXPECT_EQ(gate.held(), 1);
    EXPECT_EQ(count(client.rawOutput(), "Done loading shared files."), 0u);

    // The quit, with the reads let through one at a time: the check ends
    // after the read under way when the stop came, long before it could
    // have read its three parts.
    client.send("q");
    client.send("y");
    client.closeInput();
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (client.running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(30ms);
        gate.passOne();
        gate.waitHeld(0ms);
    }
    const int passed = gate.passed();
    gate.openForGood();
    EXPECT_EQ(client.wait(), 1) << client.rawOutput();
    client.checkSanitizerReports();
    std::printf("the check made %d of its %d reads before the quit ended it\n", passed,
                3 * kReadsPerPart);
    EXPECT_LT(passed, 3 * kReadsPerPart);
    const std::string first = client.output();
    EXPECT_EQ(first.find("Corruption found"), std::string::npos) << first;
    EXPECT_EQ(first.find("ERROR"), std::string::npos) << first;
    // Saved as it was loaded, byte for byte; the data file untouched.
    EXPECT_EQ(testsupport::hex(readFile(metPath)), testsupport::hex(described));
    EXPECT_TRUE(readFile(dataPath) == onDisk);

    // The next start checks the whole file: the damaged part is found and
    // fetched again with the missing end, and the file is right.
    client.start();
    from = client.mark();
    ASSERT_TRUE(client.waitFor(std::string("Corruption found in ") + name + " at 1\n", 60s, from))
        << client.output();
    client.send("c");
    ASSERT_TRUE(client.waitFor("Connected to: ", 30s, from)) << client.output();
    const std::string got = waitForFile(client.incomingDir() + "/" + name, data.size(), 90s);
    EXPECT_EQ(got.size(), data.size()) << client.output();
    EXPECT_TRUE(got == data);
    EXPECT_EQ(client.quit(), 1);
    EXPECT_EQ(entriesIn(client.tempDir()), 0);
}

TEST(ResumedCheckProgram, ASecondStopSignalEndsTheProcessWhileTheShutdownWaitsOnARead) {
    // The shutdown asked by the first signal waits for the check, which is
    // stuck in a read held at the gate: only the second signal can end the
    // process, and it does so at once.
    const char* name = "held.bin";
    const std::string data = wire::patternBytes(size_t(kPart) + 5000, 43);
    const wire::FileHashes hashes = wire::hashesOf(data);
    const uint32_t size = uint32_t(data.size());
    const uint32_t gapStart = kPart + 1000;
    ClientProcess client;
    ASSERT_EQ(mkdir(client.tempDir().c_str(), 0777), 0);
    const std::string dataPath = client.tempDir() + "/1.part";
    const std::string metPath = dataPath + ".met";
    writeFile(dataPath, data.substr(0, gapStart) + std::string(size - gapStart, '\0'));
    const std::string described = description(hashes, name, size, gapStart, gapStart, "1.part");
    writeFile(metPath, described);

    ReadGate gate(dataPath);
    if (!gate.ok())
        GTEST_SKIP() << "the data file's reads cannot be held back here: " << gate.error();
    client.start();
    ASSERT_TRUE(gate.waitHeld(60s)) << client.rawOutput();
    ASSERT_TRUE(client.waitFor("> ", 30s)) << client.output();

    client.kill(SIGTERM);
    ASSERT_TRUE(client.waitFor("Before client end:", 30s)) << client.rawOutput();
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(client.running()) << "the shutdown did not wait for the held read";
    client.kill(SIGTERM);
    const auto sent = std::chrono::steady_clock::now();
    while (client.running() && std::chrono::steady_clock::now() - sent < 10s)
        std::this_thread::sleep_for(20ms);
    const bool ended = !client.running();
    gate.openForGood();
    EXPECT_TRUE(ended) << "the second signal did not end the process";
    EXPECT_EQ(client.wait(), 128 + SIGTERM) << client.rawOutput();
    // The description as it was: the first shutdown never came to its save.
    EXPECT_EQ(testsupport::hex(readFile(metPath)), testsupport::hex(described));
}
