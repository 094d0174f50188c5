/*
 * Checks a text buffer that keeps short texts in an inline 16-byte buffer and longer ones in a
 * heap block. Many tests run an edit and hand the result to one shape check, which ties text,
 * lengths, capacity and error state together; limits and comparisons are tables. A subclass that
 * can refuse heap blocks drives the failure tests, where an error must outlast the refusal that
 * raised it. Stored length, the text plus two bytes, decides when a buffer grows or shrinks.
 */
#include "store/text_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

namespace text_string_test {

namespace {

// A string whose heap blocks can be refused, and whose reserved byte a test can set.
class RefusingString : public CTextString {
public:
    using CTextString::CTextString;
    // Frees the buffer while the object is still a RefusingString, because virtual calls made from
    // the base destructor no longer reach this class.
    ~RefusingString() override { FreeBuffer(); }

    // Counts a request before deciding it, so refused requests count too. A block requested while
    // the base constructor runs goes to the base version, since this override is not active yet;
    // it is neither counted nor refused.
    char* NewBlock(std::int32_t size) override
    {
        ++asked;
        return refuse ? nullptr : CTextString::NewBlock(size);
    }
    // The reserved byte is the first byte of the buffer, so the string must have a buffer when
    // this is called.
    void SetReservedByte(char value) { buffer_[0] = value; }

