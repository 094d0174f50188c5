// Making a picture the desktop's wallpaper through the desktop's own
// command: which commands each desktop gets, and what running them answers.
// A stand-in settings tool first in PATH records its arguments and exits as
// the test asks.
#include "platform/desktop_wallpaper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/support/temp_folder.h"

namespace desktop_wallpaper_test {

namespace {

using Args = std::vector<std::string>;

// Leaves out the optional flag, so that expected commands can be written as plain argument lists.
std::vector<Args> ArgumentsOf(const std::vector<WallpaperCommand>& commands)
{
    std::vector<Args> out;
    for (const WallpaperCommand& c : commands)
        out.push_back(c.arguments);
    return out;
}

TEST(WallpaperCommandsTest, EachDesktopGetsItsOwnCommand)
{
    // The space tells the two forms apart: settings that want a URI get %20, those that want a
    // path get the name unchanged.
    const std::string path = "/home/u/my pictures/sea.bmp";
    const std::string uri = "file:///home/u/my%20pictures/sea.bmp";
    const std::vector<Args> gnome = {
        {"gsettings", "set", "org.gnome.desktop.background", "picture-uri", uri},
        {"gsettings", "set", "org.gnome.desktop.background", "picture-uri-dark", uri},
        {"gsettings", "set", "org.gnome.desktop.background", "picture-options", "wallpaper"},
    };
    // The desktop name is a colon-separated list, matched by whole entries and without regard to
    // case. "Budgie:GNOME" and "gnome" match, while "GNOMEISH" further down does not.
    for (const char* desktop : {"GNOME", "ubuntu:GNOME", "gnome", "Budgie:GNOME", "Unity"})
        EXPECT_EQ(ArgumentsOf(WallpaperCommands(desktop, path, true)), gnome) << desktop;
    // Cinnamon has its own schema and gets no dark-style command. The last parameter picks the
    // placement: true gives "wallpaper", false "centered".
    EXPECT_EQ(ArgumentsOf(WallpaperCommands("X-Cinnamon", path, false)),
              (std::vector<Args>{
                  {"gsettings", "set", "org.cinnamon.desktop.background", "picture-uri", uri},
                  {"gsettings", "set", "org.cinnamon.desktop.background", "picture-options", "centered"},
              }));
    // MATE takes the picture as a plain path under picture-filename, so nothing is escaped.
    EXPECT_EQ(ArgumentsOf(WallpaperCommands("MATE", path, true)),
              (std::vector<Args>{
                  {"gsettings", "set", "org.mate.background", "picture-filename", path},
                  {"gsettings", "set", "org.mate.background", "picture-options", "wallpaper"},
              }));
    // One command does it all here, and it carries no placement.
    EXPECT_EQ(ArgumentsOf(WallpaperCommands("KDE", path, true)),
              (std::vector<Args>{{"plasma-apply-wallpaperimage", path}}));
    // Only the dark-style picture is a setting older GNOME lacks.
    const std::vector<WallpaperCommand> commands = WallpaperCommands("GNOME", path, false);
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_FALSE(commands[0].optional);
    EXPECT_TRUE(commands[1].optional);
    EXPECT_FALSE(commands[2].optional);
    EXPECT_EQ(commands[2].arguments.back(), "centered");
    // An empty list means that no command is known for the desktop; DesktopSetWallpaper answers
    // kNoCommand for XFCE.
    for (const char* desktop : {"XFCE", "LXQt", "", "GNOMEISH"})
        EXPECT_TRUE(WallpaperCommands(desktop, path, true).empty()) << desktop;
}

TEST(WallpaperCommandsTest, FileUrisEscapeWhatAUriCannotHold)
{
    EXPECT_EQ(FileUri("/a/b-c_d.e~f.bmp"), "file:///a/b-c_d.e~f.bmp");
    // Escaping works byte by byte with upper-case hex digits, so the two UTF-8 bytes C3 BC become
    // %C3%BC. In the literal, # ends the \xBC escape because it is not a hex digit.
    EXPECT_EQ(FileUri("/a b/\xC3\xBC#%?.bmp"), "file:///a%20b/%C3%BC%23%25%3F.bmp");
    EXPECT_EQ(FileUri("/x'y\"z;$(w).bmp"), "file:///x%27y%22z%3B%24%28w%29.bmp");
}

// Changes PATH and XDG_CURRENT_DESKTOP for one test and puts them back afterwards. Both belong to
// the whole process, so a leftover value would reach later tests.
class DesktopWallpaperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bin.ok());
        // Saved before the first change. The old PATH is also kept behind the test folder, so that
        // the script can still find sleep.
        Keep("PATH", path_);
        Keep("XDG_CURRENT_DESKTOP", desktop_);
        ::setenv("PATH", (bin.path() + ":" + path_.second).c_str(), 1);
        ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    }
    void TearDown() override
    {
        Restore("PATH", path_);
        Restore("XDG_CURRENT_DESKTOP", desktop_);
    }

    // A stand-in settings tool: appends its arguments as one NUL-separated
    // line to calls, and exits with code (or, when the last argument is
    // `failing`, with 1).
    void StandIn(int code, const std::string& failing = {}, bool hang = false)
    {
        const std::string script = bin / "gsettings";
        std::ofstream out(script);
        // The arguments are logged before the script hangs or exits, so failed runs appear in
        // calls as well.
        out << "#!/bin/sh\n"
            << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done >> '" << (bin / "calls") << "'\n"
            << "echo >> '" << (bin / "calls") << "'\n";
        // exec turns the shell itself into sleep, so ending the started process ends the sleep too
        // and leaves no child behind.
        if (hang)
            out << "exec sleep 30\n";
        // The arguments are set, schema, key and value, so $3 is the key and failing names a
        // setting such as picture-uri-dark.
        if (!failing.empty())
            out << "[ \"$3\" = '" << failing << "' ] && exit 1\n";
        out << "exit " << code << "\n";
        // Closed before use, so that the full text is written and the script is not run while open
        // for writing.
        out.close();
        ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    }

    // Reads back one list per run, in the order of the runs. If the tool was never started there
    // is no file, and the result is empty.
    std::vector<Args> Calls() const
    {
        std::ifstream in(bin / "calls", std::ios::binary);
        std::vector<Args> calls;
        std::string line;
        while (std::getline(in, line)) {
            Args args;
            std::string arg;
            for (char c : line) {
                // Each argument ends with its own NUL, so spaces and empty arguments survive and
                // nothing is left over at the end of the line. A line break inside an argument
                // would split the record.
                if (c == '\0') {
                    args.push_back(arg);
                    arg.clear();
                } else {
                    arg += c;
                }
            }
            calls.push_back(args);
        }
        return calls;
    }

    TempFolder bin;

