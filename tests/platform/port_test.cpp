/*
 * Checks a named slot for a function while it is empty, filled, emptied again and copied as a
 * member of a struct. Each test makes its own TestPorts, whose ports are listed by name while they
 * live, and compares calls through them with what EmptyPorts and AllPorts report. The tests share
 * three fixed names, so the counts hold only if ports leave the list when they are destroyed.
 */
#include "platform/port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace port_test {

namespace {

bool Listed(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

struct TestPorts {
    Port<int(int a, int b)> add{"PortTest.add"};
    Port<void(int& counter)> bump{"PortTest.bump"};
    Port<std::string()> text{"PortTest.text"};
};

TEST(PortTest, AnEmptyPortAnswersTheValueInitialisedResultAndIsListedByName)
{
    TestPorts ports;
    EXPECT_FALSE(ports.add);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ports.add(2, 3), 0);
    EXPECT_EQ(ports.text(), "");
    int counter = 7;
    ports.bump(counter);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(counter, 7);
#if !VISTRL_CODE_NDEBUG
    // In #if an undefined macro counts as 0, so the message is also expected when
    // VISTRL_CODE_NDEBUG is not set at all.
    EXPECT_NE(said.find("empty port called: PortTest.add"), std::string::npos) << said;
    EXPECT_NE(said.find("empty port called: PortTest.bump"), std::string::npos) << said;
#else
    EXPECT_EQ(said, "");
#endif
    const std::vector<std::string> empty = EmptyPorts();
    EXPECT_TRUE(Listed(empty, "PortTest.add"));
    EXPECT_TRUE(Listed(empty, "PortTest.text"));
    EXPECT_TRUE(std::is_sorted(empty.begin(), empty.end()));
}

TEST(PortTest, AFilledPortCallsItsFunctionAndLeavesTheEmptyList)
{
    TestPorts ports;
    ports.add = [](int a, int b) { return a * 10 + b; };
    ports.bump = [](int& counter) { ++counter; };
    EXPECT_TRUE(ports.add);
    // The function is not symmetric: swapped arguments would give 32 instead of 23.
    EXPECT_EQ(ports.add(2, 3), 23);
    int counter = 7;
    ports.bump(counter);
    EXPECT_EQ(counter, 8);  // references reach the function
    const std::vector<std::string> empty = EmptyPorts();
    EXPECT_FALSE(Listed(empty, "PortTest.add"));
    EXPECT_FALSE(Listed(empty, "PortTest.bump"));
    EXPECT_TRUE(Listed(empty, "PortTest.text"));
    ports.add = nullptr;  // emptied again
    EXPECT_TRUE(Listed(EmptyPorts(), "PortTest.add"));
}

TEST(PortTest, AssigningAStructOfPortsTakesTheFunctionsAndKeepsOneRegistrationEach)
{
    TestPorts ports;
    ports.add = [](int a, int b) { return a + b; };
    const auto countAdd = [] {
        const std::vector<PortState> all = AllPorts();
        return std::count_if(all.begin(), all.end(), [](const PortState& p) { return p.name == "PortTest.add"; });
    };
    EXPECT_EQ(countAdd(), 1);
    {
        TestPorts saved;
        saved = ports;
        EXPECT_EQ(saved.add(4, 5), 9);
        EXPECT_STREQ(saved.add.Name(), "PortTest.add");
        ports = {};  // a test empties every port of a struct
        EXPECT_FALSE(ports.add);
        // Emptying a port does not unlist it, and the copy has its own entry, so both count here.
        EXPECT_EQ(countAdd(), 2);
        // The function goes back before saved is destroyed, so the call after the block shows that
        // ports holds it independently of saved.
        ports = saved;
    }
    EXPECT_EQ(countAdd(), 1);  // a port leaves the list when it goes
    EXPECT_EQ(ports.add(4, 5), 9);
}

}  // namespace

}  // namespace port_test
