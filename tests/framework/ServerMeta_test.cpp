/*
 * Pins down how a server record is stored, sent, scored, compared and copied. Records are written
 * to memory files and compared byte by byte, or read back from byte strings, and the tags are then
 * listed in order beside the plain fields. Fields and tags are checked separately because they can
 * differ: assigning a field does not touch its tag, while the setters update both. A recurring
 * rule is that preference and history belong to the user: they survive the stored form but are not
 * accepted from the network form.
 */
#include "framework/ServerMeta.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/MetaList.h"
#include "framework/MetaTag.h"
#include "framework/SpecialTagTable.h"
#include "framework/UIInterface.h"
#include "framework/containers/LL.h"
#include "tests/support/TestSupport.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/string/zq_str.h"
#include "zqmin/zq_error.h"

using namespace testsupport;

namespace {

// Keeps what the records print.
class CapturingUI : public UIInterface {
public:
    void print(const char* format, ...) override {
        va_list args;
        va_start(args, format);
        keep(format, args);
        va_end(args);
    }
    void debug(const char* format, ...) override {
        va_list args;
        va_start(args, format);
        keep(format, args);
        va_end(args);
    }
    void println(const char* format, ...) override {
        va_list args;
        va_start(args, format);
        keep(format, args);
        va_end(args);
        out += "\n";
    }
    std::string out;

private:
    // Text beyond 1023 characters is cut off. The callers start and end the argument list; it is
    // used up here and must not be read again afterwards.
    void keep(const char* format, va_list args) {
        char buffer[1024];
        std::vsnprintf(buffer, sizeof buffer, format, args);
        out += buffer;
    }
};

// Points globalUI at a sink owned by the fixture, so that messages can be inspected. TearDown must
// put the old pointer back, because ui is destroyed with the fixture after each test.
class ServerMetaTest : public testing::Test {
protected:
    void SetUp() override {
        initSpecialTags();
        saved = globalUI;
        globalUI = &ui;
    }
    void TearDown() override { globalUI = saved; }

    CapturingUI ui;
    UIInterface* saved = nullptr;
};

// A growing memory file that frees its block.
struct OutFile {
    zq_ram_file_class file{nullptr, 0, 256};
    // The file starts without a block, so the pointer is asked for at the end. The destructor body
    // runs before the member is destroyed, so file can still be used here.
    ~OutFile() { zq_free(file.get_buffer()); }
    std::string bytes() {
        return std::string(static_cast<const char*>(file.get_buffer()), file.size());
    }
};

// A fixed memory file over a copy of the bytes.
struct InFile {
    // The order of the members matters: data must be declared before file, whose initializer takes
    // the address and size of the member, not of the moved-from parameter.
    explicit InFile(std::string data) : data(std::move(data)) {}
    std::string data;
    zq_ram_file_class file{data.data(), static_cast<uint32_t>(data.size()), 0};
};

// Returns a copy of the bytes, as the memory file is gone when the function returns. Saving may
// change the record's tags, so tests that need an unsaved record make a second one.
std::string disk(ServerMeta& s) {
    OutFile out;
    EXPECT_TRUE(s.toDisk(&out.file));
    return out.bytes();
}

// Also checks that size() foretells exactly the number of bytes written, for every record that is
// sent through here.
std::string network(ServerMeta& s) {
    OutFile out;
    EXPECT_TRUE(s.toNetwork(&out.file));
    EXPECT_EQ(s.size(), out.file.size());
    return out.bytes();
}

// "<display name>=<value>" of every tag, in order.
std::vector<std::string> tagList(ServerMeta& s) {
    std::vector<std::string> out;
    // A null cursor starts at the head of the list; iterate moves it on and returns null after the
    // last tag.
    LLNode* cursor = nullptr;
    while (void* v = LL::iterate(s.getTags(), &cursor)) {
        MetaTag* tag = static_cast<MetaTag*>(v);
        char text[64];
        out.push_back(std::string(tag->displayName()) + "=" + tag->toString(text, sizeof text));
    }
    return out;
}

// The network form begins with these 16 bytes; the stored form starts directly with the address.
const std::string zeros16(16, '\0');

// The record of the worked example: 1.2.3.4, port 4661 (0x1235).
void makeExample(ServerMeta& s) {
    s.setAddress("1.2.3.4", 4661);
}

// A list of server records, as the server list makes them.
class ServerMetaList : public MetaList {
public:
    // The list calls this for every record it reads, which is why the records of a loaded list can
    // be cast to ServerMeta.
    Meta* newMeta() override { return new ServerMeta; }
};

}  // namespace

