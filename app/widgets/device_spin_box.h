// A spin box that can show a value it cannot hold: a device's setting
// outside the box's range, or between two of its steps (90 minutes in a box
// of whole hours). Given with SetValueShownAs, that text stands for the
// value the box holds until the operator steps or types; from then on the
// box shows its own value.
#pragma once

#include <QSpinBox>
#include <QString>

namespace ostrel {

class DeviceSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit DeviceSpinBox(QWidget* parent = nullptr);

    // Holds `value` (kept within the range), shown as `text`; an empty text
    // shows the value itself.
    void SetValueShownAs(int value, const QString& text);
    // The text shown for the value held; empty once the box shows its own.
    QString ShownAs() const { return shownAs_; }

protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& input, int& pos) const override;
    void stepBy(int steps) override;

private:
    void DropShownAs();

    QString shownAs_;
    int held_ = 0;
};

}  // namespace ostrel
