// The remote controller's connection: the login and its refusals, every
// command with its work-queue message or its reply to exact bytes, messages
// cut short or malformed, the status pusher, and the lifted byte budgets.
#include "client/remote/GUIController.h"

#include <gtest/gtest.h>

#include <chrono>

#include "client/server/ServerManager.h"
#include "client/users/FriendList.h"
#include "framework/ServerMeta.h"
#include "tests/client/remote/RemoteTestSupport.h"

namespace {

using namespace remotetest;

// Plays the remote program's side of the protocol over a loopback connection and checks what the
// controller does with each message. A test logs in, sends framed byte strings, and then compares
// reply frames with exact bytes, reads the recorded posts, or reads the console text. Posts are
// kept in a list and not carried out, so the checks concern the message code and its data. The
// controller works on the socket loop while the test runs on, so a test first waits for a state, a
// number of posts or the reply to a later command. Preferences, the server manager and the shared
// files are globals that outlive a test, so entries added to those lists are taken out again.
class GUIControllerTest : public RemoteFixture {};

// The fixture has already set "ulvo" / "secret", and this replaces it with an empty pair. The
// first attempt equals the stored texts exactly, so a plain comparison would let it in; it has to
// be refused because no name is set. The last attempt is the fixture's own login, which no longer
// counts.
TEST_F(GUIControllerTest, LoginIsRefusedWhileNoNameIsSetEvenWithEmptyTexts) {
    preferences.setAdminLogin("", "");
    for (const auto& [name, password] : std::vector<std::pair<std::string, std::string>>{
             {"", ""}, {"ulvo", ""}, {"ulvo", "secret"}}) {
        ScriptedController controller(port);
        controller.send(login(name, password));
        EXPECT_TRUE(controller.closedByClient()) << name << "/" << password;
    }
    EXPECT_EQ(console.text(),
              "Invalid name and pass\nInvalid name and pass\nInvalid name and pass\n");
    EXPECT_FALSE(front->hasController());
}

TEST_F(GUIControllerTest, WrongNameOrPasswordIsRefusedAndThePasswordNeverShows) {
    // The near misses cover letter case in either text, a trailing space and an embedded zero
    // byte. The fourth password is 8 bytes long, "secret", a zero and "x"; a comparison that
    // stopped at the zero would see the right password, so the full length has to count.
    for (const auto& [name, password] :
         std::vector<std::pair<std::string, std::string>>{{"ulvo", "Secret"},
                                                          {"Ulvo", "secret"},
                                                          {"ulvo", "secret "},
                                                          {"ulvo", std::string("secret\0x", 8)},
                                                          {"ulvo", "wrongpw"}}) {
        ScriptedController controller(port);
        controller.send(login(name, password));
        EXPECT_TRUE(controller.closedByClient()) << name << "/" << password;
    }
    EXPECT_EQ(console.text().find("wrongpw"), std::string::npos);
    EXPECT_EQ(console.text().find("Secret"), std::string::npos);
    std::string expected;
    for (int i = 0; i < 5; i++)
        expected += "Invalid name and pass\n";
    EXPECT_EQ(console.text(), expected);
    EXPECT_FALSE(front->hasController());
}

TEST_F(GUIControllerTest, NoCommandRunsBeforeTheLogin) {
    // Any first message but a login closes the connection without an answer.
    for (const std::string& first :
         {frameOf(op(101)), frameOf(op(102) + str("zzz")), frameOf(op(217)), frameOf(op(225))}) {
        ScriptedController controller(port);
        controller.send(first);
        EXPECT_TRUE(controller.closedByClient());
    }
    // These checks show that the messages had no effect before the connection closed: 101 would
    // have cleared the running flag, and 102 with "zzz" would have printed the interpreter's
    // complaint. The empty console also shows that this refusal prints no line, unlike a wrong
    // name or password.
    ASSERT_NE(currentServant, nullptr);
    EXPECT_TRUE(currentServant->running.load());
    EXPECT_EQ(console.text(), "");
    EXPECT_FALSE(front->hasController());
}

TEST_F(GUIControllerTest, ALoginCutShortIsRefused) {
    // The frames themselves are complete; it is the texts inside that run out. In turn: no name at
    // all, a name announced as 4 bytes with 2 present, a password announced as 200 bytes with 6
    // present, and a length of 0xFFFF with nothing behind it.
    for (const std::string& first :
         {frameOf(op(100)), frameOf(op(100) + u16(4) + "ul"),
          frameOf(op(100) + str("ulvo") + u16(200) + "secret"), frameOf(op(100) + u16(0xFFFF))}) {
        ScriptedController controller(port);
        controller.send(first);
        EXPECT_TRUE(controller.closedByClient());
    }
    EXPECT_FALSE(front->hasController());
}

TEST_F(GUIControllerTest, TheRightLoginAttachesAndASecondControllerIsRefused) {
    auto first = loggedIn();
    // No server, no downloads, no uploads: the initial state is empty.
    EXPECT_TRUE(first->quietFor(200));
    ScriptedController second(port);
    second.send(login("ulvo", "secret"));
    EXPECT_TRUE(second.closedByClient());
    // The console text ends in a newline, while the frame that carries the same line to the
    // attached controller has none.
    EXPECT_EQ(console.text(), "Another Control attempt\n");
    // The attached controller sees the printed line too, and still answers.
    EXPECT_EQ(hex(first->frame()), hex(frameOf(op(0xB4) + str("Another Control attempt"))));
    first->send(frameOf(op(214)));
    EXPECT_EQ(hex(first->frame()), hex(frameOf(op(171) + u32(0))));
    // Once it has gone, another can log in.
    first->closeNow();
    // The loop notices the closed connection some time after closeNow(). A login sent before the
    // controller is detached would be refused as a second one, so the wait has to come first.
    ASSERT_TRUE(nettest::eventually([&] { return !front->hasController(); }));
    auto third = loggedIn();
    EXPECT_TRUE(front->hasController());
}

TEST_F(GUIControllerTest, TheInitialStateHoldsEveryDownloadOfTheConsole) {
    testsupport::TempDir dir;
    preferences.setTempDir(dir.path().c_str());
    FileMeta record;
    record.setName("a.bin");
    int32_t size = 1000;
    record.setSpecialTag(ST_SIZE, &size);
    Download* download = new Download();
    download->addRef();
    ASSERT_TRUE(download->startNew(&record));
    // A download without its data file has no record to send.
    Download* empty = new Download();
    empty->addRef();
    // Both downloads are listed before the login because the initial state is sent when the
    // controller attaches. The one without a data file goes in first, so the sender has to pass
    // over it to reach the other.
    console.downloadList.add(empty);
    console.downloadList.add(download);
    download->setPriority(2);
    FileMeta* kept = download->getPartialFile()->getFileMeta();
    recordbytes::Sink form;
    kept->toNetwork(&form);
    auto controller = loggedIn();
    EXPECT_EQ(hex(controller->frame()),
              hex(frameOf(op(188) + form.bytes() + op(2) + str(kept->getPath()))));
    // The silence shows that the download without a record produced no frame of its own, not even
    // an empty one.
    EXPECT_TRUE(controller->quietFor(200));
    // The downloads leave the console's list before their references are released, so the list
    // never holds a pointer to a freed download while the socket loop is still running.
    console.downloadList.remove(download);
    console.downloadList.remove(empty);
    download->getPartialFile()->cancel();
    download->release();
    empty->release();
}

TEST_F(GUIControllerTest, ServerCommandsPostTheirMessages) {
    auto controller = loggedIn();
    // Only the first of the two addresses sent below is made known, so that the same command takes
    // both paths: a known server is posted as an IPPort, an unknown one as null.
    serverManager.addServer(0x0200007F, 4661);
    controller->send(frameOf(op(200) + u32(0x0200007F) + u16(4661)));
    controller->send(frameOf(op(200) + u32(0x0300007F) + u16(4661)));
    controller->send(frameOf(op(201)));
    controller->send(frameOf(op(204)));
    std::vector<Posted> posts = postsOnce(4);
    ASSERT_EQ(posts.size(), 4u);
    EXPECT_EQ(posts[0].code, 2);
    ASSERT_NE(posts[0].data, nullptr);
    EXPECT_EQ(static_cast<IPPort*>(posts[0].data)->ip, 0x0200007Fu);
    EXPECT_EQ(static_cast<IPPort*>(posts[0].data)->port, 4661);
    // An unknown server: connect to the best one.
    EXPECT_EQ(posts[1].code, 2);
    EXPECT_EQ(posts[1].data, nullptr);
    EXPECT_EQ(posts[2].code, 3);
    EXPECT_EQ(posts[3].code, 7);
    // The server manager is global, and ServerListEditsAndPreferences expects an empty list at its
    // end, so a server left here would change that test's reply.
    serverManager.removeServer(0x0200007F, 4661);
}

TEST_F(GUIControllerTest, ServerListEditsAndPreferences) {
    auto controller = loggedIn();
    controller->send(frameOf(op(222) + u32(0x0400007F) + u16(4000)));
    controller->send(frameOf(op(223) + u32(0x0400007F) + u16(4000) + op(2)));
    controller->send(frameOf(op(223) + u32(0x0400007F) + u16(4000) + op(5)));
    controller->send(frameOf(op(213)));
    const std::string reply = controller->frame();
    ServerList* servers = serverManager.getServers();
    {
        LLsafe::Held held(servers->getList());
        ServerMeta* server = servers->find(0x0400007F, 4000);
        ASSERT_NE(server, nullptr);
        // Preference 5 changed nothing after 2.
        EXPECT_EQ(server->preference, 2);
    }
    recordbytes::Sink expected;
    serverManager.getServers()->toNetwork(&expected);
    EXPECT_EQ(hex(reply), hex(frameOf(op(170) + expected.bytes())));
    controller->send(frameOf(op(221) + u32(0x0400007F) + u16(4000)));
    controller->send(frameOf(op(212)));
    controller->send(frameOf(op(213)));
    EXPECT_EQ(hex(controller->frame()), hex(frameOf(op(170) + u32(0))));
}

TEST_F(GUIControllerTest, SearchesArePostedAsNewTreesAndExtendedWithTheLast) {
    auto controller = loggedIn();
    // Before any search, extending posts the controller's empty search.
    controller->send(frameOf(op(203)));
    const std::string tree = op(1) + str("music");
    controller->send(frameOf(op(202) + tree));
    controller->send(frameOf(op(203)));
    controller->send(frameOf(op(205) + op(1) + str("video")));
    controller->send(frameOf(op(206)));
    std::vector<Posted> posts = postsOnce(5);
    ASSERT_EQ(posts.size(), 5u);
    EXPECT_EQ(posts[0].code, 8);
    EXPECT_EQ(static_cast<Search*>(posts[0].data)->getRoot(), nullptr);
    EXPECT_EQ(posts[1].code, 5);
    EXPECT_EQ(posts[2].code, 8);
    // Extending posts the same Search object again, not a copy. Each post carries a reference of
    // its own, which the recording controller gives back in freeAll(); until then the objects stay
    // alive and their addresses can be compared.
    EXPECT_EQ(posts[1].data, posts[2].data);
    recordbytes::Sink written;
    static_cast<Search*>(posts[1].data)->toNetwork(&written);
    EXPECT_EQ(hex(written.bytes()), hex(tree));
    EXPECT_EQ(posts[3].code, 6);
    EXPECT_EQ(posts[4].code, 9);
    EXPECT_EQ(posts[3].data, posts[4].data);
    EXPECT_NE(posts[1].data, posts[3].data);
    // An unreadable tree is dropped with a line; the last search stays.
    controller->send(frameOf(op(202) + op(9)));
    controller->send(frameOf(op(203)));
    // The recorded list keeps growing, so 6 means the five earlier posts and one new one. Had the
    // unreadable tree been posted or kept, the sixth entry would not hold the search from command
    // 205.
    posts = postsOnce(6);
    ASSERT_EQ(posts.size(), 6u);
    EXPECT_EQ(posts[5].data, posts[3].data);
    EXPECT_NE(console.text().find("Damaged search from the remote controller.\n"),
              std::string::npos);
}

TEST_F(GUIControllerTest, DownloadsByKeptResultAndByRecord) {
    auto controller = loggedIn();
    FileList* results = new FileList();
    FileMeta* result = new FileMeta();
    for (int i = 0; i < 16; i++)
        result->hash.bytes[i] = uint8_t(0x30 + i);
    result->setName("a.mp3");
    results->add(result);
    front->searchResults(results, false);
    // Handing the results to the front also sends a frame to the attached controller. It is read
    // away here, because the later check for silence would otherwise find it.
    controller->frame();
    // Not among the kept results: nothing.
    controller->send(frameOf(op(207) + hash16(0x50)));
    controller->send(frameOf(op(207) + hash16(0x30)));
    controller->send(frameOf(op(226) + fileRecord(hash16(0x60), "b.avi")));
    // A record that cannot be read is dropped.
    controller->send(frameOf(op(226) + hash16(0x60) + u32(0) + u16(0) + u32(1) + op(9)));
    controller->send(frameOf(op(212)));
    // The second post comes from the readable record, so it may be seen while the unreadable one
    // is still waiting to be handled. The quiet period gives the remaining messages time, and the
    // posts are then read again to show that no third one followed.
    std::vector<Posted> posts = postsOnce(2);
    EXPECT_TRUE(controller->quietFor(200));
    posts = lastController()->posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].code, 10);
    FileMeta* copy = static_cast<FileMeta*>(posts[0].data);
    // The receiver of the message deletes the record it gets, so the post must hold a copy.
    // Posting the kept result itself would leave the front with a freed record.
    EXPECT_NE(copy, front->findResult(copy->hash));
    EXPECT_STREQ(copy->getName(), "a.mp3");
    EXPECT_EQ(posts[1].code, 10);
    EXPECT_STREQ(static_cast<FileMeta*>(posts[1].data)->getName(), "b.avi");
}

