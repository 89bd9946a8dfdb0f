#include "app/window/application.h"

#include "app/window/app_globals.h"
#include "app/window/ui_texts.h"
#include "platform/language.h"

#include <QFile>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTranslator>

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

void TApplication::UseQtTexts(bool russian) {
    if (!qApp) return;
    // The language's own names of things Qt shows (a file's type in the file
    // dialogs); dates and sizes there come from InterfaceLocale().
    QLocale::setDefault(LanguageLocale(russian));
    // Made once, owned by the application; installed only while Russian.
    static QPointer<QTranslator> qtRussian;
    if (!qtRussian) {
        qtRussian = new QTranslator(qApp);
        // Without Qt's translations installed its words stay English.
        if (!qtRussian->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            return;
    }
    static bool installed = false;
    if (qtRussian->isEmpty() || installed == russian) return;
    if (russian) {
        installed = QCoreApplication::installTranslator(qtRussian);
    } else {
        QCoreApplication::removeTranslator(qtRussian);
        installed = false;
    }
    // Qt's widgets take the new words now, not at the next turn of the event
    // loop, which could come inside a dialog opened meanwhile and overwrite
    // the words it was given.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
}

void TApplication::ShowException(const QString& text) {
    QMessageBox::critical(activeWindow(), QString::fromLatin1(ui::kBoxCaption), text);
}

}  // namespace ostrel
