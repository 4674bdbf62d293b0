// ServerCommands: the console commands for index servers: "n", "b", "c",
// "x", "vm" and "g".
#pragma once

#include <cstdint>

class Servant;

class ServerCommands {
public:
    // The index-server port a server added without one gets.
    static constexpr int defaultServerPort = 4661;
    // A client ID at least this large is an IPv4 address other clients can
    // dial: the client is open, not firewalled.
    static constexpr uint32_t firstHighId = 0x1000000;

    static void addServer(Servant* servant, char* line);
    static void removeServer(Servant* servant, char* line);
    static void connect(Servant* servant, char* line);
    static void disconnect(Servant* servant, char* line);
    static void viewServers(Servant* servant, char* line);
    static void status(Servant* servant, char* line);

    // The address "%d.%d.%d.%d" reads as, its four numbers taken as the
    // address bytes in order; 0 when four numbers cannot be read.
    static uint32_t parseAddress(const char* text);
    // The dotted form of an address held as its bytes in memory order.
    static void dotted(uint32_t ip, char* out, int length);
};
