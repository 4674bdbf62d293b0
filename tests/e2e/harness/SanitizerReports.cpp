// Every whole-program test fails on a sanitizer report of a program it
// started, however it started it: before the tests, the report options of
// the address, undefined-behaviour and thread sanitizers are set in the
// environment that the started programs inherit (reports go to files in a
// directory of this test program's own); after the tests, any report found
// there is a failure that shows it. ClientProcess runs put their reports in
// a directory of their own and check them at each stop.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/e2e/harness/ClientProcess.h"
#include "tests/support/TestSupport.h"

namespace harness {
namespace {

class SanitizerReports : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = std::make_unique<testsupport::TempDir>();
        const std::string path = "log_path=" + dir_->path() + "/report";
        add("ASAN_OPTIONS", path);
        add("UBSAN_OPTIONS", "print_stacktrace=1:" + path);
        add("TSAN_OPTIONS", path);
    }
    void TearDown() override {
        std::string all;
        if (DIR* d = opendir(dir_->path().c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string name = e->d_name;
                if (name == "." || name == "..")
                    continue;
                all += testsupport::readFileIfAny(dir_->path() + "/" + name);
            }
            closedir(d);
        }
        if (!all.empty())
            ADD_FAILURE() << "sanitizer report from a started program:\n" << all;
        dir_.reset();
    }

private:
    static void add(const char* name, const std::string& option) {
        setenv(name, withOptions(name, option).c_str(), 1);
    }

    std::unique_ptr<testsupport::TempDir> dir_;
};

// Registered before main runs the tests; gtest owns the object.
[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new SanitizerReports);

}  // namespace
}  // namespace harness
