// What the download-pool tests share: a pool on a simulated clock, a
// download state that records what the pool asks of it, a recorder of the
// work-queue messages the download code posts, and a user interface that
// counts the removal events.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "client/download/Download.h"
#include "client/download/DownloadState.h"
#include "client/pool/DLPool.h"
#include "tests/client/partial/PartialTestSupport.h"
#include "zqmin/time/zq_time.h"

namespace pooltest {

// The messages posted while a test runs.
class Posts {
public:
    static Posts& get() {
        static Posts posts;
        return posts;
    }
    static void record(MessageCode code, void* data) {
        Posts& p = get();
        std::lock_guard<std::mutex> guard(p.lock);
        p.list.emplace_back(code, data);
    }
    std::vector<std::pair<int, void*>> taken() {
        std::lock_guard<std::mutex> guard(lock);
        return list;
    }
    void clear() {
        std::lock_guard<std::mutex> guard(lock);
        list.clear();
    }
    bool has(int code, void* data) {
        for (const auto& m : taken())
            if (m.first == code && m.second == data)
                return true;
        return false;
    }

private:
    std::mutex lock;
    std::vector<std::pair<int, void*>> list;
};

// The pool with its clock, pause and free-space query replaced: each pause
// moves the clock on by its length.
class TestPool : public DLPool {
public:
    TestPool() : clock(1000000, 0) { lastPass = clock; }
    using DLPool::pass;
    using DLPool::saveDownloads;

    void readClock(zq_time* now) override { *now = clock; }
    void pause(int ms) override { clock.add_ms(ms); }
    uint64_t measureFreeSpace() override {
        freeQueries++;
        return space;
    }
    void setSinceGrant(int ms) { sinceGrant = ms; }

    zq_time clock;
    int freeQueries = 0;
    uint64_t space = 1u << 30;
};

// A state that answers the pool's questions with set values and writes what
// it was asked into a shared log ("B:full ").
class FakeState : public DownloadState {
public:
    FakeState(Download* download, std::string* log, std::mutex* logLock, std::string tag)
        : DownloadState(download, 1), log(log), logLock(logLock), tag(std::move(tag)) {}

    int diskSpaceNeeded() override { return need; }
    int bytesToReserve() override {
        note("reserve");
        return reserve;
    }
    void diskFull() override { note("full"); }
    int diskAvailable() override { return available; }
    void tick(int ms) override {
        ticks++;
        lastTick = ms;
        download->setRate(rate);
        note("tick");
    }
    bool slotGranted(Peer*) override {
        note("slot");
        return takesSlot;
    }
    bool slotEnded(Peer*) override {
        note("ended");
        return endsSlot;
    }
    void peerConnected(Peer*) override { note("connected"); }

    int need = 0;
    int reserve = 0;
    int available = 0;
    float rate = 0;
    bool takesSlot = false;
    bool endsSlot = false;
    int ticks = 0;
    int lastTick = 0;

private:
    void note(const char* what) {
        std::lock_guard<std::mutex> guard(*logLock);
        *log += tag + ":" + what + " ";
    }
    std::string* log;
    std::mutex* logLock;
    std::string tag;
};

// Counts the removals the pool reports.
class PoolUI : public CaptureUI {
public:
    void downloadRemoved(Download*) override { removed++; }
    std::atomic<int> removed{0};
};

class PoolTest : public partialtest::PartialTest {
protected:
    void SetUp() override {
        PartialTest::SetUp();
        savedPoster = DownloadState::postMessage;
        DownloadState::postMessage = &Posts::record;
        Posts::get().clear();
        saved[0] = preferences.maxDownSpeed.load();
        saved[1] = preferences.userMaxDownF.load();
        saved[2] = preferences.lineDown.load();
        saved[3] = preferences.downRate.load();
    }
    void TearDown() override {
        pool.stopAll();
        DownloadState::postMessage = savedPoster;
        preferences.maxDownSpeed = saved[0];
        preferences.userMaxDownF = saved[1];
        preferences.lineDown = saved[2];
        preferences.downRate = saved[3];
        PartialTest::TearDown();
    }

    // A listed download with a recording state and no partial file.
    FakeState* fake(const char* tag, int priority) {
        Download* d = new Download();
        d->addRef();
        d->setPriority(priority);
        FakeState* s = new FakeState(d, &log, &logLock, tag);
        d->lock();
        d->setState(s);
        d->unlock();
        pool.downloads()->add(d);
        return s;
    }

    // Waits (at most about 60 s) until d shows status, as a completion or a
    // check on its own thread sets it.
    bool waitStatus(Download* d, int status) {
        for (int i = 0; i < 6000; i++) {
            if (d->statusCode() == status)
                return true;
            zq_milli_sleep(10);
        }
        return false;
    }

    // Waits (at most about 20 s) for the removal of d that its completion
    // posts.
    bool removalPosted(Download* d) {
        for (int i = 0; i < 2000; i++) {
            if (Posts::get().has(msgRemoveDownload, d))
                return true;
            zq_milli_sleep(10);
        }
        return false;
    }

    std::string takeLog() {
        std::lock_guard<std::mutex> guard(logLock);
        std::string out = log;
        log.clear();
        return out;
    }

    PoolUI poolUI;
    TestPool pool;
    std::mutex logLock;
    std::string log;
    DownloadState::Poster savedPoster = nullptr;
    float saved[4] = {};
};

}  // namespace pooltest
