// The console commands that change and show the preferences.
#include "console/SettingsCommands.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "client/pool/DLPool.h"
#include "client/download/Download.h"
#include "client/settings/Preferences.h"
#include "tests/console/ConsoleFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using consoletest::ConsoleTest;

// Runs the console's preference commands and compares the reply with what the global preferences
// hold afterwards. For refused input the tests mostly store a known value first, then check that
// the error is printed and that the value survived. Several tests also touch state outside the
// preferences, such as the language texts, the download pool and the file system, and undo those
// changes themselves. The vo view is checked as text, apart from the commands that set its values.
const char kInvalid[] = "Invalid arguments.\n";
// The reply speaks of a restart, yet the preference itself changes at once, as the port tests
// check.
const char kPort[] = "Port will change when you restart.\n";

// Building a std::string from a null pointer is undefined, so an unset value is read as "". The
// comparisons below therefore cannot tell null from empty.
std::string text(const zq_str& value) {
    return value.get() != nullptr ? value.get() : "";
}

// Keeps the global preferences' values that these tests change and puts
// them back afterwards.
class SettingsTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        name = text(preferences.getUserName());
        up = preferences.userMaxUpF;
        down = preferences.userMaxDownF;
        lineDown = preferences.lineDown;
        autoConnect = preferences.autoConnect;
        saveCor = preferences.saveCor;
        servRemove = preferences.servRemove;
        maxCon = preferences.maxCon;
        port = preferences.port;
        adminPort = preferences.adminDoorPort;
        temp = text(preferences.getTempDir());
        incoming = text(preferences.getIncomingDir());
        // Both limits start at 0 whatever the preferences held. This has to come after the copies
        // above, or TearDown would put back the zeros.
        preferences.userMaxUpF = 0;
        preferences.userMaxDownF = 0;
    }
    void TearDown() override {
        // A name that was null before the test comes back as an empty string, because text()
        // turned it into one.
        preferences.setUserName(name.c_str());
        // Assigned directly, because going through dumax would apply the ratio rules and could
        // change the restored download limit.
        preferences.userMaxUpF = up;
        preferences.userMaxDownF = down;
        preferences.lineDown = lineDown;
        preferences.autoConnect = autoConnect;
        preferences.saveCor = saveCor;
        preferences.servRemove = servRemove;
        preferences.maxCon = maxCon;
        preferences.setPort(port);
        preferences.adminDoorPort = adminPort;
        // SetUp keeps no copy of the login, so it is cleared here, which also stops a login set by
        // one test from showing in another's vo output.
        preferences.setAdminLogin("", "");
        // The directories are put back while the fixture still exists, so the preferences stop
        // naming paths inside dir before dir is destroyed.
        preferences.setTempDir(temp.c_str());
        preferences.setIncomingDir(incoming.c_str());
        ui.verbose = false;
        ConsoleTest::TearDown();
    }
    std::string name, temp, incoming;
    float up = 0, down = 0, lineDown = 0;
    int autoConnect = 0, saveCor = 0, servRemove = 0, maxCon = 0, port = 0, adminPort = 0;
    testsupport::TempDir dir;
};

TEST_F(SettingsTest, NameAndLanguageNeedTheirWord) {
    EXPECT_EQ(run("name"), kInvalid);
    // Only the first word becomes the name; the rest of the line is dropped without an error.
    EXPECT_EQ(run("name bob the second"), "ok.\n");
    EXPECT_EQ(text(preferences.getUserName()), "bob");
    EXPECT_EQ(run("lang"), kInvalid);
}

// The download limit is typed first, the upload limit second. "dumax 20 4" has an upload limit
// below 5, so the download limit is cut to 3 * 4 = 12. An upload limit of 8 allows up to 32: 30
// stays and 50 becomes 32. The refused rows all expect 0 and 20, which "dumax 0 20" left behind,
// so the order of the rows matters.
TEST_F(SettingsTest, BandwidthLimitsAsTable) {
    const struct {
        const char* line;
        std::string output;
        float down;  // afterwards
        float up;
    } cases[] = {
        {"dumax 100 50", "Done.\n", 100, 50},
        // The upload limit goes first, then the ratio rules bound the
        // download limit: three times an upload limit below 5.
        {"dumax 20 4", "Done.\n", 12, 4},
        {"dumax 0 0", "Done.\n", 0, 0},
        {"dumax 30 8", "Done.\n", 30, 8},
        {"dumax 50 8", "Done.\n", 32, 8},
        // Only whole numbers; anything else changes neither limit.
        {"dumax 0 20", "Done.\n", 0, 20},
        {"dumax x 20", kInvalid, 0, 20},
        {"dumax 10 20k", kInvalid, 0, 20},
        {"dumax 10", kInvalid, 0, 20},
        {"dumax", kInvalid, 0, 20},
        // Below 0 is refused, and neither limit changes.
        {"dumax -1 10", kInvalid, 0, 20},
        {"dumax 10 -1", kInvalid, 0, 20},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.line), c.output) << c.line;
        // Exact comparison of floats works here because whole numbers this small have exact float
        // values.
        EXPECT_EQ(preferences.userMaxDownF.load(), c.down) << c.line;
        EXPECT_EQ(preferences.userMaxUpF.load(), c.up) << c.line;
    }
}

