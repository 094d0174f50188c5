// A test program for the test of scripts/dev's report on the whole-program
// step: the name it is started under chooses what it does. Under a name with
// "fails" one of its tests fails, under one with "sleeps" one of its tests
// sleeps past any short time limit, under one with "leans" one of its tests
// passes only after another test of the same process, under one with
// "skips" one of its tests skips itself (unless FIXTURE_ON_DESKTOP is set, as
// a desktop runner sets it), and under any other name every test passes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

std::string programName;
int testsStarted = 0;

class StartCounter : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { ++testsStarted; }
};

bool NamedWith(const char* word)
{
    return programName.find(word) != std::string::npos;
}

TEST(FixtureTest, AddsOneAndOne)
{
    if (NamedWith("skips") && !std::getenv("FIXTURE_ON_DESKTOP"))
        GTEST_SKIP() << "this program was started as one that skips";
    EXPECT_EQ(1 + 1, 2);
}

TEST(FixtureTest, FailsWhenNamedSo)
{
    EXPECT_FALSE(NamedWith("fails")) << "this program was started as one that fails";
}

TEST(FixtureTest, SleepsWhenNamedSo)
{
    if (NamedWith("sleeps"))
        std::this_thread::sleep_for(std::chrono::minutes(2));
    EXPECT_FALSE(NamedWith("sleeps"));
}

// Passes only when another test ran before it in the same process, as a
// test does that relies on what an earlier one left behind.
TEST(FixtureTest, LeansOnAnEarlierTest)
{
    if (NamedWith("leans")) {
        EXPECT_GT(testsStarted, 1) << "this test passes only after another";
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string path = argv[0];
    programName = path.substr(path.find_last_of('/') + 1);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new StartCounter);
    return RUN_ALL_TESTS();
}
