// The work queue: messages run in posting order (front posts first), one bad
// message is dropped without ending the queue, unknown codes are reported,
// searches and downloads are released exactly once, download records are
// freed after their download took its copy, and the pacing and idle pass
// (timers and the automatic connect every 60 s) on a simulated clock. A last test
// runs the real thread with several posters.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/LanguageTexts.h"
#include "client/download/Download.h"
#include "client/download/DownloadState.h"
#include "client/files/FileMeta.h"
#include "client/messageq/MessageQ.h"
#include "client/settings/Preferences.h"
#include "client/share/HashThread.h"
#include "framework/IPPort.h"
#include "framework/Search.h"
#include "tests/client/CaptureUI.h"
#include "zqmin/string/zq_str.h"
#include "zqmin/zq_error.h"

namespace {

// Records what runs instead of running it, except the codes it is told to
// pass on to the real dispatch; the clock is simulated and the pauses are
// recorded instead of slept.
class TestQueue : public MessageQ {
public:
    std::vector<int> ran;
    std::vector<int> pauses;
    std::vector<int> ticks;
    std::vector<int> realCodes;
    bool autoWanted = false;
    int failCode = -100;
    zq_time clock{1000, 0};
    bool sleepForReal = false;
    std::mutex lock;

    void advance(int ms) { clock.add_ms(ms); }
    // The idle pass measures from the start, as the thread's start does.
    void begin() { lastIdle = clock; }

