#include "notifier.h"

#include "worker_thread.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdio>
#include <deque>
#include <mutex>

namespace ostrel {
namespace {
std::mutex g_mx;
Notifier g_notifier;

// Boxes asked for on other threads, for the main thread to show. They wait
// here under g_mx, and the queued call carries nothing: Qt's event queue
// orders the threads with locks a thread checker cannot see.
struct PendingBox {
    QString caption, text;
    BoxIcon icon = BoxIcon::Error;
};
std::deque<PendingBox> g_pending;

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

// One box per queued call, in the order they were asked for.
void ShowPendingBoxes() {
    PendingBox box;
    {
        std::lock_guard lk(g_mx);
        if (g_pending.empty()) return;
        box = std::move(g_pending.front());
        g_pending.pop_front();
    }
    RunNotifier(box.caption, box.text, box.icon);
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
    {
        std::lock_guard lk(g_mx);
        g_pending.push_back({caption, text, icon});
    }
    QMetaObject::invokeMethod(app, [] { ShowPendingBoxes(); }, Qt::QueuedConnection);
}

}  // namespace ostrel
