/*
 * Keeps a server's address, ping, preference and score in fields beside the inherited tags.
 * setPing and setPreference update both the field and its tag, and rescore turns ping and
 * preference into the number that greaterScore compares. Both stored forms put the address before
 * the tags; the network form has a hash field in front of it. A successful read ends in
 * resetStatistics, and a disk read first loads preference and history from the tags.
 */
#include "framework/ServerMeta.h"

#include "framework/MetaTag.h"
#include "framework/NetworkGlobals.h"
#include "framework/SpecialTagTable.h"
#include "framework/containers/LL.h"
#include "zqmin/file/zq_file.h"
#include "zqmin/string/zq_str.h"
#include "zqmin/zq_error.h"

namespace {

const char usersTag[] = "users";
const char filesTag[] = "files";

// The network form's 16-byte hash field, always sent as zeros.
constexpr int hashFieldSize = 16;

bool writeAddress(zq_file* file, uint32_t ip, int port) {
    return file->write_32(ip) == 4 && file->write_16(static_cast<uint16_t>(port)) == 2;
}

}  // namespace

ServerMeta::ServerMeta()
    : ping(1), history(0), preference(0), score(0), ip(0), port(0), pingTimer(0) {}

ServerMeta::~ServerMeta() = default;

bool ServerMeta::toNetwork(zq_file* file) {
    try {
        static const unsigned char zeros[hashFieldSize] = {};
        if (file->write(zeros, hashFieldSize) != hashFieldSize || !writeAddress(file, ip, port)) {
            return false;
        }
        return Meta::toNetwork(file);
    } catch (const zq_err&) {
        return false;
    }
}

bool ServerMeta::fromNetwork(zq_file* file) {
    unsigned char skipped[hashFieldSize];
    file->readAll(skipped, hashFieldSize);
    ip = file->read_32();
    port = file->read_16();

    LL* tags = getTags();
    // Marks where the newly read tags begin. With 3 tags held before, the loop below stops on the
    // third and the filter starts at the fourth, so preference and history tags already held are
    // left alone.
    const int before = tags->count();
    const bool read = Meta::fromNetwork(file);
    // A server describing itself must not be able to rank itself first or
    // exempt itself from removal: its preference and history tags are dropped,
    // also from the tags kept before a failed tag.
    LLNode* cursor = nullptr;
    for (int i = 0; i < before; ++i) {
        LL::iterate(tags, &cursor);
    }
    LLNode* previous = cursor;
    while (void* value = LL::iterate(tags, &cursor)) {
        const int special = static_cast<MetaTag*>(value)->getSpecial();
        if (special == ST_PREF || special == ST_HISTORY) {
            // The node under cursor has just left the list, so the walk resumes from what
            // removeNext returns. previous stays put, which lets two unwanted tags in a row be
            // removed after the same node.
            cursor = tags->removeNext(previous);
            delete static_cast<MetaTag*>(value);
        } else {
            previous = cursor;
        }
    }
    if (!read) {
        return false;
    }
    resetStatistics();
    return true;
}

bool ServerMeta::toDisk(zq_file* file) {
    try {
        // The history field has no place of its own on disk: it is saved as a tag, brought up to
        // date here, and refresh reads it back.
        setSpecialTag(ST_HISTORY, &history);
        if (!writeAddress(file, ip, port)) {
            return false;
        }
        return Meta::toDisk(file);
    } catch (const zq_err&) {
        return false;
    }
}

bool ServerMeta::fromDisk(zq_file* file) {
    try {
        ip = file->read_32();
        port = file->read_16();
    } catch (const zq_err&) {
        return false;
    }
    if (!Meta::fromDisk(file)) {
        return false;
    }
    refresh();
    return true;
}

int ServerMeta::size() {
    // The address takes 4 + 2 bytes and the hash field 16, so 22 come before the inherited form.
    return Meta::size() + 6 + hashFieldSize;
}

