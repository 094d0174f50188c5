#pragma once
// The scanner library's test device, for the scanning tests. The library
// reads its list of devices from the settings folder named when it first
// starts in a process, so one folder serves the whole test program: a global
// test environment makes it (listing only the test device) before any test
// runs, and each test writes the device's own settings there. The test
// device's module is kept loaded for the run: each time the library stops it
// unloads the module, which drops a copy of the folder's name that the
// module never frees.
//
// A test program that scans registers the environment once:
//   const auto* const kSane = ::testing::AddGlobalTestEnvironment(new SaneTestDevice);

#include <dlfcn.h>
#include <glob.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// The test device itself leaks a read buffer of a scan now and then; that
// is the library's, and the leak check leaves it out. So is fontconfig's
// state, which the window system's font database gives back only when the
// application object is destroyed: a program that ends without its own
// shut-down (the display connection broke) never destroys it. Include this
// header in one file of a test program only.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsane-test.so\nleak:libfontconfig.so\n"; }

class SaneTestDevice : public ::testing::Environment {
public:
    void SetUp() override
    {
        const std::string module = ModulePath();
        if (module.empty() || std::system("command -v scanimage >/dev/null 2>&1") != 0)
            return;
#ifdef VISTRL_BINARY_DIR
        std::string base = VISTRL_BINARY_DIR;
#else
        std::string base = "/tmp";
#endif
        const std::string folder = base + "/sane-config-" + std::to_string(::getpid());
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        std::ofstream(folder + "/dll.conf") << "test\n";
        if (error || ::setenv("SANE_CONFIG_DIR", folder.c_str(), 1) != 0)
            return;
        if (!Handle())
            Handle() = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (Handle())
            Folder() = folder;
    }
    void TearDown() override
    {
        std::error_code error;
        if (!Folder().empty())
            std::filesystem::remove_all(Folder(), error);
        Folder().clear();
    }

    // The settings folder, empty when the test device cannot be used here.
    static std::string& Folder()
    {
        static std::string folder;
        return folder;
    }
    static bool Ready() { return !Folder().empty(); }

    // Writes the test device's settings.
    static void Configure(const std::string& text) { std::ofstream(Folder() + "/test.conf") << text; }

private:
    static void*& Handle()
    {
        static void* handle = nullptr;
        return handle;
    }
    static std::string ModulePath()
    {
        glob_t found{};
        std::string path;
        if (::glob("/usr/lib/*/sane/libsane-test.so.1", 0, nullptr, &found) == 0 && found.gl_pathc > 0)
            path = found.gl_pathv[0];
        ::globfree(&found);
        return path;
    }
};