TEST_F(GUIControllerTest, UnknownDownloadsAndServersChangeNothing) {
    auto controller = loggedIn();
    for (const std::string& message :
         {frameOf(op(208) + hash16(1)), frameOf(op(209) + hash16(1)), frameOf(op(210) + hash16(1)),
          frameOf(op(211) + hash16(1) + op(3)), frameOf(op(227) + hash16(1)),
          frameOf(op(216) + u16(500)), frameOf(op(221) + u32(0x0900007F) + u16(1)),
          frameOf(op(223) + u32(0x0900007F) + u16(1) + op(1))})
        controller->send(message);
    // No reply, no post, and the connection is still there.
    controller->send(frameOf(op(214)));
    // The answer to 214 being the first frame shows that none of the messages before it replied.
    // As they were handled earlier, the posts can be checked at once.
    EXPECT_EQ(hex(controller->frame()), hex(frameOf(op(171) + u32(0))));
    EXPECT_TRUE(lastController()->posts().empty());
}

TEST_F(GUIControllerTest, OptionsReplyToExactBytes) {
    testsupport::TempDir dir;
    preferences.setUserName("ulvo");
    preferences.setIncomingDir(dir.file("in").c_str());
    preferences.setTempDir(dir.file("tmp").c_str());
    preferences.userMaxDownF = 12.5f;
    preferences.userMaxUpF = 0;
    preferences.port = 4662;
    preferences.maxCon = 45;
    preferences.adminDoorPort = 4663;
    preferences.lineDown = 1.5f;
    auto controller = loggedIn();
    controller->send(frameOf(op(225)));
    const std::string reply = controller->frame();
    const std::string in = dir.file("in"), tmp = dir.file("tmp");
    // The 5 bytes are the frame header. The 44 are the fixed part: 15 up to the connection limit,
    // 6 for the three text lengths, 5 flags, 2 for the port, 4 for the number after it and 12 for
    // the build date, line speed and process id. The last 4 are the letters of "ulvo".
    ASSERT_EQ(reply.size(), 5 + 44 + 4 + in.size() + tmp.size());
    const std::string head = op(199) + u16(1658) + f32(12.5f) + f32(0) + u16(4662) + u16(45) +
                             str("ulvo") + str(tmp) + str(in) + op(preferences.autoConnect) +
                             op(preferences.servRemove) + op(preferences.pmAllow) +
                             op(preferences.saveCor) + op(preferences.verifyCancel) + u16(4663) +
                             u32(45);
    EXPECT_EQ(hex(reply.substr(5, head.size())), hex(head));
    EXPECT_EQ(hex(reply.substr(5 + head.size())),
              hex(u32(GUIController::buildDate(__DATE__)) + f32(1.5f) + u32(uint32_t(getpid()))));
    preferences.userMaxDownF = 0;
}

