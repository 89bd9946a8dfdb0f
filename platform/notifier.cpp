#include "notifier.h"

#include "worker_thread.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdio>
#include <mutex>

namespace ostrel {
namespace {
std::mutex g_mx;
Notifier g_notifier;

void DefaultNotifier(const QString& caption, const QString& text, BoxIcon) {
    std::fprintf(stderr, "[%s] %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
}

void RunNotifier(const QString& caption, const QString& text, BoxIcon icon) {
    Notifier n;
    {
        std::lock_guard lk(g_mx);
        n = g_notifier;
    }
    if (n)
        n(caption, text, icon);
    else
        DefaultNotifier(caption, text, icon);
}
}  // namespace

void SetNotifier(Notifier notifier) {
    std::lock_guard lk(g_mx);
    g_notifier = std::move(notifier);
}

void ShowMessageBox(const QString& caption, const QString& text, BoxIcon icon) {
    QCoreApplication* app = QCoreApplication::instance();
    if (IsMainThread() || !app) {
        RunNotifier(caption, text, icon);
        return;
    }
    QMetaObject::invokeMethod(app, [caption, text, icon] { RunNotifier(caption, text, icon); },
                              Qt::QueuedConnection);
}

}  // namespace ostrel
