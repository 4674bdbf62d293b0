// What the real program takes from its console and shows on it: every
// refused argument says so and changes nothing (through the console, then in
// the saved files), commands given as start-up arguments see the saved
// state, and text from a server reaches the terminal with its control bytes
// shown as "?".
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "client/settings/Preferences.h"
#include "framework/SpecialTagTable.h"
#include "tests/e2e/harness/ClientProcess.h"
#include "tests/e2e/harness/ScriptedServer.h"
#include "tests/e2e/harness/Steps.h"
#include "tests/e2e/harness/Wire.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using harness::ClientOptions;
using harness::ClientProcess;
using harness::ScriptedServer;

// Drives the real client through the test harness and checks both what it prints and what it
// saves. Commands go to a running client, and each wait looks for the expected answer in the
// collected output. Saved files are read only after the client has quit. The last test adds a
// scripted server whose message and file name carry control bytes, and follows them to the
// terminal output.
size_t occurrences(const std::string& text, const std::string& piece) {
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping copies count: "aa" is found
    // twice in "aaa".
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        n++;
    return n;
}

TEST(ConsoleInputProgram, RefusedArgumentsSayWhyAndChangeNothing) {
    ClientProcess client;
    client.start();
    ASSERT_TRUE(client.waitFor("> ")) << client.output();
    // This file lets the accepted "lang elsewhere" row succeed. It also gives the row with the
    // zero byte its point: cut off at that byte, the argument would name this existing file and be
    // accepted.
    testsupport::writeFile(client.file("elsewhere.str"), "x\n");
    // A named pipe nobody writes to: reading it would wait for ever.
    ASSERT_EQ(mkfifo(client.file("pipe.str").c_str(), 0600), 0);
    const std::string temp = client.tempDir();
    const std::string incoming = client.incomingDir();
    const std::string invalid = "Invalid arguments.\n";
    // The "n" command answers without the full stop that the other commands print.
    const std::string invalidServer = "Invalid arguments\n";
    // All rows go to one client in this order, so a row that wrongly changed something would still
    // show in the saved files checked at the end.
    const struct {
        std::string line;
        std::string answer;
    } table[] = {
        {"n 300.1.1.1", invalidServer},
        {"n 1.2.3.4x", invalidServer},
        {"n 127.0.0.1:34997", invalidServer},
        {"n 1.2.3", invalidServer},
        {"n 1.2.3.4 0", invalidServer},
        {"n 1.2.3.4 65536", invalidServer},
        {"n 1.2.3.4 80x", invalidServer},
        {"line -5", invalid},
        {"line ten", invalid},
        {"mcon -5", invalid},
        {"mcon 5x", invalid},
        {"port 0", invalid},
        {"port 65536", invalid},
        {"port 4662x", invalid},
        {"aport -1", invalid},
        {"dumax 10 x", invalid},
        {"dumax -1 10", invalid},
        {"lang ../evil", invalid},
        {"lang /etc/passwd", invalid},
        {"lang ..", invalid},
        {"lang nosuch", "Language file nosuch.str was not loaded; the texts in use are kept.\n"},
        {"lang pipe", "Language file pipe.str was not loaded; the texts in use are kept.\n"},
        {std::string("lang elsewhere") + '\0' + "/../x", invalid},
        {"temp " + client.file("pref.met") + "/x",
         invalid + "Temp directory is now: " + temp + "\n"},
        {"in " + client.file("pref.met"),
         invalid + "Incoming directory is now: " + incoming + "\n"},
        {"b x", "Invalid server number\n\n"},
        {"c 1x", "Invalid server number\n\n"},
        {"d 1x", "Invalid Result number\n\n"},
        {"m 1x p", "Invalid Download number.\n\n"},
        {"u x", "Invalid Directory number.\n\n"},
        // What is accepted still is.
        {"lang elsewhere", "ok.\n"},
        {"n 10.0.0.1 4661", "10.0.0.1 added\n\n"},
    };
    for (const auto& row : table) {
        // Many rows share the same answer, so the wait must look only at output from here on;
        // otherwise an earlier row's answer would satisfy it.
        const size_t from = client.mark();
        client.send(row.line);
        // The prompt joined to the answer shows that the command has finished and printed nothing
        // more after it.
        EXPECT_TRUE(client.waitFor(row.answer + "> ", 30s, from)) << row.line << "\n"
                                                                  << client.output().substr(from);
    }
    // The client has to end before its files are read, so that no later save can change them.
    EXPECT_EQ(client.quit(), 1);

    initSpecialTags();
    Preferences prefs(client.dir().c_str());
    ASSERT_TRUE(prefs.load());
    EXPECT_EQ(prefs.lineDown.load(), 0.0f);
    // The table tries "-5" and "5x" for this setting; 45 is the value a first run writes.
    EXPECT_EQ(prefs.maxCon.load(), 45);
    EXPECT_EQ(prefs.port.load(), client.peerPort());
    EXPECT_EQ(prefs.adminDoorPort.load(), client.controllerPort());
    EXPECT_EQ(std::string(prefs.getTempDir().get()), temp);
    EXPECT_EQ(std::string(prefs.getIncomingDir().get()), incoming);
    // The one setting here that an accepted row changed.
    EXPECT_STREQ(prefs.getLanguageFile().get(), "elsewhere.str");
    // Only the one good server: 0x0E, a count of 1, its record.
    const std::string servers = testsupport::readFile(client.file("server.met"));
    // One leading byte and four bytes of count make five, so the read at offset 1 stays inside the
    // string.
    ASSERT_GE(servers.size(), 5u);
    EXPECT_EQ(wire::readU32(servers, 1), 1u);
}

