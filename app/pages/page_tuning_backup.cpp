// Tuning sub-page 7, "Backups": the local copy of the device's configuration
// files.
#include "app/window/main_form.h"

#include "app/window/form_builder.h"
#include "app/widgets/directory_edit.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

void TOstrelForm::BuildBackupSubPage() {
    using namespace ostrel;
    QWidget* page = sTabSheet12;
    auto* g = GridIn(page, 10, 8);

    OSTREL_CREATE(sLabel68, QLabel, QStringLiteral("Directory"), page);
    OSTREL_CREATE(sDirectoryEdit1, DirectoryEdit, page);
    g->addWidget(sLabel68, 0, 0);
    g->addWidget(sDirectoryEdit1, 0, 1, 1, 2);

    OSTREL_CREATE(sLabel69, QLabel, QStringLiteral("Channels:"), page);
    g->addWidget(sLabel69, 1, 0, Qt::AlignTop);
    auto* channels = new QHBoxLayout;
    channels->setSpacing(12);
    QCheckBox** channelBoxes[] = {&sCheckBox11, &sCheckBox12, &sCheckBox15, &sCheckBox16,
                                  &sCheckBox21, &sCheckBox22, &sCheckBox44, &sCheckBox45};
    const char* channelNames[] = {"sCheckBox11", "sCheckBox12", "sCheckBox15", "sCheckBox16",
                                  "sCheckBox21", "sCheckBox22", "sCheckBox44", "sCheckBox45"};
    for (int n = 0; n < 8; ++n) {
        *channelBoxes[n] = Named(new QCheckBox(QStringLiteral("%1:").arg(n + 1), page), channelNames[n]);
        (*channelBoxes[n])->setLayoutDirection(Qt::RightToLeft);
        channels->addWidget(*channelBoxes[n]);
    }
    channels->addStretch(1);
    g->addLayout(channels, 1, 1, 1, 2);

    auto* system = new QHBoxLayout;
    system->setSpacing(12);
    OSTREL_CREATE(sCheckBox46, QCheckBox, QStringLiteral("ALIAS.INI:"), page);
    OSTREL_CREATE(sCheckBox47, QCheckBox, QStringLiteral("ICECAST.INI:"), page);
    OSTREL_CREATE(sCheckBox49, QCheckBox, QStringLiteral("NET.INI:"), page);
    OSTREL_CREATE(sCheckBox50, QCheckBox, QStringLiteral("ACCESS.INI:"), page);
    OSTREL_CREATE(sCheckBox51, QCheckBox, QStringLiteral("TG.INI:"), page);
    for (QCheckBox* b : {sCheckBox46, sCheckBox47, sCheckBox49, sCheckBox50, sCheckBox51}) {
        b->setLayoutDirection(Qt::RightToLeft);
        system->addWidget(b);
    }
    system->addStretch(1);
    g->addLayout(system, 2, 1, 1, 2);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    OSTREL_CREATE(sBitBtn41, QPushButton, QStringLiteral("Download"), page);
    sBitBtn41->setIcon(QIcon(QStringLiteral(":/icons/download.png")));
    OSTREL_CREATE(sBitBtn42, QPushButton, QStringLiteral("Upload"), page);
    sBitBtn42->setIcon(QIcon(QStringLiteral(":/icons/upload.png")));
    for (QPushButton* b : {sBitBtn41, sBitBtn42}) {
        b->setMinimumWidth(110);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    g->addLayout(buttons, 3, 1, 1, 2);
    g->setColumnStretch(2, 1);
    g->setRowStretch(4, 1);
}
