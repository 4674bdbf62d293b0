// Holds back the reads that other processes make of one regular file: each
// read() of it waits inside the kernel until the gate lets it through, so a
// test can stop the program in the middle of reading a file of any size and
// count exactly how far it read. Built on fanotify permission events, which
// need CAP_SYS_ADMIN; ok() says whether the gate could be set up.
//
//   ReadGate gate(client.tempDir() + "/1.part");
//   if (!gate.ok()) GTEST_SKIP() << gate.error();
//   client.start();
//   ASSERT_TRUE(gate.waitHeld(30s));   // a read is waiting at the gate
//   gate.passOne();                    // and goes through
//   gate.openForGood();                // every read from now on
//
// Reads made by the test process itself always pass.
#pragma once

#include <chrono>
#include <deque>
#include <string>

namespace harness {

class ReadGate {
public:
    explicit ReadGate(const std::string& path);
    // Lets every held read through.
    ~ReadGate();
    ReadGate(const ReadGate&) = delete;
    ReadGate& operator=(const ReadGate&) = delete;

    bool ok() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }

    // Waits until a read is held (one already held counts); false on
    // time-out or once the gate is open.
    bool waitHeld(std::chrono::milliseconds timeout);
    // Lets the oldest held read through; false when none is held.
    bool passOne();
    // Lets every held read and every later one through, for good.
    void openForGood();

    // Reads let through so far.
    int passed() const { return passed_; }
    int held() const { return int(held_.size()); }

private:
    // Takes the events that came, waiting up to timeoutMs for the first.
    void take(int timeoutMs);
    void answer(int eventFd);

    int fd_ = -1;
    std::string error_;
    // The descriptors of the held reads' events, oldest first.
    std::deque<int> held_;
    int passed_ = 0;
};

}  // namespace harness
