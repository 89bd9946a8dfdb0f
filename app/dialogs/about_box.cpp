/*
 * Builds the About dialog: a sunken panel with a banner image, the product line and the ownership
 * line, and an Ok button that accepts. The constructor lays out the widgets, then FormCreate fills
 * in the texts, then the dialog is centred on the primary screen. FormCreate must run after the
 * labels exist, since it writes into them. The product line joins the owner window's title with
 * the version parsed from OSTREL_VERSION.
 */
#include "app/dialogs/about_box.h"

#include "app/window/form_builder.h"
#include "platform/language.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QVBoxLayout>

#ifndef OSTREL_VERSION
#define OSTREL_VERSION ""
#endif

namespace ostrel {

// The text must split on '.' into three or four parts, each a whole number from 0 to 65535;
// anything else, including a null pointer, returns the fallback as a whole. With three parts the
// fourth stays 0, so "1.2.3" gives {1,2,3,0}, while "1.2" or "1.x.3" give {3,0,0,0}.
std::array<int, 4> ParseProgramVersion(const char* text) {
    const std::array<int, 4> fallback{3, 0, 0, 0};
    const QStringList parts = QString::fromLatin1(text ? text : "").split(QLatin1Char('.'));
    if (parts.size() < 3 || parts.size() > 4) return fallback;
    std::array<int, 4> v{0, 0, 0, 0};
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        const int n = parts.at(i).toInt(&ok);
        if (!ok || n < 0 || n > 0xFFFF) return fallback;
        v[size_t(i)] = n;
    }
    return v;
}

QString ProductLine(const QString& mainCaption, const std::array<int, 4>& version) {
    return QStringLiteral("%1 (%2: %3.%4.%5.%6)")
        .arg(mainCaption, Tr("version", "версия"))
        .arg(version[0])
        .arg(version[1])
        .arg(version[2])
        .arg(version[3]);
}

TAboutBox::TAboutBox(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    // Fixed size, so the dialog cannot be resized; the title set above is replaced by the
    // translated one in FormCreate.
    setFixedSize(298, 144);

    auto* column = ColumnIn(this, 8, 6);
    Panel1 = Named(new QFrame(this), "Panel1");
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Sunken);
    auto* inner = ColumnIn(Panel1, 6, 2);
    sImage1 = Named(new QLabel(Panel1), "sImage1");
    sImage1->setFixedSize(271, 40);
    sImage1->setAlignment(Qt::AlignCenter);
    const QPixmap banner(QStringLiteral(":/images/banner.png"));
    // A missing banner resource leaves the label empty instead of showing a null pixmap.
    if (!banner.isNull())
        sImage1->setPixmap(banner.scaled(sImage1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ProductName = Named(new QLabel(Panel1), "ProductName");
    Copyright = Named(new QLabel(Panel1), "Copyright");
    for (QLabel* l : {ProductName, Copyright}) l->setAlignment(Qt::AlignCenter);
    ProductName->setWordWrap(true);
    inner->addWidget(sImage1, 0, Qt::AlignHCenter);
    inner->addWidget(ProductName);
    inner->addWidget(Copyright);
    column->addWidget(Panel1, 1);
    sButton1 = Named(new QPushButton(QStringLiteral("Ok"), this), "sButton1");
    sButton1->setDefault(true);
    column->addWidget(sButton1, 0, Qt::AlignHCenter);
    connect(sButton1, &QPushButton::clicked, this, &TAboutBox::sButton1Click);

    // Runs after every label and the button exist, because it sets their texts.
    FormCreate(owner);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Subtracting the widget's own centre from the screen's centre places the dialog's middle
        // at the middle of the free screen area.
        move(area.center() - rect().center());
    }
}

void TAboutBox::FormCreate(QWidget* owner) {
    const std::array<int, 4> version = ParseProgramVersion(OSTREL_VERSION);
    setWindowTitle(Tr("About", "О программе"));
    // The caption comes from the owner's top-level window title; with no owner the product line
    // starts with an empty caption.
    const QString caption = owner ? owner->window()->windowTitle() : QString();
    ProductName->setText(ProductLine(caption, version));
    Copyright->setText(QStringLiteral("Copyright © 2011-2025 OstrelFM"));
    sButton1->setText(Tr("Ok", "ОК"));
}

// Closes the dialog with the Accepted result.
void TAboutBox::sButton1Click() { accept(); }

}  // namespace ostrel
