// A test program for the test of scripts/dev's report on the whole-program
// step: the name it is started under chooses what it does. Under a name with
// "fails" one of its tests fails, under one with "sleeps" one of its tests
// sleeps past any short time limit, and under any other name every test passes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

std::string programName;

bool NamedWith(const char* word)
{
    return programName.find(word) != std::string::npos;
}

TEST(FixtureTest, AddsOneAndOne)
{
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

}  // namespace

int main(int argc, char** argv)
{
    const std::string path = argv[0];
    programName = path.substr(path.find_last_of('/') + 1);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