TEST_F(GUIControllerTest, SharedListsAndStatisticsReplies) {
    auto controller = loggedIn();
    controller->send(frameOf(op(215)));
    const std::string dirs = controller->frame();
    LL expectedDirs;
    clientApp.getSharedDirs(&expectedDirs);
    // The count is written before the loop because the loop empties the list. The texts belong to
    // the caller and are deleted as they are taken out.
    std::string body = u16(unsigned(expectedDirs.count()));
    while (void* d = expectedDirs.removeAt(0)) {
        body += str(static_cast<zq_str*>(d)->get());
        delete static_cast<zq_str*>(d);
    }
    EXPECT_EQ(hex(dirs), hex(frameOf(op(172) + body)));

    FileMeta* shared = new FileMeta();
    shared->setName("s.txt");
    clientApp.sharedFiles.add(shared);
    controller->send(frameOf(op(224)));
    EXPECT_EQ(hex(controller->frame()),
              hex(frameOf(op(173) + u32(1) + fileRecord(std::string(16, '\0'), "s.txt"))));
    // The shared list is global, so the record has to leave it before it is deleted.
    clientApp.sharedFiles.remove(shared);
    delete shared;

    preferences.setClientID(0x0A00007F);
    controller->send(frameOf(op(228)));
    const std::string stats = controller->frame();
    ASSERT_EQ(stats.size(), 5u + 21u);
    EXPECT_EQ(uint8_t(stats[5]), 175);
    // Offsets count from the start of the frame, so 5 + 13 is byte 13 of the payload, behind the
    // 5-byte header.
    EXPECT_EQ(hex(stats.substr(5 + 13, 4)), hex(u32(0x0A00007F)));
    // The controller's own connection and the two listeners are open.
    EXPECT_EQ(hex(stats.substr(5 + 19, 2)), hex(u16(0)));
}

