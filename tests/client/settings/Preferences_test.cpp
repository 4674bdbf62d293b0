// Preferences and "pref.met" to exact bytes: the first-run file (its random
// parts checked by rule), a second run that writes the same bytes, a minimal
// file completed in table order, the load and ratio rules as tables, damaged
// files kept aside, client IDs in the disk form, the file's mode, failed
// saves and the remote-control password stored only as its hash.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "client/app/LanguageTexts.h"
#include "client/settings/PasswordHash.h"
#include "client/settings/Preferences.h"
#include "framework/SpecialTagTable.h"
#include "tests/client/CaptureUI.h"
#include "tests/client/RecordBytes.h"
#include "tests/support/TestSupport.h"
#include "zqmin/file/zq_fault_injection.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/net/zq_proxy_settings.h"
#include "zqmin/zq_error.h"

namespace {

using namespace recordbytes;
using testsupport::fileExists;
using testsupport::hex;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

std::string hashOf(uint8_t first) {
    std::string h(16, 0);
    for (int i = 0; i < 16; i++)
        h[i] = char(first + i);
    return h;
}

// The user record of a file: ID, port, hash and the given tags.
std::string userRecord(uint32_t id, uint16_t port, const std::string& hash,
                       const std::vector<std::string>& tags) {
    std::string s = u32(id) + u16(port) + hash + u32(uint32_t(tags.size()));
    for (const std::string& t : tags)
        s += t;
    return s;
}

std::string settingsBlock(const std::vector<std::string>& tags) {
    std::string s = u32(uint32_t(tags.size()));
    for (const std::string& t : tags)
        s += t;
    return s;
}

// Every key in the order a save appends it, with the values of a client
// that changed nothing; first is how many of them a first-run file already
// holds at the front (in its own order).
std::vector<std::string> tableKeys(const std::string& base, int maxDown) {
    return {
        intTag("pmAllow", 0),
        intTag("pSize", 184320),
        intTag("maxNumUp", 5),
        floatTag("userMaxUpF", 0),
        floatTag("userMaxDownF", 0),
        intTag("maxDown", maxDown),
        intTag("maxCon", 45),
        strTag("incoming", base + "/incoming"),
        strTag("temp", base + "/temp"),
        strTag("adminName", ""),
        strTag("adminPass", ""),
        intTag("auto", 0),
        intTag("saveCor", 1),
        intTag("verifyCancel", 1),
        intTag("trayCheck", 1),
        intTag("servRemove", 1),
        strTag("userName", ""),
        strTag("password", ""),
        intTag("ipOver", 0),
        strTag("lang", "default.str"),
        floatTag("lineDown", 0),
        intTag("adminDoorPort", 4663),
        intTag("maxUpSpeed", 5000),
        intTag("maxDownSpeed", 5000),
        intTag("pType", 0),
        strTag("pSName", ""),
        strTag("pUName", ""),
        strTag("pUPass", ""),
        intTag("pPort", 0),
    };
}

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        initSpecialTags();
        zq_clear_faults();
    }
    void TearDown() override { zq_clear_faults(); }
    std::string prefPath() { return dir.file("pref.met"); }
    // A valid file with the given settings tags.
    void writePref(const std::vector<std::string>& settings,
                   const std::vector<std::string>& userTags = {specialStr(ST_NAME, "tester")},
                   uint32_t id = 0, uint16_t port = 0) {
        writeFile(prefPath(), userRecord(id, port, hashOf(1), userTags) + settingsBlock(settings));
    }
    CaptureUI ui;
    TempDir dir;
};