TEST_F(ServerMetaTest, StoredAndSentFormsOfTheWorkedExample) {
    ServerMeta s;
    makeExample(s);
    // The first part of the address sits in the lowest byte, so writing the value low byte first
    // gives 1, 2, 3, 4 again.
    EXPECT_EQ(s.ip, 0x04030201u);
    // The save adds the history tag.
    EXPECT_EQ(hex(disk(s)), hex(bytes({0x01, 0x02, 0x03, 0x04, 0x35, 0x12, 0x01, 0x00, 0x00, 0x00,
                                       0x03, 0x01, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x00})));
    // A record that has not been saved has no history tag yet, so its network form ends after a
    // tag count of 0: 16 + 10 = 26 bytes.
    ServerMeta fresh;
    makeExample(fresh);
    EXPECT_EQ(hex(network(fresh)),
              hex(zeros16 + bytes({0x01, 0x02, 0x03, 0x04, 0x35, 0x12, 0x00, 0x00, 0x00, 0x00})));
    // The name raises the tag count to 1 and adds nine bytes, six before the three letters, for 35
    // in all.
    fresh.setName("srv");
    EXPECT_EQ(hex(network(fresh)),
              hex(zeros16 + bytes({0x01, 0x02, 0x03, 0x04, 0x35, 0x12, 0x01, 0x00, 0x00, 0x00, 0x02,
                                   0x01, 0x00, 0x01, 0x03, 0x00, 's', 'r', 'v'})));
}

TEST_F(ServerMetaTest, LoadingTheStoredFormResetsTheStatistics) {
    ServerMeta stored;
    makeExample(stored);
    InFile in(disk(stored));
    ServerMeta s;
    // A leftover score shows that loading recomputes it and does not just leave a new record's
    // value.
    s.score = 77;
    ASSERT_TRUE(s.fromDisk(&in.file));
    EXPECT_EQ(s.ip, 0x04030201u);
    EXPECT_EQ(s.port, 4661);
    EXPECT_EQ(tagList(s), (std::vector<std::string>{"history=0", "ping=0", "users=0", "files=0"}));
    EXPECT_EQ(s.preference, 0);
    EXPECT_EQ(s.history, 0);
    // The field and the tag differ after loading: the ping tag is 0 but the field is 1, which
    // scores 0.
    EXPECT_EQ(s.ping, 1);
    EXPECT_EQ(s.score, 0);
}

TEST_F(ServerMetaTest, StoredPreferenceAndHistorySurviveASaveAndLoad) {
    ServerMeta s;
    makeExample(s);
    s.setPreference(ServerMeta::prefHigh);
    s.setUsersFiles(1000, 50000);
    s.setPing(300);
    // Must come after setPing, which sets the history back to 0. The save takes the value from
    // this field, not from the tag.
    s.history = 4;  // four status requests without an answer
    InFile in(disk(s));
    ServerMeta loaded;
    ASSERT_TRUE(loaded.fromDisk(&in.file));
    EXPECT_EQ(loaded.preference, 1);
    EXPECT_EQ(loaded.history, 4);
    // Users, files and ping are measurements and start again at 0, unlike the two values above.
    EXPECT_EQ(loaded.getUsers(), 0);
    EXPECT_EQ(loaded.getFiles(), 0);
    EXPECT_EQ(loaded.getSpecialInt(ST_PING), 0);
    EXPECT_EQ(loaded.ping, 1);
    EXPECT_EQ(loaded.score, 0);
}

