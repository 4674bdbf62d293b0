// Searching, the result view and the download commands of the console.
#include "console/SearchCommands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "client/app/ClientApp.h"
#include "client/app/CoreUIInterface.h"
#include "client/pool/DLPool.h"
#include "client/download/Download.h"
#include "client/files/FileMeta.h"
#include "client/messageq/MessageQ.h"
#include "client/settings/Preferences.h"
#include "console/CLUI.h"
#include "framework/Search.h"
#include "framework/SpecialTagTable.h"
#include "tests/console/ConsoleFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using consoletest::ConsoleTest;
using consoletest::posted;

// Runs the search, result and download commands through the console's interpreter and checks what
// they print, post and change. A command that starts or alters a download posts a code and a
// pointer, which the fixture catches in posted(), so each test plays the work queue's part and
// must free the record or release the reference it finds there. The searches, the result and
// download lists and the preferences are global, so tests put back what they change. The last
// fixture adds a real download in a temporary directory to check the rows shown for it.
const char kInvalidLink[] = "This is not a valid trw7-link. see help screen for format required.\n";
// The digits are in mixed case on purpose, so a test can see that the parsed hash is written back
// in lower case.
const char kHash[] = "0123456789abcdef0123456789ABCDEF";

FileMeta* result(const char* name, int size) {
    FileMeta* record = new FileMeta();
    record->setName(name);
    record->setSpecialTag(ST_SIZE, &size);
    return record;
}

// The text form of the search the console made current.
std::string currentSearchText() {
    if (clientApp.currentSearch == nullptr)
        return "none";
    char text[512];
    // The text is copied into the returned string before the local buffer goes out of scope.
    return clientApp.currentSearch->toString(text, sizeof text);
}

class SearchTest : public ConsoleTest {
protected:
    void TearDown() override {
        // The searches posted to the work queue are handed on as they would
        // be; nothing is connected, so they end there.
        while (messageQ.process()) {
        }
        // The base teardown has to be called by hand, since this override replaces it; without it
        // globalUI would go on pointing into the destroyed fixture.
        ConsoleTest::TearDown();
    }
};

TEST_F(SearchTest, SearchWordsTypeAndTextAsTable) {
    // Four words of 30 letters exceed the 50 character limit. What remains is 30 letters, a blank
    // and 18 letters, 49 characters in all.
    const std::string w30a(30, 'a'), w30b(30, 'b'), w30c(30, 'c'), w30d(30, 'd');
    const struct {
        std::string line;
        bool made;
        std::string text;
        std::string type;
    } cases[] = {
        {"s fat day -Audio", true, "fat day", "Audio"},
        {"s -Audio fat", true, "fat", "Audio"},
        // The last type word wins.
        {"s -Video x -Audio", true, "x", "Audio"},
        // Only the first four words count.
        {"s one two three four five", true, "one two three four", ""},
        {"s one two three -Doc five", true, "one two three", "Doc"},
        // A type only, or nothing, is no search.
        {"s -Audio", false, "", ""},
        {"s", false, "", ""},
        // 50 characters at most, the last of which is dropped.
        {"s " + w30a + " " + w30b + " " + w30c + " " + w30d, true, w30a + " " + w30b.substr(0, 18),
         ""},
        // The type is taken as typed.
        {"s song -audio", true, "song", "audio"},
    };
    for (const auto& c : cases) {
        // The preset value makes a successful call that fails to write one of its outputs show up,
        // even where the expected type is empty.
        std::string text = "unset", type = "unset";
        EXPECT_EQ(SearchCommands::searchWords(c.line.c_str(), &text, &type), c.made) << c.line;
        if (c.made) {
            EXPECT_EQ(text, c.text) << c.line;
            EXPECT_EQ(type, c.type) << c.line;
        }
    }
}

TEST_F(SearchTest, SearchBuildsTheTypeConditionAndTheTextCondition) {
    EXPECT_EQ(run("s fat day -Audio"), "");
    const std::string typed = currentSearchText();
    // The type word is in lower case inside the condition, although searchWords hands it on as
    // typed.
    EXPECT_EQ(typed, "search(  ( \x03=audio & fat day )  )");
    EXPECT_FALSE(clientApp.currentSearch->isAlternate());

    EXPECT_EQ(run("s plain"), "");
    EXPECT_EQ(currentSearchText(), "search( plain )");
}

