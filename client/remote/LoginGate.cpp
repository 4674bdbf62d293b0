#include "client/remote/LoginGate.h"

#include <algorithm>
#include <chrono>

LoginRequest::~LoginRequest() {
    volatile char* p = password.data();
    for (size_t i = 0; i < password.size(); i++)
        p[i] = 0;
}

LoginGate::LoginGate(Checker checker, Clock clock)
    : checker(std::move(checker)), clock(std::move(clock)) {}

LoginGate::~LoginGate() {
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    changed.notify_all();
    if (worker.joinable())
        worker.join();
}

void LoginGate::start() {
    std::lock_guard<std::mutex> guard(lock);
    if (!worker.joinable() && !stopping)
        worker = std::thread(&LoginGate::threadLoop, this);
}

void LoginGate::dropAbandoned() {
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [](const std::shared_ptr<LoginRequest>& request) {
                                   return request->isAbandoned();
                               }),
                queue.end());
}

bool LoginGate::submit(const std::shared_ptr<LoginRequest>& request) {
    if (request == nullptr)
        return false;
    {
        std::lock_guard<std::mutex> guard(lock);
        dropAbandoned();
        if (queue.size() >= maxWaiting)
            return false;
        queue.push_back(request);
    }
    changed.notify_all();
    return true;
}

bool LoginGate::runDue() {
    std::shared_ptr<LoginRequest> request;
    {
        std::lock_guard<std::mutex> guard(lock);
        dropAbandoned();
        if (queue.empty())
            return false;
        const int64_t now = clock();
        if (anyCheckRun && now - lastCheck < checkInterval)
            return false;
        request = queue.front();
        queue.pop_front();
        anyCheckRun = true;
        lastCheck = now;
        checks++;
    }
    // The check itself runs without the lock: links may queue meanwhile.
    const bool accepted = checker(request->name.c_str(), request->password.c_str());
    request->result.store(accepted ? LoginRequest::ACCEPTED : LoginRequest::REFUSED,
                          std::memory_order_release);
    return true;
}

size_t LoginGate::waiting() {
    std::lock_guard<std::mutex> guard(lock);
    dropAbandoned();
    return queue.size();
}

uint64_t LoginGate::checksRun() {
    std::lock_guard<std::mutex> guard(lock);
    return checks;
}

void LoginGate::threadLoop() {
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [this] { return stopping || !queue.empty(); });
            if (stopping)
                return;
            if (anyCheckRun) {
                const int64_t left = lastCheck + checkInterval - clock();
                if (left > 0) {
                    // Woken early only to stop; the turn is then looked at again.
                    changed.wait_for(guard, std::chrono::milliseconds(left),
                                     [this] { return stopping; });
                    if (stopping)
                        return;
                }
            }
        }
        runDue();
    }
}
