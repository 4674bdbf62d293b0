// Which sources a download takes: none whose address no host can have, never
// this client itself, and at most 1,000, whichever path names them.
#include <gtest/gtest.h>

#include <cstdint>

#include "client/download/DLS_Downloading.h"
#include "tests/client/download/DownloadTestSupport.h"

namespace {

using dltest::HighUser;

// a.b.c.d as an IPv4 value (the first byte lowest).
constexpr uint32_t ipOf(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a | (b << 8) | (c << 16) | (d << 24);
}

class SourceBoundsTest : public dltest::DownloadFixture {
protected:
    void SetUp() override {
        DownloadFixture::SetUp();
        ui.verbose = true;
        savedId = preferences.getClientID();
        savedServer = preferences.getServerIP();
        savedPort = preferences.port.load();
        preferences.setClientID(ipOf(127, 0, 0, 10));
        preferences.setServerIP(ipOf(127, 0, 0, 20));
        preferences.port = 4662;
    }
    void TearDown() override {
        preferences.setClientID(savedId);
        preferences.setServerIP(savedServer);
        preferences.port = savedPort;
        DownloadFixture::TearDown();
    }
    static bool takes(Download* d, UserMeta* user) {
        const int before = d->sources()->count();
        d->addSource(user);
        return d->sources()->count() == before + 1;
    }

    uint32_t savedId = 0;
    uint32_t savedServer = 0;
    int savedPort = 0;
};

TEST_F(SourceBoundsTest, AddressesNoHostCanHaveAndThisClientAreDropped) {
    Download* d = activeDownload(3000);
    struct Row {
        uint32_t id;
        int port;
        uint32_t serverIp;
        bool taken;
    };
    const Row rows[] = {
        {ipOf(127, 0, 0, 5), 4662, 0, true},
        {ipOf(10, 1, 2, 3), 1, 0, true},
        {ipOf(223, 1, 1, 1), 65535, 0, true},
        // This client's address with another port is another client.
        {ipOf(127, 0, 0, 10), 4663, 0, true},
        // A low ID is called back through its server, not dialled.
        {0x00001234, 4662, ipOf(127, 0, 0, 20), true},
        // This client's own ID on another server is another user.
        {ipOf(127, 0, 0, 10) & 0xFFFFFF, 4662, ipOf(127, 0, 0, 21), true},
        {0, 4662, 0, false},
        {ipOf(0, 1, 2, 3), 4662, 0, false},
        {ipOf(0, 0, 0, 1), 4662, 0, false},
        {ipOf(224, 0, 0, 1), 4662, 0, false},
        {ipOf(239, 255, 255, 255), 4662, 0, false},
        {0xFFFFFFFFu, 4662, 0, false},
        {ipOf(127, 0, 0, 6), 0, 0, false},
        {0x00001235, 0, ipOf(127, 0, 0, 20), false},
        {ipOf(127, 0, 0, 10), 4662, 0, false},
    };
    for (const Row& row : rows) {
        UserMeta user;
        user.clientId = row.id;
        user.port = uint16_t(row.port);
        user.serverIp = row.serverIp;
        EXPECT_EQ(takes(d, &user), row.taken)
            << std::hex << row.id << " port " << std::dec << row.port;
    }
    EXPECT_NE(ui.text().find("Source 0.1.2.3:4662 dropped: no address of a host\n"),
              std::string::npos)
        << ui.text();
    EXPECT_NE(ui.text().find("Source 127.0.0.10:4662 dropped: this client\n"), std::string::npos);

    // This client with a low ID of its own server is this client too.
    preferences.setClientID(0x00004321);
    UserMeta self;
    self.clientId = 0x00004321;
    self.port = 4662;
    self.serverIp = ipOf(127, 0, 0, 20);
    EXPECT_FALSE(takes(d, &self));
}

TEST_F(SourceBoundsTest, ADownloadKeepsAtMostOneThousandSources) {
    Download* d = activeDownload(3000);
    for (int i = 0; i < DLS_Downloading::maxSources; i++) {
        HighUser user(ipOf(127, 1, uint32_t(i / 250), uint32_t(i % 250 + 1)), 4662);
        ASSERT_TRUE(takes(d, &user)) << i;
    }
    ui.clear();
    HighUser more(ipOf(127, 2, 0, 1), 4662);
    EXPECT_FALSE(takes(d, &more));
    EXPECT_EQ(d->sources()->count(), 1000);
    EXPECT_EQ(ui.text(), "Source 127.2.0.1:4662 dropped: the download has its most sources\n");
    // A source already held is no new one: nothing is printed for it.
    HighUser known(ipOf(127, 1, 0, 1), 4662);
    EXPECT_FALSE(takes(d, &known));
    EXPECT_EQ(ui.text(), "Source 127.2.0.1:4662 dropped: the download has its most sources\n");
}

}  // namespace