// The score is a base plus 100000 minus the ping, with base 2000000 for preference 0, 3000000 for
// 1 and 1000000 for 2. Ping 250 at preference 0 gives 2100000 - 250 = 2099750. Pings above 99999
// count as 99999, so the lowest score in a band is its base plus 1; a ping of 1 or less scores 0.
TEST_F(ServerMetaTest, ScoreTable) {
    struct Case {
        int preference;
        int ping;
        int score;
    } cases[] = {
        {0, 250, 2099750},
        {1, 500, 3099500},
        {2, 2, 1099998},
        {0, 1, 0},
        {1, 1, 0},
        {2, 1, 0},
        {0, 0, 0},
        {1, -40, 0},
        // Pings beyond the band stay inside their preference's band.
        {0, 99999, 2000001},
        {0, 100000, 2000001},
        {0, 2147483647, 2000001},
        {2, 5000000, 1000001},
        {1, 3000000, 3000001},
        // A preference that is none of 0, 1 and 2 ranks as normal.
        {3, 250, 2099750},
        {-1, 250, 2099750},
        {1000, 250, 2099750},
    };
    for (const Case& c : cases) {
        ServerMeta s;
        // Assigning the fields bypasses the setters, so the score stays stale until rescore runs.
        s.preference = c.preference;
        s.ping = c.ping;
        s.rescore();
        EXPECT_EQ(s.score, c.score) << "preference " << c.preference << ", ping " << c.ping;
    }
}

TEST_F(ServerMetaTest, ALargePingNeverRanksAServerFirst) {
    ServerMeta fast, slow, lowPreference, highPreference;
    fast.setPing(250);
    // Without the limit on the ping the subtraction would leave the band; with it the score is
    // 2000001, below the 2099750 of fast but above the 1099998 of lowPreference.
    slow.setPing(2000000000);
    lowPreference.setPreference(ServerMeta::prefLow);
    lowPreference.setPing(2);
    highPreference.setPreference(ServerMeta::prefHigh);
    highPreference.setPing(2000000000);
    EXPECT_TRUE(fast.greaterScore(&slow));
    EXPECT_FALSE(slow.greaterScore(&fast));
    EXPECT_TRUE(slow.greaterScore(&lowPreference));
    EXPECT_TRUE(highPreference.greaterScore(&fast));
    ServerMeta unanswered;
    EXPECT_TRUE(lowPreference.greaterScore(&unanswered));
    // The comparison is strict: a record is not greater than itself, so equal scores rank neither
    // way.
    EXPECT_FALSE(unanswered.greaterScore(&unanswered));
}

TEST_F(ServerMetaTest, SetPingAndPreferenceKeepTheirTags) {
    ServerMeta s;
    // Any value but 0 will do, to show that a ping answer clears the history in both the field and
    // the tag.
    s.history = 9;
    s.setPing(500);
    EXPECT_EQ(s.history, 0);
    EXPECT_EQ(s.ping, 500);
    EXPECT_EQ(s.score, 2099500);
    EXPECT_EQ(s.getSpecialInt(ST_PING), 500);
    EXPECT_EQ(s.getSpecialInt(ST_HISTORY), 0);
    // A change of preference rescores with the ping already known: 1100000 - 500 = 1099500.
    s.setPreference(ServerMeta::prefLow);
    EXPECT_EQ(s.getSpecialInt(ST_PREF), 2);
    EXPECT_EQ(s.score, 1099500);
    s.setUsersFiles(12, 34);
    // The second call replaces the values in place; the list below would otherwise show users and
    // files twice.
    s.setUsersFiles(56, 78);
    EXPECT_EQ(s.getUsers(), 56);
    EXPECT_EQ(s.getFiles(), 78);
    EXPECT_EQ(tagList(s), (std::vector<std::string>{"ping=500", "history=0", "pref=2", "users=56",
                                                    "files=78"}));
}

