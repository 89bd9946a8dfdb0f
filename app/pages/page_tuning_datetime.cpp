// Tuning sub-page 5, "Date/time": the device clock and its synchronisation.
#include "app/window/main_form.h"

#include "app/widgets/device_spin_box.h"
#include "app/window/config_binder.h"
#include "app/window/config_pages.h"
#include "app/window/form_builder.h"
#include "app/window/ui_texts.h"
#include "app/widgets/analog_clock.h"
#include "devicelink/conn_device.h"
#include "devicelink/packets.h"
#include "platform/language.h"
#include "platform/notifier.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {

// Both language texts of the error that sButton7Click shows when the zone's UTF-8 bytes exceed
// kSetTimeZoneMaxBytes; %1 receives the zone text that was refused.
constexpr ostrel::TextTwin kZoneTooLong{
    "The device's time zone \"%1\" is longer than the clock command carries (7 characters): nothing was sent. "
    "Choose a zone from the list to synchronise the clock.",
    "Часовой пояс устройства «%1» длиннее, чем передаёт команда синхронизации часов (7 символов): ничего не "
    "отправлено. Выберите пояс из списка, чтобы синхронизировать часы."};

}  // namespace

// Lays sTabSheet13 out as one row: the date group, the clock group, and a right-hand column that
// stacks the time zone and synchronisation groups. It only builds and places the widgets; it
// connects no signals.
void TOstrelForm::BuildDateTimeSubPage() {
    using namespace ostrel;
    QWidget* page = sTabSheet13;
    auto* row = RowIn(page, 6, 8);

    OSTREL_CREATE(sGroupBox3, QGroupBox, QStringLiteral("Device date"), page);
    {
        auto* l = ColumnIn(sGroupBox3, 6, 2);
        OSTREL_CREATE(sMonthCalendar1, QCalendarWidget, sGroupBox3);
        sMonthCalendar1->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        sMonthCalendar1->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
        sMonthCalendar1->setGridVisible(false);
        // A fixed size keeps the calendar from growing with the group box when the page widens.
        sMonthCalendar1->setFixedSize(250, 176);
        l->addWidget(sMonthCalendar1);
    }
    row->addWidget(sGroupBox3);

    OSTREL_CREATE(sGroupBox4, QGroupBox, QStringLiteral("Device time"), page);
    {
        auto* l = ColumnIn(sGroupBox4, 6, 2);
        ILAnalogClock1 = Named(new AnalogClock(sGroupBox4), "ILAnalogClock1");
        ILAnalogClock1->setFixedSize(170, 170);
        l->addWidget(ILAnalogClock1, 0, Qt::AlignCenter);
    }
    row->addWidget(sGroupBox4);

    auto* right = new QVBoxLayout;
    right->setSpacing(6);
    OSTREL_CREATE(sGroupBox5, QGroupBox, QStringLiteral("Device time zone"), page);
    {
        auto* l = ColumnIn(sGroupBox5, 6, 2);
        OSTREL_CREATE(sComboBox12, QComboBox, sGroupBox5);
        QStringList zones;
        // The list runs GMT+12 down to GMT+1, then GMT, then GMT-1 to GMT-14, so 27 items in all,
        // with GMT at index 12. sButton7Click reads the item's text, not its index, so the wording
        // of each entry matters. The longest entry, such as "GMT-14", is 6 bytes.
        for (int h = 12; h >= 1; --h) zones << QStringLiteral("GMT+%1").arg(h);
        zones << QStringLiteral("GMT");
        for (int h = 1; h <= 14; ++h) zones << QStringLiteral("GMT-%1").arg(h);
        sComboBox12->addItems(zones);
        l->addWidget(sComboBox12);
    }
    right->addWidget(sGroupBox5);

    OSTREL_CREATE(sGroupBox6, QGroupBox, QStringLiteral("Clock synchronization"), page);
    {
        auto* g = GridIn(sGroupBox6, 6, 4);
        OSTREL_CREATE(sComboBox13, QComboBox, sGroupBox6);
        // sButton7Click sends currentIndex as the time source, so this order fixes the value: 0
        // means "Current PC" and 1 means "TIME/NTP server".
        sComboBox13->addItems({QStringLiteral("Current PC"), QStringLiteral("TIME/NTP server")});
        OSTREL_CREATE(sEdit70, QLineEdit, sGroupBox6);
        OSTREL_CREATE(sLabel73, QLabel, QStringLiteral("Clock synchronize every (hours):"), sGroupBox6);
        OSTREL_CREATE(sSpinEdit10, ostrel::DeviceSpinBox, sGroupBox6);
        // The value is in hours, from 0 to 720. When no network file is loaded, sButton7Click
        // sends it as minutes: the default 24 becomes 1440, and 720 becomes 43200.
        sSpinEdit10->setRange(0, 720);
        sSpinEdit10->setValue(24);
        sSpinEdit10->setFixedWidth(70);
        OSTREL_CREATE(sButton7, QPushButton, QStringLiteral("Update now"), sGroupBox6);
        // The source combo and the server edit span both columns. The label and spin box share row
        // 2, and the button sits right-aligned on row 3. Column 0 takes the spare width.
        g->addWidget(sComboBox13, 0, 0, 1, 2);
        g->addWidget(sEdit70, 1, 0, 1, 2);
        g->addWidget(sLabel73, 2, 0);
        g->addWidget(sSpinEdit10, 2, 1);
        g->addWidget(sButton7, 3, 0, 1, 2, Qt::AlignRight);
        g->setColumnStretch(0, 1);
    }
    right->addWidget(sGroupBox6);
    // The stretch keeps both groups at the top of the column, and the column's factor of 1 gives
    // it the width the date and clock groups leave.
    right->addStretch(1);
    row->addLayout(right, 1);
}

