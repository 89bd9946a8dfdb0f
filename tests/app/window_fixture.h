// A main window over a settings file of its own, with message boxes
// recorded instead of shown; and the same window whose device is a
// simulator of the test's own.
#pragma once

#include "app/window/main_form.h"
#include "devicelink/conn_device.h"
#include "platform/notifier.h"
#include "sim_process.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

// Runs `inspect` on the next modal window, then closes it; fails the test
// when none comes within 10 s.
void OnNextModal(std::function<void(QWidget*)> inspect);

struct RecordedBox {
    QString caption;
    QString text;
    ostrel::BoxIcon icon;
};

class WindowTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // The settings file the window reads; written before the window is made.
    QString SettingsFile() const;
    void WriteSettings(const QString& text);
    // A settings file with one device entry on 127.0.0.1:port.
    void WriteOneDevice(quint16 port, const QString& name = QStringLiteral("Sim"));

    // Builds and shows the window (its first show runs).
    TOstrelForm& Open();
    // Closes it (FormClose runs) and destroys it.
    void CloseWindow();

    // Serves Qt events and workers' synchronous calls until pred holds.
    static bool WaitUntil(const std::function<bool()>& pred, int timeoutMs);

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<TOstrelForm> form_;
    QList<RecordedBox> boxes_;
};

// The window's one device entry is a simulator of the test's own; the
// connection's connect slice and its pause after a failure are short. The
// simulator ends after the window, the timings are restored after both.
class SimWindowTest : public WindowTest {
public:
    void SetUp() override;
    void TearDown() override;

    // Starts the simulator, writes its device entry and stores the
    // device's password; the window is not opened yet.
    void StartSim(SimProcess::Options options = {});

    std::unique_ptr<SimProcess> sim_;
    ostrel::TConnDevice::Timings savedConn_;
};
