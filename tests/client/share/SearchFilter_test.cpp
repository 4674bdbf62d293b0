// The search-result filter: "filters.txt" read into words by its line rules,
// records dropped when a text tag contains a word in any letter case, result
// lists filtered in place, and the words given back and written out as text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/files/FileList.h"
#include "client/files/FileMeta.h"
#include "client/share/SearchFilter.h"
#include "framework/MetaTag.h"
#include "framework/SpecialTagTable.h"
#include "tests/support/TestSupport.h"
#include "zqmin/string/zq_str.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// Drives SearchFilter through real files and addWord, then looks at it from two sides: the words
// it gives back, and the records it matches or removes from a list. wordsOf cuts getText's output
// at line feeds and expects nothing after the last one, so it suits texts short enough for getText
// not to cut. Table tests load their rows into the fixture's one filter, so a row passes only if
// load replaces the words before it.
std::vector<std::string> wordsOf(SearchFilter& filter) {
    zq_str text;
    filter.getText(&text);
    std::vector<std::string> words;
    std::string all = text.get();
    size_t start = 0;
    for (size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1)
        words.push_back(all.substr(start, nl - start));
    EXPECT_EQ(start, all.size()) << "every word ends with a line feed";
    return words;
}

// The record is on the heap because filterList and deleteAll delete what the list holds; a caller
// that adds it to a list must not delete it as well.
FileMeta* named(const char* name) {
    FileMeta* record = new FileMeta();
    record->setName(name);
    return record;
}

class SearchFilterTest : public ::testing::Test {
protected:
    void SetUp() override { initSpecialTags(); }
    SearchFilter filter;
    TempDir dir;
};

