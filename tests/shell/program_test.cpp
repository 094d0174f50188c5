// The real program binary, started as a user would start it (on the offscreen
// platform, with fresh settings, cache and runtime folders) and ended as a
// session ends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/support/oracle.h"

namespace program_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* sub : {"/cfg", "/cache", "/run"})
            fs::create_directory(root.path() + sub);
        fs::permissions(root.path() + "/run", fs::perms::owner_all);
    }
    void TearDown() override
    {
        // Whatever a failed check left running goes, the second instance too.
        for (pid_t child : running) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        for (int pipe : errorPipes)
            close(pipe);
    }

    pid_t Start(std::vector<std::string> args = {}, const std::vector<std::string>& extraEnv = {})
    {
        int errors[2] = {-1, -1};
        if (pipe2(errors, O_CLOEXEC | O_NONBLOCK) != 0)
            return -1;
        // Everything is prepared before fork: the child only calls execve.
        std::string program = VISTRL_BINARY_DIR "/vistrl";
        std::vector<std::string> env = {"XDG_CONFIG_HOME=" + root.path() + "/cfg",
                                        "XDG_CACHE_HOME=" + root.path() + "/cache",
                                        "XDG_RUNTIME_DIR=" + root.path() + "/run", "QT_QPA_PLATFORM=offscreen"};
        for (const char* keep : {"HOME", "PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* value = std::getenv(keep))
                env.push_back(std::string(keep) + "=" + value);
        // An extra entry replaces one of the same name: the first one found
        // is the one the program reads.
        for (const std::string& extra : extraEnv) {
            const std::string name = extra.substr(0, extra.find('=') + 1);
            auto same = std::find_if(env.begin(), env.end(), [&](const std::string& e) { return e.rfind(name, 0) == 0; });
            if (same != env.end())
                *same = extra;
            else
                env.push_back(extra);
        }
        std::vector<char*> argv{program.data()}, envp;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t child = fork();
        if (child == 0) {
            dup2(errors[1], STDERR_FILENO);
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        close(errors[1]);
        // Every program keeps its stderr open until the test ends: a closed
        // one would end a program that writes to it.
        errorPipes.push_back(errors[0]);
        errorTexts.emplace_back();
        if (child > 0)
            running.push_back(child);
        return child;
    }

    // What the last program started has written on stderr so far.
    const std::string& ReadErrors()
    {
        char buffer[4096];
        ssize_t n;
        for (std::size_t i = 0; i < errorPipes.size(); ++i)
            while ((n = read(errorPipes[i], buffer, sizeof buffer)) > 0)
                errorTexts[i].append(buffer, static_cast<std::size_t>(n));
        static const std::string none;
        return errorTexts.empty() ? none : errorTexts.back();
    }

    std::string SettingsText()
    {
        std::ifstream in(root.path() + "/cfg/Korvane/Vistrl.ini");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Waits for the process to end; -1 on timeout, else the wait status.
    int WaitFor(pid_t child, std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            // A program must never wait for room on its stderr.
            ReadErrors();
            int status = 0;
            if (waitpid(child, &status, WNOHANG) == child) {
                std::erase(running, child);
                return status;
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

    bool WaitUntil(const std::function<bool()>& ready, std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (ready())
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    std::vector<std::string> Files(const std::string& sub)
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root.path() + sub))
            names.push_back(e.path().filename().string());
        return names;
    }

    // Whether the child has ended (it is reaped then, and never signalled
    // again: its number may belong to someone else by now).
    bool Ended(pid_t child)
    {
        if (waitpid(child, nullptr, WNOHANG) != child)
            return false;
        std::erase(running, child);
        return true;
    }

    // Has the image store's own spill file in the cache folder (the settings
    // also make and remove a file there for a moment, to try the folder).
    bool HasSpillFile()
    {
        const std::vector<std::string> names = Files("/cache");
        return std::any_of(names.begin(), names.end(),
                           [](const std::string& name) { return name.rfind("vistrl-spill.", 0) == 0; });
    }
    // Holds the lock that makes it the one running copy.
    bool HoldsInstanceLock()
    {
        const std::vector<std::string> names = Files("/run");
        return std::any_of(names.begin(), names.end(),
                           [](const std::string& name) { return name.find(".lock") != std::string::npos; });
    }

    TempFolder root;
    std::vector<pid_t> running;
    std::vector<int> errorPipes;
    std::vector<std::string> errorTexts;
};

// A 2 x 2 24-bit BMP file.
void WriteSmallBmp(const std::string& path)
{
    std::vector<unsigned char> b;
    auto u16 = [&](unsigned v) {
        b.push_back(static_cast<unsigned char>(v & 0xFF));
        b.push_back(static_cast<unsigned char>(v >> 8));
    };
    auto u32 = [&](unsigned v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    const unsigned rowBytes = 8;  // 2 pixels of 3 bytes, padded to 4
    b.push_back('B');
    b.push_back('M');
    u32(54 + 2 * rowBytes);  // file size
    u32(0);                  // reserved
    u32(54);                 // offset of the pixels
    u32(40);                 // header size
    u32(2);                  // width
    u32(2);                  // height
    u16(1);                  // planes
    u16(24);                 // bits per pixel
    u32(0);                  // no compression
    u32(2 * rowBytes);       // image size
    u32(2835);               // 72 pixels per inch
    u32(2835);
    u32(0);                  // colours used
    u32(0);                  // important colours
    for (unsigned i = 0; i < 2 * rowBytes; ++i)
        b.push_back(static_cast<unsigned char>(i * 20));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                static_cast<std::streamsize>(b.size()));
}

TEST_F(ProgramTest, StartsShowsItsWindowAndQuitsCleanlyWhenAskedTo)
{
    const pid_t pid = Start();
    ASSERT_GT(pid, 0);
    // The spill file appears once the image store has started; the main
    // window follows within the same start-up.
    ASSERT_TRUE(WaitUntil([&] { return HasSpillFile() || Ended(pid); }, 60s))
        << "the program never started its image store";
    ASSERT_TRUE(HasSpillFile()) << "the program ended during start-up";

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const int status = WaitFor(pid, 60s);
    ASSERT_NE(status, -1) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // The settings the main frame and the preferences keep were written.
    std::ifstream in(root.path() + "/cfg/Korvane/Vistrl.ini");
    ASSERT_TRUE(in.good()) << "no settings file";
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("[Settings]"), std::string::npos);
    EXPECT_NE(text.str().find("WindowPos=0 1 "), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("BarLayout="), std::string::npos);
    EXPECT_NE(text.str().find("[Preferences]"), std::string::npos);
    // Nothing is left behind: no spill file, no instance lock.
    EXPECT_TRUE(Files("/cache").empty());
    for (const std::string& name : Files("/run"))
        EXPECT_EQ(name.find(".lock"), std::string::npos) << name;
}

TEST_F(ProgramTest, ASecondStartHandsOverToTheFirstAndExitsZero)
{
    const pid_t pid = Start();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return HasSpillFile() && HoldsInstanceLock(); }, 60s));
    const pid_t second = Start();
    ASSERT_GT(second, 0);
    const int status = WaitFor(second, 60s);
    ASSERT_NE(status, -1) << "the second start did not end";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The first is still running and still the only one with a spill file.
    EXPECT_FALSE(Ended(pid));
    EXPECT_EQ(Files("/cache").size(), 1u);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const int first = WaitFor(pid, 60s);
    ASSERT_NE(first, -1) << "the first did not end";
    ASSERT_TRUE(WIFEXITED(first));
    EXPECT_EQ(WEXITSTATUS(first), 0);
}

