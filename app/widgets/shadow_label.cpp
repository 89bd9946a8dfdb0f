/*
 * Paints the text twice: first in the shadow colour shifted one pixel right and down, then in the
 * palette's colour in its place. The size hints add one pixel each way for that shift and keep an
 * empty label one line tall.
 */
#include "app/widgets/shadow_label.h"

#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace ostrel {

ShadowLabel::ShadowLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void ShadowLabel::SetShadowColor(const QColor& color) {
    if (shadow_ == color) return;
    shadow_ = color;
    update();
}

// An empty label keeps the height of one line, so that rows do not jump
// when a value arrives.
QSize ShadowLabel::sizeHint() const {
    QSize s = QLabel::sizeHint() + QSize(1, 1);
    s.setHeight(std::max(s.height(), fontMetrics().height() + 1));
    return s;
}
QSize ShadowLabel::minimumSizeHint() const {
    QSize s = QLabel::minimumSizeHint() + QSize(1, 1);
    s.setHeight(std::max(s.height(), fontMetrics().height() + 1));
    return s;
}

void ShadowLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Right and bottom come in one more pixel, so the shifted shadow stays inside the rect.
    QRect r = contentsRect().adjusted(margin(), margin(), -margin() - 1, -margin() - 1);
    int flags = int(alignment());
    if (wordWrap()) flags |= Qt::TextWordWrap;
    const QString shown = text();
    p.setFont(font());
    QColor shadow = shadow_;
    // A disabled label gets a faded shadow and the disabled palette colour for its text.
    if (!isEnabled()) shadow.setAlpha(90);
    p.setPen(shadow);
    p.drawText(r.translated(1, 1), flags, shown);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    p.drawText(r, flags, shown);
}

}  // namespace ostrel
