// Tuning sub-page 2, "SMS/email": event messages of the channel.
#include "app/window/main_form.h"

#include "app/window/form_builder.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

namespace ostrel {
QLabel* NewSelectChannelHint(QWidget* parent);
QFrame* NewBevel(QWidget* parent);
}  // namespace ostrel

void TOstrelForm::BuildSmsSubPage() {
    using namespace ostrel;
    QWidget* page = sTabSheet8;
    auto* column = ColumnIn(page, 6, 4);
    sLabel66 = Named(NewSelectChannelHint(page), "sLabel66");
    column->addWidget(sLabel66);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    column->addLayout(row);
    column->addStretch(1);

    // SMS.
    sBevel50 = Named(NewBevel(page), "sBevel50");
    {
        auto* g = GridIn(sBevel50, 8, 4);
        OSTREL_CREATE(sCheckBox8, QCheckBox, QStringLiteral("GSM modem enabled"), sBevel50);
        OSTREL_CREATE(sCheckBox9, QCheckBox, QStringLiteral("Internet SMS gate enabled"), sBevel50);
        OSTREL_CREATE(sLabel18, QLabel, QStringLiteral("to:"), sBevel50);
        OSTREL_CREATE(sEdit3, QLineEdit, sBevel50);
        OSTREL_CREATE(sLabel19, QLabel, QStringLiteral("from:"), sBevel50);
        OSTREL_CREATE(sEdit4, QLineEdit, sBevel50);
        OSTREL_CREATE(sLabel20, QLabel, QStringLiteral("URL SMS gate:"), sBevel50);
        OSTREL_CREATE(sEdit5, QLineEdit, sBevel50);
        OSTREL_CREATE(sLabel21, QLabel, QStringLiteral("api_id:"), sBevel50);
        OSTREL_CREATE(sEdit6, QLineEdit, sBevel50);
        g->addWidget(sCheckBox8, 0, 0, 1, 2);
        g->addWidget(sLabel18, 1, 0);
        g->addWidget(sEdit3, 1, 1);
        g->addWidget(sCheckBox9, 2, 0, 1, 2);
        g->addWidget(sLabel19, 3, 0);
        g->addWidget(sEdit4, 3, 1);
        g->addWidget(sLabel20, 4, 0);
        g->addWidget(sEdit5, 4, 1);
        g->addWidget(sLabel21, 5, 0);
        g->addWidget(sEdit6, 5, 1);
        g->setColumnStretch(1, 1);
        g->setRowStretch(6, 1);
    }
    row->addWidget(sBevel50, 2);

    // E-mail.
    sBevel51 = Named(NewBevel(page), "sBevel51");
    {
        auto* g = GridIn(sBevel51, 8, 4);
        OSTREL_CREATE(sCheckBox10, QCheckBox, QStringLiteral("Email enabled"), sBevel51);
        OSTREL_CREATE(sCheckBox20, QCheckBox, QStringLiteral("Resending messages"), sBevel51);
        OSTREL_CREATE(sLabel22, QLabel, QStringLiteral("mailfrom:"), sBevel51);
        OSTREL_CREATE(sEdit7, QLineEdit, sBevel51);
        OSTREL_CREATE(sLabel23, QLabel, QStringLiteral("mailto:"), sBevel51);
        OSTREL_CREATE(sEdit8, QLineEdit, sBevel51);
        OSTREL_CREATE(sLabel24, QLabel, QStringLiteral("cc:"), sBevel51);
        OSTREL_CREATE(sEdit9, QLineEdit, sBevel51);
        OSTREL_CREATE(sLabel28, QLabel, QStringLiteral("subject:"), sBevel51);
        OSTREL_CREATE(sEdit13, QLineEdit, sBevel51);
        OSTREL_CREATE(sLabel25, QLabel, QStringLiteral("smtp:"), sBevel51);
        OSTREL_CREATE(sEdit10, QLineEdit, sBevel51);
        OSTREL_CREATE(sLabel26, QLabel, QStringLiteral("login:"), sBevel51);
        OSTREL_CREATE(sEdit11, QLineEdit, sBevel51);
        OSTREL_CREATE(sLabel27, QLabel, QStringLiteral("password:"), sBevel51);
        OSTREL_CREATE(sEdit12, QLineEdit, sBevel51);
        sEdit12->setEchoMode(QLineEdit::Password);
        g->addWidget(sCheckBox10, 0, 0, 1, 2);
        g->addWidget(sCheckBox20, 0, 2, 1, 2);
        QLabel* leftNames[] = {sLabel22, sLabel23, sLabel24, sLabel28};
        QLineEdit* leftEdits[] = {sEdit7, sEdit8, sEdit9, sEdit13};
        for (int i = 0; i < 4; ++i) {
            g->addWidget(leftNames[i], 1 + i, 0);
            g->addWidget(leftEdits[i], 1 + i, 1);
        }
        QLabel* rightNames[] = {sLabel25, sLabel26, sLabel27};
        QLineEdit* rightEdits[] = {sEdit10, sEdit11, sEdit12};
        for (int i = 0; i < 3; ++i) {
            g->addWidget(rightNames[i], 1 + i, 2);
            g->addWidget(rightEdits[i], 1 + i, 3);
        }
        g->setColumnStretch(1, 3);
        g->setColumnStretch(3, 2);
        g->setRowStretch(5, 1);
    }
    row->addWidget(sBevel51, 3);
}
