// Test entry for the chain tests: the sound card output needs an application
// object (its thread runs an event loop, and device lookup goes through Qt).
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