TEST_F(GUIControllerTest, AConsoleLineRunsAndItsPrintedLineReachesBoth) {
    auto controller = loggedIn();
    controller->send(frameOf(op(102) + str("zzz")));
    // The text already ends in a newline and printing adds another on the console. The controller
    // gets the text with its own newline but without the added one.
    const std::string text = "Unrecognized command. type ? for help\n";
    EXPECT_EQ(hex(controller->frame()), hex(frameOf(op(0xB4) + str(text))));
    EXPECT_EQ(console.text(), text + "\n");
}

TEST_F(GUIControllerTest, AConsoleLineWithANulByteIsRefusedAndTheLinkStays) {
    auto controller = loggedIn();
    controller->send(frameOf(op(102) + str(std::string("zzz\0q", 5))));
    EXPECT_EQ(hex(controller->frame()), hex(frameOf(op(0xB4) + str("Invalid arguments."))));
    EXPECT_EQ(console.text(), "Invalid arguments.\n");
    controller->send(frameOf(op(214)));
    EXPECT_EQ(hex(controller->frame()), hex(frameOf(op(171) + u32(0))));
}

TEST_F(GUIControllerTest, StopClearsTheInterpretersRunningFlag) {
    auto controller = loggedIn();
    ASSERT_NE(currentServant, nullptr);
    // Pushing is switched on first so that the stop has a status thread to end as well as the flag
    // to clear.
    controller->send(frameOf(op(217)));
    controller->send(frameOf(op(101)));
    ASSERT_TRUE(nettest::eventually([] { return !currentServant->running.load(); }));
    ASSERT_TRUE(nettest::eventually(
        [&] { return lastController()->getStatusThread()->getState() == Thread::STOPPED; }));
}

