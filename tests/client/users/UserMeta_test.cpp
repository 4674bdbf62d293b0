// User records to exact bytes in both forms, the same-user rule and the user
// list's lookups.
#include <gtest/gtest.h>

#include <cstring>

#include "client/files/FileMeta.h"
#include "client/users/UserList.h"
#include "client/users/UserMeta.h"
#include "framework/SpecialTagTable.h"
#include "tests/client/CaptureUI.h"
#include "tests/client/RecordBytes.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace recordbytes;
using testsupport::hex;

// Builds the 16 bytes first, first + 1 and so on, as they stand in a record: hashBytes(7) is the
// bytes 7 to 22.
std::string hashBytes(uint8_t first) {
    std::string h(16, '\0');
    for (int i = 0; i < 16; i++)
        h[i] = char(first + i);
    return h;
}

// Puts the same run into a record that hashBytes gives as a string, so a record set with one start
// value can be compared with bytes built from it.
void setHash(UserMeta& u, uint8_t first) {
    for (int i = 0; i < 16; i++)
        u.hash.bytes[i] = uint8_t(first + i);
}

class UserMetaTest : public ::testing::Test {
protected:
    void SetUp() override { initSpecialTags(); }
    CaptureUI ui;
};

// The caller owns the record: the tests wrap it in a unique_ptr or hand it to a list. The name tag
// is set before the port tag, and the expected bytes below rely on that order.
UserMeta* makeUser(uint32_t id, uint16_t port, uint8_t hashStart) {
    UserMeta* u = new UserMeta();
    u->clientId = id;
    u->port = port;
    u->serverIp = 0x0100007F;
    u->serverPort = 4661;
    setHash(*u, hashStart);
    u->setName("ab");
    // Tag values are passed by address, so the 16-bit port is widened to an int first.
    int p = port;
    u->setSpecialTag(ST_PORT, &p);
    return u;
}

// The border between low and high IDs is 0x01000000. An ID of 0x00FFFFFF is written as zero and
// takes the port field to zero with it, while 0x01000000 keeps both.
TEST_F(UserMetaTest, DiskFormWritesLowIdsAsZero) {
    struct Case {
        uint32_t id;
        std::string idAndPort;
    } cases[] = {
        {0x00FFFFFF, u32(0) + u16(0)},
        {0x00000005, u32(0) + u16(0)},
        {0x01000000, u32(0x01000000) + u16(4662)},
        {0x0100007F, u32(0x0100007F) + u16(4662)},
    };
    for (const Case& c : cases) {
        std::unique_ptr<UserMeta> u(makeUser(c.id, 4662, 1));
        Sink sink;
        ASSERT_TRUE(u->toDisk(&sink));
        // Order on disk: ID, port, hash, tag count, tags. The port tag holds 4662 even where the
        // port field before it was written as zero.
        std::string expected = c.idAndPort + hashBytes(1) + u32(2) + specialStr(ST_NAME, "ab") +
                               specialInt(ST_PORT, 4662);
        EXPECT_EQ(hex(sink.bytes()), hex(expected)) << std::hex << c.id;
    }
}

TEST_F(UserMetaTest, DiskFormReadsBackAndReplacesTags) {
    std::string bytes =
        u32(0x01000000) + u16(4700) + hashBytes(7) + u32(1) + specialStr(ST_NAME, "zed");
    UserMeta u;
    // The name and the version are put there to be lost: the bytes carry one tag only, so a read
    // that merged tags would leave the version behind.
    u.setName("old");
    int version = 61;
    u.setSpecialTag(ST_VERSION, &version);
    Source in(bytes);
    ASSERT_TRUE(u.fromDisk(&in));
    EXPECT_EQ(u.clientId, 0x01000000u);
    EXPECT_EQ(u.port, 4700);
    EXPECT_EQ(std::memcmp(u.hash.bytes, hashBytes(7).data(), 16), 0);
    EXPECT_STREQ(u.getName(), "zed");
    EXPECT_EQ(u.getSpecialValue(ST_VERSION), nullptr);
}