TEST_F(PreferencesTest, FirstRunFileByRule) {
    Preferences prefs(dir.path().c_str());
    EXPECT_FALSE(prefs.load());
    EXPECT_EQ(ui.text(), "");  // no file: a quiet first run
    ASSERT_TRUE(prefs.save());
    std::string file = readFile(prefPath());

    // The random parts: a non-zero hash and five letters a to y.
    ASSERT_GT(file.size(), 22u + 4 + 11);
    std::string hash = file.substr(6, 16);
    EXPECT_NE(hash, std::string(16, '\0'));
    std::string name = file.substr(22 + 4 + 6, 5);
    for (char c : name)
        EXPECT_TRUE(c >= 'a' && c <= 'y') << name;

    std::string base = dir.path();
    std::vector<std::string> keys = tableKeys(base, 5);
    // The seven first-run keys, then the rest in table order.
    std::vector<std::string> settings = {keys[7], keys[8], keys[1], keys[2],
                                         keys[5], keys[9], keys[10]};
    for (int i :
         {0, 3, 4, 6, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28})
        settings.push_back(keys[i]);
    std::string expected = userRecord(0, 0, hash,
                                      {specialStr(ST_NAME, name), specialInt(ST_VERSION, 61),
                                       specialInt(ST_PORT, 4662)}) +
                           settingsBlock(settings);
    EXPECT_EQ(hex(file), hex(expected));

    struct stat st;
    ASSERT_EQ(stat(prefPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The first login carries Name, Version 61 and Port.
    EXPECT_EQ(prefs.localUser.getSpecialInt(ST_VERSION), 61);
    EXPECT_EQ(prefs.localUser.getSpecialInt(ST_PORT), 4662);
    EXPECT_EQ(prefs.userMetaSize(), prefs.localUser.size());

    // A second run reads it and writes the same bytes again.
    Preferences again(dir.path().c_str());
    EXPECT_TRUE(again.load());
    ASSERT_TRUE(again.save());
    EXPECT_EQ(hex(readFile(prefPath())), hex(file));
    EXPECT_EQ(again.getUserName(), name.c_str());
}

TEST_F(PreferencesTest, MinimalFileIsCompletedInTableOrder) {
    writePref({});
    Preferences prefs(dir.path().c_str());
    ASSERT_TRUE(prefs.load());
    ASSERT_TRUE(prefs.save());
    // maxDown is always read, so an absent key gives 0.
    std::string expected = userRecord(0, 0, hashOf(1),
                                      {specialStr(ST_NAME, "tester"), specialInt(ST_VERSION, 61),
                                       specialInt(ST_PORT, 4662)}) +
                           settingsBlock(tableKeys(dir.path(), 0));
    EXPECT_EQ(hex(readFile(prefPath())), hex(expected));
}

TEST_F(PreferencesTest, ClientIdsInTheDiskForm) {
    struct Case {
        uint32_t id;
        uint32_t storedId;
        uint16_t storedPort;
        uint32_t idAfterRestart;
    } cases[] = {
        {0x00FFFFFF, 0, 0, 0},
        {0x01000000, 0x01000000, 4662, 0x01000000},
        {0x0100007F, 0x0100007F, 4662, 0x0100007F},
    };
    for (const Case& c : cases) {
        writePref({});
        Preferences prefs(dir.path().c_str());
        ASSERT_TRUE(prefs.load());
        prefs.setClientID(c.id);
        EXPECT_EQ(prefs.getClientID(), c.id);
        ASSERT_TRUE(prefs.save());
        std::string file = readFile(prefPath());
        EXPECT_EQ(hex(file.substr(0, 6)), hex(u32(c.storedId) + u16(c.storedPort))) << c.id;
        Preferences again(dir.path().c_str());
        ASSERT_TRUE(again.load());
        EXPECT_EQ(again.getClientID(), c.idAfterRestart);
    }
}

TEST_F(PreferencesTest, LoadRules) {
    std::string base = dir.path();
    struct Case {
        const char* what;
        std::vector<std::string> settings;
        std::vector<std::string> userTags;
        float up, down, upCapacity, downCapacity;
        int port, adminDoorPort, maxCon, maxDown, autoConnect;
        std::string incoming, temp, lang;
    } cases[] = {
        {"nothing set",
         {},
         {},
         0,
         0,
         5,
         5,
         4662,
         4663,
         45,
         0,
         0,
         base + "/incoming",
         base + "/temp",
         "default.str"},
        {"tiny upload limit",
         {floatTag("userMaxUpF", 0.5f), floatTag("userMaxDownF", 50)},
         {},
         16,
         0.1f,
         5,
         5,
         4662,
         4663,
         45,
         0,
         0,
         base + "/incoming",
         base + "/temp",
         "default.str"},
        {"up 4, down unlimited",
         {floatTag("userMaxUpF", 4), floatTag("userMaxDownF", 0)},
         {},
         4,
         12,
         5,
         5,
         4662,
         4663,
         45,
         0,
         0,
         base + "/incoming",
         base + "/temp",
         "default.str"},
        {"up 8, down 40",
         {floatTag("userMaxUpF", 8), floatTag("userMaxDownF", 40)},
         {},
         8,
         32,
         5,
         5,
         4662,
         4663,
         45,
         0,
         0,
         base + "/incoming",
         base + "/temp",
         "default.str"},
        {"up 12 leaves down free",
         {floatTag("userMaxUpF", 12), floatTag("userMaxDownF", 0)},
         {},
         12,
         0,
         5,
         5,
         4662,
         4663,
         45,
         0,
         0,
         base + "/incoming",
         base + "/temp",
         "default.str"},
        {"negative limits mean none",
         {floatTag("userMaxUpF", -3), floatTag("userMaxDownF", -1)},
         {},
         0,
         0,
         5,
         5,
         4662,
         4663,
         45,
         0,
         0,
         base + "/incoming",
         base + "/temp",
         "default.str"},
        {"not-a-number limit means none",
         {floatTag("userMaxUpF", std::nanf(""))},
         {},
         0,
         0,
         5,
         5,
         4662,
         4663,
         45,
         0,
         0,
         base + "/incoming",
         base + "/temp",
         "default.str"},
        {"slow line",
         {intTag("maxUpSpeed", 500)},
         {},
         0,
         0,
         16,
         0.1f,
         4662,
         4663,
         45,
         0,
         0,
         base + "/incoming",
         base + "/temp",
         "default.str"},
        {"capacities",
         {intTag("maxUpSpeed", 20000), intTag("maxDownSpeed", 0)},
         {},
         0,
         0,
         20,
         5,
         4662,
         4663,
         45,
         0,
         0,
         base + "/incoming",
         base + "/temp",
         "default.str"},
        {"ports",
         {intTag("adminDoorPort", 5000)},
         {specialInt(ST_PORT, 4700)},
         0,
         0,
         5,
         5,
         4700,
         5000,
         45,
         0,
         0,
         base + "/incoming",
         base + "/temp",
         "default.str"},
        {"zero ports",
         {intTag("adminDoorPort", 0)},
         {specialInt(ST_PORT, 0)},
         0,
         0,
         5,
         5,
         4662,
         4663,
         45,
         0,
         0,
         base + "/incoming",
         base + "/temp",
         "default.str"},
        {"ports no link can have",
         {intTag("adminDoorPort", 70000)},
         {specialInt(ST_PORT, -5)},
         0,
         0,
         5,
         5,
         4662,
         4663,
         45,
         0,
         0,
         base + "/incoming",
         base + "/temp",
         "default.str"},
        {"counts and auto",
         {intTag("maxCon", 10), intTag("maxDown", 3), intTag("auto", 1)},
         {},
         0,
         0,
         5,
         5,
         4662,
         4663,
         10,
         3,
         1,
         base + "/incoming",
         base + "/temp",
         "default.str"},
        {"directories",
         {strTag("incoming", "/data/in"), strTag("temp", "/data/tmp")},
         {},
         0,
         0,
         5,
         5,
         4662,
         4663,
         45,
         0,
         0,
         "/data/in",
         "/data/tmp",
         "default.str"},
        {"empty directories keep the defaults",
         {strTag("incoming", ""), strTag("temp", "")},
         {},
         0,
         0,
         5,
         5,
         4662,
         4663,
         45,
         0,
         0,
         base + "/incoming",
         base + "/temp",
         "default.str"},
        {"language",
         {strTag("lang", "fr.str")},
         {},
         0,
         0,
         5,
         5,
         4662,
         4663,
         45,
         0,
         0,
         base + "/incoming",
         base + "/temp",
         "fr.str"},
        {"a key of another type counts as absent",
         {strTag("maxCon", "10"), strTag("auto", "1")},
         {},
         0,
         0,
         5,
         5,
         4662,
         4663,
         45,
         0,
         0,
         base + "/incoming",
         base + "/temp",
         "default.str"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> userTags = {specialStr(ST_NAME, "tester")};
        for (const std::string& t : c.userTags)
            userTags.push_back(t);
        writePref(c.settings, userTags);
        Preferences prefs(dir.path().c_str());
        ASSERT_TRUE(prefs.load()) << c.what;
        EXPECT_FLOAT_EQ(prefs.userMaxUpF, c.up) << c.what;
        EXPECT_FLOAT_EQ(prefs.userMaxDownF, c.down) << c.what;
        EXPECT_FLOAT_EQ(prefs.maxUpSpeed, c.upCapacity) << c.what;
        EXPECT_FLOAT_EQ(prefs.maxDownSpeed, c.downCapacity) << c.what;
        EXPECT_EQ(prefs.port, c.port) << c.what;
        EXPECT_EQ(prefs.localUser.port, c.port) << c.what;
        EXPECT_EQ(prefs.adminDoorPort, c.adminDoorPort) << c.what;
        EXPECT_EQ(prefs.maxCon, c.maxCon) << c.what;
        EXPECT_EQ(prefs.maxDown, c.maxDown) << c.what;
        EXPECT_EQ(prefs.autoConnect, c.autoConnect) << c.what;
        EXPECT_EQ(std::string(prefs.getIncomingDir().get()), c.incoming) << c.what;
        EXPECT_EQ(std::string(prefs.getTempDir().get()), c.temp) << c.what;
        EXPECT_STREQ(prefs.getLanguageFile(), c.lang.c_str()) << c.what;
        EXPECT_EQ(prefs.localUser.getSpecialInt(ST_VERSION), 61) << c.what;
    }
}

TEST_F(PreferencesTest, ProxyAndTextKeys) {
    writePref({intTag("pType", 2), strTag("pSName", "proxy.local"), intTag("pPort", 1080),
               strTag("pUName", "u"), strTag("pUPass", "p"), strTag("userName", "me"),
               strTag("password", "pw"), strTag("adminName", "admin")});
    Preferences prefs(dir.path().c_str());
    ASSERT_TRUE(prefs.load());
    ASSERT_NE(prefs.getProxy(), nullptr);
    EXPECT_EQ(prefs.getProxy()->type, 2);
    EXPECT_STREQ(prefs.getProxy()->host.get(), "proxy.local");
    EXPECT_EQ(prefs.getProxy()->port, 1080);
    EXPECT_STREQ(prefs.getProxy()->user.get(), "u");
    EXPECT_STREQ(prefs.getProxy()->password.get(), "p");
    EXPECT_STREQ(prefs.userName.get(), "me");
    EXPECT_STREQ(prefs.password.get(), "pw");
    EXPECT_STREQ(prefs.getAdminName().get(), "admin");
    EXPECT_FALSE(prefs.hasAdminPassword());

    // Without a proxy type the other proxy keys are not read.
    writePref({intTag("pType", 0), strTag("pSName", "ignored")});
    Preferences direct(dir.path().c_str());
    ASSERT_TRUE(direct.load());
    EXPECT_EQ(direct.getProxy()->type, 0);
    EXPECT_TRUE(direct.getProxy()->host.is_unset() || direct.getProxy()->host == "");

    // After setProxy with none, only "pType" 0 is written (the old proxy
    // keys keep their places).
    direct.setProxy(nullptr);
    EXPECT_EQ(direct.getProxy(), nullptr);
    ASSERT_TRUE(direct.save());
    Preferences reread(dir.path().c_str());
    ASSERT_TRUE(reread.load());
    EXPECT_EQ(reread.settings.getIntTag("pType"), 0);
}

TEST_F(PreferencesTest, RatioRules) {
    struct Step {
        bool up;
        float value;
    };
    struct Case {
        std::vector<Step> steps;
        float up, down;
    } cases[] = {
        {{{true, 4}, {false, 0}}, 4, 12},
        {{{true, 4}, {false, 100}}, 4, 12},
        {{{true, 4}, {false, 10}}, 4, 10},
        {{{true, 8}, {false, 40}}, 8, 32},
        {{{true, 8}, {false, 0}}, 8, 32},
        {{{true, 12}, {false, 0}}, 12, 0},
        {{{true, 0}, {false, 500}}, 0, 500},
        // Lowering the upload limit pulls the download limit down with it.
        {{{true, 0}, {false, 100}, {true, 4}}, 4, 12},
        {{{true, 0}, {false, 100}, {true, 8}}, 8, 32},
        {{{true, 0}, {false, 100}, {true, 20}}, 20, 100},
        // An upload limit of 0 frees the download limit again.
        {{{true, 4}, {false, 0}, {true, 0}, {false, 0}}, 0, 0},
    };
    for (const Case& c : cases) {
        Preferences prefs(dir.path().c_str());
        for (const Step& s : c.steps) {
            EXPECT_TRUE(s.up ? prefs.setUserMaxUp(s.value) : prefs.setUserMaxDown(s.value));
        }
        EXPECT_FLOAT_EQ(prefs.userMaxUpF, c.up);
        EXPECT_FLOAT_EQ(prefs.userMaxDownF, c.down);
    }
    // Negative or non-numeric limits are refused and change nothing.
    Preferences prefs(dir.path().c_str());
    prefs.setUserMaxUp(20);
    prefs.setUserMaxDown(30);
    EXPECT_FALSE(prefs.setUserMaxUp(-1));
    EXPECT_FALSE(prefs.setUserMaxDown(-0.5f));
    EXPECT_FALSE(prefs.setUserMaxUp(std::nanf("")));
    EXPECT_FLOAT_EQ(prefs.userMaxUpF, 20);
    EXPECT_FLOAT_EQ(prefs.userMaxDownF, 30);
}

TEST_F(PreferencesTest, InvalidFilesAreKeptAside) {
    std::string goodUser = userRecord(0, 0, hashOf(1), {specialStr(ST_NAME, "tester")});
    std::string goodFile = goodUser + settingsBlock({intTag("maxCon", 10)});
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"garbage", "xyz"},
        {"empty", ""},
        {"no name tag",
         userRecord(0, 0, hashOf(1), {specialInt(ST_VERSION, 61)}) + settingsBlock({})},
        {"name of another type",
         userRecord(0, 0, hashOf(1), {specialInt(ST_NAME, 5)}) + settingsBlock({})},
        {"all-zero hash",
         userRecord(0, 0, std::string(16, '\0'), {specialStr(ST_NAME, "x")}) + settingsBlock({})},
        {"settings cut short", goodFile.substr(0, goodFile.size() - 2)},
        {"settings missing", goodUser},
    };
    for (const Case& c : cases) {
        ui.clear();
        std::remove(dir.file("pref.met.bad").c_str());
        writeFile(prefPath(), c.bytes);
        Preferences prefs(dir.path().c_str());
        EXPECT_FALSE(prefs.load()) << c.what;
        EXPECT_FALSE(fileExists(prefPath())) << c.what;
        ASSERT_TRUE(fileExists(dir.file("pref.met.bad"))) << c.what;
        EXPECT_EQ(readFile(dir.file("pref.met.bad")), c.bytes) << c.what;
        EXPECT_NE(
            ui.text().find("Warning: " + prefPath() +
                           " is not a valid settings file; it was kept as " + prefPath() + ".bad"),
            std::string::npos)
            << c.what << ": " << ui.text();
        // A fresh identity and the first-run settings, nothing of the damaged file.
        EXPECT_TRUE(prefs.localUser.hasHash()) << c.what;
        ASSERT_NE(prefs.getUserName().get(), nullptr);
        EXPECT_EQ(prefs.getUserName().length(), 5) << c.what;
        EXPECT_EQ(prefs.localUser.getTags()->count(), 3) << c.what;
        EXPECT_EQ(prefs.settings.getTags()->count(), 7) << c.what;
        EXPECT_EQ(prefs.maxCon, 45) << c.what;
    }
}

TEST_F(PreferencesTest, FailedSaveKeepsTheOldFile) {
    Preferences prefs(dir.path().c_str());
    prefs.load();
    ASSERT_TRUE(prefs.save());
    std::string before = readFile(prefPath());
    prefs.maxCon = 99;
    for (zq_fault_op op : {zq_fault_op::write, zq_fault_op::fsync, zq_fault_op::rename}) {
        ui.clear();
        zq_fail_nth(op, 1);
        EXPECT_FALSE(prefs.save());
        zq_clear_faults();
        EXPECT_EQ(ui.text(), "Settings couldn't be saved\n");
        EXPECT_EQ(readFile(prefPath()), before);
    }
    // A directory that cannot be written at all.
    Preferences nowhere((dir.path() + "/missing/dir").c_str());
    nowhere.load();
    ui.clear();
    EXPECT_FALSE(nowhere.save());
    EXPECT_EQ(ui.text(), "Settings couldn't be saved\n");
}

// A save sets the local record's Port tag (adding it when the file had
// none) while logins and hellos write that record on the socket-loop thread:
// both must go through the identity lock (the thread checker sees a race
// otherwise, and an added tag could be freed under the writer).
TEST_F(PreferencesTest, SaveDoesNotRaceAHelloWritingTheUserRecord) {
    writePref({intTag("maxDown", 5)}, {specialStr(ST_NAME, "tester")});
    Preferences prefs(dir.path().c_str());
    ASSERT_TRUE(prefs.load());
    std::atomic<bool> stop{false};
    std::thread hellos([&] {
        while (!stop.load()) {
            zq_ram_file_class out(nullptr, 0, 256);
            EXPECT_TRUE(prefs.writeUserMeta(&out));
            zq_free(out.get_buffer());
        }
    });
    for (int i = 0; i < 20; i++) {
        prefs.setPort(4000 + i);
        EXPECT_TRUE(prefs.save());
    }
    stop = true;
    hellos.join();
    EXPECT_EQ(prefs.localUser.getSpecialInt(ST_PORT), 4019);
}

TEST_F(PreferencesTest, AdminPasswordIsStoredOnlyAsItsHash) {
    // A file of an older version with the password in the clear.
    writePref({strTag("adminName", "boss"), strTag("adminPass", "hunter2")});
    Preferences prefs(dir.path().c_str());
    ASSERT_TRUE(prefs.load());
    EXPECT_TRUE(prefs.hasAdminPassword());
    EXPECT_TRUE(PasswordHash::isHashed(prefs.getAdminPassStored().get()));
    EXPECT_TRUE(prefs.checkAdminLogin("boss", "hunter2"));
    EXPECT_FALSE(prefs.checkAdminLogin("boss", "hunter3"));
    EXPECT_FALSE(prefs.checkAdminLogin("Boss", "hunter2"));
    ASSERT_TRUE(prefs.save());
    std::string file = readFile(prefPath());
    EXPECT_EQ(file.find("hunter2"), std::string::npos);
    EXPECT_NE(file.find("pbkdf2-sha256$10000$"), std::string::npos);

    // The next run logs in with the stored hash and writes it unchanged.
    Preferences again(dir.path().c_str());
    ASSERT_TRUE(again.load());
    EXPECT_TRUE(again.checkAdminLogin("boss", "hunter2"));
    ASSERT_TRUE(again.save());
    EXPECT_EQ(readFile(prefPath()), file);

    // Setting a login hashes at once; an empty password stays empty.
    again.setAdminLogin("root", "s3cret");
    EXPECT_TRUE(PasswordHash::isHashed(again.getAdminPassStored().get()));
    EXPECT_TRUE(again.checkAdminLogin("root", "s3cret"));
    again.setAdminLogin("root", "");
    EXPECT_STREQ(again.getAdminPassStored().get(), "");
    EXPECT_FALSE(again.hasAdminPassword());
    // An empty password logs nobody in, not even with an empty one.
    EXPECT_FALSE(again.checkAdminLogin("root", ""));
    EXPECT_FALSE(again.checkAdminLogin("root", "x"));
    // No login at all while no name is set.
    again.setAdminLogin("", "");
    EXPECT_FALSE(again.checkAdminLogin("", ""));
    EXPECT_FALSE(again.checkAdminLogin(nullptr, nullptr));
}

TEST_F(PreferencesTest, DirectoriesAndLanguage) {
    Preferences prefs(dir.path().c_str());
    prefs.load();
    std::string temp = prefs.getTempDir().get();
    prefs.setTempDir(temp.c_str());
    EXPECT_EQ(ui.text(), "");
    prefs.setTempDir(dir.file("t2").c_str());
    EXPECT_STREQ(prefs.getTempDir().get(), dir.file("t2").c_str());
    struct stat st;
    EXPECT_EQ(stat(dir.file("t2").c_str(), &st), 0);
    prefs.setIncomingDir(dir.file("in2").c_str());
    EXPECT_STREQ(prefs.getIncomingDir().get(), dir.file("in2").c_str());
    EXPECT_EQ(stat(dir.file("in2").c_str(), &st), 0);

    writeFile(dir.file("xx.str"), std::string(52, '\n') + "Nom\n");
    prefs.setLanguage("xx");
    EXPECT_STREQ(prefs.getLanguageFile(), "xx.str");
    EXPECT_STREQ(languageText(52), "Nom");
    EXPECT_STREQ(SpecialTagTable[ST_NAME].displayName.get(), "Nom");
    loadLanguage(nullptr);
    applyTagNames();

    EXPECT_EQ(std::string(prefs.getPrefPath()), dir.file("pref.met"));
    EXPECT_EQ(std::string(prefs.getFriendPath()), dir.file("friend.met"));
    EXPECT_EQ(std::string(prefs.getKnownPath()), dir.file("known.met"));
    EXPECT_EQ(std::string(prefs.getServerPath()), dir.file("server.met"));
    EXPECT_EQ(std::string(prefs.getPartsPath()), dir.file("parts.met"));
    EXPECT_EQ(std::string(prefs.getSharePath()), dir.file("share.dat"));
    EXPECT_EQ(std::string(prefs.getFiltersPath()), dir.file("filters.txt"));

    prefs.setServerIP(0x0100007F);
    prefs.setServerPort(4661);
    prefs.setPort(4777);
    EXPECT_EQ(prefs.getServerIP(), 0x0100007Fu);
    EXPECT_EQ(prefs.getServerPort(), 4661);
    EXPECT_EQ(prefs.port, 4777);
    EXPECT_EQ(prefs.localUser.port, 4777);
    prefs.setUserName("newname");
    EXPECT_EQ(prefs.getUserName(), "newname");
}

}  // namespace
