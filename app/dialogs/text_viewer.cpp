/*
 * Shows a text file in a resizable window, in a monospaced editor that does not wrap lines and
 * always has both scroll bars. LoadFile reads the raw bytes, decodes them and normalises the line
 * ends before showing them. On first show the window takes its position and size from Settings,
 * and the first close of a visible window writes them back.
 */
#include "app/dialogs/text_viewer.h"

#include "app/state/settings.h"
#include "app/state/viewer_text.h"
#include "app/window/form_builder.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QVBoxLayout>

namespace ostrel {

// Uses Lucida Console when that family is installed and the system's fixed-pitch font otherwise,
// at 13 pixels either way.
QFont ViewerFont() {
    const QString wanted = QStringLiteral("Lucida Console");
    QFont font;
    if (QFontDatabase::hasFamily(wanted)) {
        font = QFont(wanted);
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    }
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(13);
    return font;
}

TForm3::TForm3(QWidget* owner)
    : QDialog(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Form3"));
    // A starting size only; FormShow replaces it with the stored geometry.
    resize(800, 671);
    auto* column = ColumnIn(this, 0, 0);
    Memo1 = Named(new QPlainTextEdit(this), "Memo1");
    // The application's style sheet gives every editor its font; the
    // viewer's own rule wins over it.
    const QFont font = ViewerFont();
    Memo1->setFont(font);
    // The rule names the family actually chosen, so the style sheet and setFont agree.
    Memo1->setStyleSheet(QStringLiteral("QPlainTextEdit { font-family: \"%1\"; font-size: 13px; }").arg(font.family()));
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setFrameShape(QFrame::NoFrame);
    column->addWidget(Memo1);
}

void TForm3::FormShow() {
    // move sets the frame position and resize sets the client size.
    const Settings::ViewGeometry g = Settings().Viewer();
    move(g.Left, g.Top);
    resize(g.Width, g.Height);
}

void TForm3::FormClose() {
    // The values go in the order top, left, height, width, which must match the field order of
    // Settings::ViewGeometry.
    Settings().WriteViewer({pos().y(), pos().x(), height(), width()});
}

// When the file cannot be read, it returns false and the text shown stays unchanged.
bool TForm3::LoadFile(const QString& path) {
    QByteArray bytes;
    if (!ReadWholeFile(path, &bytes)) return false;
    SetText(DecodeFileText(bytes));
    return true;
}

void TForm3::SetText(const QString& text) { Memo1->setPlainText(NormalizeLineEnds(text)); }

void TForm3::showEvent(QShowEvent* event) {
    // placed_ applies the stored geometry only on the first show.
    if (!placed_) {
        placed_ = true;
        FormShow();
    }
    QDialog::showEvent(event);
}

void TForm3::done(int result) {
    // Every way of closing (close button, Escape, the owner's close) ends here.
    if (!closed_ && isVisible()) {
        closed_ = true;
        FormClose();
    }
    QDialog::done(result);
}

}  // namespace ostrel