// A file that cannot be opened is reported and does not end the start: the
// other files open and the main window comes up.
TEST_F(ProgramTest, AFileThatCannotBeOpenedIsReportedAndTheOthersOpen)
{
    const std::string bad = root.path() + "/notes.txt";
    std::ofstream(bad) << "not an image at all";
    const std::string good = root.path() + "/photo.bmp";
    WriteSmallBmp(good);
    const pid_t pid = Start({"-nosplash", bad, good}, {});
    ASSERT_GT(pid, 0);
    // The message names the file; the box waits for an answer.
    bool ended = false;
    ASSERT_TRUE(WaitUntil([&] { return ReadErrors().find(bad) != std::string::npos || (ended = Ended(pid)); }, 60s))
        << "no message about the file: " << ReadErrors();
    ASSERT_FALSE(ended) << "the start ended: " << ReadErrors();
    // Ending the session answers the box; the start goes on, and the program
    // ends from its loop as a user would end it.
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const int status = WaitFor(pid, 60s);
    ASSERT_NE(status, -1) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadErrors();
    const std::string settings = SettingsText();
    EXPECT_NE(settings.find("WindowPos=0 1 "), std::string::npos) << "the main window was never shown:\n" << settings;
    EXPECT_NE(settings.find("=" + good), std::string::npos) << "the readable file was not opened:\n" << settings;
    EXPECT_EQ(settings.find("=" + bad), std::string::npos) << settings;
}

