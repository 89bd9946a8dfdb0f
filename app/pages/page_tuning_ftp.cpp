// Tuning sub-page 3, "ftp/icecast": the FTP server that receives files and
// the Icecast server the channel streams to.
#include "app/window/main_form.h"

#include "app/window/form_builder.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

namespace ostrel {
// These are the same helper declarations the encoder sub-page uses; both are defined elsewhere in
// ostrel.
QLabel* NewSelectChannelHint(QWidget* parent);
QFrame* NewBevel(QWidget* parent);
}  // namespace ostrel

// Builds sTabSheet9 as a column: the channel hint, then a row with the FTP client bevel and the
// Icecast bevel.
void TOstrelForm::BuildFtpSubPage() {
    using namespace ostrel;
    QWidget* page = sTabSheet9;
    auto* column = ColumnIn(page, 6, 4);
    sLabel67 = Named(NewSelectChannelHint(page), "sLabel67");
    column->addWidget(sLabel67);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    column->addLayout(row);
    column->addStretch(1);

    // FTP client.
    sBevel52 = Named(NewBevel(page), "sBevel52");
    {
        auto* g = GridIn(sBevel52, 8, 4);
        OSTREL_CREATE(sLabel15, QLabel, QStringLiteral("FTP client:"), sBevel52);
        // The label gets a dynamic "role" property set to "heading", which sets it apart from the
        // field labels for anything that reads that property.
        sLabel15->setProperty("role", QStringLiteral("heading"));
        OSTREL_CREATE(sLabel29, QLabel, QStringLiteral("server:"), sBevel52);
        OSTREL_CREATE(sEdit14, QLineEdit, sBevel52);
        OSTREL_CREATE(sLabel30, QLabel, QStringLiteral("login:"), sBevel52);
        OSTREL_CREATE(sEdit15, QLineEdit, sBevel52);
        OSTREL_CREATE(sLabel31, QLabel, QStringLiteral("password:"), sBevel52);
        OSTREL_CREATE(sEdit16, QLineEdit, sBevel52);
        // The FTP password is masked while it is typed.
        sEdit16->setEchoMode(QLineEdit::Password);
        // The heading spans both columns above the three label and edit rows.
        g->addWidget(sLabel15, 0, 0, 1, 2);
        g->addWidget(sLabel29, 1, 0);
        g->addWidget(sEdit14, 1, 1);
        g->addWidget(sLabel30, 2, 0);
        g->addWidget(sEdit15, 2, 1);
        g->addWidget(sLabel31, 3, 0);
        g->addWidget(sEdit16, 3, 1);
        g->setColumnStretch(1, 1);
        g->setRowStretch(4, 1);
    }
    row->addWidget(sBevel52, 2);

    // Icecast.
    sBevel53 = Named(NewBevel(page), "sBevel53");
    {
        auto* g = GridIn(sBevel53, 8, 4);
        OSTREL_CREATE(sLabel39, QLabel, QStringLiteral("stream addr:"), sBevel53);
        sLabel39->setProperty("role", QStringLiteral("heading"));
        OSTREL_CREATE(sLabel32, QLabel, QStringLiteral("server:"), sBevel53);
        OSTREL_CREATE(sEdit17, QLineEdit, sBevel53);
        OSTREL_CREATE(sLabel34, QLabel, QStringLiteral("password:"), sBevel53);
        OSTREL_CREATE(sEdit19, QLineEdit, sBevel53);
        // The Icecast password is masked like the FTP one.
        sEdit19->setEchoMode(QLineEdit::Password);
        OSTREL_CREATE(sLabel33, QLabel, QStringLiteral("mountpoint:"), sBevel53);
        OSTREL_CREATE(sEdit18, QLineEdit, sBevel53);
        OSTREL_CREATE(sLabel38, QLabel, QStringLiteral("stream URL:"), sBevel53);
        OSTREL_CREATE(sEdit23, QLineEdit, sBevel53);
        OSTREL_CREATE(sLabel35, QLabel, QStringLiteral("icy-meta:"), sBevel53);
        OSTREL_CREATE(sEdit20, QLineEdit, sBevel53);
        OSTREL_CREATE(sLabel36, QLabel, QStringLiteral("describe:"), sBevel53);
        OSTREL_CREATE(sEdit21, QLineEdit, sBevel53);
        OSTREL_CREATE(sLabel37, QLabel, QStringLiteral("Genre:"), sBevel53);
        OSTREL_CREATE(sEdit22, QLineEdit, sBevel53);
        OSTREL_CREATE(sCheckBox14, QCheckBox, QStringLiteral("public"), sBevel53);
        // The heading spans all four columns. Server and password share row 1, in columns 1 and 3.
        g->addWidget(sLabel39, 0, 0, 1, 4);
        g->addWidget(sLabel32, 1, 0);
        g->addWidget(sEdit17, 1, 1);
        g->addWidget(sLabel34, 1, 2);
        g->addWidget(sEdit19, 1, 3);
        // The arrays pair by position: mountpoint goes to row 2, stream URL to row 3, icy-meta to
        // row 4 and describe to row 5. Each edit spans columns 1 to 3.
        QLabel* names[] = {sLabel33, sLabel38, sLabel35, sLabel36};
        QLineEdit* edits[] = {sEdit18, sEdit23, sEdit20, sEdit21};
        for (int i = 0; i < 4; ++i) {
            g->addWidget(names[i], 2 + i, 0);
            g->addWidget(edits[i], 2 + i, 1, 1, 3);
        }
        // Genre takes row 6, with the public check box in columns 2 and 3 beside it.
        g->addWidget(sLabel37, 6, 0);
        g->addWidget(sEdit22, 6, 1);
        g->addWidget(sCheckBox14, 6, 2, 1, 2);
        // Columns 1 and 3 stretch equally, so the server and password edits on row 1 share the
        // width evenly.
        g->setColumnStretch(1, 1);
        g->setColumnStretch(3, 1);
        g->setRowStretch(7, 1);
    }
    // Factors 2 and 3 split the row's spare width: the FTP bevel gets 2/5 and the Icecast bevel
    // 3/5.
    row->addWidget(sBevel53, 3);
}
