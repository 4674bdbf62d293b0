#include "tests/e2e/harness/ScriptedPeer.h"

namespace harness {

using namespace wire;

ScriptedPeer::ScriptedPeer(const PeerOptions& options)
    : FrameEndpoint(nullptr, options.clientId), options_(options) {
    startThread();
}

ScriptedPeer::~ScriptedPeer() {
    stopThread();
}

std::string ScriptedPeer::share(const std::string& name, const std::string& data,
                                const std::vector<bool>& held) {
    File f;
    f.name = name;
    f.data = data;
    f.hashes = hashesOf(data);
    f.held = held.empty() ? std::vector<bool>(partCount(data.size()), true) : held;
    const std::string hash = f.hashes.file;
    std::lock_guard<std::mutex> guard(mutex_);
    files_[hash] = std::move(f);
    return hash;
}

void ScriptedPeer::corruptPart(const std::string& hash, uint32_t part) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = files_.find(hash);
    if (it == files_.end())
        return;
    std::string& data = it->second.data;
    const size_t start = size_t(part) * kPartSize;
    for (size_t i = start; i < data.size() && i < start + kPartSize; i += 4096)
        data[i] = char(~data[i]);
}

std::string ScriptedPeer::hello() const {
    return op(0x01) + "\x10" +
           userRecord(options_.userHash, options_.clientId, port(), options_.name) +
           u32(options_.serverIp) + u16(unsigned(options_.serverPort));
}

std::string ScriptedPeer::helloAnswer() const {
    return op(0x4C) + userRecord(options_.userHash, options_.clientId, port(), options_.name) +
           u32(options_.serverIp) + u16(unsigned(options_.serverPort));
}

int ScriptedPeer::connectTo(int clientPort) {
    const int link = dial(clientPort);
    if (link >= 0)
        sendFrame(link, hello());
    return link;
}

bool ScriptedPeer::holds(const File& f, uint32_t start, uint32_t end) const {
    if (end > f.data.size() || start >= end)
        return false;
    for (uint32_t p = start / kPartSize; p <= (end - 1) / kPartSize; p++)
        if (p >= f.held.size() || !f.held[p])
            return false;
    return true;
}

bool ScriptedPeer::sendPartData(int link, const std::string& hash, uint32_t start, uint32_t end) {
    std::string data;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        auto it = files_.find(hash);
        if (it == files_.end() || end > it->second.data.size() || start > end)
            return false;
        data = it->second.data.substr(start, end - start);
    }
    for (uint32_t at = start; at < end;) {
        const uint32_t stop = uint32_t(std::min<uint64_t>(end, uint64_t(at) + options_.chunkSize));
        if (!sendFrame(link,
                       op(0x46) + hash + u32(at) + u32(stop) + data.substr(at - start, stop - at)))
            return false;
        served_ += stop - at;
        at = stop;
    }
    return true;
}

void ScriptedPeer::onFrame(const Frame& frame) {
    const std::string hash = frame.body.substr(0, 16);
    auto known = [&](File* copy) {
        std::lock_guard<std::mutex> guard(mutex_);
        auto it = files_.find(hash);
        if (it == files_.end())
            return false;
        if (copy) {
            copy->name = it->second.name;
            copy->hashes = it->second.hashes;
            copy->held = it->second.held;
        }
        return true;
    };
    File f;
    switch (frame.opcode) {
        case 0x01:
            if (options_.answerHello)
                sendFrame(frame.link, helloAnswer());
            return;
        case 0x4F: {
            if (!known(&f)) {
                sendFrame(frame.link, op(0x48) + hash);
                return;
            }
            bool all = true;
            for (bool b : f.held)
                all = all && b;
            std::string map = u16(0);
            if (!all) {
                map = u16(unsigned(f.held.size()));
                std::string bits(f.held.size() / 8 + 1, '\0');
                for (size_t i = 0; i < f.held.size(); i++)
                    if (f.held[i])
                        bits[i / 8] = char(bits[i / 8] | (1 << (i % 8)));
                map += bits;
            }
            sendFrame(frame.link, op(0x50) + hash + map);
            return;
        }
        case 0x51: {
            if (!known(&f)) {
                sendFrame(frame.link, op(0x48) + hash);
                return;
            }
            std::string payload = op(0x52) + hash + u16(unsigned(f.hashes.parts.size()));
            for (const std::string& p : f.hashes.parts)
                payload += p;
            sendFrame(frame.link, payload);
            return;
        }
        case 0x58:
            if (known(&f))
                sendFrame(frame.link, op(0x59) + hash + str(f.name));
            return;
        case 0x54:
            if (options_.grantSlots)
                sendFrame(frame.link, op(0x55));
            return;
        case 0x47: {
            if (frame.body.size() < 40)
                return;
            bool ok;
            {
                std::lock_guard<std::mutex> guard(mutex_);
                ok = files_.count(hash) != 0;
            }
            if (!ok) {
                sendFrame(frame.link, op(0x48) + hash);
                return;
            }
            for (int i = 0; i < 3; i++) {
                const uint32_t start = readU32(frame.body, 16 + 4 * size_t(i));
                const uint32_t end = readU32(frame.body, 28 + 4 * size_t(i));
                bool held;
                {
                    std::lock_guard<std::mutex> guard(mutex_);
                    held = holds(files_[hash], start, end);
                }
                if (held)
                    sendPartData(frame.link, hash, start, end);
            }
            return;
        }
        default:
            return;
    }
}

}  // namespace harness