// A file named on the command line opens by what it holds: a JPEG photo
// under the name photo.dat opens, with no message about it.
TEST_F(ProgramTest, AJpegNamedDatOpensFromTheCommandLine)
{
    if (std::system("command -v cjpeg >/dev/null 2>&1") != 0)
        VISTRL_ORACLE_MISSING("libjpeg-turbo-progs");
    const std::string ppm = root.path() + "/photo.ppm";
    std::ofstream(ppm, std::ios::binary) << "P6\n4 3\n255\n" << std::string(4 * 3 * 3, '\x80');
    const std::string photo = root.path() + "/photo.dat";
    ASSERT_EQ(std::system(("cjpeg -outfile '" + photo + "' '" + ppm + "'").c_str()), 0);
    // The files open in their order: the message about the text file that
    // follows says the photo's turn is over.
    const std::string notes = root.path() + "/notes.txt";
    std::ofstream(notes) << "not an image at all";
    const pid_t pid = Start({"-nosplash", photo, notes}, {});
    ASSERT_GT(pid, 0);
    bool ended = false;
    ASSERT_TRUE(WaitUntil([&] { return ReadErrors().find(notes) != std::string::npos || (ended = Ended(pid)); }, 60s))
        << "no message about the text file: " << ReadErrors();
    ASSERT_FALSE(ended) << ReadErrors();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const int status = WaitFor(pid, 60s);
    ASSERT_NE(status, -1) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadErrors();
    EXPECT_EQ(ReadErrors().find(photo), std::string::npos) << ReadErrors();
    const std::string settings = SettingsText();
    EXPECT_NE(settings.find("=" + photo), std::string::npos) << "the photo was not opened:\n" << settings;
}

