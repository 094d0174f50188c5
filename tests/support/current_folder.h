#pragma once
// Keeps the process's current folder for a test whose code under test changes
// it (opening a file makes its folder the current one): restored before the
// test's own folder is removed, so that the process is never left in a folder
// that no longer exists, and at the latest when the keeper ends.

#include <filesystem>
#include <system_error>

class CurrentFolderKeeper {
public:
    CurrentFolderKeeper()
    {
        std::error_code ignored;
        folder_ = std::filesystem::current_path(ignored);
    }
    ~CurrentFolderKeeper() { Restore(); }
    CurrentFolderKeeper(const CurrentFolderKeeper&) = delete;
    CurrentFolderKeeper& operator=(const CurrentFolderKeeper&) = delete;

    void Restore() const
    {
        std::error_code ignored;
        if (!folder_.empty())
            std::filesystem::current_path(folder_, ignored);
    }
    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};
