// The device session against the simulated device: Connect, the status
// line, the keep-alive, Disconnect while connecting, a dropped connection.
#include "window_fixture.h"

#include "app/state/settings.h"
#include "devicelink/conn_device.h"
#include "platform/language.h"
#include "platform/profile.h"
#include "platform/sockets.h"
#include "closed_port.h"
#include "lookup_backend.h"
#include "pump.h"
#include "sim_process.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <memory>

#include <netdb.h>

namespace {

constexpr int kKeepAlive = 99;

class SessionTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        saved_ = ostrel::TConnDevice::Timing;
        ostrel::TConnDevice::Timing.ConnectSliceMs = 100;
        ostrel::TConnDevice::Timing.FailurePauseMs = 100;
    }
    void TearDown() override {
        WindowTest::TearDown();
        ostrel::TConnDevice::Timing = saved_;
    }

    void ExpectIdle(TOstrelForm& form) {
        EXPECT_FALSE(form.SessionActive);
        EXPECT_EQ(form.MainConnection, nullptr);
        EXPECT_EQ(form.sButton1->text(), QStringLiteral("Connect"));
        EXPECT_TRUE(form.sLabel2->text().isEmpty());
        EXPECT_TRUE(form.sComboBox1->isEnabled());
        EXPECT_TRUE(form.sButton2->isEnabled());
        EXPECT_TRUE(form.SettingUpAccess->isEnabled());
        EXPECT_TRUE(form.L1->menuAction()->isEnabled());
        EXPECT_FALSE(form.Timer2->isActive());
        EXPECT_FALSE(form.sPageControl1->isEnabled());
        EXPECT_EQ(form.sPageControl1->currentIndex(), TOstrelForm::SoundPage);
    }

    ostrel::TConnDevice::Timings saved_;
};

}  // namespace

TEST_F(SessionTest, ConnectShowsTheStatusLineAndKeepsTheSessionAlive) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start()) << sim.ErrorOutput().toStdString();
    TOstrelForm::Timing.KeepAliveMs = 150;
    WriteOneDevice(sim.Port());
    TOstrelForm& form = Open();
    ASSERT_TRUE(form.sButton1->isEnabled());
    const QString listText = form.sComboBox1->currentText();

    form.sButton1->click();
    EXPECT_TRUE(form.SessionActive);
    EXPECT_EQ(form.sButton1->text(), QStringLiteral("Disconnect"));
    EXPECT_FALSE(form.sComboBox1->isEnabled());
    EXPECT_FALSE(form.sButton2->isEnabled());
    EXPECT_FALSE(form.SettingUpAccess->isEnabled());
    EXPECT_FALSE(form.L1->menuAction()->isEnabled());
    // Connect stores the selection.
    EXPECT_EQ(ostrel::profile::GetString(SettingsFile(), "devlist", "select", "", 64), listText);

    ASSERT_TRUE(WaitUntil([&] { return form.sLabel2->text().startsWith(QStringLiteral("Connected to")); }, 5000))
        << form.sLabel2->text().toStdString();
    EXPECT_EQ(form.sLabel2->text(), QStringLiteral("Connected to \"%1\"").arg(listText));
    EXPECT_TRUE(form.Timer2->isActive());

    // The keep-alive goes out on every tick of the (shortened) timer.
    ASSERT_TRUE(sim.WaitForLog(
        [](const QList<QJsonObject>& log) { return SimProcess::RequestCount(log, kKeepAlive) >= 4; }, 5000));
    QList<qint64> times;
    for (const QJsonObject& e : sim.RequestsWith(kKeepAlive)) {
        EXPECT_EQ(e.value(QStringLiteral("check")).toString(), QStringLiteral("ok"));
        EXPECT_EQ(e.value(QStringLiteral("len")).toInt(), 24);
        times.append(e.value(QStringLiteral("t")).toVariant().toLongLong());
    }
    ASSERT_GE(times.size(), 4);
    // The status poller opens its session with one keep-alive of its own;
    // the timer's follow one per tick.
    for (int i = 2; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 60) << "keep-alives too close";

    // Disconnect frees the session and stops the keep-alive.
    form.sButton1->click();
    ExpectIdle(form);
    const int sent = sim.RequestCount(kKeepAlive);
    QElapsedTimer quiet;
    quiet.start();
    WaitUntil([&] { return quiet.elapsed() > 500; }, 1000);
    EXPECT_EQ(sim.RequestCount(kKeepAlive), sent);
}

TEST_F(SessionTest, KeepAliveRunsAtFiveSecondsByDefault) {
    EXPECT_EQ(TOstrelForm::Timings{}.KeepAliveMs, 5000);
    WriteSettings(QStringLiteral("[devlist]\ncount=0\n"));
    TOstrelForm& form = Open();
    EXPECT_EQ(form.Timer2->interval(), 5000);
    EXPECT_EQ(form.Timer1->interval(), 1000);
    // No connection: a tick sends nothing and breaks nothing.
    form.Timer2Timer();
}

