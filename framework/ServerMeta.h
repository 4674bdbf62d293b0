// ServerMeta: the record of one index server. Its IPv4 address and TCP port
// are fields of their own; its name, description and statistics are tags; the
// values by which the client ranks servers (last ping, unanswered status
// requests, the user's preference and the score derived from them) are fields
// too, with ping, history and preference mirrored in tags so that they survive
// in "server.met".
//
// Forms (little-endian; the tags as Meta writes them):
//   disk:    u32 ip (the address bytes as they lie in memory), u16 port, tags
//   network: 16 bytes of hash (zeros; skipped on reading), u32 ip, u16 port, tags
#pragma once

#include <cstdint>

#include "framework/Meta.h"

class zq_file;
class zq_str;

class ServerMeta : public Meta {
public:
    // Score weights: the preference sets the band, a smaller ping ranks higher
    // within it. Pings count up to maxPing, so bands never overlap.
    static constexpr int maxPing = 99999;

    // The preference values.
    enum { prefNormal = 0, prefHigh = 1, prefLow = 2 };

    // No tags; ping 1 (no measured answer), everything else 0.
    ServerMeta();
    ~ServerMeta() override;

    bool toNetwork(zq_file* file) override;
    // Reads and drops 16 bytes, reads ip and port, then appends the tags;
    // then the ping tag, "users" and "files" are set to 0 and the record is
    // rescored. A server's own description never sets the preference or the
    // history: tags of those codes in it are dropped and the fields keep their
    // values. Input that ends within the first 22 bytes raises the base
    // library's read error to the caller.
    bool fromNetwork(zq_file* file) override;
    // Sets the history tag from the field, then writes ip, port and the tags;
    // false on any failure.
    bool toDisk(zq_file* file) override;
    // Reads ip and port, then the tags in place of the present ones; takes
    // preference and history from their tags and refreshes. False on any
    // failure.
    bool fromDisk(zq_file* file) override;
    // The network size: the tags' size plus 22.
    int size() override;
    // Null does nothing; otherwise the tags and, when other is a ServerMeta,
    // all seven fields (a plain record leaves the fields as they are).
    void copy(const Meta* other) override;

    // After a disk load: preference and history from their tags (0 when
    // absent); then the ping tag, "users" and "files" set to 0 (created when
    // absent) and a new score. The ping field keeps its value.
    void refresh();
    // The score from preference and ping: the band by preference (1: 3,000,000,
    // 2: 1,000,000, 0 or any value outside 0..2: 2,000,000) plus 100,000 minus
    // the ping, with the ping clamped into 2..maxPing; 0 while the ping is 1 or
    // less (no measured answer).
    void rescore();
    // An answer: history 0, ping p, a new score, then the ping and history tags.
    void setPing(int p);
    // preference = p (also its tag), then a new score.
    void setPreference(int p);
    // The Int tags "users" and "files" (created when absent).
    void setUsersFiles(int users, int files);
    // Those tags; 0 when absent or not integers.
    int getUsers();
    int getFiles();

    // The Name tag's text into out, or the ip in dotted form when the record
    // has no Name text; returns out's text.
    const char* getName(zq_str* out);
    void setName(const char* name);
    void setDescription(const char* description);
    // The Description text, or null.
    const char* getDescription();

    // port = port, ip = the dotted text's address; true when the ip is not 0.
    bool setAddress(const char* text, int port);
    // True when other is given, this ip is not 0, and ip and port are equal.
    bool sameServer(const ServerMeta* other) const;
    // This score greater than other's, compared as unsigned 32-bit numbers.
    bool greaterScore(const ServerMeta* other) const;

    // The last ping the server list recorded; 1 when made.
    int32_t ping;
    // Status requests sent since the last answer.
    int32_t history;
    // The user's preference: prefNormal, prefHigh or prefLow.
    int32_t preference;
    // Derived by rescore; higher ranks first.
    int32_t score;
    // The IPv4 address bytes in memory order.
    uint32_t ip;
    // The TCP port, 0 to 65,535.
    int port;
    // Milliseconds since the server was last sent a status request.
    int32_t pingTimer;

private:
    // Zeroes the ping tag, "users" and "files", and rescores.
    void resetStatistics();
};
