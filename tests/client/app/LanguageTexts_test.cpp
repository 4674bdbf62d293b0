// The language texts: the built-in English table and language files laid
// over it line by line (LF and CRLF, short files, over-long lines), and the
// special tags' display names taken from it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/app/LanguageTexts.h"
#include "framework/SpecialTagTable.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::TempDir;
using testsupport::writeFile;

// Every test works on the same global texts and tag table, so the fixture sets the tag table up
// before each test and puts texts and display names back after it.
class LanguageTexts : public ::testing::Test {
protected:
    void SetUp() override { initSpecialTags(); }
    // The order matters: applyTagNames takes the names from the texts loaded at that moment, so
    // the texts have to be reset first.
    void TearDown() override {
        loadLanguage(nullptr);
        applyTagNames();
    }
    // The framework builds a new fixture object for each test, so a file written by one test is
    // not found by the next.
    TempDir dir;
};

TEST_F(LanguageTexts, BuiltInTable) {
    EXPECT_STREQ(builtinTexts[0], "");
    EXPECT_STREQ(builtinTexts[1], "Queued");
    // Compares characters, not pointers: two indexes may carry the same words.
    EXPECT_STREQ(builtinTexts[3], builtinTexts[16]);
    EXPECT_STREQ(builtinTexts[20], "Settings couldn't be saved");
    EXPECT_STREQ(
        builtinTexts[24],
        "Can't Listen for connections. Please adjust your proxy settings in the options tab.");
    EXPECT_STREQ(builtinTexts[62], "Availability");
    EXPECT_STREQ(builtinTexts[77], "Confirm Cancel");
    EXPECT_STREQ(builtinTextKeys[43], "STRINGS_NOT_CONNECTED");
    // A text may lack a key: index 63 has none, yet the loop below still requires words there.
    EXPECT_EQ(builtinTextKeys[63], nullptr);
    EXPECT_EQ(STRINGS_NOT_CONNECTED, 43);
    EXPECT_EQ(STRINGS_AVAILABILITY, 62);
    // Starts at 1 because text 0 is the empty string checked above.
    for (int i = 1; i < LANGUAGE_TEXT_COUNT; i++)
        EXPECT_GT(std::strlen(builtinTexts[i]), 0u) << i;
}

TEST_F(LanguageTexts, MissingFileLeavesEnglish) {
    loadLanguage(dir.file("none.str").c_str());
    // The 78 texts have indexes 0 to 77, so 78 and -1 below fall just outside on either side; both
    // give an empty string, not null.
    EXPECT_EQ(languageStrings.count(), 78);
    EXPECT_STREQ(languageText(43), "Not connected to a server.");
    EXPECT_STREQ(languageText(26), "None.");
    EXPECT_STREQ(languageText(0), "");
    EXPECT_STREQ(languageText(78), "");
    EXPECT_STREQ(languageText(-1), "");
}

TEST_F(LanguageTexts, FilesReplaceLineByLine) {
    struct Case {
        const char* name;
        std::string content;
        int index;
        const char* expected;
    } cases[] = {
        // Line 0 is text 0: a one-line file changes no numbered text.
        {"one line", "zero\n", 0, "zero"},
        {"one line", "zero\n", 1, "Queued"},
        {"LF", "\nEn attente\nRecherche...\n", 1, "En attente"},
        {"LF", "\nEn attente\nRecherche...\n", 2, "Recherche..."},
        {"LF", "\nEn attente\nRecherche...\n", 3, "Downloading"},
        {"CRLF", "\r\nEn attente\r\nRecherche...\r\n", 1, "En attente"},
        {"CRLF", "\r\nEn attente\r\nRecherche...\r\n", 2, "Recherche..."},
        {"no final newline", "\nA\nB", 2, "B"},
        {"empty line empties", "\n\nB\n", 1, ""},
        {"percent is data", "\n100% %s %n\n", 1, "100% %s %n"},
    };
    // Each round overwrites the same file and loads it again. In the CRLF cases a carriage return
    // left on the end of a text would fail the comparison.
    for (const Case& c : cases) {
        writeFile(dir.file("lang.str"), c.content);
        loadLanguage(dir.file("lang.str").c_str());
        EXPECT_STREQ(languageText(c.index), c.expected) << c.name << ", text " << c.index;
    }
}

TEST_F(LanguageTexts, LongLinesMoveLaterTextsDown) {
    // Line 1 has 2,000 characters: it fills texts 1 (1,023) and 2 (977),
    // and line 2 of the file lands in text 3.
    std::string content = "\n" + std::string(2000, 'x') + "\nnext\n";
    writeFile(dir.file("long.str"), content);
    loadLanguage(dir.file("long.str").c_str());
    EXPECT_EQ(std::strlen(languageText(1)), 1023u);
    EXPECT_EQ(std::strlen(languageText(2)), 977u);
    EXPECT_STREQ(languageText(3), "next");
    // The file ran out at text 3, so text 4 keeps its built-in words.
    EXPECT_STREQ(languageText(4), "Paused");
}

TEST_F(LanguageTexts, ExtraLinesAreIgnored) {
    std::string content;
    // Writes t0 to t99; t77 takes the last index and the remaining 22 lines have no place.
    for (int i = 0; i < 100; i++)
        content += "t" + std::to_string(i) + "\n";
    writeFile(dir.file("many.str"), content);
    loadLanguage(dir.file("many.str").c_str());
    EXPECT_STREQ(languageText(77), "t77");
    EXPECT_STREQ(languageText(78), "");
}

TEST_F(LanguageTexts, TagNamesComeFromTexts52To62) {
    std::string content;
    // Writes one line for each text, empty except for 52 and 62, so the other texts are emptied,
    // not left in English.
    for (int i = 0; i < 78; i++)
        content += (i == 52 ? "Nom" : i == 62 ? "Dispo" : "") + std::string("\n");
    writeFile(dir.file("fr.str"), content);
    loadLanguage(dir.file("fr.str").c_str());
    // Loading alone leaves the display names.
    EXPECT_STREQ(SpecialTagTable[ST_NAME].displayName.get(), "Name");
    applyTagNames();
    EXPECT_STREQ(SpecialTagTable[ST_NAME].displayName.get(), "Nom");
    EXPECT_STREQ(SpecialTagTable[ST_AVAILABILITY].displayName.get(), "Dispo");
    // The size tag's line was empty, and that empty text replaces the name; there is no fallback
    // to English.
    EXPECT_STREQ(SpecialTagTable[ST_SIZE].displayName.get(), "");
    // Tags without a text keep their own names.
    EXPECT_STREQ(SpecialTagTable[ST_PART_HASH].displayName.get(), "Part Hash");
}

}  // namespace