private:
    using Saved = std::pair<bool, std::string>;
    // The flag tells a variable that was unset from one set to an empty text, so Restore can unset
    // the former.
    static void Keep(const char* name, Saved& saved)
    {
        const char* value = std::getenv(name);
        saved = {value != nullptr, value ? value : ""};
    }
    static void Restore(const char* name, const Saved& saved)
    {
        if (saved.first)
            ::setenv(name, saved.second.c_str(), 1);
        else
            ::unsetenv(name);
    }
    Saved path_;
    Saved desktop_;
};

TEST_F(DesktopWallpaperTest, TheDesktopsCommandIsRunWithThePictureAndItsPlacement)
{
    StandIn(0);
    const std::string picture = bin / "a b;$(x).bmp";
    EXPECT_EQ(DesktopSetWallpaper(picture, true), WallpaperOutcome::kSet);
    const std::string uri = FileUri(picture);
    // The program name is missing from these lists because the script logs "$@", which leaves it
    // out.
    EXPECT_EQ(Calls(), (std::vector<Args>{
                           {"set", "org.gnome.desktop.background", "picture-uri", uri},
                           {"set", "org.gnome.desktop.background", "picture-uri-dark", uri},
                           {"set", "org.gnome.desktop.background", "picture-options", "wallpaper"},
                       }));
}

TEST_F(DesktopWallpaperTest, OlderGnomeWithoutTheDarkPictureStillSetsIt)
{
    // The second command exits with 1 but is optional, so the run goes on to picture-options and
    // all three are logged.
    StandIn(0, "picture-uri-dark");
    EXPECT_EQ(DesktopSetWallpaper(bin / "a.bmp", false), WallpaperOutcome::kSet);
    EXPECT_EQ(Calls().size(), 3u);
}

TEST_F(DesktopWallpaperTest, FailuresAndMissingCommandsAreToldApart)
{
    StandIn(1);
    EXPECT_EQ(DesktopSetWallpaper(bin / "a.bmp", false), WallpaperOutcome::kFailed);
    EXPECT_EQ(Calls().size(), 1u) << "nothing more is tried after the picture is refused";

    // The desktop's program not installed: named, not taken for a desktop
    // that offers none.
    TempFolder empty;
    ::setenv("PATH", empty.path().c_str(), 1);
    // PATH now holds nothing but an empty folder, so even a gsettings installed on the machine is
    // not found.
    EXPECT_EQ(DesktopSetWallpaper(bin / "a.bmp", false), WallpaperOutcome::kProgramMissing);
    EXPECT_EQ(DesktopWallpaperProgram(), "gsettings");
    ::setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    EXPECT_EQ(DesktopSetWallpaper(bin / "a.bmp", false), WallpaperOutcome::kProgramMissing);
    EXPECT_EQ(DesktopWallpaperProgram(), "plasma-apply-wallpaperimage");
    ::setenv("XDG_CURRENT_DESKTOP", "XFCE", 1);
    // Without a command for the desktop there is no program to miss, so the answer is kNoCommand
    // although PATH is still empty.
    EXPECT_EQ(DesktopSetWallpaper(bin / "a.bmp", false), WallpaperOutcome::kNoCommand);
    EXPECT_EQ(DesktopWallpaperProgram(), "");
    ::unsetenv("XDG_CURRENT_DESKTOP");
    // An unset variable is treated like an unknown desktop.
    EXPECT_EQ(DesktopSetWallpaper(bin / "a.bmp", false), WallpaperOutcome::kNoCommand);
}

TEST_F(DesktopWallpaperTest, ACommandThatHangsIsEndedAndCountsAsFailed)
{
    StandIn(0, {}, true);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DesktopSetWallpaper(bin / "a.bmp", false, std::chrono::milliseconds(200)), WallpaperOutcome::kFailed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace

}  // namespace desktop_wallpaper_test
