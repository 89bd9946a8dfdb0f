// The control value set of the configuration pages.
#include "config/config_values.h"

namespace ostrel::config {

// Each kind compares only its own field, so two combos both at Index 2 are the same even when
// their Items are captions in different languages.
bool SameHeldValue(const ControlValue& a, const ControlValue& b) {
    if (a.Kind != b.Kind) return false;
    switch (a.Kind) {
        case ControlKind::Text: return a.Text == b.Text;
        case ControlKind::Check: return a.Checked == b.Checked;
        case ControlKind::Combo: return a.Index == b.Index;
        case ControlKind::Spin: return a.Number == b.Number;
        case ControlKind::Lines: return a.Lines == b.Lines;
    }
    // Reached only for a Kind outside the five enumerators, which then matches nothing.
    return false;
}

// Replacing in place keeps a control at the position where it was first added; only a new control
// is appended.
void ConfigValues::Set(const QString& control, ControlValue value) {
    if (ControlValue* v = FindMutable(control)) {
        *v = std::move(value);
        return;
    }
    // The index is taken before the append: with two controls held, the third gets position 2, the
    // slot emplace_back then fills.
    index_.insert(control, qsizetype(values_.size()));
    values_.emplace_back(control, std::move(value));
}

// Find and FindMutable return pointers into values_, which a Set that adds a control can move when
// the vector grows; room reserved here keeps them valid up to this count.
void ConfigValues::Reserve(qsizetype controls) {
    values_.reserve(size_t(controls));
    index_.reserve(controls);
}

// The hash gives the entry's position, and the pointer is to the value half of that vector entry.
const ControlValue* ConfigValues::Find(const QString& control) const {
    const auto it = index_.constFind(control);
    return it == index_.constEnd() ? nullptr : &values_[size_t(*it)].second;
}

ControlValue* ConfigValues::FindMutable(const QString& control) {
    const auto it = index_.constFind(control);
    return it == index_.constEnd() ? nullptr : &values_[size_t(*it)].second;
}

QStringList ConfigValues::Names() const {
    QStringList out;
    for (const Entry& e : values_) out << e.first;
    return out;
}

QString ConfigValues::Text(const QString& control) const {
    const ControlValue* v = Find(control);
    return v ? v->Text : QString();
}

bool ConfigValues::Checked(const QString& control) const {
    const ControlValue* v = Find(control);
    return v && v->Checked;
}

// -1 for an unknown control, the same value a combo with no selection holds.
int ConfigValues::Index(const QString& control) const {
    const ControlValue* v = Find(control);
    return v ? v->Index : -1;
}

int ConfigValues::Number(const QString& control) const {
    const ControlValue* v = Find(control);
    return v ? v->Number : 0;
}

QStringList ConfigValues::Lines(const QString& control) const {
    const ControlValue* v = Find(control);
    return v ? v->Lines : QStringList();
}

// An unknown control reads as not enabled, unlike a new ControlValue, which starts enabled.
bool ConfigValues::Enabled(const QString& control) const {
    const ControlValue* v = Find(control);
    return v && v->Enabled;
}

// Kind is not checked, so a control of any kind takes the text.
bool ConfigValues::SetText(const QString& control, const QString& text) {
    ControlValue* v = FindMutable(control);
    if (v) v->Text = text;
    return v != nullptr;
}

bool ConfigValues::SetChecked(const QString& control, bool checked) {
    ControlValue* v = FindMutable(control);
    if (v) v->Checked = checked;
    return v != nullptr;
}

bool ConfigValues::SetIndex(const QString& control, int index) {
    ControlValue* v = FindMutable(control);
    if (v) v->Index = index;
    return v != nullptr;
}

bool ConfigValues::SetNumber(const QString& control, int number) {
    ControlValue* v = FindMutable(control);
    if (v) v->Number = number;
    return v != nullptr;
}

bool ConfigValues::SetLines(const QString& control, const QStringList& lines) {
    ControlValue* v = FindMutable(control);
    if (v) v->Lines = lines;
    return v != nullptr;
}

bool ConfigValues::SetEnabled(const QString& control, bool enabled) {
    ControlValue* v = FindMutable(control);
    if (v) v->Enabled = enabled;
    return v != nullptr;
}

// The three editors test the first character only: "$mail" shows plain and "secret" shows masked.
bool EchoMasked(const QString& control, const QString& text) {
    if (control == QLatin1String("sMaskEdit2")) return true;
    if (control == QLatin1String("sEdit12") || control == QLatin1String("sEdit16") ||
        control == QLatin1String("sEdit19"))
        return !text.startsWith(u'$');
    return false;
}

}  // namespace ostrel::config
