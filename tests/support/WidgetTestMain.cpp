// Widget tests run inside a QApplication on the offscreen platform (a test run under Xvfb sets
// QT_QPA_PLATFORM=xcb itself), with the fonts the screenshots are judged in.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