    bool refuse = false;
    int asked = 0;
};

// Requires a zero error and a valid buffer as well, so strings with a raised error need separate
// checks.
void ExpectShape(const CTextString& s, const std::string& text, std::int32_t capacity)
{
    EXPECT_STREQ(s.Text(), text.c_str());
    EXPECT_EQ(s.Length(), static_cast<std::int32_t>(text.size()));
    // The two extra bytes are the reserved byte in front and the terminating zero, so 14
    // characters exactly fill 16 bytes.
    EXPECT_EQ(s.StoredLength(), static_cast<std::int32_t>(text.size()) + 2);
    EXPECT_EQ(s.Capacity(), capacity);
    EXPECT_EQ(s.UsesInlineBuffer(), capacity <= 16);
    EXPECT_TRUE(s.IsValid());
    EXPECT_EQ(s.Error(), 0);
}

TEST(TextStringTest, ConstructionPicksInlineOrHeapBySixteenByteSteps)
{
    struct Case {
        std::string text;
        std::int32_t capacity;
    };
    // Construction rounds the stored length up to a multiple of 16: 15 + 2 = 17 gives 32, and 31 +
    // 2 = 33 gives 48, not 64.
    const Case cases[] = {
        {"", 16},
        {"abc", 16},
        {std::string(14, 'a'), 16},  // stored length 16: the inline buffer is full
        {std::string(15, 'a'), 32},
        {std::string(30, 'a'), 32},
        {std::string(31, 'a'), 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        CTextString s(c.text.c_str());
        ExpectShape(s, c.text, c.capacity);
    }
    CTextString fromNull(nullptr);
    ExpectShape(fromNull, "", 16);
    EXPECT_TRUE(fromNull.IsEmpty());
}

TEST(TextStringTest, FilledStrings)
{
    ExpectShape(CTextString('x', 0), "", 16);
    ExpectShape(CTextString('x', 14), std::string(14, 'x'), 16);
    ExpectShape(CTextString('x', 15), std::string(15, 'x'), 32);
    // 47 + 2 = 49 bytes, one more than 48 holds, so the next step is 64.
    ExpectShape(CTextString('-', 47), std::string(47, '-'), 64);
    // A negative count gives an empty string, just as zero does.
    ExpectShape(CTextString('x', -3), "", 16);
}

TEST(TextStringTest, InsertingAtTheEndDoublesCapacityWhenFull)
{
    CTextString s(std::string(14, 'a').c_str());
    s.InsertChar(14, 'b');  // the inline buffer was full: into a 32-byte block
    ExpectShape(s, std::string(14, 'a') + "b", 32);

    std::string expected = s.Text();
    // Stops at 30 characters, when the 32-byte block is exactly full but has not grown yet.
    while (s.StoredLength() < 32) {
        s.InsertChar(s.Length(), 'c');
        expected += 'c';
    }
    ExpectShape(s, expected, 32);
    // Needs 33 bytes. An edit doubles the block to 64, whereas constructing the same 31 characters
    // would give 48.
    s.InsertChar(s.Length(), 'd');
    expected += 'd';
    ExpectShape(s, expected, 64);
}

TEST(TextStringTest, InsertCharPositions)
{
    CTextString s("bd");
    s.InsertChar(0, 'a');
    s.InsertChar(2, 'c');
    s.InsertChar(4, 'e');  // at the length: appends
    EXPECT_STREQ(s.Text(), "abcde");
    s.InsertChar(6, 'x');  // beyond the length
    s.InsertChar(-1, 'x');
    EXPECT_STREQ(s.Text(), "abcde");
    // Five characters plus two: the refused positions must leave the stored length alone as well
    // as the text.
    EXPECT_EQ(s.StoredLength(), 7);
}

TEST(TextStringTest, InsertAnotherStringAndItself)
{
    CTextString s("abc");
    s.Insert(1, CTextString("XY"));
    EXPECT_STREQ(s.Text(), "aXYbc");
    s.Insert(5, CTextString(std::string(20, 'z').c_str()));
    EXPECT_STREQ(s.Text(), ("aXYbc" + std::string(20, 'z')).c_str());

    CTextString self("ab");
    // Source and target are one buffer, so shifting the tail must not spoil the characters still
    // to be copied: a + ab + b.
    self.Insert(1, self);
    EXPECT_STREQ(self.Text(), "aabb");
}

TEST(TextStringTest, DeletingHalvesCapacityOnceAndReturnsInline)
{
    CTextString s(std::string(50, 'a').c_str());
    ASSERT_EQ(s.Capacity(), 64);
    // A deletion halves the capacity when it is at least twice the new stored length.
    s.Delete(0, 22);  // stored length 30: 64 >= 60
    ExpectShape(s, std::string(28, 'a'), 32);
    // 28 - 14 = 14 characters, stored as 16; 32 is exactly twice that, so the text moves back to
    // the inline buffer.
    s.Delete(5, 14);  // stored length 16
    ExpectShape(s, std::string(14, 'a'), 16);

    CTextString once(std::string(50, 'b').c_str());
    once.Delete(2, 40);  // stored length 12: one halving only, not down to 16
    ExpectShape(once, std::string(10, 'b'), 32);
    once.Delete(0, 1);  // the next deletion halves again
    ExpectShape(once, std::string(9, 'b'), 16);
}

TEST(TextStringTest, DeleteLimits)
{
    struct Case {
        const char* what;
        std::int32_t position;
        std::int32_t count;
        const char* result;
    };
    const Case cases[] = {
        {"middle", 1, 2, "adef"},
        {"count beyond the end is cut", 4, 100, "abcd"},
        {"at the length removes nothing", 6, 1, "abcdef"},
        {"beyond the length", 9, 1, "abcdef"},
        {"negative position", -1, 2, "abcdef"},
        {"negative count", 1, -2, "abcdef"},
        {"zero count", 2, 0, "abcdef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTextString s("abcdef");
        s.Delete(c.position, c.count);
        EXPECT_STREQ(s.Text(), c.result);
        // Compares the stored length too, since a refused deletion could leave the text intact and
        // still change the count.
        EXPECT_EQ(s.StoredLength(), static_cast<std::int32_t>(std::strlen(c.result)) + 2);
    }
}

TEST(TextStringTest, CopyAndAssignTakeTextCapacityAndReservedByte)
{
    RefusingString source(std::string(20, 'q').c_str());
    source.SetReservedByte(7);
    CTextString copy(source);
    ExpectShape(copy, std::string(20, 'q'), 32);
    EXPECT_EQ(copy.ReservedByte(), 7);

    CTextString target("x");
    // Assign still works with the error raised, unlike Append, which does nothing in that state.
    target.SetError(1);
    target.Assign(source);
    EXPECT_STREQ(target.Text(), std::string(20, 'q').c_str());
    EXPECT_EQ(target.ReservedByte(), 7);
    EXPECT_EQ(target.Error(), 1);  // neither copied nor cleared

    CTextString self("same");
    // Self-assignment must not release or overwrite the buffer before its text has been read.
    self.Assign(self);
    ExpectShape(self, "same", 16);
    self = CTextString("other");
    ExpectShape(self, "other", 16);
}

TEST(TextStringTest, AppendAndConcat)
{
    CTextString s("abc");
    s.Append(CTextString("defghijklmnopqrstu"));
    ExpectShape(s, "abcdefghijklmnopqrstu", 32);
    ExpectShape(CTextStringConcat(CTextString(""), CTextString("")), "", 16);

    CTextString stuck("abc");
    // The buffer is intact here, so the error flag alone is what stops the append.
    stuck.SetError(1);
    stuck.Append(CTextString("def"));
    EXPECT_STREQ(stuck.Text(), "abc");
}

TEST(TextStringTest, CompareTable)
{
    struct Case {
        const char* a;
        const char* b;
        bool ignoreCase;
        int expected;
    };
    // Results are exactly -1, 0 or 1. Byte 0xE9 is 233 unsigned, above 'a' at 97, but -23 as a
    // signed character, below 'A' at 65.
    const Case cases[] = {
        {"abc", "ABD", true, -1},
        {"a", "B", false, 1},  // lower-case letters have the higher codes
        {"Hello", "hELLO", true, 0},
        {"Hello", "hELLO", false, -1},
        {"abc", "ab", false, 1},
        {"ab", "abc", true, -1},
        {"", "", false, 0},
        {"\xE9", "a", false, 1},  // unsigned bytes
        {"\xE9", "a", true, -1},  // upper-cased bytes compare as signed characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(CTextString(c.a).CompareText(c.b, c.ignoreCase), c.expected);
        EXPECT_EQ(CTextString(c.a).Compare(CTextString(c.b), c.ignoreCase), c.expected);
    }
}

TEST(TextStringTest, FindTable)
{
    struct Case {
        const char* text;
        const char* pattern;
        int ignoreCase;
        bool found;
        std::int32_t position;
    };
    // For "abababca" and "ababca", four characters match before 'a' meets 'c'; the table falls
    // back to two matched characters, and the match completes at position 2.
    const Case cases[] = {
        {"banana", "ana", 0, true, 1},
        {"banana", "", 0, true, 0},
        {"", "", 0, true, 0},
        {"aaab", "aab", 0, true, 1},  // the failure table resumes mid-pattern
        {"abababca", "ababca", 0, true, 2},
        {"banana", "nab", 0, false, -1},
        {"ban", "banana", 0, false, -1},
        {"BaNaNa", "ana", 1, true, 1},
        {"BaNaNa", "ana", 2, false, -1},  // only exactly 1 ignores case
        {"BaNaNa", "aNa", 0, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
        CTextString s(c.text);
        // Starts at -1 so that a failed search can be seen to leave no position behind.
        std::int32_t at = -1;
        EXPECT_EQ(s.Find(c.pattern, &at, c.ignoreCase), c.found);
        EXPECT_EQ(at, c.position);
    }
}

TEST(TextStringTest, RefusedBlockRaisesStickyErrorAndLaterEditsDoNothing)
{
    RefusingString s(std::string(14, 'a').c_str());
    s.refuse = true;
    // Needs 17 bytes. The refusal costs the string its old buffer too, so the 14 characters are
    // lost.
    s.InsertChar(14, 'b');  // needs a heap block
    EXPECT_EQ(s.Error(), 1);
    EXPECT_FALSE(s.HasBuffer());
    EXPECT_FALSE(s.IsValid());
    EXPECT_STREQ(s.Text(), "");  // no buffer reads as an empty text
    // Without a buffer the comparison answers 0 whatever the other text is, so 0 does not prove
    // equality here.
    EXPECT_EQ(s.CompareText("zzz", false), 0);

    std::int32_t stored = s.StoredLength();
    // Memory is available again, so what blocks the following edits is the string's own state.
    s.refuse = false;
    s.InsertChar(0, 'x');
    s.Delete(0, 1);
    s.Insert(0, CTextString("yy"));
    s.Shrink();
    s.Append(CTextString("tail"));
    EXPECT_EQ(s.StoredLength(), stored);
    EXPECT_STREQ(s.Text(), "");
    EXPECT_EQ(s.Error(), 1);

    // Clearing the flag does not make the missing buffer writable.
    s.SetError(0);
    s.InsertChar(0, 'x');
    s.Delete(0, 1);
    EXPECT_STREQ(s.Text(), "");
    std::int32_t at = -1;
    EXPECT_TRUE(s.Find("", &at, 0));  // Find still works on what is there
    EXPECT_EQ(at, 0);
}

TEST(TextStringTest, RefusedBlockOnAssignAndFind)
{
    RefusingString target("x");
    target.refuse = true;
    target.Assign(CTextString(std::string(40, 'w').c_str()));
    EXPECT_EQ(target.Error(), 1);
    EXPECT_FALSE(target.IsValid());

    RefusingString hay("haystack");
    hay.refuse = true;
    std::int32_t at = -1;
    // A refused search also returns false, so Error is what tells it apart from a pattern that is
    // not there.
    EXPECT_FALSE(hay.Find("st", &at, 0));  // the search table is refused
    EXPECT_EQ(hay.Error(), 1);
    EXPECT_EQ(at, -1);
    EXPECT_STREQ(hay.Text(), "haystack");

    // An inline string never asks for a block.
    RefusingString small("abc");
    small.refuse = true;
    small.InsertChar(3, 'd');
    EXPECT_EQ(small.asked, 0);
    EXPECT_STREQ(small.Text(), "abcd");
}

TEST(TextStringTest, PrintWritesTextAndLineFeed)
{
    testing::internal::CaptureStdout();
    // Print adds the line feed itself; the stream function below adds nothing and returns the
    // stream for chaining.
    CTextString("printed").Print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "printed\n");

    std::ostringstream out;
    CTextStringPrint(out, CTextString("to a stream")) << '!';
    EXPECT_EQ(out.str(), "to a stream!");
}

}  // namespace

}  // namespace text_string_test
