#include "tests/e2e/harness/ScriptedServer.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace harness {

using namespace wire;

namespace {

int bindUdp(uint32_t ip, int port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ip;
    address.sin_port = htons(uint16_t(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

ScriptedServer::ScriptedServer(const ServerOptions& options)
    : FrameEndpoint([this](int port) {
          udp_ = port + 4 <= 65535 ? bindUdp(loopbackId(1), port + 4) : -1;
          return udp_ >= 0;
      }),
      options_(options) {
    udpPort_ = port() + 4;
    startThread();
}

ScriptedServer::~ScriptedServer() {
    stopThread();
    if (udp_ >= 0)
        ::close(udp_);
}

std::string ScriptedServer::searchResults(const std::vector<std::string>& records, bool more) {
    std::string payload = op(0x33) + u32(uint32_t(records.size()));
    for (const std::string& r : records)
        payload += r;
    return payload + std::string(1, more ? '\x01' : '\x00');
}

std::string ScriptedServer::sources(const std::string& hash,
                                    const std::vector<std::pair<uint32_t, int>>& entries) {
    std::string payload = op(0x42) + hash + std::string(1, char(entries.size()));
    for (const auto& [id, port] : entries)
        payload += u32(id) + u16(unsigned(port));
    return payload;
}

std::string ScriptedServer::callbackRequest(uint32_t ip, int port) {
    return op(0x35) + u32(ip) + u16(unsigned(port));
}

std::string ScriptedServer::serverList(const std::vector<std::pair<uint32_t, int>>& servers) {
    std::string payload = op(0x32) + std::string(1, char(servers.size()));
    for (const auto& [ip, port] : servers)
        payload += u32(ip) + u16(unsigned(port));
    return payload;
}

std::string ScriptedServer::serverMessage(const std::string& text) {
    return op(0x38) + str(text);
}

std::string ScriptedServer::status(uint32_t users, uint32_t files) {
    return op(0x34) + u32(users) + u32(files);
}

std::string ScriptedServer::clientIdMessage(uint32_t id) {
    return op(0x40) + u32(id);
}

wire::Record ScriptedServer::waitLogin(int n, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(mutex_);
    if (!changed_.wait_for(guard, timeout, [&] { return int(logins_.size()) > n; }))
        return {};
    return logins_[size_t(n)].record;
}

int ScriptedServer::loginLink(int n) {
    std::lock_guard<std::mutex> guard(mutex_);
    return n < int(logins_.size()) ? logins_[size_t(n)].link : -1;
}

uint32_t ScriptedServer::assignedId(int link) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const Login& l : logins_)
        if (l.link == link)
            return l.id;
    return 0;
}

void ScriptedServer::addResult(const std::string& fileRecord) {
    std::lock_guard<std::mutex> guard(mutex_);
    results_.push_back(fileRecord);
}

void ScriptedServer::addSource(const std::string& hash, uint32_t id, int port) {
    std::lock_guard<std::mutex> guard(mutex_);
    sources_.insert({hash, {id, port}});
}

std::vector<wire::Record> ScriptedServer::published(int link) {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<wire::Record> out;
    for (const Published& p : published_)
        if (link < 0 || p.link == link)
            out.push_back(p.record);
    return out;
}

void ScriptedServer::onFrame(const Frame& frame) {
    switch (frame.opcode) {
        case 0x01: {
            wire::Record record;
            size_t at = 0;
            if (!readRecord(frame.body, &at, false, &record))
                return;
            uint32_t id = options_.clientId;
            if (options_.idFor)
                id = options_.idFor(frame.link, record);
            {
                std::lock_guard<std::mutex> guard(mutex_);
                logins_.push_back({frame.link, record, id});
                changed_.notify_all();
            }
            if (options_.answerLogin) {
                sendFrame(frame.link, clientIdMessage(id));
                sendFrame(frame.link, status(options_.users, options_.files));
            }
            return;
        }
        case 0x15: {
            std::vector<wire::Record> list;
            size_t at = 0;
            readFileList(frame.body, &at, &list);
            std::lock_guard<std::mutex> guard(mutex_);
            for (const wire::Record& r : list)
                published_.push_back({frame.link, r});
            changed_.notify_all();
            return;
        }
        case 0x16:
        case 0x1A: {
            if (!options_.answerSearches)
                return;
            std::vector<std::string> records;
            {
                std::lock_guard<std::mutex> guard(mutex_);
                records = results_;
                if (options_.relay)
                    for (const Published& p : published_)
                        if (p.link != frame.link)
                            records.push_back(p.record.raw);
            }
            sendFrame(frame.link, searchResults(records));
            return;
        }
        case 0x19: {
            if (!options_.answerSources || frame.body.size() < 16)
                return;
            const std::string hash = frame.body.substr(0, 16);
            std::vector<std::pair<uint32_t, int>> entries;
            {
                std::lock_guard<std::mutex> guard(mutex_);
                auto [begin, end] = sources_.equal_range(hash);
                for (auto it = begin; it != end; ++it)
                    entries.push_back(it->second);
                if (options_.relay)
                    for (const Published& p : published_)
                        if (p.link != frame.link && p.record.hash == hash)
                            for (const Login& l : logins_)
                                if (l.link == p.link)
                                    entries.push_back({l.id, l.record.port});
            }
            if (!entries.empty())
                sendFrame(frame.link, sources(hash, entries));
            return;
        }
        default:
            return;
    }
}

void ScriptedServer::onExtraReadable() {
    char buffer[65536];
    Datagram d;
    socklen_t length = sizeof d.from;
    const ssize_t n =
        ::recvfrom(udp_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&d.from), &length);
    if (n < 0)
        return;
    d.raw.assign(buffer, size_t(n));
    if (n >= 2 && uint8_t(buffer[0]) == 0xE3) {
        d.opcode = uint8_t(buffer[1]);
        d.body = d.raw.substr(2);
    }
    {
        std::lock_guard<std::mutex> guard(mutex_);
        datagrams_.push_back(d);
        lastSender_ = d.from;
        haveSender_ = true;
        changed_.notify_all();
    }
    if (d.opcode == 150 && options_.answerStatus) {
        sendDatagram(
            datagramOf(151, d.body.substr(0, 4) + u32(options_.users) + u32(options_.files)));
    } else if (d.opcode == 154 && options_.answerSources && d.body.size() >= 16) {
        const std::string hash = d.body.substr(0, 16);
        std::string entries;
        int count = 0;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            auto [begin, end] = sources_.equal_range(hash);
            for (auto it = begin; it != end; ++it, ++count)
                entries += u32(it->second.first) + u16(unsigned(it->second.second));
        }
        if (count > 0)
            sendDatagram(datagramOf(155, hash + std::string(1, char(count)) + entries));
    } else if ((d.opcode == 152 || d.opcode == 157) && options_.answerSearches) {
        std::vector<std::string> records;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            records = results_;
        }
        for (const std::string& r : records)
            sendDatagram(datagramOf(153, r));
    }
}