TEST_F(GUIControllerTest, AnEmptyStoredPasswordLogsNobodyIn) {
    preferences.setAdminLogin("ulvo", "");
    for (const char* password : {"", "secret", " "}) {
        ScriptedController controller(port);
        controller.send(login("ulvo", password));
        EXPECT_TRUE(controller.closedByClient()) << password;
    }
    EXPECT_FALSE(front->hasController());
    EXPECT_EQ(console.text(),
              "Invalid name and pass\nInvalid name and pass\nInvalid name and pass\n");
}

TEST_F(GUIControllerTest, TheControllersQuitLineStopsWithoutReadingTheConsole) {
    // The interpreter's input is a pipe nobody writes to: a confirmation
    // that read it would hold the socket loop for ever.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    FILE* input = fdopen(ends[0], "r");
    ASSERT_NE(input, nullptr);
    servant.setInput(input);
    servant.addCommand("q", &Servant::quitCommand);
    auto controller = loggedIn();
    controller->send(frameOf(op(102) + str("q")));
    ASSERT_TRUE(nettest::eventually([] { return !currentServant->running.load(); }));
    EXPECT_EQ(hex(controller->frame()),
              hex(frameOf(op(0xB4) + str("Are you sure you want to exit?(y or n): "))));
    // The loop still serves the controller.
    controller->send(frameOf(op(214)));
    EXPECT_EQ(hex(controller->frame()), hex(frameOf(op(171) + u32(0))));
    servant.setInput(stdin);
    fclose(input);
    close(ends[1]);
}

