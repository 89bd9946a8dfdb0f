// Page 4, service: the device's update log and the buttons that act on the
// device, two of them shown only in service mode.
#include "app/window/main_form.h"

#include "app/window/form_builder.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

void TOstrelForm::BuildServicePage() {
    using namespace ostrel;
    auto* row = RowIn(sTabSheet5, 6, 8);
    OSTREL_CREATE(sMemo3, QPlainTextEdit, sTabSheet5);
    sMemo3->setReadOnly(true);
    sMemo3->setLineWrapMode(QPlainTextEdit::NoWrap);
    row->addWidget(sMemo3, 1);

    auto* tools = new QVBoxLayout;
    tools->setSpacing(6);
    OSTREL_CREATE(sButton3, QPushButton, QStringLiteral("Update FW"), sTabSheet5);
    OSTREL_CREATE(sButton4, QPushButton, QStringLiteral("Reboot"), sTabSheet5);
    OSTREL_CREATE(Edit1, QLineEdit, QStringLiteral("/mnt/ps.log"), sTabSheet5);
    OSTREL_CREATE(sButton6, QPushButton, QStringLiteral("Remove disk"), sTabSheet5);
    OSTREL_CREATE(sButton5, QPushButton, QStringLiteral("Format disk"), sTabSheet5);
    for (QWidget* w : std::initializer_list<QWidget*>{sButton3, sButton4, Edit1, sButton6, sButton5})
        w->setFixedWidth(150);
    tools->addWidget(sButton3);
    tools->addWidget(sButton4);
    tools->addStretch(1);
    tools->addWidget(Edit1);
    tools->addWidget(sButton6);
    tools->addWidget(sButton5);
    row->addLayout(tools);
    for (QWidget* w : std::initializer_list<QWidget*>{Edit1, sButton5, sButton6}) w->setVisible(false);

    OSTREL_CREATE(sOpenDialog1, QFileDialog, this);
    sOpenDialog1->setFileMode(QFileDialog::ExistingFile);
    sOpenDialog1->setWindowTitle(QStringLiteral("Firmware update"));
}

void TOstrelForm::PrepareServicePage() {
    const bool access = DeviceState.ConfigAccess;
    sMemo3->clear();
    sButton3->setEnabled(access);
    sButton4->setEnabled(access);
    for (QWidget* w : std::initializer_list<QWidget*>{Edit1, sButton5, sButton6}) w->setVisible(ServiceMode);
    sButton5->setEnabled(access);
    sButton6->setEnabled(access);
}
