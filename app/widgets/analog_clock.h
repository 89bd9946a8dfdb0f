// A round clock face with hour, minute and second hands, set from outside
// (the device clock), never from the PC's own clock.
#pragma once

#include <QTime>
#include <QWidget>

namespace ostrel {

class AnalogClock : public QWidget {
    Q_OBJECT
public:
    explicit AnalogClock(QWidget* parent = nullptr);

    void SetTime(int hour, int minute, int second);
    QTime Time() const { return time_; }

    QSize sizeHint() const override { return QSize(120, 120); }
    QSize minimumSizeHint() const override { return QSize(60, 60); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTime time_{0, 0, 0};
};

}  // namespace ostrel
