// The spin box that shows a device's value it cannot hold.
#include "app/widgets/device_spin_box.h"

#include <QLineEdit>

namespace ostrel {

DeviceSpinBox::DeviceSpinBox(QWidget* parent) : QSpinBox(parent) {
    // Whatever the operator types or the program sets, the box's own value
    // is shown from then on.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
        if (!shownAs_.isEmpty()) shownAs_.clear();
    });
    connect(this, &QSpinBox::valueChanged, this, [this](int value) {
        if (value != held_) DropShownAs();
    });
}

void DeviceSpinBox::SetValueShownAs(int value, const QString& text) {
    shownAs_.clear();
    setValue(value);
    held_ = this->value();
    shownAs_ = text;
    setValue(held_);  // shows the text: an unchanged value still renews the editor's text
}

void DeviceSpinBox::DropShownAs() {
    if (shownAs_.isEmpty()) return;
    shownAs_.clear();
    setValue(value());
}

QString DeviceSpinBox::textFromValue(int value) const {
    if (!shownAs_.isEmpty() && value == held_) return shownAs_;
    return QSpinBox::textFromValue(value);
}

int DeviceSpinBox::valueFromText(const QString& text) const {
    if (!shownAs_.isEmpty() && text == shownAs_) return held_;
    return QSpinBox::valueFromText(text);
}

QValidator::State DeviceSpinBox::validate(QString& input, int& pos) const {
    if (!shownAs_.isEmpty() && input == shownAs_) return QValidator::Acceptable;
    return QSpinBox::validate(input, pos);
}

void DeviceSpinBox::stepBy(int steps) {
    DropShownAs();
    QSpinBox::stepBy(steps);
}

}  // namespace ostrel
