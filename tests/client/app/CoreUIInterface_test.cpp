// The core event interface's defaults: every event is accepted without
// effect, except that a result list handed over is freed with its records.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "client/app/CoreUIInterface.h"
#include "client/files/FileList.h"
#include "client/files/FileMeta.h"

namespace {

int resultsFreed = 0;

class CountedResult : public FileMeta {
public:
    ~CountedResult() override { resultsFreed++; }
};

class SilentUI : public CoreUIInterface {};

TEST(CoreUIInterface, DefaultsDoNothingAndFreeResultLists) {
    SilentUI ui;
    ui.serverConnected("server");
    ui.serverDisconnected();
    ui.serverStats(10, 20);
    ui.extendingTo("other");
    ui.downloadAdded(nullptr);
    ui.downloadRemoved(nullptr);
    ui.uploadAdded(nullptr);
    ui.uploadRemoved(nullptr);
    ui.uploadSlotAdded(nullptr, "user");
    ui.uploadSlotRemoved(nullptr);
    ui.gotUserFileList(nullptr);
    ui.hashingStatus("file");
    ui.friendsChanged();
    ui.spareEvent1();
    ui.spareEvent2();
    ui.spareEvent3();
    ui.callText(nullptr, "hi");
    ui.callChanged(nullptr);
    ui.loadFinished();
    EXPECT_EQ(ui.uploads(), nullptr);
    EXPECT_EQ(ui.downloads(), nullptr);

    // The receiver owns the list and its records: the default frees both
    // (a leak check in the sanitizer build catches a list freed alone).
    resultsFreed = 0;
    FileList* results = new FileList();
    results->add(new CountedResult());
    results->add(new CountedResult());
    ui.searchResults(results, true);
    EXPECT_EQ(resultsFreed, 2);
    ui.searchResults(nullptr, false);

    // A single result handed over is the receiver's to free.
    FileMeta* one = new CountedResult();
    ui.addSearchResult(one);
    delete one;
}

// An interface that counts the events it is handed.
class CountingUI : public CoreUIInterface {
public:
    void hashingStatus(const char*) override { count++; }
    std::atomic<int> count{0};
};

TEST(CoreUIInterface, TheInterfaceInFrontIsReplacedWhileOtherThreadsReportThroughIt) {
    // The start-up argument "-" puts another interface in front on the main
    // thread while the client's threads report events: every event reaches
    // one complete interface, old or new.
    CountingUI first;
    CountingUI second;
    CoreUIInterface* saved = globalCoreUI;
    globalCoreUI = &first;
    std::atomic<bool> done{false};
    std::thread reporter([&] {
        while (!done.load())
            globalCoreUI->hashingStatus("scan");
    });
    // Replaced again and again until both have been reported to.
    for (int i = 0; first.count.load() < 100 || second.count.load() < 100; i++)
        globalCoreUI = (i % 2 == 0) ? static_cast<CoreUIInterface*>(&second) : &first;
    done = true;
    reporter.join();
    globalCoreUI = saved;
}

}  // namespace