TEST_F(SettingsTest, LineSpeed) {
    EXPECT_EQ(run("line"), kInvalid);
    EXPECT_EQ(run("line 128"), "Done.\n");
    EXPECT_EQ(preferences.lineDown.load(), 128.0f);
    // The stored 128 is what shows that a refused line changes nothing. "12x" would give 12 if
    // reading stopped at the first character that is not a digit.
    for (const char* line : {"line fast", "line -5", "line 12x", "line 99999999999"}) {
        EXPECT_EQ(run(line), kInvalid) << line;
        EXPECT_EQ(preferences.lineDown.load(), 128.0f) << line;
    }
    // Zero is a valid speed, unlike a negative one.
    EXPECT_EQ(run("line 0"), "Done.\n");
    EXPECT_EQ(preferences.lineDown.load(), 0.0f);
}

TEST_F(SettingsTest, OnOffCommandsAsTable) {
    const struct {
        const char* word;
        // A pointer to the atomic lets one loop set and read all three preferences.
        std::atomic<int>* setting;
    } commands[] = {
        {"auto", &preferences.autoConnect},
        {"save", &preferences.saveCor},
        {"asr", &preferences.servRemove},
    };
    // Only a leading "-" switches off; anything else, even "0", switches on. Each argument carries
    // its own leading blank, so the empty one gives the bare command word.
    const struct {
        const char* argument;
        int value;
    } arguments[] = {{"", 1}, {" -", 0}, {" on", 1}, {" -off", 0}, {" 0", 1}, {" - x", 0}};
    for (const auto& command : commands) {
        for (const auto& argument : arguments) {
            *command.setting = 1 - argument.value;
            // The setting has just been given the opposite value, so a command that did nothing
            // would fail the check below.
            EXPECT_EQ(run(std::string(command.word) + argument.argument), "");
            EXPECT_EQ(command.setting->load(), argument.value) << command.word << argument.argument;
        }
    }
    // Verbose is a field of ui and not a preference, so it is tested apart from the table.
    ui.verbose = false;
    EXPECT_EQ(run("verbose"), "");
    EXPECT_TRUE(ui.verbose.load());
    EXPECT_EQ(run("verbose -"), "");
    EXPECT_FALSE(ui.verbose.load());
}

TEST_F(SettingsTest, MaxConnectionsOnlyFromACompleteNumber) {
    preferences.maxCon = 45;
    // The pair of quotes passes an argument with no characters. "+5" is refused although 5 would
    // be a valid number, and 99999999999 does not fit in 32 bits.
    for (const char* line :
         {"mcon", "mcon 12a", "mcon x", "mcon -5", "mcon \"\"", "mcon 99999999999", "mcon +5"}) {
        EXPECT_EQ(run(line), kInvalid) << line;
        EXPECT_EQ(preferences.maxCon.load(), 45) << line;
    }
    EXPECT_EQ(run("mcon 30"), "Done.\n");
    EXPECT_EQ(preferences.maxCon.load(), 30);
}

TEST_F(SettingsTest, PassSetsOrClearsTheLoginAndTheViewHidesIt) {
    EXPECT_EQ(run("pass ulvo korbinu"), "");
    EXPECT_EQ(text(preferences.getAdminName()), "ulvo");
    EXPECT_TRUE(preferences.checkAdminLogin("ulvo", "korbinu"));
    const std::string shown = run("vo");
    // The mask has eight asterisks while the password has seven letters, so it does not give the
    // length away.
    EXPECT_NE(shown.find("AdminName:\t\tulvo\nAdminPass:\t\t********\n"), std::string::npos)
        << shown;
    EXPECT_EQ(shown.find("korbinu"), std::string::npos);
    // PBKDF2 is a function for deriving keys from passwords; its name in the output would mean
    // that the stored form of the password was being printed.
    EXPECT_EQ(shown.find("pbkdf2"), std::string::npos);

    // A name alone clears both.
    EXPECT_EQ(run("pass onlyname"), "");
    EXPECT_EQ(text(preferences.getAdminName()), "");
    EXPECT_FALSE(preferences.hasAdminPassword());
    EXPECT_NE(run("vo").find("AdminName:\t\t\nAdminPass:\t\t\n"), std::string::npos);
}