// Here the hash comes first and then the ID and port, whereas the disk form puts the hash after
// them. The two readers can't be swapped.
TEST_F(UserMetaTest, NetworkFormAndSize) {
    std::unique_ptr<UserMeta> u(makeUser(0x00000042, 4662, 3));
    Sink sink;
    ASSERT_TRUE(u->toNetwork(&sink));
    // The network form carries a low ID as it is.
    std::string expected = hashBytes(3) + u32(0x42) + u16(4662) + u32(2) +
                           specialStr(ST_NAME, "ab") + specialInt(ST_PORT, 4662);
    EXPECT_EQ(hex(sink.bytes()), hex(expected));
    // size() is the length of the network form: 16 + 4 + 2 + 4 = 26 bytes for hash, ID, port and
    // tag count, plus the tags.
    EXPECT_EQ(u->size(), int(expected.size()));

    // Reading the network form appends tags to those present.
    UserMeta v;
    v.setName("first");
    Source in(expected);
    ASSERT_TRUE(v.fromNetwork(&in));
    EXPECT_EQ(v.clientId, 0x42u);
    EXPECT_EQ(v.port, 4662);
    // One tag set by hand plus two read makes three. Both name tags are kept, and getName() gives
    // the earlier one.
    EXPECT_EQ(v.getTags()->count(), 3);
    EXPECT_STREQ(v.getName(), "first");
}

TEST_F(UserMetaTest, TruncatedFormsFailWithoutThrowing) {
    std::unique_ptr<UserMeta> u(makeUser(0x01000000, 4662, 1));
    Sink disk, net;
    ASSERT_TRUE(u->toDisk(&disk));
    ASSERT_TRUE(u->toNetwork(&net));
    std::string d = disk.bytes(), n = net.bytes();
    // On disk the hash ends at byte 22 and the tag count at 26. So 3 cuts into the ID, 5 into the
    // port, 21 drops the last hash byte, 22 leaves no count and 25 leaves a partial one. In the
    // network form 3 and 5 cut into the hash, and 21 into the port.
    for (size_t cut : {0u, 3u, 5u, 21u, 22u, 25u}) {
        UserMeta a, b;
        Source din(d.substr(0, cut)), nin(n.substr(0, cut));
        EXPECT_FALSE(a.fromDisk(&din)) << cut;
        EXPECT_FALSE(b.fromNetwork(&nin)) << cut;
    }
    // Writing into a stream that is full reports false.
    char small[10];
    // Ten bytes have room for the ID and port, 6 together, but not for the 16-byte hash that
    // follows.
    zq_ram_file_class full(small, sizeof small, 0);
    EXPECT_FALSE(u->toDisk(&full));
}

TEST_F(UserMetaTest, CopyTakesIdentityButNotQueueTimeOrFriendState) {
    std::unique_ptr<UserMeta> u(makeUser(0x01020304, 1234, 9));
    u->queueTime = 77;
    u->friendState = 2;
    UserMeta v;
    v.setName("gone");
    // These differ from the source's 77 and 2, so a copy that took either field would show.
    v.queueTime = 5;
    v.friendState = 1;
    v.copy(u.get());
    EXPECT_EQ(v.clientId, 0x01020304u);
    EXPECT_EQ(v.port, 1234);
    EXPECT_EQ(v.serverIp, 0x0100007Fu);
    EXPECT_EQ(v.serverPort, 4661);
    EXPECT_TRUE(v.hash == u->hash);
    EXPECT_STREQ(v.getName(), "ab");
    // Two, not three: the copy replaces the old name tag instead of adding to it.
    EXPECT_EQ(v.getTags()->count(), 2);
    EXPECT_EQ(v.queueTime, 5);
    EXPECT_EQ(v.friendState, 1);
    v.copy(nullptr);
    // Copying a record onto itself must not drop its tags, which would happen if the old ones were
    // cleared before the source was read.
    v.copy(&v);
    EXPECT_STREQ(v.getName(), "ab");
}

TEST_F(UserMetaTest, RecordsOfAnotherKindGiveTheirTagsOnly) {
    // A plain record and a file record copied into a user record, and the
    // other way round: the tags come over, the record's own fields stay.
    Meta plain;
    plain.setSpecialTag(ST_NAME, "plain");
    FileMeta file;
    file.setName("file.bin");
    file.setPath("/somewhere/file.bin");
    for (int i = 0; i < 16; i++)
        file.hash.bytes[i] = uint8_t(0xC0 + i);
    std::unique_ptr<UserMeta> user(makeUser(0x01020304, 1234, 9));
    const MD4Hash userHash = user->hash;

    // The casts give both pointers one type, which the braced list needs.
    for (Meta* other : {static_cast<Meta*>(&plain), static_cast<Meta*>(&file)}) {
        UserMeta into;
        into.copy(user.get());
        // The record already holds the user's two tags here. After the plain record it must hold
        // one, so the tags are replaced as a whole.
        into.copy(other);
        EXPECT_EQ(into.clientId, 0x01020304u);
        EXPECT_EQ(into.port, 1234);
        EXPECT_EQ(into.serverIp, 0x0100007Fu);
        EXPECT_EQ(into.serverPort, 4661);
        EXPECT_TRUE(into.hash == userHash);
        EXPECT_EQ(into.getTags()->count(), other->getTags()->count());
    }

    FileMeta target;
    target.setPath("/kept");
    for (int i = 0; i < 16; i++)
        target.hash.bytes[i] = uint8_t(0x30 + i);
    const MD4Hash targetHash = target.hash;
    target.copy(user.get());
    EXPECT_STREQ(target.getPath(), "/kept");
    EXPECT_TRUE(target.hash == targetHash);
    EXPECT_STREQ(target.getName(), "ab");
    EXPECT_EQ(user->kind(), Meta::KIND_USER);
    EXPECT_EQ(file.kind(), Meta::KIND_FILE);
    EXPECT_EQ(plain.kind(), Meta::KIND_PLAIN);
}