void ServerMeta::copy(const Meta* other) {
    if (other == nullptr || other == this) {
        return;
    }
    Meta::copy(other);
    // A list of plain records copied into a server list hands in records
    // without the server fields: those keep their values.
    const ServerMeta* server = dynamic_cast<const ServerMeta*>(other);
    if (server == nullptr) {
        return;
    }
    ping = server->ping;
    history = server->history;
    preference = server->preference;
    score = server->score;
    ip = server->ip;
    port = server->port;
    pingTimer = server->pingTimer;
}

void ServerMeta::refresh() {
    // Both fields must be loaded before resetStatistics, because its rescore picks the band from
    // preference.
    preference = getSpecialInt(ST_PREF);
    history = getSpecialInt(ST_HISTORY);
    resetStatistics();
}

void ServerMeta::resetStatistics() {
    // Only the tags are zeroed. The ping field keeps its value, and rescore still counts it.
    const int zero = 0;
    setSpecialTag(ST_PING, &zero);
    setTag(usersTag, &zero, TAG_INT);
    setTag(filesTag, &zero, TAG_INT);
    rescore();
}

void ServerMeta::rescore() {
    int base;
    switch (preference) {
        case prefHigh:
            base = 3000000;
            break;
        case prefLow:
            base = 1000000;
            break;
        default:  // normal, and any value that is not a preference
            base = 2000000;
            break;
    }
    // Even a high preference scores 0 until a ping above 1 is set; a new record starts at 1.
    if (ping <= 1) {
        score = 0;  // no measured answer
        return;
    }
    // A ping beyond the band would push the score below the next band (or,
    // compared unsigned, wrap it to the top of the list).
    const int clamped = ping > maxPing ? maxPing : ping;
    // With normal preference and no clamping, a ping of 250 gives 2099750 and a ping of 50 gives
    // 2099950, so the faster server ranks higher.
    score = base + 100000 - clamped;
}

void ServerMeta::setPing(int p) {
    history = 0;
    ping = p;
    rescore();
    // The tag takes the ping as given; the clamp in rescore affects just the score.
    setSpecialTag(ST_PING, &ping);
    setSpecialTag(ST_HISTORY, &history);
}

void ServerMeta::setPreference(int p) {
    // A value that is neither high nor low is stored unchanged and scored as normal.
    preference = p;
    setSpecialTag(ST_PREF, &preference);
    rescore();
}

void ServerMeta::setUsersFiles(int users, int files) {
    setTag(usersTag, &users, TAG_INT);
    setTag(filesTag, &files, TAG_INT);
}

int ServerMeta::getUsers() {
    return getIntTag(usersTag);
}

int ServerMeta::getFiles() {
    return getIntTag(filesTag);
}

const char* ServerMeta::getName(zq_str* out) {
    const char* name = getSpecialString(ST_NAME);
    // An empty name still counts as a name; the address text is used when there is none at all.
    if (name != nullptr) {
        out->set(name);
        return out->get();
    }
    return ipToText(ip, *out);
}

void ServerMeta::setName(const char* name) {
    setSpecialTag(ST_NAME, name);
}

void ServerMeta::setDescription(const char* description) {
    setSpecialTag(ST_DESCRIPTION, description);
}

const char* ServerMeta::getDescription() {
    return getSpecialString(ST_DESCRIPTION);
}

bool ServerMeta::setAddress(const char* text, int p) {
    port = p;
    ip = textToIp(text);
    // A failed conversion has already replaced the old address: port is p and ip is 0.
    return ip != 0;
}

bool ServerMeta::sameServer(const ServerMeta* other) const {
    // Two records with ip 0 have no address to compare, so they never count as the same server.
    return other != nullptr && ip != 0 && ip == other->ip && port == other->port;
}

bool ServerMeta::greaterScore(const ServerMeta* other) const {
    // Equal scores give false. Compared unsigned, a score of -1 would rank as 4294967295, above
    // every normal score. Unlike in sameServer, other must not be null.
    return static_cast<uint32_t>(score) > static_cast<uint32_t>(other->score);
}
