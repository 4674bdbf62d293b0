// The console's display of the core's events: what it prints, and what it
// keeps in the console interpreter's state for the views.
#include "console/CLUI.h"

#include <gtest/gtest.h>

#include <string>

#include "client/download/Download.h"
#include "client/files/FileList.h"
#include "client/files/FileMeta.h"
#include "client/app/LanguageTexts.h"
#include "client/upload/Upload.h"
#include "console/ConClientApp.h"
#include "framework/Servant.h"
#include "framework/SpecialTagTable.h"

namespace {

// Nothing here frees the record: whichever list it is added to has to, as TearDown does for the
// results.
FileMeta* named(const char* name) {
    FileMeta* record = new FileMeta();
    record->setName(name);
    return record;
}

FileList* listOf(std::initializer_list<const char*> names) {
    FileList* list = new FileList();
    for (const char* name : names)
        list->add(named(name));
    return list;
}

// Each name is followed by a semicolon, so one string shows order and number, and an empty list
// gives an empty string. The cast holds only while the results are all file records.
std::string resultNames() {
    std::string names;
    for (int i = 0; i < conClientApp.results.count(); i++)
        names += std::string(static_cast<FileMeta*>(conClientApp.results.get(i))->getName()) + ";";
    return names;
}

class CLUITest : public ::testing::Test {
protected:
    void SetUp() override {
        initSpecialTags();
        loadLanguage("");
    }
    // conClientApp outlives each test, so records left in its results would show up in the next
    // one.
    void TearDown() override { conClientApp.results.deleteAll(); }
    CLUI ui;
};

// An interpreter makes itself current when it is built. A test that builds another must put
// currentServant back, or this one fails when run after it.
TEST_F(CLUITest, TheConsoleInterpreterIsCurrentAndKnowsQuit) {
    EXPECT_EQ(currentServant, &conClientApp);
    EXPECT_EQ(conClientApp.prompt, "> ");
    EXPECT_TRUE(conClientApp.running.load());
}

TEST_F(CLUITest, ANewResultListReplacesEverythingShownBefore) {
    testing::internal::CaptureStdout();
    ui.searchResults(listOf({"a1", "a2"}), false);
    // The flag differs between the calls, yet both print the same line and both replace the list.
    ui.searchResults(listOf({"b1", "b2", "b3"}), true);
    EXPECT_EQ(resultNames(), "b1;b2;b3;");
    // Extended-search results follow the list's records.
    ui.addSearchResult(named("x1"));
    ui.addSearchResult(named("x2"));
    ui.addSearchResult(named("x3"));
    EXPECT_EQ(resultNames(), "b1;b2;b3;x1;x2;x3;");
    // An empty list replaces too: it clears b1 to b3 and the three records added singly, and still
    // prints its line.
    ui.searchResults(listOf({}), false);
    EXPECT_EQ(resultNames(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Results returned\nResults returned\nResults returned\n");
}

TEST_F(CLUITest, ServerEventsPrintAndTheCountsFollowThem) {
    testing::internal::CaptureStdout();
    ui.serverConnected("Big Server");
    // Statistics change the counts without printing: the captured text has no line for this call.
    ui.serverStats(1200, 34);
    EXPECT_EQ(conClientApp.files.load(), 1200);
    EXPECT_EQ(conClientApp.users.load(), 34);
    ui.serverDisconnected();
    EXPECT_EQ(conClientApp.files.load(), 0);
    EXPECT_EQ(conClientApp.users.load(), 0);
    // A server's name is shown as text, never read as a format.
    ui.serverConnected("%s%n%d");
    ui.extendingTo("Other %s");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Connected to: Big Server\nDisconnected\nConnected to: %s%n%d\n"
              "Extending to: Other %s\n");
}

// Reports its own destruction through a flag. The flag belongs to the test and must outlive the
// object, since the destructor writes to it.
class CountedDownload : public Download {
public:
    explicit CountedDownload(bool* gone) : gone(gone) {}
    ~CountedDownload() override { *gone = true; }
    bool* gone;
};

class CountedUpload : public Upload {
public:
    explicit CountedUpload(bool* gone) : gone(gone) {}
    ~CountedUpload() override { *gone = true; }
    bool* gone;
};

TEST_F(CLUITest, ShownDownloadsAndUploadsHoldOneReferenceWhileShown) {
    bool downloadGone = false;
    bool uploadGone = false;
    Download* download = new CountedDownload(&downloadGone);
    Upload* upload = new CountedUpload(&uploadGone);
    // A new object starts without references. This makes one, downloadAdded a second, release()
    // below leaves one, and downloadRemoved gives back the last, which destroys the object.
    download->addRef();  // the pool's own reference
    upload->addRef();
    ui.downloadAdded(download);
    ui.uploadAdded(upload);
    // The display hands out the interpreter's own lists, not copies, so a change through either is
    // seen by both.
    EXPECT_EQ(ui.downloads(), &conClientApp.downloads);
    EXPECT_EQ(ui.uploads(), &conClientApp.uploads);
    EXPECT_EQ(conClientApp.downloads.count(), 1);
    EXPECT_EQ(conClientApp.uploads.count(), 1);
    // While shown, the owner's release leaves the object alive.
    download->release();
    upload->release();
    EXPECT_FALSE(downloadGone);
    EXPECT_FALSE(uploadGone);
    ui.downloadRemoved(download);
    ui.uploadRemoved(upload);
    // The object is gone by now and its pointer dangles, so only the flag may be read.
    EXPECT_TRUE(downloadGone);
    EXPECT_TRUE(uploadGone);
    EXPECT_EQ(conClientApp.downloads.count(), 0);
    EXPECT_EQ(conClientApp.uploads.count(), 0);

    // A removal of something never shown gives back no reference.
    bool strayGone = false;
    Download* stray = new CountedDownload(&strayGone);
    stray->addRef();
    // The stray has a single reference. If the removal released without finding the entry in the
    // list, the object would be destroyed here, under its owner.
    ui.downloadRemoved(stray);
    EXPECT_FALSE(strayGone);
    stray->release();
    EXPECT_TRUE(strayGone);
}

TEST_F(CLUITest, OutsideTextReachesTheConsoleWithItsControlBytesShownAsQuestionMarks) {
    // A name that would retitle and recolour the terminal, ring its bell and
    // move the cursor; tab and line feed stay, bytes above 127 too.
    const std::string name = std::string(
        "a\x1b]0;evil\x07"
        "b\x1b[31mred\r\b\x7f\x01\t\xc3\xa9");
    // Each control byte becomes one question mark: the four after "red" are carriage return,
    // backspace, 0x7F and 0x01. The rest of an escape sequence stays as plain text. The literal
    // above is split after \x07 because the b that follows would be read as another hex digit.
    const std::string shown = "a?]0;evil?b?[31mred????\t\xc3\xa9";
    testing::internal::CaptureStdout();
    ui.println("%s", name.c_str());
    ui.print("%s|", name.c_str());
    ui.printFlush("%s|", name.c_str());
    ui.verbose = true;
    ui.debug("%s|", name.c_str());
    ui.verbose = false;
    // With verbose off, debug prints nothing: the text followed by a bar is expected three times,
    // from print, printFlush and the first debug call.
    ui.debug("%s|", name.c_str());
    ui.serverConnected(name.c_str());
    ui.extendingTo(name.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), shown + "\n" + shown + "|" + shown + "|" +
                                                          shown + "|" + "Connected to: " + shown +
                                                          "\n" + "Extending to: " + shown + "\n");
    // The kept record still holds the bytes as they came.
    ui.addSearchResult(named(name.c_str()));
    // Bytes are replaced on the way to the terminal only, so stored names stay exact for later
    // use.
    EXPECT_EQ(resultNames(), name + ";");
}

TEST_F(CLUITest, TheConsolesOwnLayoutIsKept) {
    testing::internal::CaptureStdout();
    // Tabs from the format itself come through unchanged, like those in outside text.
    ui.println("(%d) %s:\t\t%s", 1, "file", "Queued");
    // A line of 3000 characters must come out whole, not cut to some buffer's length.
    ui.println("%s", std::string(3000, 'x').c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "(1) file:\t\tQueued\n" + std::string(3000, 'x') + "\n");
}

TEST_F(CLUITest, ADownloadShownAgainIsListedOnceAndEveryReferenceIsGivenBack) {
    bool gone = false;
    Download* download = new CountedDownload(&gone);
    download->addRef();  // the pool's own reference
    // A refused cancel shows the download once more.
    ui.downloadAdded(download);
    ui.downloadAdded(download);
    ui.downloadAdded(download);
    // Three showings may leave only one reference held. If each kept its own there would be four
    // with the pool's, and the two given back below would leave the download alive for good.
    EXPECT_EQ(conClientApp.downloads.count(), 1);
    download->release();
    EXPECT_FALSE(gone);
    ui.downloadRemoved(download);
    EXPECT_TRUE(gone);
    EXPECT_EQ(conClientApp.downloads.count(), 0);
}

TEST_F(CLUITest, ExitReleasesWhatTheListsStillHold) {
    bool downloadGone = false;
    bool uploadGone = false;
    Download* download = new CountedDownload(&downloadGone);
    Upload* upload = new CountedUpload(&uploadGone);
    download->addRef();
    upload->addRef();
    ui.downloadAdded(download);
    ui.uploadAdded(upload);
    // The client stopped: the pool and the upload pool gave theirs back
    // without a removal event.
    download->release();
    upload->release();
    // At this point the lists hold the last references. releaseAll gives them back and empties
    // both lists, so no pointer to a destroyed object stays behind.
    ui.releaseAll();
    EXPECT_TRUE(downloadGone);
    EXPECT_TRUE(uploadGone);
    EXPECT_EQ(conClientApp.downloads.count(), 0);
    EXPECT_EQ(conClientApp.uploads.count(), 0);
}

}  // namespace