// The number of pages of a PDF file the program printed.
int PdfPages(const std::string& pdf)
{
    std::ifstream in(pdf, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int pages = 0;
    for (std::size_t at = text.find("/Type /Page"); at != std::string::npos; at = text.find("/Type /Page", at + 1))
        if (text.compare(at, 12, "/Type /Pages") != 0)
            ++pages;
    return pages;
}

// "-p" prints each file on the printer chosen last, here the PDF file
// printer, whose files go beside the pictures (a name taken already is not
// replaced), and ends with 0; the settings are left as they were.
TEST_F(ProgramTest, PrintOptionPrintsEachFileAndEndsWithZero)
{
    fs::create_directories(root.path() + "/cfg/Korvane");
    const std::string settings = "[Print Setup]\nPrinter=PDF file\nPaper=2\nLandscape=0\n";
    std::ofstream(root.path() + "/cfg/Korvane/Vistrl.ini") << settings;
    if (std::system("command -v convert-im6.q16 >/dev/null 2>&1") != 0)
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string a = root.path() + "/a.tif", b = root.path() + "/b.bmp";
    WriteSmallBmp(b);
    ASSERT_EQ(std::system(("convert-im6.q16 '" + b + "' TIFF:'" + a + "' 2>/dev/null").c_str()), 0);
    std::ofstream(root.path() + "/b.pdf") << "the user's own file";
    const pid_t pid = Start({"-p", a, b}, {});
    ASSERT_GT(pid, 0);
    const int status = WaitFor(pid, 60s);
    ASSERT_NE(status, -1) << "the program did not end: " << ReadErrors();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadErrors();
    EXPECT_EQ(PdfPages(root.path() + "/a.pdf"), 1);
    EXPECT_EQ(PdfPages(root.path() + "/b-2.pdf"), 1);
    std::ifstream own(root.path() + "/b.pdf");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(own)), std::istreambuf_iterator<char>()),
              "the user's own file");
    EXPECT_EQ(SettingsText(), settings) << "a print run writes no settings";
    EXPECT_TRUE(Files("/cache").empty());
}

// "-pt file printer driver port" prints on the printer named, the PDF file
// printer writing its port; a printer that does not exist is named in a
// message and the run ends with 1, printing nothing.
TEST_F(ProgramTest, PrintToOptionPrintsOnTheNamedPrinterOrSaysItIsMissing)
{
    const std::string a = root.path() + "/a.bmp";
    WriteSmallBmp(a);
    const std::string out = root.path() + "/out.pdf";
    const pid_t pid = Start({"-pt", a, "PDF file", "pdf", out}, {});
    ASSERT_GT(pid, 0);
    const int status = WaitFor(pid, 60s);
    ASSERT_NE(status, -1) << "the program did not end: " << ReadErrors();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadErrors();
    EXPECT_EQ(PdfPages(out), 1);

    const pid_t missing = Start({"-pt", a, "No Such Printer", "drv", "port"}, {});
    ASSERT_GT(missing, 0);
    bool ended = false;
    ASSERT_TRUE(WaitUntil([&] { return ReadErrors().find("No Such Printer") != std::string::npos || (ended = Ended(missing)); },
                          60s))
        << "nothing on stderr: " << ReadErrors();
    ASSERT_FALSE(ended) << "the program ended without waiting for its box: " << ReadErrors();
    ASSERT_EQ(kill(missing, SIGTERM), 0);
    const int refused = WaitFor(missing, 60s);
    ASSERT_NE(refused, -1) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(refused));
    EXPECT_NE(WEXITSTATUS(refused), 0);
    EXPECT_FALSE(fs::exists(root.path() + "/a.pdf"));
}

