// Downloads that survive the program's death, run against the real program:
// a multi-part download from three scripted peers is killed with SIGKILL
// again and again (at chosen moments, and at seeded random ones), restarted
// in the same directory each time, and ends with every byte right; no
// description file is ever left unreadable and the download is never lost.
// Also: a finished download does not come back at the next start, the
// move into the incoming directory never replaces a file already there, and
// a start told to stop before it has checked its resumed files keeps them.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "client/files/FileMeta.h"
#include "client/partial/PartialList.h"
#include "framework/MD4Hash.h"
#include "framework/SpecialTagTable.h"
#include "framework/UIInterface.h"
#include "tests/e2e/harness/ClientProcess.h"
#include "tests/e2e/harness/ScriptedPeer.h"
#include "tests/e2e/harness/ScriptedServer.h"
#include "tests/e2e/harness/Wire.h"
#include "zqmin/memory/zq_ram_file_class.h"

namespace {

using namespace harness;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kPart = 9728000;

// Swallows what the description reader prints; counts its damage lines.
class QuietUI : public UIInterface {
public:
    void println(const char*, ...) override { lines++; }
    void print(const char*, ...) override { lines++; }
    void debug(const char*, ...) override {}
    void printFlush(const char*, ...) override {}
    int lines = 0;
};

std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..")
                out.push_back(n);
        }
        closedir(d);
    }
    return out;
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A file of four parts served by three scripted peers, found through one
// scripted server, downloaded by the real program.
class CrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        initSpecialTags();
        data = wire::patternBytes(size_t(kPart) * 3 + 1500000, 17);
        hashes = wire::hashesOf(data);
        for (int i = 0; i < 3; i++) {
            PeerOptions o;
            o.userHash = std::string(16, char(0x30 + i));
            o.name = "peer" + std::to_string(i);
            // Three users: each on a loopback address of its own.
            o.clientId = wire::loopbackId(1 + i);
            o.chunkSize = 184320;
            peers.push_back(std::make_unique<ScriptedPeer>(o));
            hash = peers.back()->share(kName, data);
            ScriptedPeer* peer = peers.back().get();
            // Part hashes come with the file status as well, so that parts
            // are verified from the first minute on.
            peer->setHandler([peer, this](const Frame& f) {
                if (f.opcode == 0x4F && f.body.substr(0, 16) == hash) {
                    std::string payload =
                        wire::op(0x52) + hash + recordbytes::u16(unsigned(hashes.parts.size()));
                    for (const std::string& p : hashes.parts)
                        payload += p;
                    peer->sendFrame(f.link, payload);
                }
                return false;
            });
            server.addSource(hash, o.clientId, peer->port());
        }
        server.addResult(wire::fileRecord(hash, kName, uint32_t(data.size())));
        ClientOptions options;
        options.name = "crasher";
        options.servers = {server.port()};
        client = std::make_unique<ClientProcess>(options);
    }

    uint64_t served() {
        uint64_t total = 0;
        for (auto& p : peers)
            total += p->bytesServed();
        return total;
    }

    // The download's kept bytes as the console shows them ("vd"), in KiB;
    // -1 when it is not listed.
    long transferredK() {
        const size_t from = client->mark();
        client->send("vd");
        if (!client->waitFor("Total: ", 10s, from))
            return -1;
        const std::string out = client->output().substr(from);
        const size_t at = out.find(std::string(kName) + ":\n");
        if (at == std::string::npos)
            return -1;
        // "\t\tstatus\tsizek\ttransferredk\t..."
        const size_t line = out.find('\n', at) + 1;
        size_t field = line;
        for (int i = 0; i < 4 && field != std::string::npos; i++)
            field = out.find('\t', field) + 1;
        return field == std::string::npos ? -1 : std::atol(out.c_str() + field);
    }

    // Starts the program, connects it, and sets the download going: the
    // first time from a search, later the one resumed from its description.
    void startRun(bool first) {
        client->start();
        const size_t from = client->mark();
        client->send("c");
        ASSERT_TRUE(client->waitFor("Connected to: ", 30s, from)) << client->output();
        if (first) {
            client->send("s crash");
            ASSERT_TRUE(client->waitFor("Results returned\n", 30s, from)) << client->output();
            client->send("d 1");
        } else {
            // A resumed download asks the connected server for sources
            // once it becomes active; pause and resume make it so whatever
            // it was doing when the server came.
            client->send("m 1 p");
            client->send("m 1 r");
        }
    }

    // Every description in temp reads whole; their number.
    int readableDescriptions() {
        int count = 0;
        for (const std::string& n : namesIn(client->tempDir())) {
            if (!endsWith(n, ".met"))
                continue;
            const std::string bytes = testsupport::readFile(client->tempDir() + "/" + n);
            std::string copy = bytes;
            zq_ram_file_class in(copy.empty() ? nullptr : &copy[0], uint32_t(copy.size()), 0);
            QuietUI ui;
            UIInterface* saved = globalUI;
            globalUI = &ui;
            std::unique_ptr<FileMeta> record(PartialList::readDescription(&in, n.c_str()));
            globalUI = saved;
            EXPECT_NE(record, nullptr) << n << " is unreadable (" << bytes.size() << " bytes)";
            if (record) {
                EXPECT_TRUE(record->hash == fileHash());
                count++;
            }
        }
        return count;
    }

    MD4Hash fileHash() const {
        MD4Hash h;
        std::memcpy(h.bytes, hash.data(), 16);
        return h;
    }

    bool finished() {
        const std::string path = client->incomingDir() + "/" + kName;
        FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr)
            return false;
        std::fseek(f, 0, SEEK_END);
        const long size = std::ftell(f);
        std::fclose(f);
        return size == long(data.size());
    }

    // Kills the program when `due` says so (checked every 5 ms, at most
    // 20 s); whether the download was still under way at the kill.
    template <class Due>
    bool killWhen(Due due) {
        const auto until = Clock::now() + 20s;
        while (!due() && Clock::now() < until && client->running())
            std::this_thread::sleep_for(5ms);
        const bool underWay = !finished();
        client->kill(SIGKILL);
        EXPECT_EQ(client->wait(), 128 + SIGKILL);
        // The download is never lost: while it is not finished its
        // description is there and reads whole.
        const int described = readableDescriptions();
        if (!finished()) {
            EXPECT_EQ(described, 1) << "killed run:\n" << client->output();
        }
        return underWay;
    }

    // The last run, left alone: the file is right to the byte, and nothing
    // of the download is left in temp.
    void finish() {
        startRun(false);
        const std::string got = waitForFile(client->incomingDir() + "/" + kName, data.size(), 60s);
        EXPECT_EQ(got.size(), data.size()) << client->output();
        EXPECT_TRUE(got == data);
        EXPECT_EQ(client->quit(), 1);
        for (const std::string& n : namesIn(client->tempDir()))
            ADD_FAILURE() << "left in temp: " << n;
    }

    static constexpr const char* kName = "crash.bin";
    std::string data;
    std::string hash;
    wire::FileHashes hashes;
    std::vector<std::unique_ptr<ScriptedPeer>> peers;
    ScriptedServer server;
    std::unique_ptr<ClientProcess> client;
};

}  // namespace

