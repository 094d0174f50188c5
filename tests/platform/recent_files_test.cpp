/*
 * Covers the list of recently opened files: its order and size limit, the mapping from menu
 * commands to entries, saving and loading through caller-supplied functions, and the shortened
 * menu texts. Paths are made absolute and tidied when added, which is how duplicates are found.
 * The profile is a plain map here, so what Read and Write ask of their callbacks can be checked
 * entry by entry.
 */
#include "platform/recent_files.h"

#include <gtest/gtest.h>

#include <map>

namespace recent_files_test {

namespace {

TEST(RecentFilesTest, NewestFirstNoDuplicatesCapped)
{
    RecentFileList list;
    // After the first four the order is 4, 3, 2, 1. Adding 2 again moves it to the front, 5 then
    // pushes out 1, and the empty path is ignored, leaving 5, 2, 4, 3.
    for (const char* p : {"/a/1.jpg", "/a/2.jpg", "/a/3.jpg", "/a/4.jpg", "/a/2.jpg", "/a/5.jpg", ""})
        list.Add(p);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0], "/a/5.jpg");
    EXPECT_EQ(list[1], "/a/2.jpg");
    EXPECT_EQ(list[2], "/a/4.jpg");
    EXPECT_EQ(list[3], "/a/3.jpg");
    list.Add("/a/./b/../4.jpg");
    EXPECT_EQ(list[0], "/a/4.jpg") << "the same file written differently";
    EXPECT_EQ(list.size(), 4u);
    list.Remove(0);
    // An index past the end is ignored, so only the removal at 0 changes the size.
    list.Remove(9);
    EXPECT_EQ(list.size(), 3u);
    // Three entries are left, so the command at offset 2 is the last that maps to one.
    EXPECT_EQ(list.IndexOfCommand(ID_FILE_MRU_FILE1 + 2), 2u);
    EXPECT_FALSE(list.IndexOfCommand(ID_FILE_MRU_FILE1 + 3).has_value());
    EXPECT_FALSE(list.IndexOfCommand(ID_FILE_MRU_FILE1 - 1).has_value());
}

TEST(RecentFilesTest, RelativePathsBecomeAbsolute)
{
    RecentFileList list;
    list.Add("x.jpg");
    EXPECT_EQ(list[0].front(), '/');
}

TEST(RecentFilesTest, ProfileRoundTripSkipsGapsAndDeletesUnused)
{
    std::map<std::pair<std::string, std::string>, std::string> profile = {
        {{"Recent File List", "File1"}, "/p/one.tif"},
        {{"Recent File List", "File2"}, ""},
        {{"Recent File List", "File3"}, "/p/three.tif"},
        {{"Recent File List", "File4"}, "/p/one.tif"},
        {{"Recent File List", "File5"}, "/p/five.tif"},
    };
    RecentFileList list;
    // The reader tells an absent entry (no value) from an empty one; the list skips both.
    list.Read([&](const std::string& s, const std::string& e) -> std::optional<std::string> {
        auto it = profile.find({s, e});
        if (it == profile.end())
            return std::nullopt;
        return it->second;
    });
    // File2 is empty, File4 repeats File1, and File5 lies past the default size of four, which
    // leaves two.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], "/p/one.tif");
    EXPECT_EQ(list[1], "/p/three.tif");
    list.Add("/p/new.tif");
    // A call without a value asks for the entry to be deleted. With three files in the list that
    // happens to File4, while File5 is not touched.
    list.Write([&](const std::string& s, const std::string& e, const std::optional<std::string>& v) {
        if (v)
            profile[{s, e}] = *v;
        else
            profile.erase({s, e});
    });
    EXPECT_EQ((profile[{"Recent File List", "File1"}]), "/p/new.tif");
    EXPECT_EQ((profile[{"Recent File List", "File2"}]), "/p/one.tif");
    EXPECT_EQ((profile[{"Recent File List", "File3"}]), "/p/three.tif");
    EXPECT_EQ(profile.count({"Recent File List", "File4"}), 0u);
    EXPECT_EQ(profile.count({"Recent File List", "File5"}), 1u) << "beyond the list's size: not ours";
}

TEST(RecentFilesTest, MenuTextNumbersEscapesAndShortens)
{
    RecentFileList list;
    list.Add("/home/me/pictures/holidays/2024/summer/beach & sea.jpg");
    list.Add("/home/me/cat.png");
    // The file lies in the current folder, so its name alone is shown; a trailing slash on the
    // folder makes no difference.
    EXPECT_EQ(list.MenuText(0, "/home/me"), "&1 cat.png");
    EXPECT_EQ(list.MenuText(0, "/home/me/"), "&1 cat.png");
    EXPECT_EQ(list.MenuText(0, "/tmp"), "&1 /home/me/cat.png");
    // The ampersand is doubled because a single one would mark a menu shortcut; DisplayName leaves
    // it single.
    EXPECT_EQ(list.MenuText(1, "/tmp"), "&2 /.../summer/beach && sea.jpg");
    EXPECT_EQ(list.DisplayName(1, "/home/me/pictures/holidays/2024/summer"), "beach & sea.jpg");
}

TEST(RecentFilesTest, AbbreviationTable)
{
    struct Case {
        const char* path;
        std::size_t max;
        const char* want;
    } cases[] = {
        {"/a/b/c.jpg", 30, "/a/b/c.jpg"},
        {"/aaaa/bbbb/cccc/dddd/eeee.jpg", 20, "/.../dddd/eeee.jpg"},
        {"/aaaa/bbbb/cccc/dddd/eeee.jpg", 17, "/.../eeee.jpg"},
        {"/aaaa/bbbb/a-very-long-file-name.jpg", 20, "a-very-long-file-name.jpg"},
        {"/aaaa/bbbb/cccc/dddd/eeee.jpg", 29, "/aaaa/bbbb/cccc/dddd/eeee.jpg"},
    };
    for (auto& c : cases)
        EXPECT_EQ(AbbreviatePath(c.path, c.max), c.want) << c.path << " " << c.max;
}

TEST(RecentFilesTest, OtherSizesAndNames)
{
    // Two entries, commands from 1000, and entry names that count from one: index 1 is Entry2 and
    // command 1001.
    RecentFileList list(2, 1000, "Recent", "Entry%d");
    list.Add("/1");
    list.Add("/2");
    list.Add("/3");
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list.EntryName(1), "Entry2");
    EXPECT_EQ(list.IndexOfCommand(1001), 1u);
}

}  // namespace

}  // namespace recent_files_test
