// Tuning sub-page 4, "Network": the device's addresses, service ports and
// administrator account.
#include "app/window/main_form.h"

#include "app/window/form_builder.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

void TOstrelForm::BuildNetworkSubPage() {
    using namespace ostrel;
    QWidget* page = sTabSheet10;
    auto* g = GridIn(page, 8, 4);

    // Addresses.
    OSTREL_CREATE(sLabel40, QLabel, QStringLiteral("Device name:"), page);
    OSTREL_CREATE(sEdit25, QLineEdit, page);
    sEdit25->setProperty("Tag", 0);  // loading marker
    OSTREL_CREATE(sRadioButton1, QRadioButton, QStringLiteral("Get IP-address automatically (DHCP)"), page);
    OSTREL_CREATE(sRadioButton2, QRadioButton, QStringLiteral("Configure IP manually"), page);
    sRadioButton2->setChecked(true);
    OSTREL_CREATE(sLabel41, QLabel, QStringLiteral("IP address:"), page);
    OSTREL_CREATE(sEdit26, QLineEdit, page);
    OSTREL_CREATE(sLabel42, QLabel, QStringLiteral("Subnet mask:"), page);
    OSTREL_CREATE(sEdit27, QLineEdit, page);
    OSTREL_CREATE(sLabel43, QLabel, QStringLiteral("Gateway:"), page);
    OSTREL_CREATE(sEdit28, QLineEdit, page);
    OSTREL_CREATE(sLabel44, QLabel, QStringLiteral("Real IP:"), page);
    OSTREL_CREATE(sEdit29, QLineEdit, page);
    OSTREL_CREATE(sLabel45, QLabel, QStringLiteral("Primary DNS:"), page);
    OSTREL_CREATE(sEdit30, QLineEdit, page);
    OSTREL_CREATE(sLabel47, QLabel, QStringLiteral("Secondary DNS:"), page);
    OSTREL_CREATE(sEdit32, QLineEdit, page);
    g->addWidget(sLabel40, 0, 0);
    g->addWidget(sEdit25, 0, 1);
    g->addWidget(sRadioButton1, 1, 0, 1, 2);
    g->addWidget(sRadioButton2, 2, 0, 1, 2);
    QLabel* names[] = {sLabel41, sLabel42, sLabel43, sLabel44, sLabel45, sLabel47};
    QLineEdit* edits[] = {sEdit26, sEdit27, sEdit28, sEdit29, sEdit30, sEdit32};
    for (int i = 0; i < 6; ++i) {
        g->addWidget(names[i], 3 + i, 0);
        g->addWidget(edits[i], 3 + i, 1);
    }

    // Service ports. The HTTP TLS port and its box are carried through
    // unseen.
    OSTREL_CREATE(sLabel46, QLabel, QStringLiteral("HTTP server port:"), page);
    OSTREL_CREATE(sEdit31, QLineEdit, page);
    OSTREL_CREATE(sEdit34, QLineEdit, page);
    sEdit34->setVisible(false);
    OSTREL_CREATE(sCheckBox17, QCheckBox, page);
    sCheckBox17->setVisible(false);
    OSTREL_CREATE(sLabel48, QLabel, QStringLiteral("Sound stream port:"), page);
    OSTREL_CREATE(sEdit33, QLineEdit, page);
    OSTREL_CREATE(sLabel50, QLabel, QStringLiteral("FTP server port:"), page);
    OSTREL_CREATE(sEdit35, QLineEdit, page);
    OSTREL_CREATE(sLabel51, QLabel, QStringLiteral("FTP TLS port:"), page);
    OSTREL_CREATE(sEdit36, QLineEdit, page);
    OSTREL_CREATE(sLabel52, QLabel, QStringLiteral("Data pool ports:"), page);
    OSTREL_CREATE(sEdit37, QLineEdit, page);
    OSTREL_CREATE(sCheckBox18, QCheckBox, QStringLiteral("Explicit TLS"), page);
    OSTREL_CREATE(sLabel54, QLabel, QStringLiteral("TLS version:"), page);
    OSTREL_CREATE(sEdit39, QLineEdit, page);
    OSTREL_CREATE(sLabel53, QLabel, QStringLiteral("ZABBIX server port:"), page);
    OSTREL_CREATE(sEdit38, QLineEdit, page);
    OSTREL_CREATE(sCheckBox19, QCheckBox, QStringLiteral("Enabled"), page);
    QLabel* portNames[] = {sLabel46, sLabel48, sLabel50, sLabel51, sLabel52};
    QLineEdit* portEdits[] = {sEdit31, sEdit33, sEdit35, sEdit36, sEdit37};
    for (int i = 0; i < 5; ++i) {
        g->addWidget(portNames[i], i, 3);
        g->addWidget(portEdits[i], i, 4, 1, 2);
    }
    g->addWidget(sEdit34, 0, 6);
    g->addWidget(sCheckBox17, 0, 6);
    g->addWidget(sCheckBox18, 5, 4, 1, 2);
    g->addWidget(sLabel54, 6, 3);
    g->addWidget(sEdit39, 6, 4, 1, 2);
    g->addWidget(sLabel53, 7, 3);
    g->addWidget(sEdit38, 7, 4);
    g->addWidget(sCheckBox19, 7, 5);

    // Administrator account.
    OSTREL_CREATE(sCheckBox48, QCheckBox, QStringLiteral("User authenticate"), page);
    OSTREL_CREATE(sLabel55, QLabel, QStringLiteral("Administrator login:"), page);
    OSTREL_CREATE(sEdit40, QLineEdit, page);
    OSTREL_CREATE(sLabel56, QLabel, QStringLiteral("Administrator password:"), page);
    OSTREL_CREATE(sMaskEdit2, QLineEdit, page);
    sMaskEdit2->setEchoMode(QLineEdit::Password);
    g->addWidget(sCheckBox48, 0, 7);
    g->addWidget(sLabel55, 1, 7);
    g->addWidget(sEdit40, 2, 7);
    g->addWidget(sLabel56, 3, 7);
    g->addWidget(sMaskEdit2, 4, 7);

    g->setColumnStretch(1, 3);
    g->setColumnMinimumWidth(2, 10);
    g->setColumnStretch(4, 2);
    g->setColumnMinimumWidth(6, 4);
    g->setColumnStretch(7, 3);
    g->setRowStretch(9, 1);
}
