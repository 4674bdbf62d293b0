#include "client/ClientApp.h"

// The bodies come later, with the client application's start, load, save and stop.

ClientApp clientApp;

ClientApp::ClientApp() = default;
ClientApp::~ClientApp() = default;
void ClientApp::load() {}
void ClientApp::save() {}
void ClientApp::publish() {}
void ClientApp::addShared(FileMeta*) {}
void ClientApp::getSharedDirs(LL*) {}

void installProtocol(zq_protocol**, const zq_proxy_settings*) {}
