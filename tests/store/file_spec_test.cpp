#include "store/file_spec.h"

#include <gtest/gtest.h>

#include <string>

namespace file_spec_test {

namespace {

TEST(FileSpecTest, PathQueries)
{
    struct Case {
        const char* path;
        const char* folder;
        const char* folderWithSeparator;
        const char* fileName;
        const char* baseName;
        const char* extension;
        const char* bangName;
    };
    const Case cases[] = {
        // Names from files of older versions, with backslashes and a drive.
        {"C:\\photos\\beach.tif", "C:\\photos", "C:\\photos\\", "beach.tif", "beach", ".tif", "C:\\photos\\beach.!tf"},
        {"C:\\beach.tif", "C:\\", "C:\\", "beach.tif", "beach", ".tif", "C:\\beach.!tf"},
        {"C:\\my.photos\\beach", "C:\\my.photos", "C:\\my.photos\\", "beach", "beach", "", "C:\\my.photos\\beach.!"},
        {"C:beach.tif", "C:beach.tif", "C:beach.tif/", "beach.tif", "beach", ".tif", "C:beach.!tf"},
        // A bare name has no file name, but a base name and an extension.
        {"beach.tif", "beach.tif", "beach.tif/", "", "beach", ".tif", "beach.!tf"},
        // POSIX paths.
        {"/home/anna/photos/beach.tif", "/home/anna/photos", "/home/anna/photos/", "beach.tif", "beach", ".tif",
         "/home/anna/photos/beach.!tf"},
        {"/beach.tif", "/", "/", "beach.tif", "beach", ".tif", "/beach.!tf"},
        {"/home/anna/my.photos/beach", "/home/anna/my.photos", "/home/anna/my.photos/", "beach", "beach", "",
         "/home/anna/my.photos/beach.!"},
        {"/home/anna/photos/", "/home/anna/photos", "/home/anna/photos/", "", "", "", "/home/anna/photos/.!"},
        {"/data/old\\scan.JPEG", "/data/old", "/data/old\\", "scan.JPEG", "scan", ".JPEG", "/data/old\\scan.!JEG"},
        {"/a/b.x", "/a", "/a/", "b.x", "b", ".x", "/a/b.!x"},
        {"/a/b.", "/a", "/a/", "b.", "b", ".", "/a/b.!"},
        {"/a/.hidden", "/a", "/a/", ".hidden", "", ".hidden", "/a/.!hdden"},
        {"/fotos/stra\xC3\x9F" "e.\xC3\xA4" "bc", "/fotos", "/fotos/", "stra\xC3\x9F" "e.\xC3\xA4" "bc", "stra\xC3\x9F" "e",
         ".\xC3\xA4" "bc", "/fotos/stra\xC3\x9F" "e.!\xC3\xA4" "c"},
        {"", "", "/", "", "", "", ".!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CFileSpec file(c.path);
        EXPECT_STREQ(file.GetPath(), c.path);
        EXPECT_EQ(file.GetFolder(false), c.folder);
        EXPECT_EQ(file.GetFolder(true), c.folderWithSeparator);
        EXPECT_EQ(file.GetFileName(), c.fileName);
        EXPECT_EQ(file.GetBaseName(), c.baseName);
        EXPECT_EQ(file.GetExtension(), c.extension);
        EXPECT_FALSE(file.IsBangName());
        file.MakeBangName();
        EXPECT_STREQ(file.GetPath(), c.bangName);
        EXPECT_TRUE(file.IsBangName());
    }
}

TEST(FileSpecTest, AnswersStayGoodWhileAnotherIsAsked)
{
    CFileSpec a("/x/first.tif");
    CFileSpec b("/y/second.jpg");
    std::string first = a.GetFileName();
    std::string second = b.GetFileName();
    EXPECT_EQ(first, "first.tif");
    EXPECT_EQ(second, "second.jpg");
}

TEST(FileSpecTest, ExtensionComparedIgnoringCase)
{
    CFileSpec file("/photos/Beach.TiF");
    EXPECT_TRUE(file.ExtensionIs(".tif"));
    EXPECT_TRUE(file.ExtensionIs(".TIF"));
    EXPECT_FALSE(file.ExtensionIs(".tiff"));
    EXPECT_FALSE(file.ExtensionIs("tif"));
    EXPECT_FALSE(CFileSpec("/photos.tif/beach").ExtensionIs(".tif"));
}

TEST(FileSpecTest, ShortDisplay)
{
    struct Case {
        const char* path;
        int n;
        const char* expected;
    };
    const Case cases[] = {
        {"/home/anna/a.tif", 8, ""},  // too narrow for anything
        {"/home/anna/a.tif", 17, "/home/anna/a.tif"},
        {"/home/anna/a.tif", 16, "/home/.../a.tif"},  // exactly n characters is shortened
        {"/home/anna/pictures/2024/beach-day1.tif", 20, "/home/...day1.tif"},
        {"C:\\photos\\summer\\beach.tif", 20, "C:\\...each.tif"},
        {"abcdefghijklmnopqrstuvwxyz0123456789ABCD", 20, "...6789ABCD"},
        // Characters, not bytes: each umlaut is two bytes but one character.
        {"/\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4/b/\xC3\xB6\xC3\xB6\xC3\xB6\xC3\xB6\xC3\xB6\xC3\xB6.tif", 16,
         "/\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4/...\xC3\xB6\xC3\xB6.tif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.n));
        EXPECT_EQ(CFileSpec(c.path).GetShortDisplay(c.n), c.expected);
    }
}

TEST(FileSpecTest, ShortDisplayOfFortyCharactersKeepsAtMostEightEachSide)
{
    const std::string path = "/abc/defgh/ijklmnop/qrstuvwx/yz/0123.tif";
    ASSERT_EQ(path.size(), 40u);
    std::string shown = CFileSpec(path.c_str()).GetShortDisplay(20);
    std::size_t dots = shown.find("...");
    ASSERT_NE(dots, std::string::npos);
    EXPECT_LE(dots, 8u);
    EXPECT_LE(shown.size() - dots - 3, 8u);
    EXPECT_EQ(shown, "/abc/...0123.tif");
}

TEST(FileSpecTest, InformationRecordCopiesAndAssignment)
{
    CFileSpec::InfoRecord record{};
    for (std::size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<std::uint8_t>(i + 1);
    CFileSpec withInfo(record);
    EXPECT_STREQ(withInfo.GetPath(), "");
    ASSERT_NE(withInfo.Info(), nullptr);
    EXPECT_EQ(*withInfo.Info(), record);

    CFileSpec copy(withInfo);
    ASSERT_NE(copy.Info(), nullptr);
    EXPECT_NE(copy.Info(), withInfo.Info());
    EXPECT_EQ(*copy.Info(), record);

    // Assigning from a name without a record keeps the record held.
    CFileSpec plain("/new/path.tif");
    EXPECT_EQ(plain.Info(), nullptr);
    copy.Assign(plain);
    EXPECT_STREQ(copy.GetPath(), "/new/path.tif");
    ASSERT_NE(copy.Info(), nullptr);
    EXPECT_EQ(*copy.Info(), record);

    // And assigning from one with a record gives a record to one without.
    plain = withInfo;
    ASSERT_NE(plain.Info(), nullptr);
    EXPECT_EQ(*plain.Info(), record);
    EXPECT_STREQ(plain.GetPath(), "");

    plain.Assign(plain);
    ASSERT_NE(plain.Info(), nullptr);

    CFileSpec fromString(CTextString("/from/string"));
    EXPECT_STREQ(fromString.GetPath(), "/from/string");
}

TEST(FileSpecTest, PathLacksBackslash)
{
    EXPECT_TRUE(PathLacksBackslash(""));
    EXPECT_TRUE(PathLacksBackslash("/home/anna"));
    EXPECT_FALSE(PathLacksBackslash("/home/anna/"));
    EXPECT_FALSE(PathLacksBackslash("C:\\"));
    EXPECT_TRUE(PathLacksBackslash("C:"));
}

}  // namespace

}  // namespace file_spec_test