TEST_F(CrashTest, KilledAtFiveMomentsTheDownloadEndsWithEveryByteRight) {
    // Right after it was made (before any data), in its first part, once a
    // part could be verified, past two parts, and close to the end: bytes
    // kept by the download, in KiB.
    const long size = long(data.size() / 1024);
    const long moments[] = {0, 2000, long(kPart / 1024) + 1000, 2 * long(kPart / 1024) + 500,
                            size - 1500};
    bool first = true;
    int kills = 0;
    for (long moment : moments) {
        startRun(first);
        first = false;
        if (moment == 0) {
            // Described as soon as it exists.
            ASSERT_TRUE(harness::eventually([&] {
                for (const std::string& n : namesIn(client->tempDir()))
                    if (endsWith(n, ".met"))
                        return true;
                return false;
            }));
        }
        if (killWhen([&] { return moment == 0 || transferredK() >= moment; }))
            kills++;
    }
    std::printf("killed %d times during the download\n", kills);
    EXPECT_GE(kills, 4);
    finish();
}

TEST_F(CrashTest, KilledAtRandomMomentsFromThreeSourcesTheFileIsRightToTheByte) {
    // Seeded: the same moments every run. Each run is killed once a random
    // amount of data, 64 KiB to 2 MiB, has come since it started (or 5 s
    // after it started, when none comes). Moments counted in data rather
    // than time keep twelve kills inside the download however fast the
    // build is: they take at most 24 MiB of a 30 MB file.
    std::mt19937 random(20261231);
    std::uniform_int_distribution<long> aheadK(64, 2048);
    const auto deadline = Clock::now() + 60s;
    bool first = true;
    int kills = 0;
    int underWay = 0;
    while (kills < 12 && Clock::now() < deadline) {
        startRun(first);
        first = false;
        const long kept = transferredK();
        const long target = kept + aheadK(random);
        const auto started = Clock::now();
        if (killWhen([&] { return transferredK() >= target || Clock::now() - started > 5s; }))
            underWay++;
        kills++;
        if (finished())
            break;
    }
    std::printf("killed %d times, %d during the download\n", kills, underWay);
    EXPECT_GE(underWay, 10);
    finish();
}

