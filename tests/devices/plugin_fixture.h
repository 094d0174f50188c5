#pragma once
// The plug-in tests' fixture: a started image storage, the test plug-in
// module copied into a plug-in folder of its own and scanned, and the log the
// module writes of every call it gets.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/option_record.h"
#include "core/progress.h"
#include "devices/plugin_list.h"
#include "tests/document/storage_fixture.h"
#include "tests/support/fake_sinks.h"
#include "tests/support/temp_folder.h"

// Copies a module into the folder under a name, readable and writable by its
// owner only.
inline void InstallModule(const std::string& module, const std::string& target)
{
    std::filesystem::copy_file(module, target, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

class PluginTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        ImgBufInstallStorageHooks();
        ProgressReset();
        OptionsInitDefaults();
        ASSERT_TRUE(folder.ok());
        log_ = folder / "calls.log";
        ::setenv("VISTRL_TEST_PLUGIN_LOG", log_.c_str(), 1);
        ::unsetenv("VISTRL_TEST_ACQUIRE");
        std::filesystem::create_directory(folder / "plugins");
        InstallModule(VISTRL_TEST_PLUGINS, folder / "plugins/tests.8bf");
        PluginScanFolder(folder / "plugins");
    }
    void TearDown() override
    {
        PluginFreeAll();
        ::unsetenv("VISTRL_TEST_PLUGIN_LOG");
        ::unsetenv("VISTRL_TEST_ACQUIRE");
        ProgressReset();
        StorageTest::TearDown();
    }

    // The record of the plug-in with this menu text (the test fails without one).
    PluginRecord* Named(const std::string& name)
    {
        for (const auto& r : PluginList())
            if (r->name == name)
                return r.get();
        ADD_FAILURE() << "no plug-in " << name;
        return nullptr;
    }

    // The lines the module logged so far.
    std::vector<std::string> Log() const
    {
        std::vector<std::string> lines;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // The first logged line that starts with the prefix (empty when none).
    std::string LogLine(const std::string& prefix) const
    {
        for (const std::string& line : Log())
            if (line.rfind(prefix, 0) == 0)
                return line;
        return {};
    }
    bool Logged(const std::string& prefix) const { return !LogLine(prefix).empty(); }

    TempFolder folder;
    FakeMessageSink messages;

private:
    std::string log_;
};