// Equal high IDs match on any server, equal low IDs only on the same one. Failing that, equal
// hashes match whatever the IDs are. An ID of zero and a hash of all zeros count as unknown and
// match nothing, not even each other.
TEST_F(UserMetaTest, SameUserTable) {
    struct Side {
        uint32_t id;
        uint32_t server;
        int hash;  // 0: all zero, else the first byte of a distinct hash
    };
    struct Case {
        const char* what;
        Side a, b;
        bool same;
    } cases[] = {
        {"same high id", {0x01000000, 1, 0}, {0x01000000, 2, 0}, true},
        {"different high ids", {0x01000000, 1, 0}, {0x01000001, 1, 0}, false},
        {"same low id, same server", {5, 7, 0}, {5, 7, 0}, true},
        {"same low id, other server, no hash", {5, 7, 0}, {5, 8, 0}, false},
        {"same low id, other server, same hash", {5, 7, 3}, {5, 8, 3}, true},
        {"same low id, other server, other hash", {5, 7, 3}, {5, 8, 4}, false},
        {"unknown ids, same server", {0, 7, 0}, {0, 7, 0}, false},
        {"unknown ids, same hash", {0, 7, 3}, {0, 7, 3}, true},
        {"zero hash never matches", {5, 7, 0}, {6, 7, 0}, false},
        {"hash decides across ids", {5, 7, 3}, {0x01000000, 9, 3}, true},
        {"0xFFFFFF is a low id", {0xFFFFFF, 1, 0}, {0xFFFFFF, 2, 0}, false},
    };
    for (const Case& c : cases) {
        UserMeta a, b;
        a.clientId = c.a.id;
        a.serverIp = c.a.server;
        if (c.a.hash)
            setHash(a, uint8_t(c.a.hash));
        b.clientId = c.b.id;
        b.serverIp = c.b.server;
        if (c.b.hash)
            setHash(b, uint8_t(c.b.hash));
        EXPECT_EQ(a.sameUser(&b), c.same) << c.what;
    }
    UserMeta a;
    EXPECT_FALSE(a.sameUser(nullptr));
    // The rule is judged with this record's values: a known hash against an
    // unknown one.
    UserMeta known, unknown;
    setHash(known, 1);
    EXPECT_FALSE(known.sameUser(&unknown));
}

TEST_F(UserMetaTest, UserListFindsByHashAndForgetsAddresses) {
    UserList list;
    UserMeta* withHash = makeUser(5, 1, 1);
    UserMeta* withoutHash = makeUser(5, 2, 0);
    // makeUser with a start of 0 gives the bytes 0 to 15, which is a real hash, so it has to be
    // cleared by hand.
    std::memset(withoutHash->hash.bytes, 0, 16);
    UserMeta* other = makeUser(6, 3, 40);
    list.add(withHash);
    list.add(withoutHash);
    list.add(other);
    MD4Hash h;
    std::memcpy(h.bytes, hashBytes(40).data(), 16);
    EXPECT_EQ(list.findByHash(h), other);
    std::memcpy(h.bytes, hashBytes(90).data(), 16);
    EXPECT_EQ(list.findByHash(h), nullptr);
    // newMeta() hands over a new record. The temporary unique_ptr frees it at the end of the
    // statement, after the cast has been tested.
    EXPECT_NE(dynamic_cast<UserMeta*>(std::unique_ptr<Meta>(list.newMeta()).get()), nullptr);

    // Server 127.0.0.1, client ID 5: the record without a hash goes, the one
    // with a hash forgets its address, the other stays.
    list.forgetAddress(0x0100007F, 5);
    // An assertion that stops the test, since the entries at 0 and 1 are read next.
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.get(0), withHash);
    EXPECT_EQ(withHash->clientId, 0u);
    EXPECT_EQ(withHash->serverIp, 0u);
    EXPECT_EQ(list.get(1), other);
    EXPECT_EQ(other->clientId, 6u);
    list.deleteAll();
}

}  // namespace