TEST_F(ServerMetaTest, AServersOwnDescriptionCannotSetPreferenceOrHistory) {
    // Sent: Name "srv", pref 1, history 99, "users" 5.
    const std::string sent =
        zeros16 + bytes({0x01, 0x02, 0x03, 0x04, 0x35, 0x12, 0x04, 0x00, 0x00, 0x00,  //
                         0x02, 0x01, 0x00, 0x01, 0x03, 0x00, 's',  'r',  'v',         //
                         0x03, 0x01, 0x00, 0x0E, 0x01, 0x00, 0x00, 0x00,              //
                         0x03, 0x01, 0x00, 0x0D, 0x63, 0x00, 0x00, 0x00,              //
                         0x03, 0x05, 0x00, 'u',  's',  'e',  'r',  's',  0x05, 0x00, 0x00, 0x00});
    InFile in(sent);
    ServerMeta s;
    ASSERT_TRUE(s.fromNetwork(&in.file));
    EXPECT_EQ(s.ip, 0x04030201u);
    EXPECT_EQ(s.port, 4661);
    EXPECT_EQ(s.preference, 0);
    EXPECT_EQ(s.history, 0);
    // The sent pref and history tags are gone. The users tag keeps its place but its 5 becomes 0,
    // while ping and files are added at the end.
    EXPECT_EQ(tagList(s), (std::vector<std::string>{"Name=srv", "users=0", "ping=0", "files=0"}));

    // Saved and loaded again, the server still has the user's preference.
    InFile stored(disk(s));
    ServerMeta loaded;
    ASSERT_TRUE(loaded.fromDisk(&stored.file));
    EXPECT_EQ(loaded.preference, 0);
    EXPECT_EQ(loaded.history, 0);

    // A record that already has the user's values keeps them.
    ServerMeta known;
    makeExample(known);
    known.setPreference(ServerMeta::prefLow);
    // Set as a field only, so the check below shows that the sent 99 does not reach the field of a
    // known server either.
    known.history = 3;
    InFile again(sent);
    ASSERT_TRUE(known.fromNetwork(&again.file));
    EXPECT_EQ(known.preference, 2);
    EXPECT_EQ(known.history, 3);
    EXPECT_EQ(known.getSpecialInt(ST_PREF), 2);
}

TEST_F(ServerMetaTest, ReadingTheNetworkFormTwiceAppendsTheTags) {
    ServerMeta sender;
    makeExample(sender);
    sender.setName("srv");
    const std::string sent = network(sender);
    ServerMeta s;
    // Two files over the same bytes, because each keeps its own read position.
    InFile first(sent), second(sent);
    ASSERT_TRUE(s.fromNetwork(&first.file));
    ASSERT_TRUE(s.fromNetwork(&second.file));
    // Reading does not clear the tags first, so the name appears twice. The statistics are set,
    // not appended, and stay single.
    EXPECT_EQ(tagList(s),
              (std::vector<std::string>{"Name=srv", "ping=0", "users=0", "files=0", "Name=srv"}));
}

