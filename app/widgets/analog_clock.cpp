/*
 * Paints a round clock face whose hands show a time set from outside. SetTime clamps the time and
 * schedules a repaint only when the time changes. paintEvent draws in a logical square from -100
 * to 100 around the centre, scaled to the widget's smaller side: first the face, then 60 marks,
 * then the three hands.
 */
#include "app/widgets/analog_clock.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace ostrel {

AnalogClock::AnalogClock(QWidget* parent) : QWidget(parent) {}

void AnalogClock::SetTime(int hour, int minute, int second) {
    // Clamping keeps the QTime valid; for example, hour 25 becomes 23.
    QTime t(std::clamp(hour, 0, 23), std::clamp(minute, 0, 59), std::clamp(second, 0, 59));
    if (t == time_) return;
    time_ = t;
    update();
}

void AnalogClock::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(width(), height()) - 2;
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(side / 200.0, side / 200.0);

    QRadialGradient face(QPointF(-30, -30), 140);
    face.setColorAt(0, QColor(0xfb, 0xfc, 0xfd));
    face.setColorAt(1, QColor(0xc9, 0xd3, 0xdc));
    p.setPen(QPen(QColor(0x4a, 0x58, 0x66), 4));
    p.setBrush(face);
    p.drawEllipse(QPointF(0, 0), 96, 96);

    const QColor marks = isEnabled() ? QColor(0x2b, 0x35, 0x40) : QColor(0x90, 0x98, 0xa0);
    // Sixty turns of 6 degrees make 360, so the painter ends back at its starting rotation before
    // the hands are drawn. Every fifth mark is longer and thicker.
    for (int i = 0; i < 60; ++i) {
        p.setPen(QPen(marks, i % 5 == 0 ? 4 : 1.5));
        p.drawLine(QPointF(0, i % 5 == 0 ? -78 : -84), QPointF(0, -90));
        p.rotate(6.0);
    }

    auto hand = [&](double angle, double length, double width, const QColor& color) {
        p.save();
        p.rotate(angle);
        p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
        // The line starts 12 units past the centre, giving each hand a short tail.
        p.drawLine(QPointF(0, 12), QPointF(0, -length));
        p.restore();
    };
    // The hour hand moves between the hours: at 3:30, h is 3.5, which gives 105 degrees.
    const double h = time_.hour() % 12 + time_.minute() / 60.0;
    const double m = time_.minute() + time_.second() / 60.0;
    hand(30.0 * h, 50, 7, marks);
    hand(6.0 * m, 74, 4, marks);
    hand(6.0 * time_.second(), 82, 1.5, QColor(0xc0, 0x20, 0x20));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xc0, 0x20, 0x20));
    p.drawEllipse(QPointF(0, 0), 5, 5);
}

}  // namespace ostrel