TEST(DownloadEnd, FinishedDownloadsNeverReplaceAFileAndDoNotComeBack) {
    // Two files of one name, and a third of that name already in incoming.
    const std::string first = wire::patternBytes(700000, 31);
    const std::string second = wire::patternBytes(250000, 32);
    PeerOptions fast;
    fast.chunkSize = 184320;
    ScriptedPeer peer(fast);
    const std::string firstHash = peer.share("same.bin", first);
    const std::string secondHash = peer.share("same.bin", second);
    ScriptedServer server;
    server.addResult(wire::fileRecord(firstHash, "same.bin", uint32_t(first.size())));
    server.addResult(wire::fileRecord(secondHash, "same.bin", uint32_t(second.size())));
    server.addSource(firstHash, wire::loopbackId(1), peer.port());
    server.addSource(secondHash, wire::loopbackId(1), peer.port());
    ClientOptions options;
    options.servers = {server.port()};
    ClientProcess client(options);
    ::mkdir(client.incomingDir().c_str(), 0777);
    testsupport::writeFile(client.incomingDir() + "/same.bin", "the user's own file");

    client.start();
    client.send("c");
    ASSERT_TRUE(client.waitFor("Connected to: ")) << client.output();
    client.send("s same");
    ASSERT_TRUE(client.waitFor("Results returned\n")) << client.output();
    client.send("d 1");
    client.send("d 2");
    // Each lands under a numbered name of its own.
    std::string got2, got3;
    ASSERT_TRUE(eventually(
        [&] {
            got2 = testsupport::fileExists(client.incomingDir() + "/2_same.bin")
                       ? testsupport::readFile(client.incomingDir() + "/2_same.bin")
                       : "";
            got3 = testsupport::fileExists(client.incomingDir() + "/3_same.bin")
                       ? testsupport::readFile(client.incomingDir() + "/3_same.bin")
                       : "";
            return got2.size() + got3.size() == first.size() + second.size();
        },
        60s))
        << client.output();
    EXPECT_TRUE((got2 == first && got3 == second) || (got2 == second && got3 == first));
    EXPECT_EQ(testsupport::readFile(client.incomingDir() + "/same.bin"), "the user's own file");
    // Quit at once, while the finished downloads may still be in the pool:
    // nothing of them is left to resume.
    EXPECT_EQ(client.quit(), 1);
    for (const std::string& n : namesIn(client.tempDir()))
        ADD_FAILURE() << "left in temp: " << n;

    client.start();
    const size_t from = client.mark();
    client.send("vd");
    ASSERT_TRUE(client.waitFor("Total: ", 30s, from)) << client.output();
    const std::string shown = client.output().substr(from);
    EXPECT_EQ(shown.find("same.bin"), std::string::npos) << shown;
    EXPECT_EQ(client.output().find("Error loading."), std::string::npos);
    EXPECT_EQ(client.quit(), 1);
    EXPECT_TRUE(namesIn(client.tempDir()).empty());
}

TEST(DownloadEnd, DownloadsResumedByAStartThatStopsAtOnceAreKeptAsTheyWere) {
    // Downloads nobody has, so many that the hashing thread (one resumed
    // file a step) has not checked them all when the client, started again,
    // is told to stop at once.
    constexpr int downloads = 25;
    ScriptedServer server;
    std::vector<std::string> names;
    for (int i = 0; i < downloads; i++) {
        names.push_back("kept" + std::to_string(i) + ".bin");
        server.addResult(
            wire::fileRecord(std::string(16, char(0x61 + i)), names.back(), 300000 + uint32_t(i)));
    }
    ClientOptions options;
    options.servers = {server.port()};
    ClientProcess client(options);
    client.start();
    client.send("c 1");
    ASSERT_FALSE(server.waitLogin().raw.empty()) << client.output();
    ASSERT_TRUE(client.waitFor("Connected to: ")) << client.output();
    client.send("s kept");
    ASSERT_TRUE(client.waitFor("Results returned\n")) << client.output();
    for (int i = 1; i <= downloads; i++)
        client.send("d " + std::to_string(i));
    for (const std::string& name : names)
        ASSERT_TRUE(client.waitFor("Downloading: " + name)) << client.output();
    EXPECT_EQ(client.quit(), 1);
    std::vector<std::string> before = namesIn(client.tempDir());
    std::sort(before.begin(), before.end());
    ASSERT_EQ(before.size(), 2u * downloads);

    // Each stop leaves every download as it was (and, in the sanitizer
    // builds, no download is left unfreed at the exit).
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        client.start();
        EXPECT_EQ(client.quit(), 1);
        std::vector<std::string> now = namesIn(client.tempDir());
        std::sort(now.begin(), now.end());
        EXPECT_EQ(now, before);
    }
}