TEST_F(ServerMetaTest, MalformedInput) {
    // Ending within the hash, address or port raises to the caller.
    for (size_t cut : {0u, 5u, 16u, 20u, 21u}) {
        // Builds the first cut bytes of hash, address and port. A cut at 20 ends after the
        // address, and one at 21 leaves half a port.
        InFile in(zeros16.substr(0, std::min<size_t>(cut, 16)) +
                  bytes({0x01, 0x02, 0x03, 0x04, 0x35, 0x12}).substr(0, cut > 16 ? cut - 16 : 0));
        ServerMeta s;
        EXPECT_THROW(s.fromNetwork(&in.file), zq_err) << cut;
    }
    // A tag that cannot be read fails the record, with the form's message.
    InFile badTag(zeros16 + bytes({0x01, 0x02, 0x03, 0x04, 0x35, 0x12, 0x01, 0x00, 0x00, 0x00, 0x09,
                                   0x01, 0x00, 0x01}));
    // From the tags on, bad input is answered with false instead of an exception, so callers have
    // to handle both outcomes.
    ServerMeta s;
    EXPECT_FALSE(s.fromNetwork(&badTag.file));
    // Tags read before the bad one stay, but never a preference.
    InFile prefThenBad(zeros16 +
                       bytes({0x01, 0x02, 0x03, 0x04, 0x35, 0x12, 0x02, 0x00, 0x00, 0x00, 0x03,
                              0x01, 0x00, 0x0E, 0x01, 0x00, 0x00, 0x00, 0x09, 0x01, 0x00, 0x01}));
    ServerMeta p;
    EXPECT_FALSE(p.fromNetwork(&prefThenBad.file));
    // The pref tag was read completely before the failure, so it has to be removed on the failing
    // path as well.
    EXPECT_EQ(p.getSpecialValue(ST_PREF), nullptr);

    // The stored form never raises: short fields or tags give false.
    for (const std::string& stored : {bytes({0x01, 0x02, 0x03}), bytes({0x01, 0x02, 0x03, 0x04}),
                                      bytes({0x01, 0x02, 0x03, 0x04, 0x35, 0x12, 0x02})}) {
        // The three inputs end within the address, before the port and within the tag count.
        InFile in(stored);
        ServerMeta d;
        EXPECT_FALSE(d.fromDisk(&in.file)) << hex(stored);
    }
    ServerMeta full;
    makeExample(full);
    std::string cut = disk(full);
    // Leaves 17 of 18 bytes, so the value of the history tag is one byte short.
    cut.pop_back();
    InFile in(cut);
    ServerMeta d;
    EXPECT_FALSE(d.fromDisk(&in.file));
    // ui.out collects the output of the whole test, so the message is searched for instead of
    // compared.
    EXPECT_NE(ui.out.find("ERROR: Meta::fromDisk()\n"), std::string::npos);
}

TEST_F(ServerMetaTest, FailedWritesAreReported) {
    ServerMeta s;
    makeExample(s);
    s.setName("a long enough server name");
    // Twenty bytes that cannot grow: the network form fills them with hash and address and fails
    // at the port. The stored form needs 10 bytes before its tags and 31 for the name, so it fails
    // later, within the tags.
    char room[20];
    zq_ram_file_class small(room, sizeof room, 0);
    EXPECT_FALSE(s.toNetwork(&small));
    // Gives the second write the whole room again, so that it fails by its own length and not
    // because the file is already full.
    small.seek(0);
    EXPECT_FALSE(s.toDisk(&small));
}

TEST_F(ServerMetaTest, NamesAddressesAndIdentity) {
    ServerMeta s;
    zq_str name;
    ASSERT_TRUE(s.setAddress("10.0.0.1", 4242));
    // Without a name tag the address text stands in for the name, whereas a missing description
    // below gives null.
    EXPECT_STREQ(s.getName(&name), "10.0.0.1");
    s.setName("Big Server");
    EXPECT_STREQ(s.getName(&name), "Big Server");
    EXPECT_EQ(s.getDescription(), nullptr);
    s.setDescription("the best");
    EXPECT_STREQ(s.getDescription(), "the best");
    EXPECT_FALSE(s.setAddress("not an address", 4661));
    // The port is taken over even when the address is refused: it was 4242 before the failing
    // call.
    EXPECT_EQ(s.port, 4661);

    ServerMeta a, b;
    // The ports agree, so the unset address alone must make the comparison fail.
    a.port = b.port = 4661;
    EXPECT_FALSE(a.sameServer(&b));  // ip 0 is no server
    a.setAddress("1.2.3.4", 4661);
    b.setAddress("1.2.3.4", 4661);
    EXPECT_TRUE(a.sameServer(&b));
    EXPECT_FALSE(a.sameServer(nullptr));
    b.port = 4662;
    EXPECT_FALSE(a.sameServer(&b));
}

