#include "platform/dir_list.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace dir_list_test {

namespace fs = std::filesystem;

namespace {

class DirListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("dirlist-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "zeta" / "deeper");
        fs::create_directories(root / "Alpha");
        fs::create_directories(root / ".git");
        for (const char* f : {"a.tmp", "B.TMP", "c.txt", ".hidden.tmp", "[x]", "zeta/inner.tmp"})
            std::ofstream(root / f) << "x";
        DirListSetVolumeSource([] { return std::vector<std::string>{"/", "/media/card"}; });
    }
    void TearDown() override
    {
        DirListResetForTests();
        fs::remove_all(root);
    }
    std::vector<std::string> Texts(const DirListing& l)
    {
        std::vector<std::string> out;
        for (const DirEntry& e : l.entries)
            out.push_back(e.text);
        return out;
    }
    std::string R() const { return root.string(); }

    fs::path root;
};

TEST_F(DirListTest, ListsFilesFoldersAndVolumesByTheKindsAsked)
{
    struct Case {
        const char* name;
        std::string spec;
        unsigned type;
        std::vector<std::string> expected;
    } cases[] = {
        {"folders and volumes only", R() + "/*.TMP", DDL_DRIVES | DDL_DIRECTORY | DDL_EXCLUSIVE,
         {"[..]", "[Alpha]", "[zeta]", "/", "/media/card"}},
        {"files ignore case, folders ignore the pattern", R() + "/*.TMP", DDL_DIRECTORY,
         {"a.tmp", "B.TMP", "[..]", "[Alpha]", "[zeta]"}},
        {"files only", R() + "/*.tmp", DDL_READWRITE, {"a.tmp", "B.TMP"}},
        {"a folder spec lists everything in it", R(), DDL_READWRITE, {"[x]", "a.tmp", "B.TMP", "c.txt"}},
        {"a trailing slash too", R() + "/", DDL_READWRITE, {"[x]", "a.tmp", "B.TMP", "c.txt"}},
        {"star-dot-star is everything", R() + "/*.*", DDL_READWRITE, {"[x]", "a.tmp", "B.TMP", "c.txt"}},
        {"dot names only when hidden ones are asked", R() + "/*.tmp", DDL_HIDDEN | DDL_DIRECTORY,
         {".hidden.tmp", "a.tmp", "B.TMP", "[..]", "[.git]", "[Alpha]", "[zeta]"}},
        {"exclusive hidden lists only the hidden files", R() + "/*.tmp", DDL_HIDDEN | DDL_EXCLUSIVE, {".hidden.tmp"}},
        {"parent steps are folded", R() + "/zeta/../*.txt", DDL_READWRITE, {"c.txt"}},
        {"a sub-folder", R() + "/zeta/*.TMP", DDL_DIRECTORY, {"inner.tmp", "[..]", "[deeper]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirListing l;
        ASSERT_TRUE(DirListBuild(c.spec, c.type, l));
        EXPECT_EQ(Texts(l), c.expected);
    }
}

TEST_F(DirListTest, SplitsTheSpecIntoANormalisedFolderAndAPattern)
{
    struct Case {
        std::string spec;
        std::string folder, pattern;
    } cases[] = {
        {R() + "/*.TMP", R(), "*.TMP"},
        {R() + "/zeta/", R() + "/zeta", "*"},
        {R() + "/zeta/deeper/../..//Alpha", R() + "/Alpha", "*"},
        {R() + "/zeta/x?.tmp", R() + "/zeta", "x?.tmp"},
        {"/*.TMP", "/", "*.TMP"},
        {"/", "/", "*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        DirListing l;
        ASSERT_TRUE(DirListBuild(c.spec, DDL_DIRECTORY, l));
        EXPECT_EQ(l.folder, c.folder);
        EXPECT_EQ(l.pattern, c.pattern);
    }
    // The root has no parent entry.
    DirListing top;
    ASSERT_TRUE(DirListBuild("/", DDL_DIRECTORY, top));
    for (const DirEntry& e : top.entries)
        EXPECT_NE(e.text, "[..]");

    // A relative spec is taken from the current folder.
    const fs::path before = fs::current_path();
    fs::current_path(root);
    DirListing rel;
    const bool ok = DirListBuild("zeta/*.tmp", DDL_READWRITE, rel);
    fs::current_path(before);
    ASSERT_TRUE(ok);
    EXPECT_EQ(rel.folder, R() + "/zeta");
    EXPECT_EQ(Texts(rel), std::vector<std::string>{"inner.tmp"});
}

TEST_F(DirListTest, AFolderThatCannotBeListedLeavesTheListingAsItWas)
{
    DirListing l;
    ASSERT_TRUE(DirListBuild(R() + "/*.tmp", DDL_READWRITE, l));
    const auto before = Texts(l);
    for (const std::string& bad : {R() + "/missing/*.tmp", R() + "/c.txt/*.tmp", R() + "/z*/*.tmp"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(DirListBuild(bad, DDL_DIRECTORY, l));
        EXPECT_EQ(Texts(l), before);
        EXPECT_EQ(l.folder, R());
    }
}

TEST(DirPattern, MatchesStarsAndQuestionMarksIgnoringCase)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.TMP", "a.tmp", true},     {"*.tmp", "a.tmpl", false}, {"*.*", "README", true},
        {"a?c", "abc", true},         {"a?c", "ac", false},       {"*", "", true},
        {"*a*b", "xaxxb", true},      {"*a*b", "xaxxbc", false},  {"spill*.tmp", "SPILL01.TMP", true},
        {"", "x", false},             {"**", "anything", true},   {"?", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DirPatternMatch(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

TEST(DirSelection, FoldersAndVolumesBecomePathPartsAndFilesStayNames)
{
    struct Case {
        DirEntry entry;
        bool isPlace;
        const char* selection;
    } cases[] = {
        {{"[Alpha]", DirEntryKind::kFolder}, true, "Alpha/"},
        {{"[..]", DirEntryKind::kFolder}, true, "../"},
        {{"/media/card", DirEntryKind::kVolume}, true, "/media/card"},
        {{"/", DirEntryKind::kVolume}, true, "/"},
        {{"a.tmp", DirEntryKind::kFile}, false, "a.tmp"},
        {{"[x]", DirEntryKind::kFile}, false, "[x]"},  // a file, whatever its name looks like
    };
    for (const Case& c : cases) {
        std::string got = "unchanged";
        EXPECT_EQ(DirEntrySelection(c.entry, got), c.isPlace) << c.entry.text;
        EXPECT_EQ(got, c.selection);
    }
    std::string got = "unchanged";
    EXPECT_FALSE(DirEntrySelection(DirEntry{"]", DirEntryKind::kFolder}, got));
    EXPECT_FALSE(DirEntrySelection(DirEntry{"[-/-]", DirEntryKind::kVolume}, got));
    EXPECT_EQ(got, "unchanged");
}

}  // namespace

}  // namespace dir_list_test
