// A test suite that plays through a PulseAudio daemon of its own: the
// daemon starts once for the suite, as the process's sound server, and a
// test is skipped where it or parec is missing (on CI, where both are
// installed, a daemon that cannot start fails the test instead).
#pragma once

#include "pulse_daemon.h"

#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

#include <utility>

// Base is the suite's own fixture base (::testing::Test, a TestWithParam or
// a fixture of ours). A derived SetUp calls this one first and returns when
// IsSkipped() or HasFatalFailure().
template <class Base>
class WithPulseDaemon : public Base {
protected:
    static void SetUpTestSuite() {
        daemon_ = new PulseDaemon;
        daemon_->StartAsServer(&skipReason_);
    }
    static void TearDownTestSuite() {
        if (daemon_) daemon_->Stop();
        delete std::exchange(daemon_, nullptr);
    }
    void SetUp() override {
        Base::SetUp();
        if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped()) return;
        if (!skipReason_.isEmpty()) {
            if (!qEnvironmentVariableIsEmpty("CI")) FAIL() << "PulseAudio daemon: " << skipReason_.toStdString();
            GTEST_SKIP() << "PulseAudio daemon unavailable: " << skipReason_.toStdString();
        }
        if (QStandardPaths::findExecutable("parec").isEmpty()) GTEST_SKIP() << "parec is not installed";
    }

    static inline PulseDaemon* daemon_ = nullptr;
    static inline QString skipReason_;
};