TEST_F(SettingsTest, PortsAsTable) {
    EXPECT_EQ(run("port 4700"), kPort);
    EXPECT_EQ(preferences.port.load(), 4700);
    EXPECT_EQ(run("aport 4701"), kPort);
    EXPECT_EQ(preferences.adminDoorPort.load(), 4701);
    // The refused lines for both commands run after both ports were stored, so the two checks
    // behind the loop cover them all. 65536 is one above the highest port; 65535 itself is
    // accepted further down.
    for (const char* line :
         {"port", "port 0", "port x", "port -1", "port 65536", "port 4662x", "port 99999999999",
          "aport", "aport 0", "aport none", "aport -4663", "aport 70000", "aport 4663.5"})
        EXPECT_EQ(run(line), kInvalid) << line;
    EXPECT_EQ(preferences.port.load(), 4700);
    EXPECT_EQ(preferences.adminDoorPort.load(), 4701);
    EXPECT_EQ(run("port 65535"), kPort);
    EXPECT_EQ(preferences.port.load(), 65535);
}

TEST_F(SettingsTest, DirectoriesTakeTheRestOfTheLine) {
    // These locals hide the fixture's members of the same names, which still hold the values for
    // TearDown. The blank and the comma show that the path is not split into words.
    const std::string temp = dir.file("my temp");
    const std::string incoming = dir.file("in, coming");
    EXPECT_EQ(run("temp " + temp), "Temp directory is now: " + temp + "\n");
    EXPECT_EQ(run("in " + incoming), "Incoming directory is now: " + incoming + "\n");
    // The test made neither directory, so their existence shows that the commands create them.
    EXPECT_TRUE(testsupport::fileExists(temp));
    EXPECT_TRUE(testsupport::fileExists(incoming));
    EXPECT_EQ(run("temp"), "");
    EXPECT_EQ(run("in"), "");
    EXPECT_EQ(text(preferences.getTempDir()), temp);
    EXPECT_EQ(text(preferences.getIncomingDir()), incoming);
}

TEST_F(SettingsTest, ADirectoryThatCannotHoldFilesKeepsTheOldOne) {
    const std::string temp = dir.file("temp");
    const std::string incoming = dir.file("incoming");
    // The loop compares against these two directories, so the test stops if either was not taken.
    ASSERT_EQ(run("temp " + temp), "Temp directory is now: " + temp + "\n");
    ASSERT_EQ(run("in " + incoming), "Incoming directory is now: " + incoming + "\n");
    // A regular file cannot serve as a directory or have anything below it, so the three paths
    // through pref.met fail for any user.
    testsupport::writeFile(dir.file("pref.met"), "x");
    // Mode 0500 lets the owner list and enter the directory but not write to it, so "locked/sub"
    // cannot be created.
    mkdir(dir.file("locked").c_str(), 0500);
    const bool root = geteuid() == 0;
    for (const std::string& bad : {dir.file("pref.met"), dir.file("pref.met/x"),
                                   dir.file("pref.met/x/y"), dir.file("locked/sub")}) {
        // Root may write anywhere: the read-only directory refuses others only.
        if (root && bad == dir.file("locked/sub"))
            continue;
        // A refusal prints the error and then the directory that is still in use.
        EXPECT_EQ(run("temp " + bad),
                  std::string(kInvalid) + "Temp directory is now: " + temp + "\n")
            << bad;
        EXPECT_EQ(run("in " + bad),
                  std::string(kInvalid) + "Incoming directory is now: " + incoming + "\n")
            << bad;
        EXPECT_EQ(text(preferences.getTempDir()), temp);
        EXPECT_EQ(text(preferences.getIncomingDir()), incoming);
    }
    // Trying the file's path as a directory must not overwrite or truncate the file.
    EXPECT_EQ(testsupport::readFile(dir.file("pref.met")), "x");
    // A directory that can be made, with its parents, is taken.
    const std::string deeper = dir.file("a/b/c");
    EXPECT_EQ(run("temp " + deeper), "Temp directory is now: " + deeper + "\n");
    EXPECT_TRUE(testsupport::fileExists(deeper));
    chmod(dir.file("locked").c_str(), 0700);
}

