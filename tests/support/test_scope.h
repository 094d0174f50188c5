#pragma once
// An object that lives for the running test only. Given as the context of a
// QTimer::singleShot or a connection, it takes them away when the test ends:
// a lambda of one test never fires inside the next one, whose locals it would
// not know.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

namespace test_scope_detail {

class ScopeListener : public ::testing::EmptyTestEventListener {
public:
    QObject* Scope()
    {
        if (!scope_)
            scope_ = new QObject;
        return scope_;
    }

private:
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        delete scope_;
        scope_ = nullptr;
    }

    QObject* scope_ = nullptr;
};

}  // namespace test_scope_detail

// The running test's context object (made on first use).
inline QObject* TestScope()
{
    // GoogleTest owns the listener once appended; it is appended on first use,
    // during a test, so it sees that test's end.
    static test_scope_detail::ScopeListener* listener = [] {
        auto* made = new test_scope_detail::ScopeListener;
        ::testing::UnitTest::GetInstance()->listeners().Append(made);
        return made;
    }();
    return listener->Scope();
}