TEST_F(SessionTest, DisconnectWhileConnectingReturnsToIdle) {
    WriteOneDevice(ClosedPort());
    TOstrelForm& form = Open();
    form.sButton1->click();
    ASSERT_TRUE(WaitUntil(
        [&] { return form.sLabel2->text().startsWith(QStringLiteral("Connection to the device |")); }, 5000))
        << form.sLabel2->text().toStdString();
    EXPECT_EQ(form.sButton1->text(), QStringLiteral("Disconnect"));
    EXPECT_FALSE(form.sPageControl1->isEnabled());

    QElapsedTimer t;
    t.start();
    form.sButton1->click();
    EXPECT_LT(t.elapsed(), 2000);
    ExpectIdle(form);
    // Nothing left to report afterwards.
    WaitUntil([&] { return t.elapsed() > 300; }, 1000);
    EXPECT_TRUE(form.sLabel2->text().isEmpty());
}

// A name that does not resolve ends the connection: the box and then the
// status line say which name and why, in the interface's language, while
// the button still offers Disconnect.
TEST_F(SessionTest, ANameThatDoesNotResolveStaysInTheStatusLine) {
    const ScopedLookupBackend resolver([](const std::string&, uint32_t*, int*) { return EAI_NONAME; });
    WriteSettings(QStringLiteral("[devlist]\ncount=1\n[dev_1]\nname=Studio\nip=nosuchhost.invalid\ndisabled=2\n"
                                 "[control]\nlanguage=RU\n"));
    TOstrelForm& form = Open();
    boxes_.clear();
    form.sButton1->click();
    const QString line = QStringLiteral("Не удалось найти адрес \"nosuchhost.invalid\": Имя или служба неизвестны.");
    ASSERT_TRUE(WaitUntil([&] { return form.sLabel2->text() == line; }, 5000)) << form.sLabel2->text().toStdString();
    ASSERT_EQ(boxes_.size(), 1);
    EXPECT_EQ(boxes_[0].caption, QStringLiteral("Ошибка DNS!"));
    EXPECT_EQ(boxes_[0].text, line);
    EXPECT_TRUE(form.SessionActive);
    EXPECT_EQ(form.sButton1->text(), QStringLiteral("Отключить"));
    // Nothing later empties it; Disconnect does.
    PumpFor(300);
    EXPECT_EQ(form.sLabel2->text(), line);
    form.sButton1->click();
    EXPECT_FALSE(form.SessionActive);
    EXPECT_TRUE(form.sLabel2->text().isEmpty());
    EXPECT_EQ(form.sButton1->text(), QStringLiteral("Подключить"));
}

TEST_F(SessionTest, ADroppedConnectionResetsTheLiveControlsButKeepsTheSession) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start()) << sim.ErrorOutput().toStdString();
    WriteOneDevice(sim.Port());
    TOstrelForm& form = Open();
    form.sButton1->click();
    ASSERT_TRUE(WaitUntil([&] { return form.sLabel2->text().startsWith(QStringLiteral("Connected to")); }, 5000));
    form.sPageControl1->setEnabled(true);  // as after the first status reply
    form.sLabel4->setText(QStringLiteral("RADIO"));

    ASSERT_TRUE(sim.Control(QStringLiteral("drop")));
    ASSERT_TRUE(WaitUntil([&] { return !form.sPageControl1->isEnabled(); }, 5000));
    EXPECT_TRUE(form.sLabel4->text().isEmpty());
    EXPECT_TRUE(form.SessionActive);
    EXPECT_NE(form.MainConnection, nullptr);
    EXPECT_EQ(form.sButton1->text(), QStringLiteral("Disconnect"));
    EXPECT_FALSE(form.SettingUpAccess->isEnabled());

    // The connection comes back: the session resumes with a Connected report.
    ASSERT_TRUE(WaitUntil([&] { return form.sLabel2->text().startsWith(QStringLiteral("Connected to")); }, 8000))
        << form.sLabel2->text().toStdString();
    EXPECT_TRUE(form.Timer2->isActive());

    form.E1->trigger();  // Exit during a session closes it first
    EXPECT_FALSE(form.SessionActive);
    EXPECT_EQ(form.MainConnection, nullptr);
}

