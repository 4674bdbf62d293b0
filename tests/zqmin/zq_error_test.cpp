/*
 * Checks error and warning reports, console messages and the allocation wrappers that report
 * through the same error path. A report has two steps: zq_error or zq_warning records a file and
 * line for the calling thread, and calling the result formats the text and hands it to the
 * handler. The default error handler throws zq_err, while the recording handlers return, which
 * lets the tests see what follows a report that does not throw. An installed handler stays in
 * place, so a test that sets one has to reset it before it ends.
 */
#include "zqmin/zq_error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

// Failed allocations must come back as null here, as they do in a normal build.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

namespace {

std::string lastText;

// Copies the text, so the tests can read it after the report has ended. The 7 is expected back
// from the report, which shows that the handler's result is passed on.
int recordingHandler(const char* text) {
    lastText = text;
    return 7;
}

std::string lastMessage;

void recordingMessageHandler(zq_str* text) {
    lastMessage = text->get();
}

}  // namespace

TEST(ZqError, DefaultHandlerThrowsAndRecordsTheLocation) {
    // Runs in a new thread because a location recorded by an earlier test on the main thread would
    // spoil the check for null.
    std::thread([] {
        // Neither start value is an expected result, so null and 0 prove that both outputs were
        // written.
        const char* file = reinterpret_cast<const char*>(1);
        int line = -1;
        zq_get_error_location(&file, &line);
        EXPECT_EQ(file, nullptr);  // a thread that never reported
        EXPECT_EQ(line, 0);
        try {
            zq_error("here.cpp", 42)("bad %d", 5);
            FAIL() << "no throw";
        } catch (const zq_err& e) {
            EXPECT_STREQ(e.message(), "bad 5");
        }
        zq_get_error_location(&file, &line);
        EXPECT_STREQ(file, "here.cpp");
        EXPECT_EQ(line, 42);
        // A report without a file keeps the earlier location.
        EXPECT_THROW(zq_error(nullptr, 0)("again"), zq_err);
        zq_get_error_location(&file, &line);
        EXPECT_STREQ(file, "here.cpp");
    }).join();
}

TEST(ZqError, LocationsArePerThread) {
    zq_warning("main.cpp", 1);
    // Joined before the location is read, so storage shared between threads would show other.cpp
    // and 2. Recording needs just this first step; no text is reported.
    std::thread([] { zq_warning("other.cpp", 2); }).join();
    const char* file = nullptr;
    int line = 0;
    zq_get_error_location(&file, &line);
    EXPECT_STREQ(file, "main.cpp");
    EXPECT_EQ(line, 1);
}

TEST(ZqError, MacroPassesTheCallersLocation) {
    // The macro call must stay on the very next line for this number to match.
    int expectLine = __LINE__ + 1;
    EXPECT_THROW(ZQ_ERROR("x"), zq_err);
    const char* file = nullptr;
    int line = 0;
    zq_get_error_location(&file, &line);
    // Searches for the name because the recorded path may include directories.
    EXPECT_NE(strstr(file, "zq_error_test.cpp"), nullptr);
    EXPECT_EQ(line, expectLine);
}

TEST(ZqError, LongReportsAreCutTo499Bytes) {
    zq_set_error_handler(recordingHandler);
    std::string text(600, 'm');
    EXPECT_EQ(zq_error("f", 1)("%s", text.c_str()), 7);
    EXPECT_EQ(lastText, std::string(499, 'm'));
    // A replaced handler that returns lets the raising operation go on.
    EXPECT_EQ(zq_malloc(static_cast<size_t>(-1) / 2), nullptr);
    EXPECT_EQ(lastText, "out of memory");
    // Brings back the throwing default, which the tests expecting zq_err depend on.
    zq_set_error_handler(nullptr);
}

TEST(ZqError, CopiesKeepTheirOwnMessage) {
    zq_err* copy = nullptr;
    try {
        try {
            ZQ_ERROR("first");
        } catch (const zq_err& e) {
            // Outlives the exception it was copied from, so its message is still readable below
            // only if the copy has its own hold on the text.
            copy = new zq_err(e);
            throw;
        }
    } catch (zq_err e) {
        // Changes the by-value copy; the heap copy must still say "first" afterwards.
        e = zq_err(zq_str("changed"));
        EXPECT_STREQ(e.message(), "changed");
    }
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->message(), "first");
    delete copy;
}

TEST(ZqError, WarningForms) {
    zq_error_handler old = zq_get_warning_handler();
    testing::internal::CaptureStdout();
    // Each new thread has no earlier location to print, and joining at once fixes the order of the
    // two lines.
    std::thread([] { zq_warning(nullptr, 0)("no place %d", 1); }).join();
    std::thread([] { zq_warning("a", 7)("placed"); }).join();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Warning no place 1\nWarning (a:7) : placed\n");
    zq_set_warning_handler(recordingHandler);
    EXPECT_EQ(zq_warning("b", 2)("w"), 7);
    EXPECT_EQ(lastText, "w");
    zq_set_warning_handler(old);
    EXPECT_EQ(zq_get_warning_handler(), old);
}

TEST(ZqError, Messages) {
    testing::internal::CaptureStdout();
    zq_message_printf("hello %s %d\n", "there", 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "hello there 3\n");
    zq_set_message_handler(recordingMessageHandler);
    zq_message_printf("m%u", 9u);
    EXPECT_EQ(lastMessage, "m9");
    zq_set_message_handler(nullptr);
}

TEST(ZqAlloc, Wrapper) {
    void* p = zq_realloc(nullptr, 16);  // as zq_malloc
    ASSERT_NE(p, nullptr);
    memset(p, 1, 16);
    p = zq_realloc(p, 4096);
    ASSERT_NE(p, nullptr);
    // The last of the 16 bytes set before the block grew.
    EXPECT_EQ(static_cast<unsigned char*>(p)[15], 1);
    // p takes the result, so the old pointer is not passed to zq_free below.
    EXPECT_NO_THROW(p = zq_realloc(p, 0));  // size 0 never raises
    zq_free(p);
    zq_free(nullptr);
    try {
        zq_malloc(static_cast<size_t>(-1) / 2);
        FAIL() << "no throw";
    } catch (const zq_err& e) {
        EXPECT_STREQ(e.message(), "out of memory");
    }
    void* q = zq_malloc(8);
    EXPECT_THROW(zq_realloc(q, static_cast<size_t>(-1) / 2), zq_err);
    zq_free(q);  // a failed reallocation leaves the block in place
}
