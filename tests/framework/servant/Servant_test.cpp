#include "framework/Servant.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "framework/Meta.h"
#include "framework/MetaList.h"
#include "framework/MetaTag.h"
#include "framework/SpecialTagTable.h"
#include "tests/framework/meta/RecordingUI.h"

namespace {

// An interpreter whose handlers record what they were given.
class TestServant : public Servant {
public:
    TestServant() {
        addCommand("vr", &TestServant::recordVr);
        addCommand("s", &TestServant::recordS);
        // A second command of the same word is never reached.
        addCommand("vr", &TestServant::recordShadow);
    }
    void unknownCommand(const char* line) override {
        unknown.push_back(line);
        // Calls the base as well, so that the usual message is still printed and can be checked.
        Servant::unknownCommand(line);
    }
    static void recordVr(Servant* servant, char* line) {
        // The cast holds because these handlers are registered in the TestServant constructor
        // alone.
        static_cast<TestServant*>(servant)->ran.push_back("vr|" + std::string(line));
    }
    static void recordS(Servant* servant, char* line) {
        static_cast<TestServant*>(servant)->ran.push_back("s|" + std::string(line));
    }
    static void recordShadow(Servant* servant, char*) {
        static_cast<TestServant*>(servant)->ran.push_back("shadow");
    }
    std::vector<std::string> ran;
    std::vector<std::string> unknown;
};

// A memory stream holding text, read like standard input.
class InputText {
public:
    explicit InputText(const std::string& text) : bytes(text) {
        // The stream reads directly from the member string, so the string must live as long as the
        // stream; the destructor closes the stream before the members go.
        stream = fmemopen(bytes.data(), bytes.size(), "r");
        // fmemopen may refuse a size of zero, while /dev/null gives a stream that is at its end
        // from the start.
        if (bytes.empty())
            stream = fopen("/dev/null", "r");
    }
    ~InputText() { fclose(stream); }
    FILE* get() { return stream; }

private:
    std::string bytes;
    FILE* stream;
};

const char* const kUnknownLine = "Unrecognized command. type ? for help\n\n";

TEST(ServantDispatch, FirstTokenPicksTheCommandAndTheHandlerGetsTheWholeLine) {
    struct Case {
        const char* line;
        const char* ran;  // null: unknown
    };
    // Spaces, tabs, commas and quotes separate tokens and are skipped before the first one. The
    // command must be the whole token in the same case, so "VR", "vrx" and "v" are unknown, as is
    // a line of separators alone.
    const Case cases[] = {
        {"vr", "vr|vr"},
        {"vr 1 2", "vr|vr 1 2"},
        {", \t vr", "vr|, \t vr"},
        {"\"vr\" x", "vr|\"vr\" x"},
        {"s \"two words\",x", "s|s \"two words\",x"},
        {"VR", nullptr},
        {"vrx", nullptr},
        {"v", nullptr},
        {"", nullptr},
        {"   ", nullptr},
        {" ,\t\"", nullptr},
    };
    for (const Case& c : cases) {
        RecordingUI ui;
        TestServant servant;
        servant.doCommand(c.line);
        if (c.ran != nullptr) {
            ASSERT_EQ(servant.ran.size(), 1u) << c.line;
            EXPECT_EQ(servant.ran[0], c.ran);
            EXPECT_TRUE(servant.unknown.empty()) << c.line;
            EXPECT_EQ(ui.printed, "");
        } else {
            EXPECT_TRUE(servant.ran.empty()) << c.line;
            ASSERT_EQ(servant.unknown.size(), 1u) << c.line;
            // The unknown line arrives as it was typed, separators included.
            EXPECT_EQ(servant.unknown[0], c.line);
            EXPECT_EQ(ui.printed, kUnknownLine) << c.line;
        }
    }
}

TEST(ServantDispatch, AHandlerThatCutsItsLineDoesNotChangeTheCallersText) {
    RecordingUI ui;
    Servant servant;
    // Writes into the line it receives, as tokenising does, so doCommand() has to work on a copy
    // of its own.
    servant.addCommand("cut", [](Servant*, char* line) { line[0] = '\0'; });
    char line[] = "cut this";
    servant.doCommand(line);
    EXPECT_STREQ(line, "cut this");
}

TEST(ServantRead, LinesLongerThan254CharactersContinueAsTheNextLine) {
    const std::string exact = "vr " + std::string(251, 'b');  // 254 characters
    // The first line has 3 + 297 = 300 characters, 46 more than one read takes. The last has no
    // newline.
    const std::string input = "vr " + std::string(297, 'x') + "\n" + exact + "\nvr last";
    InputText text(input);
    RecordingUI ui;
    TestServant servant;
    servant.setInput(text.get());
    // The prompts go to standard output, not to the recorded UI.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(servant.readCommand());
    EXPECT_TRUE(servant.readCommand());
    EXPECT_TRUE(servant.readCommand());
    EXPECT_TRUE(servant.readCommand());
    EXPECT_FALSE(servant.readCommand());
    // Reading again after the end stays at the end.
    EXPECT_FALSE(servant.readCommand());
    const std::string prompts = testing::internal::GetCapturedStdout();
    // Six prompts for six calls: the prompt is shown before the read, also when that read finds
    // the end of input.
    EXPECT_EQ(prompts, "> > > > > > ");
    // The first 254 characters run now, the other 46 as the next line; a
    // line of exactly 254 characters takes its own newline; a last line
    // without a newline still runs.
    ASSERT_EQ(servant.ran.size(), 3u);
    EXPECT_EQ(servant.ran[0], "vr|vr " + std::string(251, 'x'));
    EXPECT_EQ(servant.ran[1], "vr|" + exact);
    EXPECT_EQ(servant.ran[2], "vr|vr last");
    ASSERT_EQ(servant.unknown.size(), 1u);
    EXPECT_EQ(servant.unknown[0], std::string(46, 'x'));
}

TEST(ServantRead, EmptyLinesAreUnknownAndTheEndOfInputRunsNothing) {
    InputText text("\n\n");
    RecordingUI ui;
    TestServant servant;
    servant.setInput(text.get());
    testing::internal::CaptureStdout();
    EXPECT_TRUE(servant.readCommand());
    EXPECT_TRUE(servant.readCommand());
    EXPECT_FALSE(servant.readCommand());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(servant.unknown.size(), 2u);
    // An empty line is a command that is not known and gets the message; the end of input gets
    // none, hence two messages for three calls.
    EXPECT_EQ(ui.printed, std::string(kUnknownLine) + kUnknownLine);
}

// A line with a NUL byte inside is not run on the part before it (a name cut
// there would be some other name): it is refused as a whole, from the console
// and from elsewhere alike; the lines around it run.
TEST(ServantRead, ALineHoldingANulByteIsRefusedAndNotRunCut) {
    InputText text(std::string("vr a") + '\0' + "../x\n" + '\0' + "\nvr b\n");
    RecordingUI ui;
    TestServant servant;
    servant.setInput(text.get());
    testing::internal::CaptureStdout();
    while (servant.readCommand()) {
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(servant.ran, (std::vector<std::string>{"vr|vr b"}));
    EXPECT_TRUE(servant.unknown.empty());
    EXPECT_EQ(ui.printed, "Invalid arguments.\nInvalid arguments.\n");

    RecordingUI remoteUi;
    TestServant remote;
    const std::string cut("s x\0y", 6);
    remote.doLine(cut.data(), cut.size(), true);
    remote.doLine("s x", 3, true);
    EXPECT_EQ(remote.ran, (std::vector<std::string>{"s|s x"}));
    EXPECT_EQ(remoteUi.printed, "Invalid arguments.\n");
}

TEST(ServantConfirm, AnswersBeginningWithYAreYesAndTheEndOfInputIsYes) {
    struct Case {
        const char* input;
        bool answer;
    };
    // The first character decides, in either case. A leading space is not skipped, so " y" means
    // no, and neither answer needs a newline.
    const Case cases[] = {
        {"y\n", true}, {"Y\n", true},   {"yes please\n", true}, {"n\n", false}, {"N\n", false},
        {"\n", false}, {" y\n", false}, {"x\n", false},         {"", true},  // the input has ended
        {"y", true},   {"n", false},
    };
    for (const Case& c : cases) {
        InputText text(c.input);
        RecordingUI ui;
        Servant servant;
        servant.setInput(text.get());
        EXPECT_EQ(servant.confirm("Sure"), c.answer) << c.input;
        EXPECT_EQ(ui.printed, "Sure?(y or n): \n");
    }
}

TEST(ServantConfirm, AnAnswerLongerThan81CharactersLeavesItsRestForTheNextLine) {
    // 86 characters: the answer takes 'y' and 80 of the z's, 81 in total, and the remaining 5 are
    // read as the next command line.
    InputText text("y" + std::string(85, 'z') + "\n");
    RecordingUI ui;
    TestServant servant;
    servant.setInput(text.get());
    EXPECT_TRUE(servant.confirm("Sure"));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(servant.readCommand());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(servant.unknown.size(), 1u);
    EXPECT_EQ(servant.unknown[0], std::string(5, 'z'));
}

TEST(ServantQuit, QuitClearsRunningOnlyAfterYes) {
    // A global that outlives this test, so its old value is put back at the end.
    Servant* previous = currentServant;
    for (const char* answer : {"n\n", "y\n"}) {
        InputText text(answer);
        RecordingUI ui;
        Servant servant;
        servant.addCommand("q", &Servant::quitCommand);
        servant.setInput(text.get());
        currentServant = &servant;
        servant.doCommand("q");
        EXPECT_EQ(ui.printed, "Are you sure you want to exit?(y or n): \n");
        // The answer "n" must leave running set; "y" clears it. A new Servant in each round keeps
        // the rounds apart.
        EXPECT_EQ(servant.running.load(), answer[0] == 'n') << answer;
    }
    currentServant = previous;
}

class ServantTable : public testing::Test {
protected:
    void SetUp() override { initSpecialTags(); }
    // The records were added as plain pointers, so they are deleted here.
    void TearDown() override { list.deleteAll(); }

    Meta* addRecord(const char* name, int size) {
        Meta* record = new Meta();
        // A null name or a negative size leaves that tag out, which gives the tables their gaps.
        if (name != nullptr)
            record->setSpecialTag(ST_NAME, name);
        if (size >= 0)
            record->setSpecialTag(ST_SIZE, &size);
        list.add(record);
        return record;
    }

    MetaList list;
};

TEST_F(ServantTable, NullPrintsNothingAndAnEmptyListPrintsNone) {
    RecordingUI ui;
    Servant servant;
    servant.printList(nullptr);
    // No list prints nothing at all, whereas an empty list prints "None."
    EXPECT_EQ(ui.printed, "");
    servant.printList(&list);
    EXPECT_EQ(ui.printed, "None.\n");
}

TEST_F(ServantTable, HeaderFromTheFirstRecordAndNumberedRows) {
    addRecord("one.mp3", 100);
    addRecord("two.avi", 2000);
    addRecord(nullptr, 7);  // no Name: an empty field
    // The first record has no such tag, so "extra" gets no column and its value is not shown. The
    // missing size gives an empty field.
    addRecord("four", -1)->addTag(MetaTag::makeTag(TAG_STRING, "extra", "x"));
    RecordingUI ui;
    Servant servant;
    servant.printList(&list);
    EXPECT_EQ(ui.printed,
              "Name\tSize\t\n"
              "(1) one.mp3\t100\t\n"
              "(2) two.avi\t2000\t\n"
              "(3) \t7\t\n"
              "(4) four\t\t\n");
}

TEST_F(ServantTable, OwnNamesAreColumnsAndUnnamedTagsAreNot) {
    Meta* record = new Meta();
    record->addTag(MetaTag::makeTag(TAG_STRING, "artist", "Someone"));
    // Has neither name nor value; it must not take up a column between the other two.
    record->addTag(MetaTag::makeTag(TAG_INT, nullptr, nullptr));
    const int bitrate = 128;
    record->addTag(MetaTag::makeTag(TAG_INT, "bitrate", &bitrate));
    list.add(record);
    RecordingUI ui;
    Servant servant;
    servant.printList(&list);
    EXPECT_EQ(ui.printed, "artist\tbitrate\t\n(1) Someone\t128\t\n");
}

TEST_F(ServantTable, LinesAreCutAt255Characters) {
    const std::string longName(300, 'n');
    Meta* record = new Meta();
    record->addTag(MetaTag::makeTag(TAG_STRING, longName.c_str(), "v"));
    record->addTag(MetaTag::makeTag(TAG_STRING, "b", std::string(300, 'v').c_str()));
    list.add(record);
    RecordingUI ui;
    Servant servant;
    servant.printList(&list);
    // The name alone fills the 255 characters, so the second column's heading is cut away. The
    // newline comes on top of the limit.
    const std::string header = std::string(255, 'n') + "\n";
    // "(1) v" and the tab take 6 characters, which leaves 249 for the second value.
    const std::string row = "(1) v\t" + std::string(249, 'v') + "\n";
    EXPECT_EQ(ui.printed, header + row);
}

// A sink that, while the header line is printed, asks another thread to
// change the list, and notes whether that change had to wait.
class ProbingUI : public RecordingUI {
public:
    explicit ProbingUI(MetaList* list) : list(list) {}
    void println(const char* format, ...) override {
        // True for the header line alone, as the counter moves on with each line.
        if (lines++ == 0) {
            // std::launch::async forces another thread; a deferred call would not start by itself.
            // The future is kept in a member because a temporary one would wait in its destructor
            // for the add, which needs the lock held by the printing thread.
            change = std::async(std::launch::async, [this] { list->add(new Meta()); });
            // A timeout after 200 ms means that add() is still waiting for the list.
            waitedDuringHeader =
                change.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout;
        }
        va_list args;
        va_start(args, format);
        char buffer[512];
        vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        printed += buffer;
        printed += "\n";
    }
    MetaList* list;
    int lines = 0;
    bool waitedDuringHeader = false;
    std::future<void> change;
};

TEST_F(ServantTable, TheListStaysLockedFromHeaderToLastRow) {
    addRecord("only", 1);
    Servant servant;
    {
        ProbingUI ui(&list);
        servant.printList(&list);
        // Once printList() has returned the lock is free, and the add can finish before the
        // results are looked at.
        ui.change.wait();
        EXPECT_TRUE(ui.waitedDuringHeader);
        // The change came after the table: one row only.
        EXPECT_EQ(ui.printed, "Name\tSize\t\n(1) only\t1\t\n");
    }
    // The change was delayed, not lost: the printed record and the new one.
    EXPECT_EQ(list.count(), 2);
}

TEST(ServantTokens, TwoThreadsTokenisingAtOnceKeepTheirOwnPlaces) {
    RecordingUI ui;
    Servant servant;
    std::atomic<int> wrong{0};
    servant.addCommand("a", [](Servant*, char* line) {
        // The place in the line is kept in a local variable, so two threads do not disturb each
        // other as they would with strtok's hidden state. The first call passes the line, later
        // ones pass null and continue from that place.
        char* position = nullptr;
        std::string seen;
        for (char* t = Servant::nextToken(line, &position); t != nullptr;
             t = Servant::nextToken(nullptr, &position))
            seen += t;
        // Thrown so that run() can count it on its own thread; the test checks the total after
        // both have finished.
        if (seen != "a123456789")
            throw seen;
    });
    servant.addCommand("b", [](Servant*, char* line) {
        char* position = nullptr;
        std::string seen;
        for (char* t = Servant::nextToken(line, &position); t != nullptr;
             t = Servant::nextToken(nullptr, &position))
            seen += t;
        if (seen != "bxyzxyzxyz")
            throw seen;
    });
    auto run = [&](const char* line) {
        for (int i = 0; i < 2000; i++) {
            try {
                servant.doCommand(line);
            } catch (const std::string&) {
                wrong++;
            }
        }
    };
    // Commas, the tab and the quote separate like spaces, so the tokens join up to "a123456789".
    // The other line starts with a space and has a double one, neither of which may give an empty
    // token.
    std::thread one(run, "a 1,2 3\t4\"5 6 7 8 9");
    std::thread two(run, " b,xyz xyz  xyz ");
    one.join();
    two.join();
    EXPECT_EQ(wrong.load(), 0);
    // Nothing printed means that no round ended in an unknown command.
    EXPECT_EQ(ui.printed, "");
}

}  // namespace

namespace {

// A real function is needed although it does nothing: an ignored signal would not interrupt the
// read, and the default action of SIGUSR2 ends the process.
void ignoreSignal(int) {}

// A signal that reaches the reading thread while it waits for a line (the
// base library cancels blocked calls with one) must not end the input.
TEST(ServantRead, AnInterruptingSignalIsNotTheEndOfInput) {
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = ignoreSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: the read returns EINTR
    ASSERT_EQ(sigaction(SIGUSR2, &action, &previous), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE* in = fdopen(fds[0], "r");
    RecordingUI ui;
    TestServant servant;
    servant.setInput(in);
    // Taken here, on the thread that will read, because the signal must reach this thread and not
    // the sender.
    const pthread_t reader = pthread_self();
    std::thread other([&] {
        // Interrupts until the line is sent: some reach the blocked read.
        for (int i = 0; i < 20; i++) {
            // Twenty signals, 10 ms apart, cover about 200 ms in which the line has not been sent
            // and the reader can do nothing but wait.
            pthread_kill(reader, SIGUSR2);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const char line[] = "vr after\n";
        EXPECT_EQ(write(fds[1], line, sizeof line - 1), static_cast<ssize_t>(sizeof line - 1));
        // Closing the writing end gives the second readCommand() its end of input; otherwise it
        // would wait without end.
        close(fds[1]);
    });
    testing::internal::CaptureStdout();
    EXPECT_TRUE(servant.readCommand());
    EXPECT_FALSE(servant.readCommand());
    testing::internal::GetCapturedStdout();
    // Joined before the old action is restored, so no signal is sent once SIGUSR2 could end the
    // process again.
    other.join();
    fclose(in);
    sigaction(SIGUSR2, &previous, nullptr);
    ASSERT_EQ(servant.ran.size(), 1u);
    EXPECT_EQ(servant.ran[0], "vr|vr after");
}

TEST(ServantWake, StopEndsAReadThatWaitsForInputAndTheLineAfterIsNotRead) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE* in = fdopen(fds[0], "r");
    RecordingUI ui;
    TestServant servant;
    servant.setInput(in);
    ASSERT_TRUE(servant.enableWake());
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        servant.stop();
    });
    testing::internal::CaptureStdout();
    // Nobody writes to the pipe: only the stop ends this read.
    EXPECT_FALSE(servant.readCommand());
    testing::internal::GetCapturedStdout();
    other.join();
    EXPECT_FALSE(servant.running.load());
    EXPECT_TRUE(servant.ran.empty());
    EXPECT_TRUE(servant.unknown.empty());
    // Once woken, every later wait returns at once.
    EXPECT_TRUE(servant.waitWoken(-1));
    fclose(in);
    close(fds[1]);
}

TEST(ServantWake, LinesAlreadyReadAheadRunWithoutWaitingOnTheDescriptor) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE* in = fdopen(fds[0], "r");
    // Both lines reach the stream's buffer with the first read; the pipe
    // then stays open and empty, so a wait on it would never end.
    const char lines[] = "vr one\nvr two\n";
    ASSERT_EQ(write(fds[1], lines, sizeof lines - 1), static_cast<ssize_t>(sizeof lines - 1));
    RecordingUI ui;
    TestServant servant;
    servant.setInput(in);
    ASSERT_TRUE(servant.enableWake());
    testing::internal::CaptureStdout();
    EXPECT_TRUE(servant.readCommand());
    EXPECT_TRUE(servant.readCommand());
    servant.wake();
    EXPECT_FALSE(servant.readCommand());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(servant.ran, (std::vector<std::string>{"vr|vr one", "vr|vr two"}));
    fclose(in);
    close(fds[1]);
}

TEST(ServantRemote, ALineFromElsewhereIsConfirmedWithoutReadingTheInput) {
    Servant* previous = currentServant;
    // The answer "n" waits in the input: a remote "q" must not take it.
    InputText text("n\n");
    RecordingUI ui;
    Servant servant;
    servant.addCommand("q", &Servant::quitCommand);
    servant.setInput(text.get());
    currentServant = &servant;
    servant.doRemoteCommand("q");
    EXPECT_FALSE(servant.running.load());
    EXPECT_EQ(ui.printed, "Are you sure you want to exit?(y or n): \n");
    // The console's own line still reads its answer, the "n" left there.
    Servant second;
    second.addCommand("q", &Servant::quitCommand);
    second.setInput(text.get());
    currentServant = &second;
    second.doCommand("q");
    EXPECT_TRUE(second.running.load());
    currentServant = previous;
}

}  // namespace
