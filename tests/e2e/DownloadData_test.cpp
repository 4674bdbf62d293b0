// What a download takes from the network, against the real program: part
// data only from the connection of a source it asked, inside the ranges it
// asked for; a part whose first copy is damaged is fetched again until the
// whole file is right; and a file found damaged only as a whole is not lost.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "tests/e2e/harness/ClientProcess.h"
#include "tests/e2e/harness/ScriptedPeer.h"
#include "tests/e2e/harness/ScriptedServer.h"
#include "tests/e2e/harness/Steps.h"
#include "tests/e2e/harness/Wire.h"

namespace {

using namespace harness;
using wire::op;
using wire::u32;

constexpr const char* kDropped = "dropped: not asked of that connection";

// The offer's client (its debug lines shown), logged in to the offer's
// server, with the download of the server's first result started.
void startDownload(OfferedFile& offer, const std::string& words) {
    ClientProcess& client = offer.client;
    ScriptedServer& server = offer.server;
    client.start();
    client.send("verbose");
    client.send("c");
    server.waitLogin();
    ASSERT_TRUE(client.waitFor("Connected to: ")) << client.output();
    client.send("s " + words);
    ASSERT_TRUE(client.waitFor("Results returned\n")) << client.output();
    client.send("d 1");
}

TEST(DownloadData, StrangersDataAndDataOutsideTheAskedRangesAreDroppedAndTheFileCompletes) {
    // One part of many blocks: the three asked ranges leave most of it unasked.
    const std::string data = wire::patternBytes(1000000, 3);
    ScriptedPeer source;
    const std::string hash = source.share("taken.bin", data);
    // The first part request is held back, so that the test sends first.
    std::mutex lock;
    std::optional<Frame> firstRequest;
    std::atomic<bool> hold{true};
    source.setHandler([&](const Frame& frame) {
        if (frame.opcode != 0x47 || !hold)
            return false;
        std::lock_guard<std::mutex> guard(lock);
        if (!firstRequest)
            firstRequest = frame;
        return true;
    });
    OfferedFile offer(source, hash, "taken.bin", data.size(), "alice");
    ClientProcess& client = offer.client;
    startDownload(offer, "taken");
    const auto request = source.waitFrame(0x47, 30s);
    ASSERT_TRUE(request.has_value()) << client.output();
    ASSERT_EQ(request->body.size(), 40u);
    uint32_t starts[3], ends[3];
    for (int i = 0; i < 3; i++) {
        starts[i] = wire::readU32(request->body, 16 + 4 * size_t(i));
        ends[i] = wire::readU32(request->body, 28 + 4 * size_t(i));
    }
    ASSERT_EQ(ends[0], starts[1]);
    ASSERT_NE(ends[2], 0u);
    ASSERT_LT(ends[2] + 20000, uint32_t(data.size()));

    // A client that is no source of the download sends exactly the first
    // asked range, with wrong bytes. It is dropped and its connection stays:
    // a file-status request after it is answered.
    PeerOptions strangerOptions;
    strangerOptions.userHash = std::string(16, '\x33');
    strangerOptions.clientId = wire::loopbackId(2);
    strangerOptions.name = "stranger";
    ScriptedPeer stranger(strangerOptions);
    const int link = stranger.connectTo(client.peerPort());
    ASSERT_GE(link, 0);
    ASSERT_TRUE(stranger.waitFrame(0x4C, 30s).has_value());
    size_t from = client.mark();
    ASSERT_TRUE(stranger.sendFrame(link, op(0x46) + hash + u32(starts[0]) + u32(ends[0]) +
                                             std::string(ends[0] - starts[0], 'S')));
    ASSERT_TRUE(stranger.sendFrame(link, op(0x4F) + hash));
    EXPECT_TRUE(stranger.waitFrame(0x48, 30s).has_value());
    EXPECT_TRUE(client.waitFor(kDropped, 30s, from)) << client.output();

    // The source itself, outside every asked range, and across the end of
    // the last one: both dropped.
    const uint32_t outside[][2] = {{ends[2] + 10000, ends[2] + 20000},
                                   {ends[2] - 100, ends[2] + 100},
                                   {ends[0] - 50, starts[1] + 50}};
    for (const auto& range : outside) {
        from = client.mark();
        ASSERT_TRUE(source.sendFrame(request->link, op(0x46) + hash + u32(range[0]) +
                                                        u32(range[1]) +
                                                        std::string(range[1] - range[0], 'X')));
        EXPECT_TRUE(client.waitFor(kDropped, 30s, from)) << client.output();
    }

    // Now the asked ranges, right; the rest is served as asked.
    hold = false;
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(source.sendPartData(request->link, hash, starts[i], ends[i]));
    const std::string got = waitForFile(client.incomingDir() + "/taken.bin", data.size());
    EXPECT_TRUE(got == data) << client.output();
    EXPECT_EQ(client.output().find("Corrupted Download"), std::string::npos) << client.output();
    // All of it came over the one connection of the source.
    EXPECT_EQ(source.linkCount(), 1);
    EXPECT_EQ(client.quit(), 1);
}

// Beside a stranger: the source's own second link, ranges that are no
// ranges or lie past the file, and data that comes while the download is
// paused. Each is dropped with its line, no link is closed for it, and the
// download, resumed, completes right.
TEST(DownloadData, DataOnASecondLinkOfTheSourceBadRangesAndDataWhilePausedAreDropped) {
    const std::string data = wire::patternBytes(1000000, 9);
    ScriptedPeer source;
    const std::string hash = source.share("kept.bin", data);
    std::atomic<bool> hold{true};
    source.setHandler([&](const Frame& frame) { return frame.opcode == 0x47 && hold; });
    OfferedFile offer(source, hash, "kept.bin", data.size(), "carol");
    ClientProcess& client = offer.client;
    startDownload(offer, "kept");
    const auto request = source.waitFrame(0x47, 30s);
    ASSERT_TRUE(request.has_value()) << client.output();
    const uint32_t start = wire::readU32(request->body, 16);
    const uint32_t end = wire::readU32(request->body, 28);
    ASSERT_LT(start, end);

    // The same user on a second link sends the first asked range, wrong.
    const int second = source.connectTo(client.peerPort());
    ASSERT_GE(second, 0);
    ASSERT_TRUE(source.waitFrame(0x4C, 30s, 0, second).has_value()) << client.output();
    size_t from = client.mark();
    ASSERT_TRUE(source.sendFrame(
        second, op(0x46) + hash + u32(start) + u32(end) + std::string(end - start, 'T')));
    EXPECT_TRUE(client.waitFor(kDropped, 30s, from)) << client.output();

    // On the source's own link: an empty range, a reversed one, one past the
    // end of the file and one that begins beyond it.
    const uint32_t size = uint32_t(data.size());
    const uint32_t bad[][2] = {{start + 100, start + 100},
                               {start + 200, start + 100},
                               {size - 100, size + 100},
                               {size + 10, size + 20}};
    for (const auto& range : bad) {
        from = client.mark();
        const uint32_t length = range[1] > range[0] ? range[1] - range[0] : 0;
        ASSERT_TRUE(source.sendFrame(request->link, op(0x46) + hash + u32(range[0]) +
                                                        u32(range[1]) + std::string(length, 'B')));
        EXPECT_TRUE(client.waitFor(kDropped, 30s, from)) << range[0] << "-" << range[1] << "\n"
                                                         << client.output();
    }

    // Paused: what the source was asked for is asked no more.
    from = client.mark();
    client.send("m 1 p");
    ASSERT_TRUE(source.waitFrame(0x49, 30s, 0, request->link).has_value()) << client.output();
    ASSERT_TRUE(source.sendFrame(
        request->link, op(0x46) + hash + u32(start) + u32(end) + std::string(end - start, 'P')));
    EXPECT_TRUE(client.waitFor("Part data of kept.bin from ", 30s, from)) << client.output();
    EXPECT_TRUE(client.waitFor(kDropped, 30s, from)) << client.output();

    // Both links stayed open: each still gets its answer.
    for (const int link : {request->link, second}) {
        const size_t frames = source.frameCount();
        ASSERT_TRUE(source.sendFrame(link, op(0x4F) + hash));
        EXPECT_TRUE(source.waitFrame(0x48, 30s, frames, link).has_value()) << link << "\n"
                                                                           << client.output();
    }

    hold = false;
    client.send("m 1 r");
    const std::string got = waitForFile(client.incomingDir() + "/kept.bin", data.size(), 60s);
    EXPECT_TRUE(got == data) << client.output();
    EXPECT_EQ(client.output().find("Corrupted Download"), std::string::npos) << client.output();
    EXPECT_EQ(client.quit(), 1);
}

TEST(DownloadData, APartWhoseFirstCopyIsDamagedIsFetchedAgainAndTheFileCompletes) {
    // Two parts: a full one and a short last one, which goes out damaged.
    const std::string data = wire::patternBytes(wire::kPartSize + 200000, 5);
    // One frame per asked block: the client reads a frame's header and its
    // payload in two passes of its socket loop, so small frames are slow.
    PeerOptions sourceOptions;
    sourceOptions.chunkSize = 184320;
    ScriptedPeer source(sourceOptions);
    const std::string hash = source.share("parts.bin", data);
    source.corruptPart(hash, 1);
    OfferedFile offer(source, hash, "parts.bin", data.size(), "bob");
    ClientProcess& client = offer.client;
    startDownload(offer, "parts");
    // The part hashes are asked for on the first connection, so the part is
    // checked as soon as its last byte is in.
    EXPECT_TRUE(source.waitFrame(0x51, 30s).has_value());
    ASSERT_TRUE(client.waitFor("Corruption found in parts.bin at 1", 60s)) << client.output();
    const size_t requestsBefore = size_t(source.countFrames(0x47));
    // From now on the source serves the right bytes.
    source.share("parts.bin", data);
    const std::string got = waitForFile(client.incomingDir() + "/parts.bin", data.size(), 60s);
    EXPECT_EQ(got.size(), data.size()) << client.output();
    EXPECT_TRUE(got == data);
    EXPECT_EQ(wire::hashesOf(got).file, hash);
    EXPECT_GT(size_t(source.countFrames(0x47)), requestsBefore);
    EXPECT_EQ(client.output().find("Corrupted Download"), std::string::npos) << client.output();
    EXPECT_EQ(client.quit(), 1);
}

// A download of two parts whose only source never answers the part-hash
// request finishes with a damaged part: no part could be checked, so the
// whole-file check finds it. The download is not lost: it stays listed,
// looking for sources, its description is written at once (a SIGKILL then
// and a new start list it again), and every part is fetched anew, this time
// right, to the byte.
TEST(DownloadData, AFileFoundDamagedWholeStaysListedSurvivesAKillAndIsFetchedAgain) {
    const std::string data = wire::patternBytes(wire::kPartSize + 300000, 12);
    ScriptedPeer source;
    const std::string hash = source.share("whole.bin", data);
    source.corruptPart(hash, 1);
    // No part hashes ever; once every byte was asked for (and served) once,
    // what is asked again waits until the test lets it through.
    std::atomic<bool> hold{true};
    std::mutex askedLock;
    std::set<std::pair<uint32_t, uint32_t>> asked;
    uint64_t askedBytes = 0;
    source.setHandler([&](const Frame& frame) {
        if (frame.opcode == 0x51)
            return true;
        if (frame.opcode != 0x47 || frame.body.size() < 40 || !hold)
            return false;
        std::lock_guard<std::mutex> guard(askedLock);
        if (askedBytes >= data.size())
            return true;
        for (size_t i = 0; i < 3; i++) {
            const uint32_t start = wire::readU32(frame.body, 16 + 4 * i);
            const uint32_t end = wire::readU32(frame.body, 28 + 4 * i);
            if (start < end && asked.insert({start, end}).second)
                askedBytes += end - start;
        }
        return false;
    });
    OfferedFile offer(source, hash, "whole.bin", data.size(), "grace");
    ClientProcess& client = offer.client;
    startDownload(offer, "whole");
    ASSERT_TRUE(client.waitFor("\nCorrupted Download: whole.bin\n", 60s)) << client.output();
    EXPECT_EQ(client.output().find("Corruption found"), std::string::npos) << client.output();
    EXPECT_GE(source.countFrames(0x51), 1);
    // Asked for again, from the start: nothing of it could be told good.
    const size_t requests = size_t(source.countFrames(0x47));
    ASSERT_TRUE(eventually([&] { return size_t(source.countFrames(0x47)) > requests; }, 30s))
        << client.output();
    size_t from = client.mark();
    client.send("vd");
    ASSERT_TRUE(client.waitFor("Total: ", 30s, from)) << client.output();
    std::string list = client.output().substr(from);
    EXPECT_NE(list.find("(1) whole.bin:\n\t\tLooking...\t"), std::string::npos) << list;
    EXPECT_NE(list.find("k\t0k\t"), std::string::npos) << list;
    EXPECT_FALSE(testsupport::fileExists(client.incomingDir() + "/whole.bin"));

    // Killed before anything came again: the next start has the download.
    client.kill(SIGKILL);
    client.wait();
    client.start();
    client.send("c");
    from = client.mark();
    client.send("vd");
    ASSERT_TRUE(client.waitFor("Total: ", 30s, from)) << client.output();
    list = client.output().substr(from);
    EXPECT_NE(list.find("(1) whole.bin:\n"), std::string::npos) << list;
    EXPECT_EQ(client.output().find("Error loading."), std::string::npos) << client.output();

    // The source has the right bytes now.
    source.share("whole.bin", data);
    hold = false;
    const std::string got = waitForFile(client.incomingDir() + "/whole.bin", data.size(), 90s);
    EXPECT_TRUE(got == data) << client.output();
    EXPECT_EQ(wire::hashesOf(got).file, hash);
    EXPECT_EQ(client.output().find("Corrupted"), std::string::npos) << client.output();
    EXPECT_EQ(client.quit(), 1);
}

// A short last part that fails its check, from a source that holds only that
// part: it is asked for again at once, the list shows nothing transferred
// (the 200,000 bytes it held are taken off) and the part still available.
TEST(DownloadData, AFailedShortLastPartIsTakenOffTheTransferredCountAndStaysAvailable) {
    const std::string data = wire::patternBytes(wire::kPartSize + 200000, 6);
    ScriptedPeer source;
    const std::string hash = source.share("tail.bin", data, {false, true});
    source.corruptPart(hash, 1);
    // The first request (the whole short part) is served; later ones wait.
    source.setHandler(
        [&](const Frame& frame) { return frame.opcode == 0x47 && source.bytesServed() >= 200000; });
    OfferedFile offer(source, hash, "tail.bin", data.size(), "dave");
    ClientProcess& client = offer.client;
    startDownload(offer, "tail");
    ASSERT_TRUE(client.waitFor("Corruption found in tail.bin at 1", 60s)) << client.output();
    // The one request that was served, and the one made after the check.
    EXPECT_TRUE(eventually([&] { return source.countFrames(0x47) >= 2; }))
        << source.countFrames(0x47) << "\n"
        << client.output();
    EXPECT_EQ(source.bytesServed(), 200000u);
    const size_t from = client.mark();
    client.send("vd");
    ASSERT_TRUE(client.waitFor("Total: ", 30s, from)) << client.output();
    const std::string list = client.output().substr(from);
    // 9,928,000 bytes; 0 transferred; 200,000 of them offered: 2%.
    EXPECT_NE(list.find("(1) tail.bin:\n\t\tLooking...\t9695k\t0k\t"), std::string::npos) << list;
    EXPECT_NE(list.find("\t2%\t"), std::string::npos) << list;
    EXPECT_EQ(client.quit(), 1);
}

// The part hashes are asked for on the first link to a source, whichever way
// it came: a low-ID source that calls back when the server asks it to, and a
// source that already had a link open to the client before the download
// began (no second link is dialled). Both well before the 60 s repeat.
TEST(DownloadData, PartHashesAreAskedOnACalledBackLinkAndOnALinkAlreadyOpen) {
    const std::string data = wire::patternBytes(wire::kPartSize + 100000, 8);
    for (const bool callback : {true, false}) {
        SCOPED_TRACE(callback ? "called back" : "already open");
        PeerOptions peerOptions;
        // A low ID on the server the client is on: reached by a callback.
        if (callback)
            peerOptions.clientId = 5;
        ScriptedPeer source(peerOptions);
        const std::string hash = source.share("asked.bin", data);
        OfferedFile offer(source, hash, "asked.bin", data.size(), callback ? "erin" : "frank");
        ClientProcess& client = offer.client;
        ScriptedServer& server = offer.server;
        ASSERT_TRUE(startConnected(client, server)) << client.output();
        if (!callback) {
            ASSERT_GE(source.connectTo(client.peerPort()), 0);
            ASSERT_TRUE(source.waitFrame(0x4C, 30s).has_value()) << client.output();
        }
        const size_t frames = server.frameCount();
        client.send("s asked");
        ASSERT_TRUE(client.waitFor("Results returned\n")) << client.output();
        client.send("d 1");
        if (callback) {
            const auto ask = server.waitFrame(0x1C, 30s, frames);
            ASSERT_TRUE(ask.has_value()) << client.output();
            EXPECT_EQ(ask->body, u32(5));
            ASSERT_GE(source.connectTo(client.peerPort()), 0);
        }
        const auto asked = source.waitFrame(0x51, 30s);
        ASSERT_TRUE(asked.has_value()) << client.output();
        EXPECT_EQ(asked->body, hash);
        EXPECT_EQ(asked->link, 0);
        EXPECT_EQ(source.linkCount(), 1);
        const std::string got = waitForFile(client.incomingDir() + "/asked.bin", data.size(), 60s);
        EXPECT_TRUE(got == data) << client.output();
        EXPECT_EQ(client.quit(), 1);
    }
}

}  // namespace