TEST_F(SettingsTest, ALanguageIsAFileOfTheBaseDirectoryThatLoads) {
    // The global preferences' base directory is the working directory.
    const std::string base = preferences.getBaseDir();
    // The process ID keeps the file name apart from that of another test process in the same
    // working directory.
    const std::string own = "settings_test_lang_" + std::to_string(getpid());
    const std::string path = base + "/" + own + ".str";
    testsupport::writeFile(path, std::string(52, '\n') + "Nom\n");
    const zq_str before = preferences.getLanguageFile();
    EXPECT_EQ(run("lang " + own), "ok.\n");
    EXPECT_STREQ(languageText(52), "Nom");
    EXPECT_EQ(text(preferences.getLanguageFile()), own + ".str");
    // These names are refused before any loading: path separators of both kinds, the two dot
    // entries, control characters, and 300 characters, more than the 255 that common file systems
    // allow. The reply differs from the one for a valid name whose file fails to load.
    for (const std::string& bad :
         {std::string("../") + own, std::string("/etc/") + own, std::string(".."), std::string("."),
          std::string("a\\b"), std::string("x\x1b]0;t\a"), std::string(300, 'n')}) {
        EXPECT_EQ(run("lang " + bad), kInvalid) << bad;
        EXPECT_EQ(text(preferences.getLanguageFile()), own + ".str") << bad;
    }
    // A file that cannot be loaded keeps the texts and the name in use.
    const std::string missing = "settings_test_nosuch_" + std::to_string(getpid());
    EXPECT_EQ(run("lang " + missing),
              "Language file " + missing + ".str was not loaded; the texts in use are kept.\n");
    EXPECT_STREQ(languageText(52), "Nom");
    EXPECT_EQ(text(preferences.getLanguageFile()), own + ".str");
    const std::string folder = base + "/" + missing + ".str";
    // On Linux a directory can be opened for reading and only the read fails, so a loader that
    // checked just the open would take it for a language file.
    mkdir(folder.c_str(), 0700);
    EXPECT_NE(run("lang " + missing).find("was not loaded"), std::string::npos);
    EXPECT_STREQ(languageText(52), "Nom");
    rmdir(folder.c_str());
    std::remove(path.c_str());
    // The loaded texts are global to the process, so "Nom" must not stay in use for the tests that
    // follow.
    loadLanguage("");
    applyTagNames();
    (void)before;
}

TEST_F(SettingsTest, TheTempDirectoryStaysWhileDownloadsExist) {
    const std::string before = dir.file("before");
    run("temp " + before);
    Download* pending = new Download();
    // The test's own reference keeps pending valid after it leaves the list, until release()
    // below.
    pending->addRef();
    dlPool.downloads()->add(pending);
    EXPECT_EQ(run("temp " + dir.file("after")),
              "Can't change temporary directory with pending downloads.\n"
              "Temp directory is now: " +
                  before + "\n");
    // Nothing was made for the refused directory.
    EXPECT_FALSE(testsupport::fileExists(dir.file("after")));
    // The pool is global: an entry left in it would make the temp command refuse in later tests.
    dlPool.downloads()->remove(pending);
    pending->release();
    EXPECT_EQ(text(preferences.getTempDir()), before);
}

TEST_F(SettingsTest, OptionsViewInOrder) {
    preferences.setUserName("viewer");
    preferences.adminDoorPort = 4663;
    // Direct assignment skips the ratio rules: with an upload limit of 4, dumax would cut 12.5
    // down to 12. The fraction also shows that the view prints two decimals.
    preferences.userMaxDownF = 12.5f;
    preferences.userMaxUpF = 4;
    preferences.lineDown = 100;
    preferences.setPort(4662);
    preferences.autoConnect = 1;
    preferences.saveCor = 0;
    preferences.servRemove = 1;
    preferences.maxCon = 45;
    ui.verbose = true;
    // The whole text is compared, so a missing, extra or moved line fails the test.
    EXPECT_EQ(run("vo"),
              "Name:\t\t\tviewer\n"
              "AdminName:\t\t\n"
              "AdminPass:\t\t\n"
              "AdminPort:\t\t4663\n"
              "Max Download Speed:\t12.50\n"
              "Max Upload Speed:\t4.00\n"
              "Line Speed Down:\t100.00\n"
              "Door Port:\t\t4662\n"
              "AutoConnect:\t\t1\n"
              "Verbose:\t\t1\n"
              "SaveCorrupted:\t\t0\n"
              "AutoServerRemove:\t1\n"
              "MaxConnections:\t\t45\n");
}

TEST_F(SettingsTest, OutsideTextIsPrintedAsItIs) {
    // If this name were used as a printf format, %s and %d would read arguments that were not
    // passed and %n would write through one, so the view has to print it as plain data.
    preferences.setUserName("%s%n%d");
    // 15 characters are the whole first line: 5 for "Name:", 3 tabs, 6 for the name and the
    // newline.
    EXPECT_EQ(run("vo").substr(0, 15), "Name:\t\t\t%s%n%d\n");
    EXPECT_EQ(run("temp " + dir.file("%s%d")), "Temp directory is now: " + dir.file("%s%d") + "\n");
}

}  // namespace