std::vector<Datagram> ScriptedServer::datagrams() {
    std::lock_guard<std::mutex> guard(mutex_);
    return datagrams_;
}

std::optional<Datagram> ScriptedServer::waitDatagram(int opcode, std::chrono::milliseconds timeout,
                                                     size_t from) {
    std::unique_lock<std::mutex> guard(mutex_);
    std::optional<Datagram> found;
    changed_.wait_for(guard, timeout, [&] {
        for (size_t i = from; i < datagrams_.size(); i++)
            if (datagrams_[i].opcode == opcode) {
                found = datagrams_[i];
                return true;
            }
        return false;
    });
    return found;
}

bool ScriptedServer::sendDatagram(const std::string& bytes) {
    sockaddr_in to;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!haveSender_)
            return false;
        to = lastSender_;
    }
    return ::sendto(udp_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                    sizeof to) == ssize_t(bytes.size());
}

bool ScriptedServer::sendDatagramFrom(const std::string& bytes, uint32_t fromIp, int fromPort) {
    sockaddr_in to;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!haveSender_)
            return false;
        to = lastSender_;
    }
    const int fd = bindUdp(fromIp, fromPort);
    if (fd < 0)
        return false;
    const bool sent = ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                               sizeof to) == ssize_t(bytes.size());
    ::close(fd);
    return sent;
}

}  // namespace harness
