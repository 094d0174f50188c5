// One application for the whole test program, then GoogleTest. The tests run
// on Qt's offscreen platform (set by CTest), at device pixel ratio 1.
#include <gtest/gtest.h>

#include "platform/qt/pwindow.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    PApplication app(argc, argv);
    InitPlatformQt();
    return RUN_ALL_TESTS();
}