TEST_F(SearchTest, SearchWithoutTextChangesNothing) {
    run("s kept");
    Search* before = clientApp.currentSearch;
    EXPECT_EQ(run("s -Audio"), "No search string.\n\n");
    EXPECT_EQ(run("s"), "No search string.\n\n");
    // Comparing the pointers shows that the refused commands left the very same search object in
    // place, not an equal new one.
    EXPECT_EQ(clientApp.currentSearch, before);
}

TEST_F(SearchTest, ExtendWithoutASearchSaysSo) {
    // An earlier test may have left a search behind, so it is set aside to get the empty case and
    // put back afterwards. The second half runs only if there was one.
    Search* saved = clientApp.currentSearch;
    clientApp.currentSearch = nullptr;
    EXPECT_EQ(run("xs"), "No search to extend.\n");
    clientApp.currentSearch = saved;
    if (saved != nullptr) {
        EXPECT_EQ(run("xs"), "");
    }
}

TEST_F(SearchTest, ResultViewIsATableOrNone) {
    EXPECT_EQ(run("vr"), "None.\n");
    conClientApp.results.add(result("first.mp3", 1000));
    conClientApp.results.add(result("second.avi", 2000));
    // Rows are numbered from 1, and these are the numbers the d command takes.
    EXPECT_EQ(run("vr"), "Name\tSize\t\n(1) first.mp3\t1000\t\n(2) second.avi\t2000\t\n");
}

TEST_F(SearchTest, DownloadPostsACopyOfTheChosenResult) {
    conClientApp.results.add(result("first.mp3", 1000));
    conClientApp.results.add(result("second.avi", 2000));
    // With two results only 1 and 2 are valid. A missing number and "x" both read as 0 and are
    // refused like a typed 0.
    for (const char* line : {"d", "d 0", "d 3", "d -1", "d x"})
        EXPECT_EQ(run(line), "Invalid Result number\n\n") << line;
    EXPECT_TRUE(posted().empty());

    EXPECT_EQ(run("d 2"), "");
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0].code, 10);
    // The posted record belongs to whoever takes the message, here the test, so the smart pointer
    // frees it even if a later check fails.
    std::unique_ptr<FileMeta> record(static_cast<FileMeta*>(posted()[0].data));
    // Its own record: the next result list frees the console's.
    EXPECT_NE(record.get(), conClientApp.results.get(1));
    EXPECT_STREQ(record->getName(), "second.avi");
    EXPECT_EQ(record->getSize(), 2000);
    // The console's originals are freed first, so the name read next can only come from the copy.
    conClientApp.results.deleteAll();
    EXPECT_STREQ(record->getName(), "second.avi");
}