TEST_F(ServerMetaTest, CopyTakesTagsAndAllFields) {
    ServerMeta s;
    makeExample(s);
    s.setName("srv");
    s.setPreference(ServerMeta::prefHigh);
    s.setPing(700);
    // Set after setPing, so the history tag says 0 while the field says 2. The copy has to carry
    // both as they are, not derive one from the other.
    s.history = 2;
    s.pingTimer = 12345;
    ServerMeta c;
    // This tag must disappear: copying replaces the tag list and does not merge into it.
    c.setDescription("old");
    c.copy(&s);
    // Copying from null is allowed and leaves the values just copied unchanged.
    c.copy(nullptr);
    EXPECT_EQ(tagList(c), tagList(s));
    EXPECT_EQ(c.ip, s.ip);
    EXPECT_EQ(c.port, 4661);
    EXPECT_EQ(c.ping, 700);
    EXPECT_EQ(c.history, 2);
    EXPECT_EQ(c.preference, 1);
    EXPECT_EQ(c.score, s.score);
    EXPECT_EQ(c.pingTimer, 12345);
}

TEST_F(ServerMetaTest, CopyOfAPlainRecordTakesItsTagsAndNoServerFields) {
    Meta plain;
    plain.setSpecialTag(ST_NAME, "plain");
    ServerMeta c;
    makeExample(c);
    c.setPing(700);
    c.copy(&plain);
    EXPECT_STREQ(c.getSpecialString(ST_NAME), "plain");
    // The tags that setPing made are gone with the old list, yet the ping field keeps its 700
    // because a plain record has no such field to offer.
    EXPECT_EQ(c.getTags()->count(), 1);
    EXPECT_EQ(c.port, 4661);
    EXPECT_EQ(c.ping, 700);
}

TEST_F(ServerMetaTest, ServerListForms) {
    ServerMetaList list;
    ServerMeta* a = new ServerMeta;
    makeExample(*a);
    ServerMeta* b = new ServerMeta;
    b->setAddress("5.6.7.8", 4242);
    b->setPreference(ServerMeta::prefLow);
    list.add(a);
    list.add(b);

    OutFile stored;
    ASSERT_TRUE(list.toDisk(&stored.file));
    // A separate record with the same content gives the expected bytes without saving the list's
    // own record again.
    ServerMeta onlyA;
    makeExample(onlyA);
    EXPECT_EQ(stored.bytes().substr(0, 5), bytes({0x0E, 0x02, 0x00, 0x00, 0x00}));
    // Five bytes stand before the first record, and a record with just the history tag takes 18:
    // 10 for address, port and tag count, 8 for the tag.
    EXPECT_EQ(stored.bytes().substr(5, 18), disk(onlyA));

    OutFile sent;
    ASSERT_TRUE(list.toNetwork(&sent.file));
    EXPECT_EQ(list.size(), sent.file.size());

    ServerMetaList loaded;
    InFile in(stored.bytes());
    ASSERT_TRUE(loaded.fromDisk(&in.file));
    ASSERT_EQ(loaded.count(), 2);
    ServerMeta* second = static_cast<ServerMeta*>(loaded.get(1));
    EXPECT_EQ(second->ip, b->ip);
    EXPECT_EQ(second->port, 4242);
    EXPECT_EQ(second->preference, 2);

    ServerMetaList received;
    InFile net(sent.bytes());
    ASSERT_TRUE(received.fromNetwork(&net.file));
    ASSERT_EQ(received.count(), 2);
    // The low preference of b came back from the stored list as 2 but does not travel over the
    // network, so the received record is at 0.
    EXPECT_EQ(static_cast<ServerMeta*>(received.get(1))->preference, 0);

    // The records were made with new, by the test or by newMeta. This comes last because b is
    // still read for the comparisons above.
    list.deleteAll();
    loaded.deleteAll();
    received.deleteAll();
}