    std::vector<int> runCodes() {
        std::lock_guard<std::mutex> guard(lock);
        return ran;
    }

protected:
    void readClock(zq_time* now) override { *now = clock; }
    void pause(int ms) override {
        pauses.push_back(ms);
        if (sleepForReal)
            zq_milli_sleep(1);
    }
    void dispatch(MessageCode code, void* data) override {
        {
            std::lock_guard<std::mutex> guard(lock);
            ran.push_back(code);
        }
        if (code == failCode)
            ZQ_ERROR("bad message %d", code);
        for (int c : realCodes) {
            if (c == code)
                MessageQ::dispatch(code, data);
        }
    }
    void idleTick(int elapsedMs) override { ticks.push_back(elapsedMs); }
    bool wantsAutoConnect() override { return autoWanted; }
};

int searchesFreed = 0;

class CountedSearch : public Search {
public:
    ~CountedSearch() override { searchesFreed++; }
};

class MessageQTest : public ::testing::Test {
protected:
    CaptureUI ui;
};

TEST_F(MessageQTest, RunsInPostingOrderWithFrontPostsFirst) {
    TestQueue q;
    EXPECT_FALSE(q.process());
    q.post(msgDisconnect, nullptr);
    q.post(msgConnect, nullptr);
    q.post(msgMoreResults, nullptr);
    q.post(msgConnectNext, nullptr, true);
    while (q.process()) {
    }
    EXPECT_EQ(q.ran, (std::vector<int>{4, 3, 2, 7}));
    EXPECT_FALSE(q.process());
}

TEST_F(MessageQTest, UnknownCodesAreReportedAndTheNextStillRuns) {
    TestQueue q;
    q.realCodes = {15, 19, 21, 23, 28, -1, 1000};
    for (int code : q.realCodes)
        q.post(MessageCode(code), nullptr);
    q.post(msgDisconnect, nullptr);
    while (q.process()) {
    }
    std::string expected;
    for (size_t i = 0; i < q.realCodes.size(); i++)
        expected += "ERROR: Unknown message in Process\n";
    EXPECT_EQ(ui.text(), expected);
    EXPECT_EQ(q.ran.back(), 3);
}

TEST_F(MessageQTest, AMessageWhoseWorkFailsIsDroppedAndTheQueueGoesOn) {
    TestQueue q;
    q.failCode = 12;
    ui.verbose = true;
    q.post(msgPause, nullptr);
    q.post(msgResume, nullptr);
    EXPECT_TRUE(q.process());
    EXPECT_NE(ui.text().find("*** Exception in MessageQ::process 12 : bad message 12\n"),
              std::string::npos)
        << ui.text();
    EXPECT_TRUE(q.process());
    EXPECT_EQ(q.ran, (std::vector<int>{12, 13}));
    EXPECT_FALSE(q.process());
}

TEST_F(MessageQTest, SearchesAreReleasedOnceAfterSending) {
    for (int code : {5, 6, 8, 9}) {
        for (bool failing : {false, true}) {
            TestQueue q;
            q.realCodes = {code};
            if (failing)
                q.failCode = code;
            searchesFreed = 0;
            CountedSearch* s = new CountedSearch();
            s->addRef();  // the console's current search
            s->addRef();  // the message's
            q.post(MessageCode(code), s);
            EXPECT_TRUE(q.process());
            EXPECT_EQ(searchesFreed, 0) << code;
            s->release();
            EXPECT_EQ(searchesFreed, 1) << code << (failing ? " failing" : "");
        }
    }
    // A null search is not released.
    TestQueue q;
    q.realCodes = {5};
    q.post(msgSearch, nullptr);
    EXPECT_TRUE(q.process());
}

TEST_F(MessageQTest, OwnedDataOfTheRealDispatch) {
    // Message 27 frees its path and message 2 hands its address over (a
    // leak check would catch a lost one). Messages 12 to 14 with no download
    // do nothing.
    TestQueue q;
    q.realCodes = {2, 12, 13, 14, 16, 27};
    q.post(msgMergeServerList, new zq_str("other.met"));
    q.post(msgConnect, new IPPort());
    q.post(msgConnect, nullptr);
    q.post(msgPause, nullptr);
    q.post(msgResume, nullptr);
    q.post(msgCancel, nullptr);
    while (q.process()) {
    }
    EXPECT_EQ(ui.text(), "");
    // Message 16 makes the list of shared directories and hands it to the
    // hashing thread, whose scan it starts and which frees the list.
    loadLanguage(nullptr);
    const std::string loading = "Loading shared files...\n";
    q.post(msgRescan, nullptr);
    EXPECT_TRUE(q.process());
    hashThread.stop();
    const std::string scan = ui.text();
    EXPECT_TRUE(scan == loading || scan == loading + "Done loading shared files.\n") << scan;
    // Queued messages are freed with the queue, their data is not touched.
    TestQueue left;
    int dummy = 0;
    left.post(msgDownload, &dummy);
}

int recordsFreed = 0;

class CountedRecord : public FileMeta {
public:
    ~CountedRecord() override { recordsFreed++; }
};

TEST_F(MessageQTest, DownloadRecordLeakRegressionTheMessageFreesItsRecord) {
    // A file already shared is not downloaded again: the pool reads the
    // record, says so and keeps nothing of it; the record the sender posted
    // is the message's to free.
    FileMeta* shared = new FileMeta();
    shared->setName("have.mp3");
    for (int i = 0; i < 16; i++)
        shared->hash.bytes[i] = static_cast<unsigned char>(0x30 + i);
    clientApp.sharedFiles.add(shared);
    TestQueue q;
    q.realCodes = {10};
    recordsFreed = 0;
    CountedRecord* record = new CountedRecord();
    record->setName("have.mp3");
    record->hash = shared->hash;
    q.post(msgDownload, record);
    EXPECT_TRUE(q.process());
    EXPECT_EQ(recordsFreed, 1);
    EXPECT_NE(ui.text().find("have.mp3"), std::string::npos) << ui.text();
    // No record: nothing to download, nothing to free.
    q.post(msgDownload, nullptr);
    EXPECT_TRUE(q.process());
    EXPECT_EQ(recordsFreed, 1);
    clientApp.sharedFiles.remove(shared);
    delete shared;
}

int downloadsFreed = 0;

class CountedDownload : public Download {
public:
    ~CountedDownload() override { downloadsFreed++; }
};

std::vector<int> downloadPosts;

void keepDownloadPost(MessageCode code, void*) {
    downloadPosts.push_back(code);
}

TEST_F(MessageQTest, FreedDownloadCalledRegressionPauseResumeCancelHoldAReference) {
    // The poster takes a reference for the message; the download leaves the
    // pool (which gives its own reference back) before the message runs.
    // The work still finds it, and the message's reference is given back
    // once, also when the work fails.
    const DownloadState::Poster savedPoster = DownloadState::postMessage;
    DownloadState::postMessage = keepDownloadPost;
    for (int code : {12, 13, 14}) {
        for (bool failing : {false, true}) {
            SCOPED_TRACE(std::to_string(code) + (failing ? " failing" : ""));
            TestQueue q;
            q.realCodes = {code};
            if (failing)
                q.failCode = code;
            downloadsFreed = 0;
            CountedDownload* download = new CountedDownload();
            download->addRef();  // the pool's
            download->addRef();  // the message's
            q.post(MessageCode(code), download);
            download->release();  // removed from the pool meanwhile
            EXPECT_EQ(downloadsFreed, 0);
            EXPECT_TRUE(q.process());
            EXPECT_EQ(downloadsFreed, 1);
        }
    }
    DownloadState::postMessage = savedPoster;
}

TEST_F(MessageQTest, PacingAndIdlePass) {
    TestQueue q;
    q.begin();
    q.post(msgDisconnect, nullptr);
    q.run();
    EXPECT_EQ(q.pauses, (std::vector<int>{MessageQ::messagePauseMs}));
    EXPECT_TRUE(q.ticks.empty());

    // Idle: the time since the last idle pass goes to the timers, then 300 ms.
    q.advance(1500);
    q.run();
    q.advance(300);
    q.run();
    EXPECT_EQ(q.pauses, (std::vector<int>{10, 300, 300}));
    ASSERT_EQ(q.ticks.size(), 2u);
    EXPECT_EQ(q.ticks[1], 300);

    // While messages keep coming the timers do not run; the elapsed time
    // reaches them at the next idle pass.
    for (int i = 0; i < 5; i++)
        q.post(msgDisconnect, nullptr);
    for (int i = 0; i < 5; i++) {
        q.advance(10);
        q.run();
    }
    EXPECT_EQ(q.ticks.size(), 2u);
    q.advance(10);
    q.run();
    ASSERT_EQ(q.ticks.size(), 3u);
    EXPECT_EQ(q.ticks[2], 60);
}

TEST_F(MessageQTest, AutoConnectAtTheFirstIdlePassThenEvery60s) {
    TestQueue q;
    q.autoWanted = true;
    q.begin();
    auto connects = [&q]() {
        int n = 0;
        for (int c : q.runCodes())
            n += c == 2;
        return n;
    };
    q.run();  // idle: posts message 2 at once
    q.run();  // runs it
    EXPECT_EQ(connects(), 1);
    // Not again before 60 s have passed.
    for (int i = 0; i < 199; i++) {
        q.advance(300);
        q.run();
    }
    EXPECT_EQ(connects(), 1);  // 59.7 s
    q.advance(300);
    q.run();  // 60.0 s: posts
    q.run();
    EXPECT_EQ(connects(), 2);

    // While a server is connected nothing is posted; when the connection
    // ends after the countdown ran out, the next idle pass connects at once.
    q.autoWanted = false;
    for (int i = 0; i < 250; i++) {
        q.advance(300);
        q.run();
    }
    EXPECT_EQ(connects(), 2);
    q.autoWanted = true;
    q.advance(300);
    q.run();
    q.run();
    EXPECT_EQ(connects(), 3);
}

TEST_F(MessageQTest, AutoOffNeverConnects) {
    TestQueue q;
    q.begin();
    for (int i = 0; i < 500; i++) {
        q.advance(300);
        q.run();
    }
    for (int c : q.runCodes())
        EXPECT_NE(c, 2);
}

TEST_F(MessageQTest, TheRealWantsAutoConnectFollowsTheSetting) {
    // With "auto" off the real idle pass never posts; with it on (and no
    // server, as the server manager has none yet) it posts message 2.
    class RealAuto : public MessageQ {
    public:
        bool wants() { return wantsAutoConnect(); }
    } q;
    int saved = preferences.autoConnect;
    preferences.autoConnect = 0;
    EXPECT_FALSE(q.wants());
    preferences.autoConnect = 1;
    EXPECT_TRUE(q.wants());
    preferences.autoConnect = saved;
}

TEST_F(MessageQTest, TheThreadRunsEveryPosterInOrder) {
    TestQueue q;
    q.sleepForReal = true;
    q.start();
    constexpr int posters = 4, each = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < posters; t++) {
        threads.emplace_back([&q, t]() {
            for (int i = 0; i < each; i++)
                q.post(MessageCode(1000 + t * each + i), nullptr);
        });
    }
    for (auto& t : threads)
        t.join();
    // Generous bound: the queue empties long before it on any machine.
    for (int i = 0; i < 2000 && int(q.runCodes().size()) < posters * each; i++)
        zq_milli_sleep(10);
    q.stop();
    std::vector<int> ran = q.runCodes();
    ASSERT_EQ(int(ran.size()), posters * each);
    std::vector<int> last(posters, -1);
    for (int code : ran) {
        int t = (code - 1000) / each, i = (code - 1000) % each;
        EXPECT_EQ(i, last[t] + 1);
        last[t] = i;
    }
}

}  // namespace
