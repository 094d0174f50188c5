#pragma once
// A started store with spill folders of its own, for the store's tests.

#include "platform/memory_block.h"
#include "store/tile_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

// Under $TMPDIR when it is absolute, as the store's own last-resort folder is,
// so the spill files can be put on the file system a run means to try.
inline std::string MakeTempFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/vistrl-store-test-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    return made ? made : "";
}

inline std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(dir);
    }
    return names;
}

// The folder and everything in it, the folders a test made there too.
inline void RemoveFolder(const std::string& folder)
{
    if (folder.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

inline off_t FileSize(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = MakeTempFolder();
        ASSERT_FALSE(folder_.empty());
    }
    void TearDown() override
    {
        // A test that left the store broken has failed on its own checks.
        (void)TmmShutdown();
        BlockSetLimit(std::numeric_limits<std::size_t>::max());
        BlockFailAfter(0);
        RemoveFolder(folder_);
        RemoveFolder(folder2_);
    }

    // Settings with a page limit of pageLimit pages and spillFiles files of
    // spillPages pages each in the test's own folders.
    TmmStartup Settings(int pageLimit, int spillFiles = 1, std::uint32_t spillPages = 0)
    {
        TmmStartup s;
        s.maximumKB = static_cast<std::uint16_t>(pageLimit * 48);
        s.spillCount = spillFiles;
        for (int n = 0; n < spillFiles; ++n) {
            if (n == 1 && folder2_.empty())
                folder2_ = MakeTempFolder();
            s.spill[n].folder = n == 0 ? folder_ : folder2_;
            s.spill[n].minimumKB = spillPages * 48;
        }
        return s;
    }

    void Start(int pageLimit, int spillFiles = 1, std::uint32_t spillPages = 0)
    {
        ASSERT_EQ(TmmInit(Settings(pageLimit, spillFiles, spillPages)), kStatusOk);
    }

    std::string folder_;
    std::string folder2_;
};

// Fails the test with the list of broken invariants.
#define EXPECT_STORE_SOUND() EXPECT_EQ(TmmCheckInvariants(), "")