TEST_F(SearchFilterTest, LinesBecomeWords) {
    struct Row {
        const char* what;
        std::string file;
        std::vector<std::string> words;
    };
    // A line is cut into pieces of at most 255 characters: 300 give 255 'p' and 45 'q', while
    // exactly 255 followed by a line feed leave no empty word before "z". An empty line makes no
    // word, so "a\n\nb\n" gives two.
    const std::vector<Row> rows = {
        {"one word per line", "xxx\nab\n", {"xxx", "ab"}},
        {"last line without line feed", "xxx\nab", {"xxx", "ab"}},
        {"CR LF gives the same words", "xxx\r\nab\r\n", {"xxx", "ab"}},
        {"a phrase stays one word", "two words\n", {"two words"}},
        {"empty file", "", {}},
        {"empty lines only", "\n\n\r\n\n", {}},
        {"empty lines between words skipped", "a\n\nb\n", {"a", "b"}},
        {"text after a lone CR is dropped", "ab\rcd\n", {"ab"}},
        {"a line of 300 characters gives 255 and 45",
         std::string(255, 'p') + std::string(45, 'q') + "\n",
         {std::string(255, 'p'), std::string(45, 'q')}},
        {"a line of exactly 255 characters is one word",
         std::string(255, 'r') + "\nz\n",
         {std::string(255, 'r'), "z"}},
        {"spaces are kept as they are", " lead\n", {" lead"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        writeFile(dir.file("filters.txt"), row.file);
        ASSERT_TRUE(filter.load(dir.file("filters.txt").c_str()));
        EXPECT_EQ(wordsOf(filter), row.words);
        EXPECT_EQ(filter.wordCount(), int(row.words.size()));
    }
}

TEST_F(SearchFilterTest, MissingFileEmptiesTheFilter) {
    writeFile(dir.file("filters.txt"), "xxx\n");
    ASSERT_TRUE(filter.load(dir.file("filters.txt").c_str()));
    EXPECT_FALSE(filter.load(dir.file("none.txt").c_str()));
    EXPECT_EQ(filter.wordCount(), 0);
    FileMeta record;
    record.setName("xxx");
    EXPECT_FALSE(filter.matches(&record));
}

TEST_F(SearchFilterTest, RecordsMatchWhenATextTagContainsAWord) {
    struct Row {
        const char* what;
        std::string words;  // the file
        const char* name;
        bool dropped;
    };
    // A phrase is compared as one run of characters, blank included, so "two more words" holds
    // both halves and still passes. With several words one hit is enough: "xbbbx" contains "bbb",
    // while "abc" contains none of the tripled letters.
    const std::vector<Row> rows = {
        {"any letter case", "xxx\n", "movie.XXX.avi", true},
        {"without the word", "xxx\n", "holiday.avi", false},
        {"inside a longer word", "ab\n", "tablet", true},
        {"a word in the file's case", "ABC\n", "xabcx", true},
        {"phrase with one blank", "two words\n", "the two words here", true},
        {"phrase with another word between", "two words\n", "two more words", false},
        {"any of several words", "aaa\nbbb\nccc\n", "xbbbx", true},
        {"none of several words", "aaa\nbbb\nccc\n", "abc", false},
        {"no words filter nothing", "", "anything", false},
        {"empty lines filter nothing", "\n\n", "anything", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        writeFile(dir.file("filters.txt"), row.words);
        ASSERT_TRUE(filter.load(dir.file("filters.txt").c_str()));
        FileMeta record;
        record.setName(row.name);
        EXPECT_EQ(filter.matches(&record), row.dropped);
    }
}

TEST_F(SearchFilterTest, AnyTextTagCountsNotOnlyTheName) {
    filter.addWord("live");
    FileMeta record;
    record.setName("song.mp3");
    record.addTag(MetaTag::makeTag(TAG_STRING, "Album", "LIVE at home"));
    EXPECT_TRUE(filter.matches(&record));

    FileMeta numbers;
    numbers.setName("a");
    // 12345 written out as digits would contain "123", and the name "a" does not, so a match could
    // come only from reading the integer tag as text.
    int size = 12345;
    numbers.setSpecialTag(ST_SIZE, &size);
    filter.clear();
    filter.addWord("123");
    EXPECT_FALSE(filter.matches(&numbers)) << "integer tags hold no text";
}

TEST_F(SearchFilterTest, AThousandsWordFileMatchesLikeTheOrOfItsWords) {
    // The closing z keeps one word from being the start of another: without it "word500" would be
    // found inside "word5000" and the second record would match too. With it, the 5000 words run
    // from "word0z" to "word4999z".
    std::string file;
    for (int i = 0; i < 5000; i++)
        file += "word" + std::to_string(i) + "z\n";
    writeFile(dir.file("filters.txt"), file);
    ASSERT_TRUE(filter.load(dir.file("filters.txt").c_str()));
    FileMeta last, none;
    last.setName("the word4999z file");
    none.setName("the word5000z file");
    EXPECT_TRUE(filter.matches(&last));
    EXPECT_FALSE(filter.matches(&none));
}

TEST_F(SearchFilterTest, FilterListDropsAndDeletesMatchingRecordsInPlace) {
    filter.addWord("xxx");
    FileList results;
    FileMeta* keep1 = named("holiday.avi");
    FileMeta* drop1 = named("x.XXX.avi");
    FileMeta* keep2 = named("song.mp3");
    FileMeta* drop2 = named("xxx");
    for (FileMeta* r : {keep1, drop1, keep2, drop2})
        results.add(r);
    // drop1 and drop2 point to deleted records from here on, so the checks below use the keep
    // pointers alone. Comparing addresses shows that the same objects stay, in their old order.
    filter.filterList(&results);
    ASSERT_EQ(results.count(), 2);
    EXPECT_EQ(results.get(0), keep1);
    EXPECT_EQ(results.get(1), keep2);
    results.deleteAll();

    // Without words the list is left alone.
    SearchFilter empty;
    FileList others;
    others.add(named("xxx"));
    empty.filterList(&others);
    EXPECT_EQ(others.count(), 1);
    others.deleteAll();
}

// 30 words of 199 letters and a line feed would make 6000 characters. The cut falls at 4999: 24
// lines fill 4800, and the 25th word, 'a' + 24 = 'y', fits whole without its line feed.
TEST_F(SearchFilterTest, GetTextIsCutAt4999Characters) {
    for (int i = 0; i < 30; i++)
        filter.addWord(std::string(199, char('a' + i % 26)).c_str());
    zq_str text;
    filter.getText(&text);
    EXPECT_EQ(text.length(), SearchFilter::maxTextLength);
    std::string all = text.get();
    EXPECT_EQ(all.substr(0, 200), std::string(199, 'a') + "\n");
    // 24 whole lines of 200, then 199 characters of the 25th (no line feed).
    EXPECT_EQ(all.substr(4800), std::string(199, 'y'));
    filter.clear();
    // The same zq_str still holds 4999 characters, so this also shows that getText replaces the
    // text instead of adding to it.
    filter.getText(&text);
    EXPECT_STREQ(text.get(), "");
}

TEST_F(SearchFilterTest, SaveTextWritesTheTextAsItIs) {
    writeFile(dir.file("filters.txt"), "old\n");
    ASSERT_TRUE(filter.load(dir.file("filters.txt").c_str()));
    // Without a path: the file last loaded.
    ASSERT_TRUE(filter.saveText("new\r\nphrase two\n"));
    // Compared byte for byte: the CR LF stays in the file, and is taken off only when the file is
    // loaded again below.
    EXPECT_EQ(readFile(dir.file("filters.txt")), "new\r\nphrase two\n");
    ASSERT_TRUE(filter.saveText("", dir.file("other.txt").c_str()));
    EXPECT_EQ(readFile(dir.file("other.txt")), "");
    EXPECT_FALSE(filter.saveText("x", dir.file("no/such/dir.txt").c_str()));
    // Saving does not change the words in force.
    EXPECT_EQ(wordsOf(filter), std::vector<std::string>{"old"});
    ASSERT_TRUE(filter.load(dir.file("filters.txt").c_str()));
    EXPECT_EQ(wordsOf(filter), (std::vector<std::string>{"new", "phrase two"}));
}

}  // namespace
