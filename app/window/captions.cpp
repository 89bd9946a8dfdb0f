/*
 * Finds a control of a window by objectName and reads or sets the caption it shows. SetCaption and
 * Caption test the control's type in the same order, so a control is written and read through the
 * same property. A widget of none of the listed types is captioned as a window, a file dialog, or
 * the page of a tab control, through OwningTabs.
 */
#include "app/window/captions.h"

#include <QAbstractButton>
#include <QAction>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTabWidget>

namespace ostrel::ui {
namespace {

// The tab control that shows `page` as one of its pages, or null.
QTabWidget* OwningTabs(const QWidget* page) {
    // A QTabWidget keeps its pages in an inner QStackedWidget, so a page's parent is that stack
    // and the stack's parent is the tab control.
    auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
    return stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
}

}  // namespace

QObject* FindControl(QWidget* window, const char* name) {
    const QString wanted = QString::fromLatin1(name);
    // findChild searches only below the window, so the window's own name is checked first.
    if (window->objectName() == wanted) return window;
    return window->findChild<QObject*>(wanted);
}

void SetCaption(QObject* control, const QString& text) {
    // QMenu and QGroupBox are also QWidgets, so they are tested before the generic widget branch,
    // which would give them a window or tab caption instead.
    if (auto* b = qobject_cast<QAbstractButton*>(control)) return b->setText(text);
    if (auto* l = qobject_cast<QLabel*>(control)) return l->setText(text);
    if (auto* a = qobject_cast<QAction*>(control)) return a->setText(text);
    if (auto* m = qobject_cast<QMenu*>(control)) return m->setTitle(text);
    if (auto* g = qobject_cast<QGroupBox*>(control)) return g->setTitle(text);
    if (auto* w = qobject_cast<QWidget*>(control)) {
        // A QFileDialog takes a window title even when it is not a top-level window; any other
        // control of no listed type is left unchanged.
        if (w->isWindow() || qobject_cast<QFileDialog*>(w)) return w->setWindowTitle(text);
        if (QTabWidget* tabs = OwningTabs(w)) return tabs->setTabText(tabs->indexOf(w), text);
    }
}

QString Caption(const QObject* control) {
    if (auto* b = qobject_cast<const QAbstractButton*>(control)) return b->text();
    if (auto* l = qobject_cast<const QLabel*>(control)) return l->text();
    if (auto* a = qobject_cast<const QAction*>(control)) return a->text();
    if (auto* m = qobject_cast<const QMenu*>(control)) return m->title();
    if (auto* g = qobject_cast<const QGroupBox*>(control)) return g->title();
    if (auto* w = qobject_cast<const QWidget*>(control)) {
        if (w->isWindow() || qobject_cast<const QFileDialog*>(w)) return w->windowTitle();
        if (QTabWidget* tabs = OwningTabs(w)) return tabs->tabText(tabs->indexOf(const_cast<QWidget*>(w)));
    }
    // Empty when no type matches or the widget is not a tab page.
    return QString();
}

}  // namespace ostrel::ui
