// A main window over a settings file of its own, with message boxes
// recorded instead of shown.
#pragma once

#include "app/window/main_form.h"
#include "platform/notifier.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

// Runs `inspect` on the next modal window, then closes it.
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
