// LoginGate: the remote-controller logins' turnstile. A password check costs
// a salted hash of many rounds, and anyone who reaches the controller port
// can ask for one, so the checks run one at a time on the gate's own thread,
// never on the socket loop, and at most one per checkInterval: a login that
// arrives sooner waits its turn. At most maxWaiting logins wait; a link that
// would be the next one is closed unchecked.
//
// A controller link holds its LoginRequest and looks at its outcome from the
// socket-loop thread; a link that goes away abandons its request, which is
// then dropped without a check.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// One login waiting for its check.
class LoginRequest {
public:
    enum Outcome { WAITING = 0, ACCEPTED = 1, REFUSED = 2 };

    LoginRequest(std::string name, std::string password)
        : name(std::move(name)), password(std::move(password)) {}
    // The password's bytes are wiped before its memory goes back.
    ~LoginRequest();
    LoginRequest(const LoginRequest&) = delete;
    LoginRequest& operator=(const LoginRequest&) = delete;

    int outcome() const { return result.load(std::memory_order_acquire); }
    // The link has gone: no check is made for it any more.
    void abandon() { abandoned = true; }
    bool isAbandoned() const { return abandoned.load(); }

private:
    friend class LoginGate;
    const std::string name;
    std::string password;
    std::atomic<int> result{WAITING};
    std::atomic<bool> abandoned{false};
};

class LoginGate {
public:
    // The shortest time between the starts of two password checks.
    static constexpr int64_t checkInterval = 200;
    // Logins that may wait for their check; one more is closed unchecked.
    static constexpr size_t maxWaiting = 4;

    // Answers whether a name and a password may log in.
    using Checker = std::function<bool(const char* name, const char* password)>;
    // Milliseconds from any fixed point.
    using Clock = std::function<int64_t()>;

    // Checks with checker, paced by clock; no thread until start().
    LoginGate(Checker checker, Clock clock);
    // Stops the thread; requests still waiting stay WAITING.
    ~LoginGate();
    LoginGate(const LoginGate&) = delete;
    LoginGate& operator=(const LoginGate&) = delete;

    // Starts the checking thread (once).
    void start();
    // Queues request for its check; false (nothing queued) when maxWaiting
    // logins wait already.
    bool submit(const std::shared_ptr<LoginRequest>& request);
    // Runs the check of the first waiting request when one waits and the
    // last check started checkInterval or more before now; true when a
    // check ran. The thread's step; tests call it directly.
    bool runDue();
    // Logins waiting now, and checks run so far.
    size_t waiting();
    uint64_t checksRun();

private:
    // Drops abandoned requests from the front and middle of the queue.
    void dropAbandoned();
    void threadLoop();

    const Checker checker;
    const Clock clock;
    // Guards the queue, the check counts, the time of the last check and the
    // stop flag. A leaf: the checker runs and requests are answered without
    // it, so it is never held while another lock is taken.
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::shared_ptr<LoginRequest>> queue;
    bool anyCheckRun = false;
    int64_t lastCheck = 0;
    uint64_t checks = 0;
    bool stopping = false;
    std::thread worker;
};