// The rows follow the order of the checks: fields, then hash, then size. A size of "x" is no
// number and fails as a bad link, while 0 or -5 is read and then refused as a size. 2147483647,
// the largest 32-bit int, still passes and 2147483648 does not. A blank and a plus sign before the
// size are accepted.
TEST_F(SearchTest, LinksAsTable) {
    const std::string hash = kHash;
    const struct {
        std::string line;
        std::string output;
        bool posts;
    } cases[] = {
        {"dllink trw7://|file|song one.mp3|4000|" + hash + "|/", "", true},
        {"dllink |file|a|1|" + hash, "", true},
        {"dllink |file|big|2147483647|" + hash, "", true},
        {"dllink |file|spaced| +4000|" + hash, "", true},
        // No "|file|": nothing at all.
        {"dllink trw7://|server|1.2.3.4|4661|/", "", false},
        {"dllink", "", false},
        // Fewer than three fields.
        {"dllink |file|song.mp3|4000", kInvalidLink, false},
        {"dllink |file|song.mp3|4000|", kInvalidLink, false},
        {"dllink |file||4000|" + hash, kInvalidLink, false},
        {"dllink |file|song.mp3|x|" + hash, kInvalidLink, false},
        {"dllink |file|" + std::string(513, 'n') + "|4000|" + hash, kInvalidLink, false},
        // A hash of other than 32 digits.
        {"dllink |file|song.mp3|4000|" + hash.substr(1), "Invalid hash in trw7-link.\n", false},
        {"dllink |file|song.mp3|4000|" + hash + "0", "Invalid hash in trw7-link.\n", false},
        {"dllink |file|song.mp3|4000|" + std::string(600, 'a'), "Invalid hash in trw7-link.\n",
         false},
        // Sizes that are no file to download.
        {"dllink |file|song.mp3|0|" + hash, "Invalid file size in trw7-link.\n", false},
        {"dllink |file|song.mp3|-5|" + hash, "Invalid file size in trw7-link.\n", false},
        {"dllink |file|song.mp3|4294967295|" + hash, "Invalid file size in trw7-link.\n", false},
        {"dllink |file|song.mp3|2147483648|" + hash, "Invalid file size in trw7-link.\n", false},
        {"dllink |file|song.mp3|99999999999999999999|" + hash, "Invalid file size in trw7-link.\n",
         false},
    };
    for (const auto& c : cases) {
        // The pointers left from the row before were already deleted, so they are dropped before
        // anything new is caught.
        posted().clear();
        EXPECT_EQ(run(c.line), c.output) << c.line;
        EXPECT_EQ(posted().size(), c.posts ? 1u : 0u) << c.line;
        for (const consoletest::Posted& message : posted()) {
            EXPECT_EQ(message.code, 10);
            // The catcher only stores the pointer, so the record of each accepted link has to be
            // freed here.
            delete static_cast<FileMeta*>(message.data);
        }
    }
}

TEST_F(SearchTest, ALinkKeepsItsNameAndGivesSizeAndHash) {
    const std::string line = std::string("dllink |file|../up/%s name.mp3|4000|") + kHash + "|";
    EXPECT_EQ(run(line), "");
    ASSERT_EQ(posted().size(), 1u);
    std::unique_ptr<FileMeta> record(static_cast<FileMeta*>(posted()[0].data));
    // The record keeps the name exactly; the download makes a file name of it.
    EXPECT_STREQ(record->getName(), "../up/%s name.mp3");
    EXPECT_EQ(record->getSize(), 4000);
    EXPECT_STREQ(record->hash.toString().get(), "0123456789abcdef0123456789abcdef");
}

TEST_F(SearchTest, CollectionMembersNeedASelectedCollection) {
    for (const char* line : {"p", "p 1", "p 0"})
        EXPECT_EQ(run(line), "No Collection selected.\n\n") << line;

    MetaList members;
    members.add(result("part one", 10));
    conClientApp.selectedCollection = &members;
    // With a collection selected, a missing part number still gives this message, whereas a typed
    // 0 is refused as a part number.
    EXPECT_EQ(run("p"), "No Collection selected.\n\n");
    EXPECT_EQ(run("p 0"), "Invalid Part number.\n\n");
    EXPECT_EQ(run("p 2"), "Invalid Part number.\n\n");
    EXPECT_TRUE(posted().empty());
    EXPECT_EQ(run("p 1"), "Downloading: part one\n\n");
    // This comes before the assertion because a failed ASSERT leaves the function at once, and the
    // global would then point to a list that no longer exists.
    conClientApp.selectedCollection = nullptr;
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0].code, 10);
    // The message carries a copy, so the posted record and the collection's own are freed
    // separately below.
    EXPECT_NE(posted()[0].data, members.get(0));
    delete static_cast<FileMeta*>(posted()[0].data);
    members.deleteAll();
}

