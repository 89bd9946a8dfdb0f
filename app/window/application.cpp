#include "app/window/application.h"

#include "app/window/app_globals.h"
#include "app/window/ui_texts.h"

#include <QFile>

#include <QMessageBox>

#include <exception>

namespace ostrel {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowException(QString());
    }
    return false;
}

void TApplication::ApplyStyle() {
    InitAppResources();
    QFile style(QStringLiteral(":/style.qss"));
    if (style.open(QIODevice::ReadOnly) && qApp) qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
}

void TApplication::ShowException(const QString& text) {
    QMessageBox::critical(activeWindow(), QString::fromLatin1(ui::kBoxCaption), text);
}

}  // namespace ostrel