// Apply and Cancel of the configuration belong to the tuning page: a link
// lost there shows the sound page without them, until the tuning page is
// shown again.
TEST_F(SessionTest, ALostLinkLeavesNoConfigurationButtonsOnTheSoundPage) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start()) << sim.ErrorOutput().toStdString();
    WriteOneDevice(sim.Port());
    ostrel::Settings().SetPassword(ostrel::keys::DevPass, QStringLiteral("ostrel"), 1);  // the simulator's account
    TOstrelForm& form = Open();
    form.sButton1->click();
    ASSERT_TRUE(WaitUntil([&] { return form.DeviceState.ConfigAccess && form.sPageControl1->isEnabled(); }, 8000));
    form.sPageControl1->setCurrentIndex(TOstrelForm::TuningPage);
    ASSERT_TRUE(form.sBitBtn37->isVisibleTo(&form));
    ASSERT_TRUE(form.sBitBtn38->isVisibleTo(&form));

    ASSERT_TRUE(sim.Control(QStringLiteral("fault refuse on")));
    ASSERT_TRUE(sim.Control(QStringLiteral("drop")));
    ASSERT_TRUE(WaitUntil([&] { return !form.sPageControl1->isEnabled(); }, 5000));
    EXPECT_EQ(form.sPageControl1->currentIndex(), TOstrelForm::SoundPage);
    EXPECT_FALSE(form.sBitBtn37->isVisibleTo(&form));
    EXPECT_FALSE(form.sBitBtn38->isVisibleTo(&form));

    // Back again: the tuning page shows them once more.
    ASSERT_TRUE(sim.Control(QStringLiteral("fault refuse off")));
    ASSERT_TRUE(WaitUntil([&] { return form.DeviceState.ConfigAccess && form.sPageControl1->isEnabled(); }, 8000));
    EXPECT_FALSE(form.sBitBtn38->isVisibleTo(&form));
    form.sPageControl1->setCurrentIndex(TOstrelForm::TuningPage);
    EXPECT_TRUE(form.sBitBtn37->isVisibleTo(&form));
    EXPECT_TRUE(form.sBitBtn38->isVisibleTo(&form));
    form.sButton1->click();
    EXPECT_FALSE(form.sBitBtn38->isVisibleTo(&form));
}

TEST_F(SessionTest, StatusLineFollowsASilentlyReconnectingSession) {
    TOstrelForm::Timing.LinkWatchMs = 50;
    TOstrelForm::Timing.LinkLostMs = 400;
    ostrel::TConnDevice::Timing.MaxReceiveFailures = 3;
    ostrel::TConnDevice::Timing.CycleSleepMs = 10;
    EXPECT_EQ(TOstrelForm::Timings{}.LinkLostMs, 3000);
    auto sim = std::make_unique<SimProcess>();
    ASSERT_TRUE(sim->Start()) << sim->ErrorOutput().toStdString();
    const quint16 port = sim->Port();
    WriteOneDevice(port);
    TOstrelForm& form = Open();
    form.sButton1->click();
    const QString connected = QStringLiteral("Connected to \"%1\"").arg(form.sComboBox1->currentText());
    ASSERT_TRUE(WaitUntil([&] { return form.sLabel2->text() == connected; }, 5000)) << form.sLabel2->text().toStdString();
    form.sPageControl1->setEnabled(true);  // as after the first status reply
    form.sLabel4->setText(QStringLiteral("RADIO"));

    // A reader forces a reconnect (the status poller does so on bad replies):
    // from now on the connection reports nothing.
    ostrel::TConnDevice* conn = form.MainConnection;
    conn->ForceReconnect = 1;
    ASSERT_TRUE(WaitUntil([&] { return conn->ReportingStates == 0 && conn->SessionUp; }, 5000));

    // The device goes away: after a short while the line stops claiming a
    // connection and animates like the connection's own reports.
    sim->Stop();
    ASSERT_TRUE(WaitUntil([&] { return form.sLabel2->text().startsWith("Connection to the device |"); }, 5000))
        << "still " << form.sLabel2->text().toStdString();
    const QString first = form.sLabel2->text();
    ASSERT_TRUE(WaitUntil([&] { return form.sLabel2->text() != first; }, 2000)) << "the connecting line does not move";
    EXPECT_TRUE(form.sLabel2->text().startsWith("Connection to the device |"));
    // Silent toward the pages: nothing was reset.
    EXPECT_TRUE(form.sPageControl1->isEnabled());
    EXPECT_EQ(form.sLabel4->text(), QStringLiteral("RADIO"));
    EXPECT_EQ(form.MainConnection, conn);

    // It comes back (same port): the line says so again.
    SimProcess::Options o;
    o.extraArgs = QStringList{"--port", QString::number(port)};
    sim = std::make_unique<SimProcess>(o);
    ASSERT_TRUE(sim->Start()) << sim->ErrorOutput().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return form.sLabel2->text() == connected; }, 5000)) << form.sLabel2->text().toStdString();
    EXPECT_TRUE(form.sPageControl1->isEnabled());

    // Russian texts, made at the moment they are shown.
    ostrel::RussianUi = true;
    sim->Stop();
    ASSERT_TRUE(WaitUntil([&] { return form.sLabel2->text().startsWith(QStringLiteral("Подключение к устройству |")); },
                          5000))
        << form.sLabel2->text().toStdString();
    sim = std::make_unique<SimProcess>(o);
    ASSERT_TRUE(sim->Start()) << sim->ErrorOutput().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return form.sLabel2->text().startsWith(QStringLiteral("Подключено к \"")); }, 5000))
        << form.sLabel2->text().toStdString();
    ostrel::RussianUi = false;
    form.sButton1->click();
    ExpectIdle(form);
}

