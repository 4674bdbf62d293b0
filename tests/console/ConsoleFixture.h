// What the console command tests share: a line is run through the console's
// own interpreter with its output captured, and the work-queue messages the
// commands post are caught instead of queued.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "client/app/LanguageTexts.h"
#include "console/ConClientApp.h"
#include "framework/SpecialTagTable.h"
#include "framework/UIInterface.h"

namespace consoletest {

struct Posted {
    int code;
    void* data;
};

inline std::vector<Posted>& posted() {
    static std::vector<Posted> messages;
    return messages;
}

inline void catchPost(MessageCode code, void* data) {
    posted().push_back({code, data});
}

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        initSpecialTags();
        loadLanguage("");
        savedUI = globalUI;
        globalUI = &ui;
        savedPoster = conClientApp.poster;
        conClientApp.poster = &catchPost;
        posted().clear();
    }
    void TearDown() override {
        conClientApp.poster = savedPoster;
        globalUI = savedUI;
        conClientApp.results.deleteAll();
    }

    // What running line through the console's interpreter prints.
    std::string run(const std::string& line) {
        testing::internal::CaptureStdout();
        conClientApp.doCommand(line.c_str());
        return testing::internal::GetCapturedStdout();
    }

    UIInterface ui;
    UIInterface* savedUI = nullptr;
    ConClientApp::Poster savedPoster = nullptr;
};

}  // namespace consoletest
