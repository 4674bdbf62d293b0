// CLUI: the console's user interface. It prints a few of the core's events
// (server connected and disconnected, extended searches, result lists) and
// keeps the rest in the console interpreter's state for the console commands
// to show. Its printing is the output sink's, except that the texts it prints
// carry names and messages from outside: every control byte but tab and line
// feed is shown as "?", so none reaches the terminal.
#pragma once

#include <cstdarg>
#include <string>

#include "client/app/CoreUIInterface.h"

class CLUI : public CoreUIInterface {
public:
    CLUI() = default;
    ~CLUI() override;

    void println(const char* format, ...) override UI_PRINTF_FORMAT(2, 3);
    void print(const char* format, ...) override UI_PRINTF_FORMAT(2, 3);
    void debug(const char* format, ...) override UI_PRINTF_FORMAT(2, 3);
    void printFlush(const char* format, ...) override UI_PRINTF_FORMAT(2, 3);

    // The text of format and args as the console shows it: control bytes
    // other than tab and line feed become "?".
    static std::string shown(const char* format, va_list args) UI_PRINTF_FORMAT(1, 0);

    void serverConnected(const char* serverName) override;
    void serverDisconnected() override;
    void serverStats(int files, int users) override;
    void extendingTo(const char* serverName) override;
    // Keeps the result (taken over) after the current ones.
    void addSearchResult(FileMeta* result) override;
    // The list's records (taken over) replace the current results.
    void searchResults(FileList* results, bool more) override;
    void downloadAdded(Download* download) override;
    void downloadRemoved(Download* download) override;
    void uploadAdded(Upload* upload) override;
    void uploadRemoved(Upload* upload) override;
    LLsafe* uploads() override;
    LLsafe* downloads() override;
    // Program exit, once the client has stopped: drops the references the
    // download and upload lists still hold.
    void releaseAll();
};
