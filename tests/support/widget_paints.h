// The paint events of one widget, and the places they covered, while the
// object lives.
#pragma once

#include <QEvent>
#include <QList>
#include <QObject>
#include <QPaintEvent>
#include <QRect>
#include <QWidget>

class WidgetPaints : public QObject {
public:
    explicit WidgetPaints(QWidget* w) : w_(w) { w_->installEventFilter(this); }
    WidgetPaints(const WidgetPaints&) = delete;
    WidgetPaints& operator=(const WidgetPaints&) = delete;

    QList<QRect> areas;  // the bounding rectangle of each paint event, in order
    qsizetype Count() const { return areas.size(); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == w_ && e->type() == QEvent::Paint) areas << static_cast<QPaintEvent*>(e)->region().boundingRect();
        return false;
    }

private:
    QWidget* w_;
};
