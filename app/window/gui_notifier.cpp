/*
 * Maps the notifier's icons onto QMessageBox icons and installs a notifier that queues each
 * message on the application object. Each box is then built and run later, in the main thread's
 * event loop.
 */
#include "app/window/gui_notifier.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

namespace ostrel {

QMessageBox::Icon BoxIconFor(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::Error: return QMessageBox::Critical;
        case BoxIcon::Warning: return QMessageBox::Warning;
        case BoxIcon::Information: return QMessageBox::Information;
        case BoxIcon::Question: return QMessageBox::Question;
    }
    // Reached only for a value outside the enumerators.
    return QMessageBox::NoIcon;
}

void InstallGuiNotifier(QWidget* parent) {
    QPointer<QWidget> owner(parent);
    SetNotifier([owner](const QString& caption, const QString& text, BoxIcon icon) {
        QCoreApplication* app = QCoreApplication::instance();
        // Without an application object the message is dropped.
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [owner, caption, text, icon] {
                // A modal dialog that is open owns the box, so it shows over it.
                QWidget* parent = QApplication::activeModalWidget();
                // The QPointer turns null once the owner is destroyed, and the box then has no
                // parent.
                if (!parent) parent = owner.data();
                QMessageBox box(BoxIconFor(icon), caption, text, QMessageBox::Ok, parent);
                box.exec();
            },
            Qt::QueuedConnection);
    });
}

}  // namespace ostrel
