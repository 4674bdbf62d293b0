/*
 * Defines the one console interpreter and binds its command words to their handlers. The
 * constructor makes it the current servant and gives it a poster that forwards to the message
 * queue. CLUI fills its results, transfer lists and server counts as events arrive, and the
 * destructor frees only the search results.
 */
#include "console/ConClientApp.h"

#include "client/messageq/MessageQ.h"
#include "console/HelpCommand.h"
#include "console/SearchCommands.h"
#include "console/ServerCommands.h"
#include "console/SettingsCommands.h"
#include "console/ShareCommands.h"
#include "console/StatusCommands.h"

ConClientApp conClientApp;

namespace {

// messageQ is touched only when something is posted. Constructing the global interpreter merely
// stores this function's address, so it does not depend on the queue having been constructed
// first.
void postToQueue(MessageCode code, void* data) {
    messageQ.post(code, data);
}

}  // namespace

ConClientApp::ConClientApp() : poster(&postToQueue) {
    // Several words begin with another one, such as "a", "a+", "auto" and "aport", so keep the
    // sequence in mind when inserting a command.
    currentServant = this;
    // The order of registration is the order in which command words match.
    addCommand("?", &HelpCommand::help);
    addCommand("a", &ShareCommands::addDir);
    addCommand("a+", &ShareCommands::addDirTree);
    addCommand("n", &ServerCommands::addServer);
    addCommand("q", &Servant::quitCommand);
    addCommand("vr", &SearchCommands::viewResults);
    addCommand("vm", &ServerCommands::viewServers);
    addCommand("vd", &SearchCommands::viewDownloads);
    addCommand("vu", &StatusCommands::viewUploads);
    addCommand("vs", &ShareCommands::viewDirs);
    addCommand("vc", &StatusCommands::nothing);
    addCommand("vf", &ShareCommands::viewFiles);
    addCommand("vp", &StatusCommands::viewPeers);
    addCommand("vq", &StatusCommands::viewQueue);
    addCommand("u", &ShareCommands::removeDir);
    addCommand("b", &ServerCommands::removeServer);
    addCommand("c", &ServerCommands::connect);
    addCommand("d", &SearchCommands::download);
    addCommand("m", &SearchCommands::changeDownload);
    addCommand("s", &SearchCommands::search);
    addCommand("xs", &SearchCommands::extendSearch);
    addCommand("t", &StatusCommands::nothing);
    addCommand("p", &SearchCommands::downloadMember);
    addCommand("pass", &SettingsCommands::pass);
    addCommand("dumax", &SettingsCommands::dumax);
    addCommand("auto", &SettingsCommands::autoConnect);
    addCommand("name", &SettingsCommands::name);
    addCommand("verbose", &SettingsCommands::verbose);
    addCommand("port", &SettingsCommands::port);
    addCommand("aport", &SettingsCommands::adminPort);
    addCommand("temp", &SettingsCommands::temp);
    addCommand("in", &SettingsCommands::incoming);
    addCommand("line", &SettingsCommands::line);
    addCommand("vo", &SettingsCommands::viewOptions);
    addCommand("g", &ServerCommands::status);
    addCommand("x", &ServerCommands::disconnect);
    addCommand("space", &SearchCommands::space);
    addCommand("lang", &SettingsCommands::language);
    addCommand("save", &SettingsCommands::saveCorrupted);
    addCommand("asr", &SettingsCommands::removeDeadServers);
    addCommand("mcon", &SettingsCommands::maxConnections);
    addCommand("dllink", &SearchCommands::downloadLink);
    addCommand("test", &StatusCommands::selfTest);
}

ConClientApp::~ConClientApp() {
    // Cleared only while it still points here, so that another servant installed since then stays
    // current.
    if (currentServant == this)
        currentServant = nullptr;
    // Result records are owned by this list. Downloads and uploads are counted references instead,
    // which CLUI::releaseAll drops at program exit.
    results.deleteAll();
}
