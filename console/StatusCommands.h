// StatusCommands: the console's views of uploads, upload slots and peer
// connections ("vu", "vq", "vp"), the self-test entry ("test") and the two
// commands without effect ("t", "vc").
#pragma once

class Servant;

class StatusCommands {
public:
    static void viewUploads(Servant* servant, char* line);
    static void viewQueue(Servant* servant, char* line);
    static void viewPeers(Servant* servant, char* line);
    static void selfTest(Servant* servant, char* line);
    static void nothing(Servant* servant, char* line);
};
