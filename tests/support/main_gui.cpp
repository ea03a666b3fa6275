// main() of the widget tests: a QApplication on the platform QT_QPA_PLATFORM names
// (offscreen in the test command).
#include <gtest/gtest.h>
#include <QApplication>

#include "platform/qt_platform.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::prepareWebEngineEnvironment();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
