#pragma once
// The independent tools that tests compare with (ImageMagick, netpbm,
// libtiff's and libjpeg-turbo's tools, giflib's, Ghostscript, the scanner
// library's test device) are oracles: a test that needs one and does not find
// it fails, because the README's test command installs them all and a green
// run must mean that every comparison was made. A developer without them sets
// VISTRL_SKIP_MISSING_ORACLES=1, and such tests are skipped instead.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

// Whether the developer asked to skip the tests whose oracle is missing.
inline bool OracleSkipsAllowed()
{
    const char* skip = std::getenv("VISTRL_SKIP_MISSING_ORACLES");
    return skip && std::string_view(skip) == "1";
}

// How a test ends for a missing oracle, and what it adds to the tool's name.
inline ::testing::TestPartResult::Type OracleMissingResult()
{
    return OracleSkipsAllowed() ? ::testing::TestPartResult::kSkip : ::testing::TestPartResult::kFatalFailure;
}
inline const char* OracleMissingNote()
{
    return OracleSkipsAllowed() ? ""
                                : "scripts/dev installs the test oracles (VISTRL_SKIP_MISSING_ORACLES=1 skips the "
                                  "tests that need them)";
}

// Ends the test for a missing oracle: a failure, or a skip when the developer
// allows it. `what` names the tool and may stream more ("ImageMagick" or
// kMagick << " or netpbm"). One statement without an if of its own, so it
// may follow an unbraced if.
#define VISTRL_ORACLE_MISSING(what)                                                                      \
    return ::testing::internal::AssertHelper(OracleMissingResult(), __FILE__, __LINE__, OracleMissingNote()) = \
               ::testing::Message() << what << " is not installed"
