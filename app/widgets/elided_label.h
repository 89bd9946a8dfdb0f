// A one-line label for texts that may be longer than its room (the status
// line): a text that does not fit ends in "…" where it is cut, rather than
// being clipped inside a letter, and its tool tip then holds it whole.
// text() is always the whole text.
#pragma once

#include <QLabel>

namespace ostrel {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // The text as drawn now.
    QString Shown() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect TextRect() const;
};

}  // namespace ostrel
