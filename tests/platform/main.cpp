// The worker-thread tests need a QCoreApplication on the main thread; none of
// the tests runs its event loop, so every wait must serve the calls itself.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