TEST(ConsoleInputProgram, StartUpCommandsRunAfterTheSavedDirectoriesAreLoaded) {
    testsupport::TempDir shared;
    testsupport::TempDir added;
    ClientOptions options;
    options.sharedDirs = {shared.path()};
    ClientProcess client(options);
    client.start({"a " + added.path(), "vs"});
    ASSERT_TRUE(client.waitFor("> ")) << client.output();
    // The argument "vs" already lists the saved directory with the new one.
    const std::string out = client.output();
    EXPECT_NE(out.find(shared.path()), std::string::npos) << out;
    EXPECT_NE(out.find(added.path()), std::string::npos) << out;
    EXPECT_EQ(client.quit(), 1);
    const std::string share = testsupport::readFile(client.file("share.dat"));
    // Exactly one copy: the saved directory is neither lost when "a" adds another nor written
    // twice.
    EXPECT_EQ(occurrences(share, shared.path()), 1u) << share;
    EXPECT_EQ(occurrences(share, added.path()), 1u) << share;
    // The incoming directory is in neither list given by this test, yet it must be saved once too.
    EXPECT_EQ(occurrences(share, client.incomingDir()), 1u) << share;
}

TEST(ConsoleInputProgram, ServerTextAndResultNamesShowControlBytesAsQuestionMarks) {
    const std::string evil = "\x1b]0;owned\x07name\x1b[31mred\x1b[0m\r.bin";
    // Each control byte becomes one "?", five in all: three escapes, the bell and the carriage
    // return. The printable rest, such as "[31m", stays and is plain text without its escape.
    const std::string shown = "?]0;owned?name?[31mred?[0m?.bin";
    ScriptedServer server;
    server.addResult(wire::fileRecord(std::string(16, '\x11'), evil, 1000));
    ClientOptions options;
    options.servers = {server.port()};
    ClientProcess client(options);
    ASSERT_TRUE(startConnected(client, server)) << client.output();
    server.sendFrame(server.loginLink(),
                     ScriptedServer::serverMessage("hello \x1b[2J\x1b]0;t\x07"));
    ASSERT_TRUE(client.waitFor("hello ?[2J?]0;t?")) << client.output();
    client.send("s name");
    // The results must have arrived before "vr" is sent, or the view could still be empty.
    ASSERT_TRUE(client.waitFor("Results returned\n")) << client.output();
    // Marked after the search, so that the name has to come from the view itself.
    const size_t from = client.mark();
    client.send("vr");
    ASSERT_TRUE(client.waitFor(shown, 30s, from)) << client.output();
    EXPECT_EQ(client.quit(), 1);
    const std::string raw = client.rawOutput();
    // The cast matters where char is signed: a byte from 0x80 up would be negative there and count
    // as a control byte. Newline and tab are the only bytes below 0x20 let through.
    for (const char c : raw)
        EXPECT_TRUE(c == '\n' || c == '\t' || static_cast<unsigned char>(c) >= 0x20)
            << static_cast<int>(c);
    EXPECT_EQ(raw.find('\x1b'), std::string::npos);
    EXPECT_EQ(raw.find('\x07'), std::string::npos);
}

}  // namespace
