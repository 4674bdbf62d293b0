#include "console/ConClientApp.h"

ConClientApp conClientApp;

ConClientApp::ConClientApp() {
    currentServant = this;
    addCommand("q", &Servant::quitCommand);
}

ConClientApp::~ConClientApp() {
    if (currentServant == this)
        currentServant = nullptr;
    results.deleteAll();
}
