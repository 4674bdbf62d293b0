// SettingsCommands: the console commands that change the preferences, and
// "vo", which shows them.
#pragma once

class Servant;

class SettingsCommands {
public:
    static void name(Servant* servant, char* line);
    static void temp(Servant* servant, char* line);
    static void incoming(Servant* servant, char* line);
    static void language(Servant* servant, char* line);
    static void dumax(Servant* servant, char* line);
    static void line(Servant* servant, char* line);
    static void autoConnect(Servant* servant, char* line);
    static void saveCorrupted(Servant* servant, char* line);
    static void removeDeadServers(Servant* servant, char* line);
    static void maxConnections(Servant* servant, char* line);
    static void pass(Servant* servant, char* line);
    static void verbose(Servant* servant, char* line);
    static void port(Servant* servant, char* line);
    static void adminPort(Servant* servant, char* line);
    static void viewOptions(Servant* servant, char* line);

    // What the on/off commands read from line: 0 when the second token
    // begins with "-", 1 otherwise (also without one).
    static int onOff(const char* line);
};