TEST_F(SearchTest, ChangeDownloadPostsByOptionAndIgnoresTheRest) {
    // The console's list holds a reference on each download, as its event
    // display takes one when a download is added.
    Download first, second;
    first.addRef();
    second.addRef();
    conClientApp.downloads.add(&first);
    conClientApp.downloads.add(&second);
    const struct {
        const char* line;
        std::string output;
        int code;  // 0: nothing posted
        Download* download;
    } cases[] = {
        {"m 1 c", "", 14, &first},
        {"m 2 p", "", 12, &second},
        {"m 2 resume", "", 13, &second},
        {"m 1 v", "", 0, nullptr},
        {"m 1 z", "", 0, nullptr},
        {"m 1", "", 0, nullptr},
        {"m", "", 0, nullptr},
        {"m 3 c", "", 0, nullptr},
        // No entry has a number below 1, nor one that is no whole number.
        {"m -1 c", "Invalid Download number.\n\n", 0, nullptr},
        {"m 1x c", "Invalid Download number.\n\n", 0, nullptr},
        {"m 0 p", "Invalid Download number.\n\n", 0, nullptr},
        {"m x p", "Invalid Download number.\n\n", 0, nullptr},
    };
    for (const auto& c : cases) {
        posted().clear();
        EXPECT_EQ(run(c.line), c.output) << c.line;
        if (c.code == 0) {
            EXPECT_TRUE(posted().empty()) << c.line;
        } else {
            ASSERT_EQ(posted().size(), 1u) << c.line;
            EXPECT_EQ(posted()[0].code, c.code) << c.line;
            EXPECT_EQ(posted()[0].data, c.download) << c.line;
            // The message's own reference, given back as the work queue
            // would after the work.
            static_cast<Download*>(posted()[0].data)->release();
        }
    }
    conClientApp.downloads.clear();
}

// Counts destructor runs, so a download freed too early and one never freed both show; the loop
// sets it back to 0 for each option.
int downloadsFreed = 0;

class CountedDownload : public Download {
public:
    ~CountedDownload() override { downloadsFreed++; }
};

TEST_F(SearchTest, FreedDownloadCalledRegressionAPostedChangeHoldsAReference) {
    // The download leaves the pool and the console's list (each giving its
    // reference back) before the work queue runs the message: the message's
    // own reference keeps it alive until the queue gives that one back. A
    // priority change, done at once, keeps no reference.
    for (const char* line : {"m 1 c", "m 1 p", "m 1 r", "m 1 l", "m 1 n", "m 1 h"}) {
        SCOPED_TRACE(line);
        // The option letter is the fifth character of the line: in "m 1 c", index 4 is 'c'.
        const bool queued = line[4] == 'c' || line[4] == 'p' || line[4] == 'r';
        downloadsFreed = 0;
        CountedDownload* download = new CountedDownload();
        download->addRef();  // the console's list
        conClientApp.downloads.add(download);
        posted().clear();
        EXPECT_EQ(run(line), "");
        ASSERT_EQ(posted().size(), queued ? 1u : 0u);
        // Taking the download off the list gives back no reference, so the release after it stands
        // for the list's. For "m 1 c" the count goes from 2 to 1 and the object lives on; for "m 1
        // h" it goes from 1 to 0.
        ASSERT_TRUE(conClientApp.downloads.remove(download));
        download->release();
        if (queued) {
            EXPECT_EQ(downloadsFreed, 0);
            static_cast<Download*>(posted()[0].data)->release();
        }
        EXPECT_EQ(downloadsFreed, 1);
    }
    // The caught pointers refer to freed downloads by now and must not stay in the shared list.
    posted().clear();
}

TEST_F(SearchTest, DownloadViewHeaderAndTotal) {
    preferences.downRate = 1.5f;
    preferences.maxDownSpeed = 20.0f;
    EXPECT_EQ(run("vd"),
              "File Name\tStatus\tSize\tTransfered\tSpeed\tAvailable\tPriority\n"
              "Total: 1.50 (20.00)\n");
    // The preferences are global, and the row test further down expects a total of 0.00 (5.00).
    preferences.downRate = 0;
    preferences.maxDownSpeed = 5.0f;
}

TEST_F(SearchTest, SpaceShowsTheFreeSpaceOfBothDirectories) {
    const std::string shown = run("space");
    // The figures depend on the machine; the lines and their order do not.
    const std::string first = "Space free on temp partion:     ";
    const std::string second = "Space free on incoming partion: ";
    // The total is zero because no download is in dlPool during this test.
    const std::string third = "Space needed by downloads:      0.00MB\n";
    ASSERT_EQ(shown.compare(0, first.size(), first), 0) << shown;
    // Searching for the end of one line joined to the start of the next proves that the second
    // line follows a figure in MB.
    EXPECT_NE(shown.find("MB\n" + second), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.size() - third.size()), third) << shown;
}

