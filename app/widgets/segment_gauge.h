// A bar gauge on a 0..max scale with two colour segments: the fill below the
// threshold takes the first colour, the fill from the threshold on the
// second. Held full with the threshold at the top it is a one-colour lamp.
// The block style draws the fill as separate cells, like a level meter.
#pragma once

#include <QColor>
#include <QWidget>

namespace ostrel {

class SegmentGauge : public QWidget {
    Q_OBJECT
public:
    explicit SegmentGauge(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

    // The value is limited to 0..Maximum().
    void SetValue(int value);
    int Value() const { return value_; }
    void SetMaximum(int maximum);
    int Maximum() const { return maximum_; }
    // Boundary between the two segments, in scale units.
    void SetThreshold(int threshold);
    int Threshold() const { return threshold_; }
    void SetFirstColor(const QColor& color);
    QColor FirstColor() const { return first_; }
    void SetSecondColor(const QColor& color);
    QColor SecondColor() const { return second_; }
    void SetBlocks(bool blocks);
    Qt::Orientation Orientation() const { return orientation_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The bar inside its frame; the pixels of the scale filled at a value;
    // a span [from, to) of the scale in pixels from the start of the bar.
    QRect Inner() const;
    int FilledPixels(int units) const;
    QRect SpanRect(int from, int to) const;

    Qt::Orientation orientation_;
    int value_ = 0;
    int maximum_ = 100;
    int threshold_ = 0;
    QColor first_{0x2e, 0xa0, 0x43};
    QColor second_{0x2e, 0xa0, 0x43};
    bool blocks_ = false;
};

}  // namespace ostrel
