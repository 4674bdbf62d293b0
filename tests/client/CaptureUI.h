// A user interface for tests: it keeps everything printed (debug text only in
// verbose mode, as the real sink does) and counts the core events it gets,
// and it installs itself as globalUI and globalCoreUI while it lives.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "client/CoreUIInterface.h"

class CaptureUI : public CoreUIInterface {
public:
    CaptureUI() : previousUI(globalUI), previousCoreUI(globalCoreUI) {
        globalUI = this;
        globalCoreUI = this;
    }
    ~CaptureUI() override {
        globalUI = previousUI;
        globalCoreUI = previousCoreUI;
    }

    void println(const char* format, ...) override {
        va_list args;
        va_start(args, format);
        append(format, args, "\n");
        va_end(args);
    }
    void print(const char* format, ...) override {
        va_list args;
        va_start(args, format);
        append(format, args, "");
        va_end(args);
    }
    void debug(const char* format, ...) override {
        if (!verbose)
            return;
        va_list args;
        va_start(args, format);
        append(format, args, "");
        va_end(args);
    }
    void printFlush(const char* format, ...) override {
        va_list args;
        va_start(args, format);
        append(format, args, "");
        va_end(args);
    }

    void friendsChanged() override { friendsChangedCount++; }
    void gotUserFileList(FileList* files) override {
        fileListsShown++;
        lastShown = files;
    }

    std::string text() {
        std::lock_guard<std::mutex> guard(lock);
        return out;
    }
    void clear() {
        std::lock_guard<std::mutex> guard(lock);
        out.clear();
    }

    int friendsChangedCount = 0;
    int fileListsShown = 0;
    FileList* lastShown = nullptr;

private:
    void append(const char* format, va_list args, const char* suffix) {
        char buffer[4096];
        std::vsnprintf(buffer, sizeof buffer, format, args);
        std::lock_guard<std::mutex> guard(lock);
        out += buffer;
        out += suffix;
    }

    std::mutex lock;
    std::string out;
    UIInterface* previousUI;
    CoreUIInterface* previousCoreUI;
};
