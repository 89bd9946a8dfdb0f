// What the configuration pages' controls hold, without widgets: one value per
// control name, as a file parser fills them and a file writer reads them. The
// window copies these into its controls after a load and back before Apply.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace ostrel::config {

enum class ControlKind {
    Text,   // line edit: Text
    Check,  // check box: Checked
    Combo,  // drop-down list: Index into Items, -1 for no selection
    Spin,   // spin editor: Number, within Minimum..Maximum
    Lines,  // multi-line editor: Lines, one entry per line
};

struct ControlValue {
    ControlKind Kind = ControlKind::Text;
    QString Text;
    bool Checked = false;
    int Index = -1;
    // Combo: the items to list, in order; empty for a combo whose items the
    // window keeps itself.
    QStringList Items;
    int Number = 0;
    int Minimum = 0, Maximum = 0;
    // Spin: what the editor shows while it holds Number as loaded, where
    // Number cannot hold the device's value; empty: Number itself.
    QString ShownAs;
    QStringList Lines;
    bool Enabled = true;
    bool KeepEnabled = false;  // the control's enabled state is not the file's: Enabled is not applied

    bool operator==(const ControlValue&) const = default;
};

// Whether two values of a control hold the same: the field of their kind
// only (a combo's items follow the language, enabled states the page);
// values of two kinds never do.
bool SameHeldValue(const ControlValue& a, const ControlValue& b);

// Values keyed by control name, in the order the controls were added.
class ConfigValues {
public:
    using Entry = std::pair<QString, ControlValue>;

    // Adds a control, or replaces the value of one that is there.
    void Set(const QString& control, ControlValue value);
    // Room for this many controls in all.
    void Reserve(qsizetype controls);
    const ControlValue* Find(const QString& control) const;
    bool Has(const QString& control) const { return Find(control) != nullptr; }
    QStringList Names() const;

    // An unknown control reads as an empty value of its kind (Index -1) and
    // as not enabled.
    QString Text(const QString& control) const;
    bool Checked(const QString& control) const;
    int Index(const QString& control) const;
    int Number(const QString& control) const;
    QStringList Lines(const QString& control) const;
    bool Enabled(const QString& control) const;

    // Each setter changes a control that is there and returns false for any
    // other name, so a misspelt name never adds a control.
    bool SetText(const QString& control, const QString& text);
    bool SetChecked(const QString& control, bool checked);
    bool SetIndex(const QString& control, int index);
    bool SetNumber(const QString& control, int number);
    bool SetLines(const QString& control, const QStringList& lines);
    bool SetEnabled(const QString& control, bool enabled);

    std::vector<Entry>::const_iterator begin() const { return values_.begin(); }
    std::vector<Entry>::const_iterator end() const { return values_.end(); }

    bool operator==(const ConfigValues&) const = default;

private:
    ControlValue* FindMutable(const QString& control);

    std::vector<Entry> values_;
    QHash<QString, qsizetype> index_;  // control name -> its entry in values_
};

// Whether a password editor shows '*' for its text: the administrator
// password always; the e-mail, FTP and Icecast passwords unless the text is
// an alias reference (begins with "$"); every other editor never.
bool EchoMasked(const QString& control, const QString& text);

}  // namespace ostrel::config