TEST_F(GUIControllerTest, LoginsBeyondFourWaitingAreClosedUncheckedAndTheOthersAnswered) {
    // Seven links send a login at once; the gate holds four waiting (and
    // checks one at a time), so at least two are closed without a check.
    std::vector<std::unique_ptr<ScriptedController>> links;
    for (int i = 0; i < 7; i++) {
        links.push_back(std::make_unique<ScriptedController>(port));
        links.back()->send(login("ulvo", "wrong" + std::to_string(i)));
    }
    int closed = 0;
    for (auto& link : links)
        closed += link->closedByClient() ? 1 : 0;
    EXPECT_EQ(closed, 7);
    // Every checked login said so; the ones closed unchecked said nothing.
    const std::string text = console.text();
    int refused = 0;
    for (size_t at = text.find("Invalid name and pass"); at != std::string::npos;
         at = text.find("Invalid name and pass", at + 1))
        refused++;
    EXPECT_GE(refused, 1);
    EXPECT_LE(refused, 5);
    EXPECT_EQ(front->getLoginGate()->checksRun(), static_cast<uint64_t>(refused));
    // A right login afterwards still gets in.
    auto good = loggedIn();
    EXPECT_TRUE(front->hasController());
}

TEST_F(GUIControllerTest, MalformedMessagesEndTheConnectionOrAreIgnored) {
    // Cut short: the connection goes.
    for (const std::string& message :
         {frameOf(op(102) + u16(10) + "abc"), frameOf(op(200) + u32(1)), frameOf(op(207) + "short"),
          frameOf(op(211) + hash16(0)), frameOf(op(223) + u32(1) + u16(2)),
          frameOf(op(216) + op(1)), frameOf(op(102) + u16(0xFFFF))}) {
        // Each message needs a fresh login because the one before it ended the connection. The
        // wait at the end of the loop lets the old controller detach; without it the next login
        // could be refused as a second controller.
        auto controller = loggedIn();
        controller->send(message);
        EXPECT_TRUE(controller->closedByClient()) << hex(message);
        ASSERT_TRUE(nettest::eventually([&] { return !front->hasController(); }));
    }
    // An opcode of no command, or the login again: the default debug line,
    // the connection stays.
    console.clear();
    front->verbose = true;
    auto controller = loggedIn();
    controller->send(frameOf(op(150)));
    controller->send(frameOf(op(100) + str("ulvo") + str("secret")));
    controller->send(frameOf(op(214)));
    // The first frame is the answer to 214, so the two debug lines went to the console and not to
    // the controller, unlike ordinary printed lines.
    EXPECT_EQ(hex(controller->frame()), hex(frameOf(op(171) + u32(0))));
    EXPECT_EQ(console.text(),
              "Unknown msg from Connection: 150\nUnknown msg from Connection: 100\n");
    front->verbose = false;
}

TEST_F(GUIControllerTest, PushCommandsStartOnePusherAndStopItWhenBothAreOff) {
    auto controller = loggedIn();
    GUIController* remote = lastController();
    UIStatusThread* pusher = remote->getStatusThread();
    controller->send(frameOf(op(217)));
    ASSERT_TRUE(nettest::eventually([&] { return pusher->getState() == Thread::RUNNING; }));
    const auto started = std::chrono::steady_clock::now();
    // Uploads have to be switched on before the first period is over, or the first frame would
    // hold downloads alone. Both commands share one thread, which sends the two frames one after
    // the other.
    controller->send(frameOf(op(219)));
    // Uploads first, then downloads; both lists empty.
    EXPECT_EQ(hex(controller->frame()), hex(frameOf(op(198) + u16(0))));
    const auto first = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(hex(controller->frame()), hex(frameOf(op(197) + u16(0))));
    // One period, with a tolerant lower bound.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(first).count(), 2500);
    controller->send(frameOf(op(218)));
    // The test waits for the flag before looking at the thread; otherwise it could see the thread
    // running merely because 218 had not been handled yet. Uploads are still on, so the thread has
    // to go on until 220.
    ASSERT_TRUE(nettest::eventually([&] { return !remote->pushesDownloads(); }));
    EXPECT_EQ(pusher->getState(), Thread::RUNNING);
    controller->send(frameOf(op(220)));
    ASSERT_TRUE(nettest::eventually([&] { return pusher->getState() == Thread::STOPPED; }));
}