// A print run that lacks what it needs says what is wrong, on stderr and in
// a box it waits on, prints nothing and ends with 1: "-p" or "-pt" with no
// file, "-pt" with no printer after its file, "-pt" to a PDF file in a folder
// that does not exist (the file named, with the system's reason), "-p" on a
// file that cannot be opened (with the system's reason) or on a folder.
TEST_F(ProgramTest, APrintRunLackingAFileAPrinterOrAWritablePdfSaysWhatIsWrongAndEndsWithOne)
{
    const std::string a = root.path() + "/a.bmp";
    WriteSmallBmp(a);
    const std::string unwritable = root.path() + "/no-such-folder/out.pdf";
    // Files named that cannot be opened: missing, a loop of links, a folder
    // whose name says a picture. Each is told with the system's reason, the
    // folder as a folder.
    const std::string missing = root.path() + "/missing.bmp";
    const std::string loop = root.path() + "/loop.bmp";
    fs::create_symlink(root.path() + "/loop2.bmp", loop);
    fs::create_symlink(loop, root.path() + "/loop2.bmp");
    const std::string folder = root.path() + "/dir.jpg";
    fs::create_directory(folder);
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> said;  // parts of what stderr must hold
    } const cases[] = {
        {{"-p"}, {"No file was named to print", "vistrl -p file"}},
        {{"-pt"}, {"No file was named to print", "vistrl -pt file printer"}},
        {{"-pt", a}, {"No printer was named", "vistrl -pt file printer"}},
        {{"-pt", a, "PDF file", "pdf", unwritable},
         {"could not be printed", "The PDF file " + unwritable + " cannot be written: No such file or directory"}},
        // A file that is there but takes no PDF: its own reason, not that of
        // a file beside it in a folder that takes none.
        {{"-pt", a, "PDF file", "pdf", "/proc/version"}, {"could not be printed", "The PDF file /proc/version cannot be written: "}},
        {{"-p", missing}, {"Cannot open the file " + missing + ": No such file or directory."}},
        {{"-p", loop}, {"Cannot open the file " + loop + ": Too many levels of symbolic links."}},
        {{"-p", folder}, {folder + " is a folder, not a file."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[0] + " " + c.args[1] : c.args[0]);
        const pid_t pid = Start(c.args, {});
        ASSERT_GT(pid, 0);
        bool ended = false;
        ASSERT_TRUE(WaitUntil([&] { return ReadErrors().find(c.said[0]) != std::string::npos || (ended = Ended(pid)); },
                              60s))
            << "nothing on stderr: " << ReadErrors();
        ASSERT_FALSE(ended) << "the program ended without waiting for its box: " << ReadErrors();
        for (const std::string& part : c.said)
            EXPECT_NE(ReadErrors().find(part), std::string::npos) << part << " in: " << ReadErrors();
        if (c.args.back() == "/proc/version") {
            EXPECT_EQ(ReadErrors().find("No such file or directory"), std::string::npos) << ReadErrors();
        }
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        const int status = WaitFor(pid, 60s);
        ASSERT_NE(status, -1) << "the program did not end";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_FALSE(fs::exists(root.path() + "/a.pdf")) << "nothing is printed";
    }
}