// Synchronises the device clock now, from this sub-page as it stands and the
// PC's clock: a zone, period or server the operator left goes as the device
// holds it, even where the page cannot show it exactly. Dropped while the
// session is down; nothing is awaited.
void TOstrelForm::sButton7Click() {
    if (!MainConnection) return;
    namespace cfg = ostrel::config;
    cfg::TimeSyncValues sync;
    const ostrel::ConfigPagesState& st = ConfigState();
    // With the network file loaded, TimeSyncToSend derives zone, period and server from that file,
    // the current control values and the defaults. Without it, the three controls are read
    // directly.
    if (st.Network) {
        sync = cfg::TimeSyncToSend(st.Network->File, ostrel::ReadConfigValues(this, st.Network->Values),
                                   st.NetworkDefaults);
    } else {
        // The spin box holds hours, but the packet carries minutes: 24 hours gives 1440.
        sync = {sComboBox12->currentText(), sSpinEdit10->value() * 60, sEdit70->text()};
    }
    const QByteArray zone = sync.Zone.toUtf8();
    // The limit is checked on encoded bytes, not characters, because the packet carries UTF-8.
    if (zone.size() > qsizetype(ostrel::kSetTimeZoneMaxBytes)) {
        // Cut, it would name another zone.
        ostrel::ShowMessageBox(QString::fromLatin1(ostrel::ui::kBoxCaption), kZoneTooLong.Pick().arg(sync.Zone),
                               ostrel::BoxIcon::Error);
        return;
    }
    // zone and server stay alive until the function ends, so the string_views built from them
    // remain valid through the SetTime call.
    const QByteArray server = sync.Server.toUtf8();
    // The PC's current time, in seconds since the epoch, is truncated to 32 bits.
    ostrel::RequestPacket request = ostrel::RequestPacket::SetTime(
        sComboBox13->currentIndex(), sync.PeriodMinutes, static_cast<uint32_t>(QDateTime::currentSecsSinceEpoch()),
        std::string_view(zone.constData(), static_cast<size_t>(zone.size())),
        std::string_view(server.constData(), static_cast<size_t>(server.size())));
    // Scramble is applied only after every field of the request is set.
    request.Scramble();
    MainConnection->SendIfConnected(request);
}

// The time source is sent only with "Update now"; a change still counts as
// an edit of the sub-page.
void TOstrelForm::sComboBox13Change() { sEdit25Change(sComboBox13); }