TEST_F(GUIControllerTest, StatusRecordsDescribeTheConsolesLists) {
    auto controller = loggedIn();
    GUIController* remote = lastController();
    // The short period is set before 217 starts the pusher, so the first status arrives after
    // about 50 ms instead of a full default period.
    remote->getStatusThread()->setPeriod(50);
    Download* download = new Download();
    download->addRef();
    download->setRate(2.5f);
    console.downloadList.add(download);
    controller->send(frameOf(op(217)));
    // Index 0, the queued state's code, 2.5 KB/s, nothing transferred, no
    // availability before the progress knows the file, no sources.
    const std::string status = controller->frame();
    // The record is 13 bytes: index 2, state 1, rate 4, transferred 4, availability 1 and sources
    // 1. With the opcode and the 2-byte count the payload is 16, which is the 0x10 in the header
    // below.
    ASSERT_EQ(status.size(), 5u + 3u + 13u);
    EXPECT_EQ(hex(status.substr(0, 10)),
              hex(std::string("\xE3\x10\0\0\0", 5) + op(197) + u16(1) + u16(0)));
    EXPECT_EQ(uint8_t(status[10]), uint8_t(download->statusCode()));
    EXPECT_EQ(hex(status.substr(11)), hex(f32(2.5f) + u32(0) + op(0) + op(0)));
    controller->send(frameOf(op(218)));
    // The pusher reads the console's list, so it has to be stopped before the download is removed
    // and released.
    ASSERT_TRUE(nettest::eventually(
        [&] { return remote->getStatusThread()->getState() == Thread::STOPPED; }));
    console.downloadList.remove(download);
    download->release();
}

TEST_F(GUIControllerTest, ControllerTrafficIsNeitherThrottledNorCounted) {
    // Limits so low that every cycle's budget is 0: other connections move
    // nothing, the controller's link still does.
    preferences.userMaxUpF = 0.0001f;
    preferences.userMaxDownF = 0.0001f;
    auto controller = loggedIn();
    controller->send(frameOf(op(214)));
    EXPECT_EQ(hex(controller->frame()), hex(frameOf(op(171) + u32(0))));
    // The answer is written inside the step; the counters are cleared as
    // the step ends, which may be just after the answer has arrived here.
    GUIController* remote = lastController();
    EXPECT_TRUE(nettest::eventually([&] {
        return remote->getBytesSent() == 0 && remote->getBytesReceived() == 0;
    })) << remote->getBytesSent()
        << " sent, " << remote->getBytesReceived() << " received";
    preferences.userMaxUpF = 0;
    preferences.userMaxDownF = 0;
}

TEST(GUIControllerBuildDate, DateTexts) {
    struct Case {
        const char* text;
        uint32_t value;
    };
    // The value is (year - 2000) * 65536 + month * 256 + day, so Jun 28 2002 gives 131072 + 1536 +
    // 28 = 0x2061C. The first three letters decide the month, which is why "Junk" counts as June.
    // A year before 2000, an unknown month, a day outside the range, a missing year and a null
    // text give 0.
    for (const Case& c : std::vector<Case>{
             {"Jun 28 2002", 0x2061C},
             {"Jan  1 2000", 0x101},
             {"Dec 31 2026", 26 * 65536 + 12 * 256 + 31},
             {"Junk 5 2010", 10 * 65536 + 6 * 256 + 5},
             {"Dec 31 1999", 0},
             {"Foo 1 2002", 0},
             {"Jun 32 2002", 0},
             {"Jun 0 2002", 0},
             {"Jun 28", 0},
             {"", 0},
             {nullptr, 0},
         })
        EXPECT_EQ(GUIController::buildDate(c.text), c.value) << (c.text ? c.text : "null");
}

}  // namespace
