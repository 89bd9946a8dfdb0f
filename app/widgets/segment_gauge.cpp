#include "app/widgets/segment_gauge.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace ostrel {

SegmentGauge::SegmentGauge(Qt::Orientation orientation, QWidget* parent) : QWidget(parent), orientation_(orientation) {
    // It paints every pixel it covers: nothing behind it is painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(orientation == Qt::Horizontal ? QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed)
                                                : QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding));
}

void SegmentGauge::SetValue(int value) {
    value = std::clamp(value, 0, maximum_);
    if (value == value_) return;
    const int before = FilledPixels(value_);
    const int after = FilledPixels(value);
    value_ = value;
    // Only the bar between its old and its new edge looks different: a
    // level meter moves at every tick, and a repaint of the whole bar each
    // time costs more than the sound it shows.
    if (before != after) update(SpanRect(std::min(before, after), std::max(before, after)));
}

QRect SegmentGauge::Inner() const { return rect().adjusted(0, 0, -1, -1).adjusted(2, 2, -1, -1); }

int SegmentGauge::FilledPixels(int units) const {
    const QRect inner = Inner();
    const int length = orientation_ == Qt::Horizontal ? inner.width() : inner.height();
    if (length <= 0) return 0;
    const int pixels = int(qint64(std::clamp(units, 0, maximum_)) * length / maximum_);
    // Blocks light whole cells (3 pixels and a gap), the nearest to the value.
    return blocks_ ? std::min((pixels + 2) / 4 * 4, length) : pixels;
}

QRect SegmentGauge::SpanRect(int from, int to) const {
    const QRect inner = Inner();
    if (orientation_ == Qt::Horizontal) return QRect(inner.left() + from, inner.top(), to - from, inner.height());
    return QRect(inner.left(), inner.bottom() + 1 - to, inner.width(), to - from);
}

void SegmentGauge::SetMaximum(int maximum) {
    maximum = std::max(1, maximum);
    if (maximum == maximum_) return;
    maximum_ = maximum;
    value_ = std::min(value_, maximum_);
    update();
}

void SegmentGauge::SetThreshold(int threshold) {
    if (threshold == threshold_) return;
    threshold_ = threshold;
    update();
}

void SegmentGauge::SetFirstColor(const QColor& color) {
    if (color == first_) return;
    first_ = color;
    update();
}

void SegmentGauge::SetSecondColor(const QColor& color) {
    if (color == second_) return;
    second_ = color;
    update();
}

void SegmentGauge::SetBlocks(bool blocks) {
    if (blocks == blocks_) return;
    blocks_ = blocks;
    update();
}

QSize SegmentGauge::sizeHint() const { return orientation_ == Qt::Horizontal ? QSize(120, 12) : QSize(12, 100); }
QSize SegmentGauge::minimumSizeHint() const { return orientation_ == Qt::Horizontal ? QSize(20, 6) : QSize(6, 20); }

void SegmentGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    p.setPen(QColor(0x5a, 0x66, 0x73));
    p.setBrush(QColor(0x23, 0x2a, 0x31));
    p.drawRect(frame);
    const QRect inner = Inner();
    if (inner.width() <= 0 || inner.height() <= 0) return;
    const bool horizontal = orientation_ == Qt::Horizontal;
    const int filled = FilledPixels(value_);
    const int split = FilledPixels(threshold_);

    // One shading across the bar per colour, the same for every cell.
    auto shade = [&](const QColor& color) {
        QLinearGradient g(horizontal ? QPointF(0, inner.top()) : QPointF(inner.left(), 0),
                          horizontal ? QPointF(0, inner.bottom()) : QPointF(inner.right(), 0));
        g.setColorAt(0, color.lighter(135));
        g.setColorAt(0.5, color);
        g.setColorAt(1, color.darker(130));
        return QBrush(g);
    };
    const QBrush firstBrush = shade(first_), secondBrush = shade(second_);
    // A span [from, to) of the scale, in pixels from the start of the bar.
    auto fill = [&](int from, int to, const QBrush& brush) {
        if (to > from) p.fillRect(SpanRect(from, to), brush);
    };
    p.setPen(Qt::NoPen);
    if (!blocks_) {
        fill(0, std::min(filled, split), firstBrush);
        fill(std::max(0, split), filled, secondBrush);
        return;
    }
    // Cells of 3 pixels with a 1-pixel gap.
    for (int at = 0; at < filled; at += 4) {
        const int end = std::min(at + 3, filled);
        fill(at, end, at < split ? firstBrush : secondBrush);
    }
}

}  // namespace ostrel
