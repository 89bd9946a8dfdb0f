// The bottom bar (device choice and Connect) and the status bar.
#include "app/window/main_form.h"

#include "app/window/form_builder.h"
#include "app/widgets/elided_label.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

// Adds two framed rows of fixed height under whatever the central widget's layout already holds:
// first the device bar, then the status bar. The layout is cast without a check, so it must
// already be a QVBoxLayout.
void TOstrelForm::BuildBars(QWidget* central) {
    auto* column = static_cast<QVBoxLayout*>(central->layout());

    OSTREL_CREATE(sPanel1, QFrame, central);
    sPanel1->setFrameShape(QFrame::StyledPanel);
    sPanel1->setFixedHeight(38);
    auto* bar = ostrel::RowIn(sPanel1, 6, 6);
    OSTREL_CREATE(sLabel1, QLabel, QStringLiteral("Connection name:"), sPanel1);
    OSTREL_CREATE(sComboBox1, QComboBox, sPanel1);
    sComboBox1->setMinimumWidth(250);
    sComboBox1->setMaximumWidth(280);
    sComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    OSTREL_CREATE(sButton1, QPushButton, QStringLiteral("Connect"), sPanel1);
    sButton1->setMinimumWidth(96);
    // Connect starts disabled. sButton1Click also returns when SelectedDevice finds no row, so a
    // click with an empty list does nothing.
    sButton1->setEnabled(false);
    OSTREL_CREATE(sButton2, QPushButton, QStringLiteral("Settings"), sPanel1);
    sButton2->setMinimumWidth(86);
    // sComboBox1Change fills this with the selected entry's comment. It is read-only, one line
    // high, has no scroll bars and does not wrap, so a longer comment is cut off at the right
    // edge. It never takes focus.
    OSTREL_CREATE(sMemo2, QPlainTextEdit, sPanel1);
    sMemo2->setReadOnly(true);
    sMemo2->setFixedHeight(26);
    sMemo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sMemo2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sMemo2->setLineWrapMode(QPlainTextEdit::NoWrap);
    sMemo2->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(sLabel1);
    bar->addWidget(sComboBox1);
    bar->addWidget(sButton1);
    bar->addWidget(sButton2);
    // Stretch 1 gives the memo all the width left after the label, the combo and the two buttons.
    bar->addWidget(sMemo2, 1);
    column->addWidget(sPanel1);

    OSTREL_CREATE(sPanel2, QFrame, central);
    sPanel2->setFrameShape(QFrame::StyledPanel);
    sPanel2->setFixedHeight(34);
    auto* status = ostrel::RowIn(sPanel2, 6, 6);
    // A line longer than its room ends in "…" and shows whole in its tool tip.
    OSTREL_CREATE(sLabel2, ostrel::ElidedLabel, sPanel2);
    // sProgressBar1 has a fixed size, shows no text and starts empty.
    OSTREL_CREATE(sProgressBar1, QProgressBar, sPanel2);
    sProgressBar1->setFixedWidth(140);
    sProgressBar1->setFixedHeight(14);
    sProgressBar1->setTextVisible(false);
    sProgressBar1->setValue(0);
    OSTREL_CREATE(sBitBtn37, QPushButton, QStringLiteral("Cancel"), sPanel2);
    OSTREL_CREATE(sBitBtn38, QPushButton, QStringLiteral("Apply"), sPanel2);
    sBitBtn37->setIcon(QIcon(QStringLiteral(":/icons/cancel.png")));
    sBitBtn38->setIcon(QIcon(QStringLiteral(":/icons/apply.png")));
    // Cancel and Apply start hidden and disabled. ShowConfigButtons later makes them visible only
    // while DeviceState.ConfigAccess is set and the tuning page is current.
    for (QPushButton* b : {sBitBtn37, sBitBtn38}) {
        b->setMinimumWidth(100);
        b->setVisible(false);
        b->setEnabled(false);
    }
    // Only the status text stretches, so the bar and the buttons stay at the right edge.
    status->addWidget(sLabel2, 1);
    status->addWidget(sProgressBar1);
    status->addWidget(sBitBtn37);
    status->addWidget(sBitBtn38);
    column->addWidget(sPanel2);
}
