// Tuning sub-page 0, "Channel": mode and name of the channel, and one panel
// per working mode (recorder, scanner, scheduler).
#include "app/window/main_form.h"

#include "app/widgets/device_spin_box.h"
#include "app/window/form_builder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>

namespace ostrel {

// The "Select channel" line a channel sub-page shows until a configuration
// is loaded.
QLabel* NewSelectChannelHint(QWidget* parent) {
    // The dynamic "role" property marks the label, so style sheet rules can match it.
    auto* l = new QLabel(QStringLiteral("Select channel"), parent);
    l->setProperty("role", QStringLiteral("hint"));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QFrame* NewBevel(QWidget* parent) {
    auto* f = new QFrame(parent);
    f->setFrameShape(QFrame::StyledPanel);
    f->setProperty("role", QStringLiteral("bevel"));
    return f;
}

// The height fits `lines` lines of the editor's font plus 10 pixels. For example, a line spacing
// of 16 with 4 lines gives 74 pixels. Lines never wrap, so long ones scroll sideways.
QPlainTextEdit* NewRichEdit(QWidget* parent, int lines) {
    auto* e = new QPlainTextEdit(parent);
    e->setLineWrapMode(QPlainTextEdit::NoWrap);
    const int line = e->fontMetrics().lineSpacing();
    e->setFixedHeight(line * lines + 10);
    return e;
}

// A spin editor of a device setting: it shows the device's value also where
// it cannot hold it.
QSpinBox* NewSpin(QWidget* parent, int maximum) {
    // The range is 0 to maximum and the width is fixed at 64 pixels. The scanner's two spins both
    // use 100.
    auto* s = new DeviceSpinBox(parent);
    s->setRange(0, maximum);
    s->setFixedWidth(64);
    return s;
}

}  // namespace ostrel

namespace {
// The three disk and three FTP log switches with their path templates, one
// row each from firstRow on.
void AddLogRows(QGridLayout* g, int firstRow, QCheckBox* const (&disk)[3], QLineEdit* const (&diskPaths)[3],
                QCheckBox* const (&ftp)[3], QLineEdit* const (&ftpPaths)[3]) {
    // Each row puts the disk box, the disk path, the FTP box and the FTP path in columns 0 to 3,
    // filling rows firstRow to firstRow + 2. The arrays must hold exactly three items.
    for (int i = 0; i < 3; ++i) {
        g->addWidget(disk[i], firstRow + i, 0);
        g->addWidget(diskPaths[i], firstRow + i, 1);
        g->addWidget(ftp[i], firstRow + i, 2);
        g->addWidget(ftpPaths[i], firstRow + i, 3);
    }
}
}  // namespace

// Builds sub-page 0 as one column: the "Select channel" hint, the mode and name row, a sunken
// line, then the recorder, scanner and scheduler panels stacked in that order, all three hidden at
// first.
void TOstrelForm::BuildChannelSubPage() {
    using namespace ostrel;
    QWidget* page = sTabSheet6;
    auto* column = ColumnIn(page, 6, 4);

    sLabel71 = Named(NewSelectChannelHint(page), "sLabel71");
    column->addWidget(sLabel71);

    auto* head = new QHBoxLayout;
    OSTREL_CREATE(sLabel5, QLabel, QStringLiteral("Mode:"), page);
    OSTREL_CREATE(sComboBox2, QComboBox, page);
    sComboBox2->setFixedWidth(150);
    OSTREL_CREATE(sLabel6, QLabel, QStringLiteral("Chan name:"), page);
    OSTREL_CREATE(sEdit1, QLineEdit, page);
    head->addWidget(sLabel5);
    head->addWidget(sComboBox2);
    head->addSpacing(12);
    head->addWidget(sLabel6);
    // Stretch 1 gives the name editor all the width left after the mode combo.
    head->addWidget(sEdit1, 1);
    column->addLayout(head);
    OSTREL_CREATE(sBevel56, QFrame, page);
    sBevel56->setFrameShape(QFrame::HLine);
    sBevel56->setFrameShadow(QFrame::Sunken);
    column->addWidget(sBevel56);

    // Recorder.
    OSTREL_CREATE(sPanel20, QFrame, page);
    {
        auto* g = GridIn(sPanel20, 0, 3);
        OSTREL_CREATE(sLabel57, QLabel, QStringLiteral("Tuner frequency:"), sPanel20);
        OSTREL_CREATE(sEdit42, QLineEdit, sPanel20);
        OSTREL_CREATE(sLabel58, QLabel, QStringLiteral("Archive record duration (min):"), sPanel20);
        OSTREL_CREATE(sComboBox6, QComboBox, sPanel20);
        // Only these four durations can be chosen, in this order: index 0 is 10 minutes and index
        // 3 is 60.
        sComboBox6->addItems({QStringLiteral("10"), QStringLiteral("15"), QStringLiteral("30"), QStringLiteral("60")});
        OSTREL_CREATE(sLabel59, QLabel, QStringLiteral("Fragments timer:"), sPanel20);
        OSTREL_CREATE(sEdit43, QLineEdit, sPanel20);
        OSTREL_CREATE(sLabel74, QLabel, QStringLiteral("Period of activity:"), sPanel20);
        OSTREL_CREATE(sEdit71, QLineEdit, sPanel20);
        g->addWidget(sLabel57, 0, 0);
        g->addWidget(sEdit42, 0, 1);
        g->addWidget(sLabel58, 0, 2);
        g->addWidget(sComboBox6, 0, 3);
        g->addWidget(sLabel59, 1, 0);
        g->addWidget(sEdit43, 1, 1);
        g->addWidget(sLabel74, 1, 2);
        g->addWidget(sEdit71, 1, 3);
        OSTREL_CREATE(sCheckBox23, QCheckBox, QStringLiteral("Disk archive:"), sPanel20);
        OSTREL_CREATE(sCheckBox24, QCheckBox, QStringLiteral("Disk fragments:"), sPanel20);
        OSTREL_CREATE(sCheckBox25, QCheckBox, QStringLiteral("Disk RDS log:"), sPanel20);
        OSTREL_CREATE(sCheckBox30, QCheckBox, QStringLiteral("Disk channel log:"), sPanel20);
        OSTREL_CREATE(sCheckBox26, QCheckBox, QStringLiteral("FTP archive:"), sPanel20);
        OSTREL_CREATE(sCheckBox27, QCheckBox, QStringLiteral("FTP fragments:"), sPanel20);
        OSTREL_CREATE(sCheckBox28, QCheckBox, QStringLiteral("FTP RDS log:"), sPanel20);
        OSTREL_CREATE(sCheckBox31, QCheckBox, QStringLiteral("FTP channel log:"), sPanel20);
        OSTREL_CREATE(sEdit44, QLineEdit, sPanel20);
        OSTREL_CREATE(sEdit45, QLineEdit, sPanel20);
        OSTREL_CREATE(sEdit46, QLineEdit, sPanel20);
        OSTREL_CREATE(sEdit50, QLineEdit, sPanel20);
        OSTREL_CREATE(sEdit47, QLineEdit, sPanel20);
        OSTREL_CREATE(sEdit48, QLineEdit, sPanel20);
        OSTREL_CREATE(sEdit49, QLineEdit, sPanel20);
        OSTREL_CREATE(sEdit51, QLineEdit, sPanel20);
        // The recorder has four log rows because fragments is added, and AddLogRows takes exactly
        // three, so it places them here in rows 2 to 5. That leaves row 6 for the Icecast switch.
        QCheckBox* disk[] = {sCheckBox23, sCheckBox24, sCheckBox25, sCheckBox30};
        QLineEdit* diskPaths[] = {sEdit44, sEdit45, sEdit46, sEdit50};
        QCheckBox* ftp[] = {sCheckBox26, sCheckBox27, sCheckBox28, sCheckBox31};
        QLineEdit* ftpPaths[] = {sEdit47, sEdit48, sEdit49, sEdit51};
        for (int i = 0; i < 4; ++i) {
            g->addWidget(disk[i], 2 + i, 0);
            g->addWidget(diskPaths[i], 2 + i, 1);
            g->addWidget(ftp[i], 2 + i, 2);
            g->addWidget(ftpPaths[i], 2 + i, 3);
        }
        OSTREL_CREATE(sCheckBox13, QCheckBox, QStringLiteral("Icecast client enabled"), sPanel20);
        // The switch spans all four columns of the row below the logs.
        g->addWidget(sCheckBox13, 6, 0, 1, 4);
        // Only the editor columns 1 and 3 grow, so the label columns keep their natural width.
        g->setColumnStretch(1, 1);
        g->setColumnStretch(3, 1);
    }
    column->addWidget(sPanel20);

    // Scanner.
    OSTREL_CREATE(sPanel28, QFrame, page);
    {
        auto* g = GridIn(sPanel28, 0, 3);
        OSTREL_CREATE(sLabel60, QLabel, QStringLiteral("Tuner frequency:"), sPanel28);
        // The frequency is a one-line plain text editor that spans columns 1 to 3, not a line
        // edit.
        sRichEdit2 = Named(NewRichEdit(sPanel28, 1), "sRichEdit2");
        OSTREL_CREATE(sLabel61, QLabel, QStringLiteral("Pause (min):"), sPanel28);
        OSTREL_CREATE(sEdit62, QLineEdit, sPanel28);
        OSTREL_CREATE(sLabel62, QLabel, QStringLiteral("Archive record duration (min):"), sPanel28);
        OSTREL_CREATE(sEdit53, QLineEdit, sPanel28);
        OSTREL_CREATE(sLabel63, QLabel, QStringLiteral("Trigger RSSI:"), sPanel28);
        sSpinEdit8 = Named(NewSpin(sPanel28, 100), "sSpinEdit8");
        OSTREL_CREATE(sLabel64, QLabel, QStringLiteral("SNR:"), sPanel28);
        sSpinEdit9 = Named(NewSpin(sPanel28, 100), "sSpinEdit9");
        g->addWidget(sLabel60, 0, 0);
        g->addWidget(sRichEdit2, 0, 1, 1, 3);
        g->addWidget(sLabel61, 1, 0);
        g->addWidget(sEdit62, 1, 1);
        g->addWidget(sLabel62, 1, 2);
        g->addWidget(sEdit53, 1, 3);
        g->addWidget(sLabel63, 2, 0);
        // Left alignment keeps the fixed-width spin at the start of its cell instead of centred in
        // it.
        g->addWidget(sSpinEdit8, 2, 1, Qt::AlignLeft);
        g->addWidget(sLabel64, 2, 2);
        g->addWidget(sSpinEdit9, 2, 3, Qt::AlignLeft);
        OSTREL_CREATE(sCheckBox34, QCheckBox, QStringLiteral("Disk archive:"), sPanel28);
        OSTREL_CREATE(sCheckBox36, QCheckBox, QStringLiteral("Disk RDS log:"), sPanel28);
        OSTREL_CREATE(sCheckBox37, QCheckBox, QStringLiteral("Disk channel log:"), sPanel28);
        OSTREL_CREATE(sCheckBox38, QCheckBox, QStringLiteral("FTP archive:"), sPanel28);
        OSTREL_CREATE(sCheckBox40, QCheckBox, QStringLiteral("FTP RDS log:"), sPanel28);
        OSTREL_CREATE(sCheckBox41, QCheckBox, QStringLiteral("FTP channel log:"), sPanel28);
        OSTREL_CREATE(sEdit54, QLineEdit, sPanel28);
        OSTREL_CREATE(sEdit55, QLineEdit, sPanel28);
        OSTREL_CREATE(sEdit56, QLineEdit, sPanel28);
        OSTREL_CREATE(sEdit57, QLineEdit, sPanel28);
        OSTREL_CREATE(sEdit58, QLineEdit, sPanel28);
        OSTREL_CREATE(sEdit59, QLineEdit, sPanel28);
        QCheckBox* disk[] = {sCheckBox34, sCheckBox36, sCheckBox37};
        QLineEdit* diskPaths[] = {sEdit54, sEdit55, sEdit56};
        QCheckBox* ftp[] = {sCheckBox38, sCheckBox40, sCheckBox41};
        QLineEdit* ftpPaths[] = {sEdit57, sEdit58, sEdit59};
        // The log rows fill rows 3 to 5, right below the spins, so event notification goes in row
        // 6.
        AddLogRows(g, 3, disk, diskPaths, ftp, ftpPaths);
        OSTREL_CREATE(sLabel72, QLabel, QStringLiteral("Event notification:"), sPanel28);
        OSTREL_CREATE(sCheckBox43, QCheckBox, QStringLiteral("Appearance of a new station"), sPanel28);
        OSTREL_CREATE(sCheckBox58, QCheckBox, QStringLiteral("Station shutdown"), sPanel28);
        g->addWidget(sLabel72, 6, 0);
        g->addWidget(sCheckBox43, 6, 1);
        // The second event switch spans the last two columns.
        g->addWidget(sCheckBox58, 6, 2, 1, 2);
        g->setColumnStretch(1, 1);
        g->setColumnStretch(3, 1);
    }
    column->addWidget(sPanel28);

    // Scheduler.
    OSTREL_CREATE(sPanel29, QFrame, page);
    {
        auto* g = GridIn(sPanel29, 0, 3);
        OSTREL_CREATE(sCheckBox29, QCheckBox, QStringLiteral("Disk archive:"), sPanel29);
        OSTREL_CREATE(sCheckBox32, QCheckBox, QStringLiteral("Disk RDS log:"), sPanel29);
        OSTREL_CREATE(sCheckBox33, QCheckBox, QStringLiteral("Disk channel log:"), sPanel29);
        OSTREL_CREATE(sCheckBox35, QCheckBox, QStringLiteral("FTP archive:"), sPanel29);
        OSTREL_CREATE(sCheckBox39, QCheckBox, QStringLiteral("FTP RDS log:"), sPanel29);
        OSTREL_CREATE(sCheckBox42, QCheckBox, QStringLiteral("FTP channel log:"), sPanel29);
        OSTREL_CREATE(sEdit52, QLineEdit, sPanel29);
        OSTREL_CREATE(sEdit60, QLineEdit, sPanel29);
        OSTREL_CREATE(sEdit61, QLineEdit, sPanel29);
        OSTREL_CREATE(sEdit63, QLineEdit, sPanel29);
        OSTREL_CREATE(sEdit64, QLineEdit, sPanel29);
        OSTREL_CREATE(sEdit65, QLineEdit, sPanel29);
        QCheckBox* disk[] = {sCheckBox29, sCheckBox32, sCheckBox33};
        QLineEdit* diskPaths[] = {sEdit52, sEdit60, sEdit61};
        QCheckBox* ftp[] = {sCheckBox35, sCheckBox39, sCheckBox42};
        QLineEdit* ftpPaths[] = {sEdit63, sEdit64, sEdit65};
        // The scheduler's log rows begin at row 0. They are followed by the Icecast switch in row
        // 3 and a four-line editor in row 4 across all columns.
        AddLogRows(g, 0, disk, diskPaths, ftp, ftpPaths);
        OSTREL_CREATE(sCheckBox3, QCheckBox, QStringLiteral("Icecast client enabled"), sPanel29);
        g->addWidget(sCheckBox3, 3, 0, 1, 4);
        sRichEdit3 = Named(NewRichEdit(sPanel29, 4), "sRichEdit3");
        g->addWidget(sRichEdit3, 4, 0, 1, 4);
        g->setColumnStretch(1, 1);
        g->setColumnStretch(3, 1);
    }
    column->addWidget(sPanel29);
    // The stretch keeps the head and the visible panel at the top of the page.
    column->addStretch(1);

    // All three panels start hidden, so only the hint and the head row show until one is made
    // visible.
    sPanel20->setVisible(false);
    sPanel28->setVisible(false);
    sPanel29->setVisible(false);
}
