// A user interface for tests: it keeps everything printed (debug text only in
// verbose mode, as the real sink does) and counts the core events it gets,
// and it installs itself as globalUI and globalCoreUI while it lives.
#pragma once

#include "client/app/CoreUIInterface.h"
#include "tests/support/CapturingSink.h"

class CaptureUI : public testsupport::CapturingSink<CoreUIInterface> {
public:
    CaptureUI() : previousUI(globalUI), previousCoreUI(globalCoreUI) {
        globalUI = this;
        globalCoreUI = this;
    }
    ~CaptureUI() override {
        globalUI = previousUI;
        globalCoreUI = previousCoreUI;
    }

    void friendsChanged() override { friendsChangedCount++; }
    void gotUserFileList(FileList* files) override {
        fileListsShown++;
        lastShown = files;
    }

    int friendsChangedCount = 0;
    int fileListsShown = 0;
    FileList* lastShown = nullptr;

private:
    UIInterface* previousUI;
    CoreUIInterface* previousCoreUI;
};
