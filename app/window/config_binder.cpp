// Configuration values in and out of the window's controls.
#include "app/window/config_binder.h"

#include "app/widgets/device_spin_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace ostrel {

namespace {

using config::ControlKind;
using config::ControlValue;

// A widget may hold a value otherwise than it was given: a line edit cuts
// at its maximum length, a plain-text editor turns no-break spaces into
// blanks and no lines into one empty line, a combo shows no item for an
// index past its list, a spin box keeps within its range. So each filled
// widget keeps the value it was given and what it gave back right after;
// while it still gives back the same, the operator has not touched it and it
// reads as the value it was given.
constexpr char kGiven[] = "ostrelConfigGiven";
constexpr char kShown[] = "ostrelConfigShown";

QVariant Field(const ControlValue& v) {
    switch (v.Kind) {
        case ControlKind::Text: return v.Text;
        case ControlKind::Check: return v.Checked;
        case ControlKind::Combo: return v.Index;
        case ControlKind::Spin: return v.Number;
        case ControlKind::Lines: return v.Lines;
    }
    return {};
}

void SetField(ControlValue& v, const QVariant& f) {
    switch (v.Kind) {
        case ControlKind::Text: v.Text = f.toString(); break;
        case ControlKind::Check: v.Checked = f.toBool(); break;
        case ControlKind::Combo: v.Index = f.toInt(); break;
        case ControlKind::Spin: v.Number = f.toInt(); break;
        case ControlKind::Lines: v.Lines = f.toStringList(); break;
    }
}

QWidget* Find(const QWidget* root, const QString& name) {
    if (root->objectName() == name) return const_cast<QWidget*>(root);
    return root->findChild<QWidget*>(name);
}

void Show(QWidget* w, const ControlValue& v) {
    switch (v.Kind) {
        case ControlKind::Text:
            if (auto* e = qobject_cast<QLineEdit*>(w)) {
                e->setText(v.Text);
                e->setCursorPosition(0);  // a long template shows from its start
            }
            break;
        case ControlKind::Check:
            if (auto* c = qobject_cast<QCheckBox*>(w)) c->setChecked(v.Checked);
            break;
        case ControlKind::Combo:
            if (auto* c = qobject_cast<QComboBox*>(w)) {
                if (!v.Items.isEmpty()) {
                    c->clear();
                    c->addItems(v.Items);
                }
                c->setCurrentIndex(v.Index >= 0 && v.Index < c->count() ? v.Index : -1);
            }
            break;
        case ControlKind::Spin:
            if (auto* s = qobject_cast<QSpinBox*>(w)) {
                if (v.Minimum < v.Maximum) s->setRange(v.Minimum, v.Maximum);
                // The device's value where the box cannot hold it.
                if (auto* d = qobject_cast<DeviceSpinBox*>(s))
                    d->SetValueShownAs(v.Number, v.ShownAs);
                else
                    s->setValue(v.Number);
            }
            break;
        case ControlKind::Lines:
            if (auto* e = qobject_cast<QPlainTextEdit*>(w)) e->setPlainText(v.Lines.join(u'\n'));
            break;
    }
    if (!v.KeepEnabled) w->setEnabled(v.Enabled);
}

bool ReadWidget(const QWidget* w, ControlValue& v) {
    switch (v.Kind) {
        case ControlKind::Text:
            if (auto* e = qobject_cast<const QLineEdit*>(w)) {
                v.Text = e->text();
                return true;
            }
            return false;
        case ControlKind::Check:
            if (auto* c = qobject_cast<const QCheckBox*>(w)) {
                v.Checked = c->isChecked();
                return true;
            }
            return false;
        case ControlKind::Combo:
            if (auto* c = qobject_cast<const QComboBox*>(w)) {
                v.Index = c->currentIndex();
                return true;
            }
            return false;
        case ControlKind::Spin:
            if (auto* s = qobject_cast<const QSpinBox*>(w)) {
                v.Number = s->value();
                return true;
            }
            return false;
        case ControlKind::Lines:
            if (auto* e = qobject_cast<const QPlainTextEdit*>(w)) {
                v.Lines = e->toPlainText().split(u'\n');
                return true;
            }
            return false;
    }
    return false;
}

void Remember(QWidget* w, const ControlValue& given) {
    ControlValue shown = given;
    if (!ReadWidget(w, shown)) return;
    w->setProperty(kGiven, Field(given));
    w->setProperty(kShown, Field(shown));
}

void Forget(QWidget* w) {
    w->setProperty(kGiven, QVariant());
    w->setProperty(kShown, QVariant());
}

bool Read(const QWidget* w, ControlValue& v) {
    if (!ReadWidget(w, v)) return false;
    const QVariant shown = w->property(kShown), now = Field(v);
    if (shown.isValid() && shown.metaType() == now.metaType() && shown == now) SetField(v, w->property(kGiven));
    return true;
}

}  // namespace

void ShowConfigValues(QWidget* root, const config::ConfigValues& values) {
    for (const auto& [name, value] : values)
        if (QWidget* w = Find(root, name)) {
            Show(w, value);
            Remember(w, value);
        }
}

config::ConfigValues ReadConfigValues(const QWidget* root, const config::ConfigValues& shape) {
    config::ConfigValues out;
    for (const auto& [name, value] : shape) {
        const QWidget* w = Find(root, name);
        ControlValue v = value;
        if (w && Read(w, v)) out.Set(name, v);
    }
    return out;
}

void EmptyConfigControls(QWidget* root, const config::ConfigValues& shape) {
    for (const auto& [name, value] : shape) {
        QWidget* w = Find(root, name);
        if (!w) continue;
        Forget(w);
        if (auto* e = qobject_cast<QLineEdit*>(w)) e->clear();
        else if (auto* c = qobject_cast<QCheckBox*>(w)) c->setChecked(false);
        else if (auto* c = qobject_cast<QComboBox*>(w)) {
            // No item of the last load's own (a device's value outside the list) stays.
            if (!value.Items.isEmpty()) {
                c->clear();
                c->addItems(value.Items);
            }
            c->setCurrentIndex(-1);
        } else if (auto* d = qobject_cast<DeviceSpinBox*>(w))
            d->SetValueShownAs(std::max(0, d->minimum()), QString());
        else if (auto* s = qobject_cast<QSpinBox*>(w)) s->setValue(std::max(0, s->minimum()));
        else if (auto* e = qobject_cast<QPlainTextEdit*>(w)) e->clear();
    }
}

}  // namespace ostrel
