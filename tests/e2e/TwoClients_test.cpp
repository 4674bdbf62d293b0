// Two real clients on 127.0.0.1 exchange a file of three parts through a
// scripted index server that relays what one publishes into search results
// and sources for the other: the sharing client hashes and offers it, the
// other finds it by search, downloads it from the first, and the file in its
// incoming directory is right to the byte.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/e2e/harness/ClientProcess.h"
#include "tests/e2e/harness/ScriptedServer.h"
#include "tests/e2e/harness/Wire.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace harness;

TEST(TwoClientsProgram, OneSharesAThreePartFileAndTheOtherDownloadsIt) {
    const std::string data = wire::patternBytes(2 * wire::kPartSize + 4321, 17);
    ASSERT_EQ(wire::partCount(data.size()), 3u);
    const wire::FileHashes hashes = wire::hashesOf(data);

    ServerOptions serverOptions;
    serverOptions.relay = true;
    // The sharing client logs in first and is reached at 127.0.0.2, the
    // downloading one at 127.0.0.10: two users with their own high IDs.
    serverOptions.idFor = [](int link, const wire::Record&) {
        return link == 0 ? wire::loopbackId(2) : wire::loopbackId(10);
    };
    ScriptedServer server(serverOptions);

    testsupport::TempDir shared;
    testsupport::writeFile(shared.file("three parts.bin"), data);
    ClientOptions sharerOptions;
    sharerOptions.name = "sharer";
    sharerOptions.servers = {server.port()};
    sharerOptions.sharedDirs = {shared.path()};
    ClientProcess sharer(sharerOptions);
    sharer.start();
    // Connected once the scan has hashed the file, so the login's offer
    // holds it.
    ASSERT_TRUE(sharer.waitForRaw("Done loading shared files.\n", 120s)) << sharer.rawOutput();
    sharer.send("c");
    ASSERT_EQ(server.waitLogin(0).name, "sharer");
    ASSERT_TRUE(eventually([&] { return !server.published(server.loginLink(0)).empty(); }, 60s));
    const wire::Record offered = server.published(server.loginLink(0))[0];
    EXPECT_EQ(offered.hash, hashes.file);
    EXPECT_EQ(offered.name, "three parts.bin");
    EXPECT_EQ(offered.size, data.size());

    ClientOptions downloaderOptions;
    downloaderOptions.name = "downloader";
    downloaderOptions.servers = {server.port()};
    ClientProcess downloader(downloaderOptions);
    downloader.start();
    downloader.send("c");
    ASSERT_EQ(server.waitLogin(1).name, "downloader");
    ASSERT_TRUE(downloader.waitFor("Connected to: ", 60s)) << downloader.output();
    downloader.send("s three parts");
    ASSERT_TRUE(downloader.waitFor("Results returned\n", 60s)) << downloader.output();
    downloader.send("d 1");

    const std::string got =
        waitForFile(downloader.incomingDir() + "/three parts.bin", data.size(), 180s);
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data) << "the downloaded file differs";
    EXPECT_EQ(downloader.quit(), 1);
    EXPECT_EQ(sharer.quit(), 1);
}

}  // namespace
