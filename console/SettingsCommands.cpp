#include "console/SettingsCommands.h"

#include <cstdlib>

#include "client/settings/Preferences.h"
#include "console/CommandArgs.h"
#include "framework/UIInterface.h"

namespace {

const char* const kInvalidArguments = "Invalid arguments.";
const char* const kPortChanged = "Port will change when you restart.";

// A listening port is 1 to 65,535: the local user's record carries it in 16
// bits, and a port beyond that would listen on some other port.
bool validPort(int port) {
    return port > 0 && port <= 0xFFFF;
}

// A setting's text for printing: an unset text is the empty one.
const char* shown(const zq_str& text) {
    return text.get() != nullptr ? text.get() : "";
}

}  // namespace

int SettingsCommands::onOff(const char* line) {
    CommandArgs args(line);
    const char* word = args.token(1);
    return word != nullptr && word[0] == '-' ? 0 : 1;
}

void SettingsCommands::name(Servant*, char* line) {
    CommandArgs args(line);
    if (args.token(1) == nullptr) {
        globalUI->println("%s", kInvalidArguments);
        return;
    }
    preferences.setUserName(args.token(1));
    globalUI->println("ok.");
}

void SettingsCommands::temp(Servant*, char* line) {
    CommandArgs args(line);
    if (args.rest() == nullptr)
        return;
    preferences.setTempDir(args.rest());
    const zq_str now = preferences.getTempDir();
    globalUI->println("Temp directory is now: %s", shown(now));
}

void SettingsCommands::incoming(Servant*, char* line) {
    CommandArgs args(line);
    if (args.rest() == nullptr)
        return;
    preferences.setIncomingDir(args.rest());
    const zq_str now = preferences.getIncomingDir();
    globalUI->println("Incoming directory is now: %s", shown(now));
}

void SettingsCommands::language(Servant*, char* line) {
    CommandArgs args(line);
    if (args.token(1) == nullptr) {
        globalUI->println("%s", kInvalidArguments);
        return;
    }
    preferences.setLanguage(args.token(1));
    globalUI->println("ok.");
}

void SettingsCommands::dumax(Servant*, char* line) {
    CommandArgs args(line);
    const int down = args.number(1);
    const int up = args.number(2);
    // A limit below 0 means nothing; both are refused together, so that a
    // bad download limit never leaves a new upload limit behind.
    if (args.token(2) == nullptr || down < 0 || up < 0) {
        globalUI->println("%s", kInvalidArguments);
        return;
    }
    // The upload limit first: the download limit's ratio rule depends on it.
    preferences.setUserMaxUp(static_cast<float>(up));
    preferences.setUserMaxDown(static_cast<float>(down));
    globalUI->println("Done.");
}

void SettingsCommands::line(Servant*, char* line) {
    CommandArgs args(line);
    if (args.token(1) == nullptr) {
        globalUI->println("%s", kInvalidArguments);
        return;
    }
    preferences.lineDown = static_cast<float>(args.number(1));
    globalUI->println("Done.");
}

void SettingsCommands::autoConnect(Servant*, char* line) {
    preferences.autoConnect = onOff(line);
}

void SettingsCommands::saveCorrupted(Servant*, char* line) {
    preferences.saveCor = onOff(line);
}

void SettingsCommands::removeDeadServers(Servant*, char* line) {
    preferences.servRemove = onOff(line);
}

void SettingsCommands::maxConnections(Servant*, char* line) {
    CommandArgs args(line);
    const char* text = args.token(1);
    if (text == nullptr)
        return;
    // Only a complete decimal number: digits and nothing after them.
    if (text[0] < '0' || text[0] > '9')
        return;
    char* end = nullptr;
    const long value = strtol(text, &end, 10);
    if (*end != '\0' || value > 0x7FFFFFFF)
        return;
    preferences.maxCon = static_cast<int>(value);
    globalUI->println("Done.");
}

void SettingsCommands::pass(Servant*, char* line) {
    CommandArgs args(line);
    if (args.token(2) != nullptr)
        preferences.setAdminLogin(args.token(1), args.token(2));
    else
        preferences.setAdminLogin("", "");
}

void SettingsCommands::verbose(Servant*, char* line) {
    globalUI->verbose = onOff(line) != 0;
}

void SettingsCommands::port(Servant*, char* line) {
    CommandArgs args(line);
    const int value = args.number(1);
    if (!validPort(value)) {
        globalUI->println("%s", kInvalidArguments);
        return;
    }
    preferences.setPort(value);
    globalUI->println("%s", kPortChanged);
}

void SettingsCommands::adminPort(Servant*, char* line) {
    CommandArgs args(line);
    const int value = args.number(1);
    if (!validPort(value)) {
        globalUI->println("%s", kInvalidArguments);
        return;
    }
    preferences.adminDoorPort = value;
    globalUI->println("%s", kPortChanged);
}

void SettingsCommands::viewOptions(Servant*, char*) {
    const zq_str user = preferences.getUserName();
    const zq_str admin = preferences.getAdminName();
    globalUI->println("Name:\t\t\t%s", shown(user));
    globalUI->println("AdminName:\t\t%s", shown(admin));
    // Never the password, nor its stored hash.
    globalUI->println("AdminPass:\t\t%s", preferences.hasAdminPassword() ? "********" : "");
    globalUI->println("AdminPort:\t\t%d", preferences.adminDoorPort.load());
    globalUI->println("Max Download Speed:\t%.2f",
                      static_cast<double>(preferences.userMaxDownF.load()));
    globalUI->println("Max Upload Speed:\t%.2f",
                      static_cast<double>(preferences.userMaxUpF.load()));
    globalUI->println("Line Speed Down:\t%.2f", static_cast<double>(preferences.lineDown.load()));
    globalUI->println("Door Port:\t\t%d", preferences.port.load());
    globalUI->println("AutoConnect:\t\t%d", preferences.autoConnect.load());
    globalUI->println("Verbose:\t\t%d", globalUI->verbose.load() ? 1 : 0);
    globalUI->println("SaveCorrupted:\t\t%d", preferences.saveCor.load());
    globalUI->println("AutoServerRemove:\t%d", preferences.servRemove.load());
    globalUI->println("MaxConnections:\t\t%d", preferences.maxCon.load());
}