// A start that cannot go on says why, in a box and on stderr, and names the
// folder it concerns; the box is answered and the program exits with 1.
TEST_F(ProgramTest, AStartThatCannotGoOnSaysWhy)
{
    // Neither the cache folder nor the temporary folder can take a spill file.
    const std::string plain = root.path() + "/cache-file";
    std::ofstream(plain) << "a file where the cache folder should be";
    const pid_t pid = Start({"-nosplash"}, {"XDG_CACHE_HOME=" + plain, "TMPDIR=" + plain});
    ASSERT_GT(pid, 0);
    bool ended = false;
    ASSERT_TRUE(WaitUntil([&] { return ReadErrors().find(plain) != std::string::npos || (ended = Ended(pid)); }, 60s))
        << "nothing on stderr: " << ReadErrors();
    ASSERT_FALSE(ended) << "the program ended without waiting for its box: " << ReadErrors();
    EXPECT_NE(ReadErrors().find("spill"), std::string::npos) << ReadErrors();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const int status = WaitFor(pid, 60s);
    ASSERT_NE(status, -1) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// A spill folder that cannot take the spill file does not keep the program
// from starting: the files go to the next folder that can take them, and one
// message says which folder was refused, why, and where the files went.
TEST_F(ProgramTest, AnUnusableSpillFolderGivesWayAndTheStartGoesOn)
{
    const std::string plain = root.path() + "/cache-file";
    std::ofstream(plain) << "a file where the cache folder should be";
    const std::string temporary = root.path() + "/tmp";
    fs::create_directories(temporary);
    const pid_t pid = Start({"-nosplash"}, {"XDG_CACHE_HOME=" + plain, "TMPDIR=" + temporary});
    ASSERT_GT(pid, 0);
    bool ended = false;
    ASSERT_TRUE(WaitUntil([&] { return ReadErrors().find(plain) != std::string::npos || (ended = Ended(pid)); }, 60s))
        << "nothing on stderr: " << ReadErrors();
    ASSERT_FALSE(ended) << ReadErrors();
    EXPECT_NE(ReadErrors().find(temporary), std::string::npos) << "the folder used instead: " << ReadErrors();
    bool spilled = false;
    for (const auto& entry : fs::directory_iterator(temporary))
        spilled = spilled || entry.path().filename().string().rfind("vistrl-spill.", 0) == 0;
    EXPECT_TRUE(spilled) << "the store started with its file in " << temporary;
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_NE(WaitFor(pid, 60s), -1) << "the program did not end";
}

// Every port the running program leaves empty is one the wiring file lists as
// waiting for a subsystem not built yet, and every listed one is empty: a
// subsystem that gets built must fill its ports and leave the list.
TEST_F(ProgramTest, TheEmptyPortsAreExactlyTheOnesListedAsUnbuilt)
{
    const std::string reportPath = root.path() + "/ports.txt";
    const pid_t pid = Start({}, {"VISTRL_PORT_REPORT=" + reportPath});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(reportPath) || Ended(pid); }, 60s))
        << "the program wrote no port report";
    ASSERT_TRUE(fs::exists(reportPath)) << "the program ended during start-up";

    std::set<std::string> empty, filled, unbuilt;
    std::ifstream in(reportPath);
    std::string state, name;
    while (in >> state >> name) {
        if (state == "empty")
            empty.insert(name);
        else if (state == "filled")
            filled.insert(name);
        else if (state == "unbuilt")
            unbuilt.insert(name);
        else
            ADD_FAILURE() << "unknown line: " << state << ' ' << name;
    }
    // The report covers the real ports: the display's start-up is wired.
    EXPECT_TRUE(filled.count("AppSubsystems.displayStartup")) << "the display is not wired";
    EXPECT_TRUE(filled.count("AppSubsystems.enginesStartup")) << "the engines' start-up is not wired";
    EXPECT_EQ(empty, unbuilt);

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const int status = WaitFor(pid, 60s);
    ASSERT_NE(status, -1) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(ProgramTest, TheSpillFilesOfKilledCopiesGoAtTheStartAndNothingElse)
{
    const std::string stale = root.path() + "/cache/vistrl-spill.k1lled0000";
    const std::string other = root.path() + "/cache/notes.txt";
    std::ofstream(stale) << std::string(4096, 'p');
    std::ofstream(other) << "the user's";
    const pid_t pid = Start();
    ASSERT_GT(pid, 0);
    // The program's own spill file appears beside the two.
    ASSERT_TRUE(WaitUntil([&] { return Files("/cache").size() >= 2 && !fs::exists(stale); }, 60s) || Ended(pid))
        << "the stale spill file is still there";
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(other));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const int status = WaitFor(pid, 60s);
    ASSERT_NE(status, -1) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Files("/cache"), std::vector<std::string>{"notes.txt"});
}

TEST_F(ProgramTest, AnEndSignalEarlyInTheStartStillEndsTheProgram)
{
    // Wherever the signal lands in the start (before the handler is set, while
    // the windows are made, as the loop begins), the program ends: killed by
    // it before the handler exists, else cleanly.
    for (const auto delay : {0ms, 10ms, 20ms, 40ms, 80ms, 160ms, 320ms}) {
        const pid_t pid = Start();
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(delay);
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        const int status = WaitFor(pid, 60s);
        ASSERT_NE(status, -1) << "a signal " << delay.count() << " ms after the start was lost";
        if (WIFEXITED(status))
            EXPECT_EQ(WEXITSTATUS(status), 0) << delay.count() << " ms";
        else
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << delay.count() << " ms";
    }
}

}  // namespace

}  // namespace program_test