// A real download of a new file in a temp directory of its own, shown by the
// console's display as the core announces it.
class DownloadViewTest : public SearchTest {
protected:
    // The order matters: the temp directory and the display must be in place before startNew,
    // which creates the download there and has it announced to globalCoreUI. That announcement
    // puts it into the console's list.
    void SetUp() override {
        SearchTest::SetUp();
        const zq_str temp = preferences.getTempDir();
        // A null temp directory is kept as "", since a std::string can't be built from a null
        // pointer.
        savedTemp = temp.get() != nullptr ? temp.get() : "";
        preferences.setTempDir(dir.path().c_str());
        savedCore = globalCoreUI;
        globalCoreUI = &display;
        FileMeta record;
        record.setName("song %s.mp3");
        const int size = 3000000;
        record.setSpecialTag(ST_SIZE, &size);
        ASSERT_TRUE(record.hash.fromString(kHash));
        download = new Download();
        // This is the test's own reference, apart from the one the display takes, and it keeps the
        // pointer usable until TearDown.
        download->addRef();
        ASSERT_TRUE(download->startNew(&record));
    }
    void TearDown() override {
        // The display gives back its reference first, and the release after it is the last one.
        // Both happen while the display is still installed and the temp directory still set.
        display.downloadRemoved(download);
        download->release();
        globalCoreUI = savedCore;
        preferences.setTempDir(savedTemp.c_str());
        SearchTest::TearDown();
    }
    // The status column of the download as the console names it.
    std::string status() {
        // Code 0 means there is no text to look up, so the column is empty.
        const int code = download->statusCode();
        return code != 0 ? languageText(code) : "";
    }
    testsupport::TempDir dir;
    std::string savedTemp;
    CLUI display;
    CoreUIInterface* savedCore = nullptr;
    Download* download = nullptr;
};

TEST_F(DownloadViewTest, RowsShowNameStateSizesRateAvailabilityAndPriority) {
    ASSERT_EQ(conClientApp.downloads.count(), 1);
    ASSERT_NE(status(), "");
    const std::string header = "File Name\tStatus\tSize\tTransfered\tSpeed\tAvailable\tPriority\n";
    const std::string total = "Total: 0.00 (5.00)\n";
    // Sizes are shown in whole units of 1024 bytes: 3000000 / 1024 is 2929.69, cut to 2929k. The
    // "%s" in the name has to come out unchanged.
    EXPECT_EQ(run("vd"), header + "(1) song %s.mp3:\n\t\t" + status() +
                             "\t2929k\t0k\t0.00\t0%\tNormal\n" + total);
    EXPECT_EQ(run("m 1 h"), "");
    // Priorities are stored as 0 for low, 1 for normal and 2 for high. The change is done at once,
    // so it can be read back without running the queue.
    EXPECT_EQ(download->getPriority(), 2);
    EXPECT_NE(run("vd").find("\tHigh\n"), std::string::npos);
    EXPECT_EQ(run("m 1 low"), "");
    EXPECT_EQ(download->getPriority(), 0);
    EXPECT_NE(run("vd").find("\tLow\n"), std::string::npos);
    EXPECT_EQ(run("m 1 n"), "");
    EXPECT_EQ(download->getPriority(), 1);
}

TEST_F(DownloadViewTest, SpaceListsWhatEachDownloadStillNeeds) {
    // The space command reads dlPool, not the console's list, so the download is put there for
    // this one call. No reference is added for it, and none is given back on removal.
    dlPool.downloads()->add(download);
    const std::string shown = run("space");
    dlPool.downloads()->remove(download);
    // Integer division drops the fraction, which is why the expected text always ends in ".00MB".
    // If all 3000000 bytes were still needed, the figure would be 2.
    const int needed = download->diskSpaceNeeded() / 1048576;
    char line[64];
    // The doubled percent sign gives a literal "%s", matching the download's name.
    snprintf(line, sizeof line, "(%d.00MB) :\t song %%s.mp3 \n", needed);
    EXPECT_EQ(shown.substr(shown.size() - strlen(line)), line) << shown;
}

}  // namespace
