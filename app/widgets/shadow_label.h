// A label whose text carries a one-pixel coloured shadow. The sensor
// displays turn the shadow red while a value is under its threshold.
#pragma once

#include <QColor>
#include <QLabel>

namespace ostrel {

class ShadowLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QColor shadowColor READ ShadowColor WRITE SetShadowColor)
public:
    explicit ShadowLabel(const QString& text = QString(), QWidget* parent = nullptr);

    QColor ShadowColor() const { return shadow_; }
    void SetShadowColor(const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor shadow_ = Qt::black;
};

}  // namespace ostrel
