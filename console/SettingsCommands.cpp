#include "console/SettingsCommands.h"

#include <unistd.h>

#include <cstdlib>

#include "client/app/LanguageTexts.h"
#include "client/pool/DLPool.h"
#include "client/settings/Preferences.h"
#include "console/CommandArgs.h"
#include "framework/UIInterface.h"
#include "zqmin/fs/zq_file_status.h"
#include "zqmin/fs/zq_fs.h"

namespace {

const char* const kInvalidArguments = "Invalid arguments.";
const char* const kPortChanged = "Port will change when you restart.";

// A listening port is 1 to 65,535: the local user's record carries it in 16
// bits, and a port beyond that would listen on some other port.
bool validPort(int port) {
    return port > 0 && port <= 0xFFFF;
}

// Whether dir can hold the client's files: it exists or can be made, and it
// is a directory this process may write in.
bool usableDirectory(const char* dir) {
    if (dir == nullptr || dir[0] == '\0' || !zq_make_path(dir))
        return false;
    zq_file_status status;
    return zq_get_file_status(dir, &status) && status.is_directory && access(dir, W_OK | X_OK) == 0;
}

// The index-th argument as a number of at least 0; false for anything else.
bool notNegative(const CommandArgs& args, int index, int* out) {
    return args.wholeNumber(index, out) && *out >= 0;
}

// A setting's text for printing: an unset text is the empty one.
const char* shown(const zq_str& text) {
    return text.get() != nullptr ? text.get() : "";
}

}  // namespace

int SettingsCommands::onOff(const char* line) {
    CommandArgs args(line);
    const char* word = args.token(1);
    // Only the first character of the word counts: "-" and "-v" give 0, while "+", "0" and a bare
    // command give 1.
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
    const zq_str before = preferences.getTempDir();
    // While downloads exist their files stay where they are: the change is
    // refused before a new directory is made for it.
    if (before != args.rest() && dlPool.count() > 0)
        globalUI->println("%s", languageText(STRINGS_CANT_CHANGE_TEMP));
    // A directory that cannot hold the downloads' files keeps the old one.
    else if (usableDirectory(args.rest()))
        preferences.setTempDir(args.rest());
    else
        globalUI->println("%s", kInvalidArguments);
    const zq_str now = preferences.getTempDir();
    globalUI->println("Temp directory is now: %s", shown(now));
}

void SettingsCommands::incoming(Servant*, char* line) {
    CommandArgs args(line);
    if (args.rest() == nullptr)
        return;
    if (usableDirectory(args.rest()))
        preferences.setIncomingDir(args.rest());
    else
        globalUI->println("%s", kInvalidArguments);
    const zq_str now = preferences.getIncomingDir();
    globalUI->println("Incoming directory is now: %s", shown(now));
}

void SettingsCommands::language(Servant*, char* line) {
    CommandArgs args(line);
    // The name names a file of the base directory, never one elsewhere.
    const char* name = args.token(1);
    if (!preferences.isLanguageName(name)) {
        globalUI->println("%s", kInvalidArguments);
        return;
    }
    if (!preferences.setLanguage(name)) {
        globalUI->println("Language file %s.str was not loaded; the texts in use are kept.", name);
        return;
    }
    globalUI->println("ok.");
}

void SettingsCommands::dumax(Servant*, char* line) {
    CommandArgs args(line);
    int down = 0;
    int up = 0;
    // A limit below 0 or no number means nothing; both are refused
    // together, so that a bad download limit never leaves a new upload limit
    // behind.
    if (!notNegative(args, 1, &down) || !notNegative(args, 2, &up)) {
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
    int speed = 0;
    if (!notNegative(args, 1, &speed)) {
        globalUI->println("%s", kInvalidArguments);
        return;
    }
    preferences.lineDown = static_cast<float>(speed);
    globalUI->println("Done.");
}

void SettingsCommands::autoConnect(Servant*, char* line) {
    // A bare command switches the setting on; it neither toggles nor shows it, and nothing is
    // printed. The next two commands work the same way.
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
    // Only a complete decimal number: digits and nothing after them.
    const char* text = args.token(1);
    int value = 0;
    if (text == nullptr || text[0] < '0' || text[0] > '9' || !notNegative(args, 1, &value)) {
        globalUI->println("%s", kInvalidArguments);
        return;
    }
    preferences.maxCon = value;
    globalUI->println("Done.");
}

void SettingsCommands::pass(Servant*, char* line) {
    CommandArgs args(line);
    // Name and password are taken only as a pair. A name typed alone is not stored; it takes the
    // same branch as a command with no arguments.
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
    int value = 0;
    if (!args.wholeNumber(1, &value) || !validPort(value)) {
        globalUI->println("%s", kInvalidArguments);
        return;
    }
    preferences.setPort(value);
    globalUI->println("%s", kPortChanged);
}

void SettingsCommands::adminPort(Servant*, char* line) {
    CommandArgs args(line);
    int value = 0;
    if (!args.wholeNumber(1, &value) || !validPort(value)) {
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
    // load() takes out the plain value, because an atomic object cannot go through a printf-style
    // argument list. The settings are loaded one at a time, so a change made meanwhile may show in
    // only part of the listing.
    globalUI->println("AdminPort:\t\t%d", preferences.adminDoorPort.load());
    globalUI->println("Max Download Speed:\t%.2f",
                      static_cast<double>(preferences.userMaxDownF.load()));
    globalUI->println("Max Upload Speed:\t%.2f",
                      static_cast<double>(preferences.userMaxUpF.load()));
    globalUI->println("Line Speed Down:\t%.2f", static_cast<double>(preferences.lineDown.load()));
    globalUI->println("Door Port:\t\t%d", preferences.port.load());
    globalUI->println("AutoConnect:\t\t%d", preferences.autoConnect.load());
    // Turned into 1 or 0 so that it reads like the integer switches around it.
    globalUI->println("Verbose:\t\t%d", globalUI->verbose.load() ? 1 : 0);
    globalUI->println("SaveCorrupted:\t\t%d", preferences.saveCor.load());
    globalUI->println("AutoServerRemove:\t%d", preferences.servRemove.load());
    globalUI->println("MaxConnections:\t\t%d", preferences.maxCon.load());
}
