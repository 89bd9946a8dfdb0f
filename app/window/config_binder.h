// Moves the values of a configuration file model (config::ConfigValues,
// keyed by control name) into the window's controls and back, finding each
// control by its objectName. Line edits take Text, check boxes Checked, combo
// boxes Index (and Items when the model lists them), spin boxes Number within
// Minimum..Maximum (a DeviceSpinBox shows ShownAs for it), plain-text editors
// Lines; every control takes Enabled unless it keeps its own (KeepEnabled).
#pragma once

#include "config/config_values.h"

#include <QStringList>
#include <QWidget>

#include <vector>

namespace ostrel {

// The controls of type T named in `names` below `root`, in that order;
// names without such a control are skipped.
template <class T = QWidget>
std::vector<T*> FindControls(const QWidget* root, const QStringList& names) {
    std::vector<T*> out;
    for (const QString& name : names)
        if (T* w = root->findChild<T*>(name)) out.push_back(w);
    return out;
}

// Fills the controls named in `values` below `root`; names without a control
// are skipped.
void ShowConfigValues(QWidget* root, const config::ConfigValues& values);

// What the controls named in `shape` hold now, each as the kind `shape`
// gives it. A control that is missing, or is not of that kind, is left out,
// so a writer falls back to the value it loaded. A control that still holds
// what it showed when ShowConfigValues filled it reads as the value it was
// given, even where the widget could not hold that value as it was.
config::ConfigValues ReadConfigValues(const QWidget* root, const config::ConfigValues& shape);

// Empties the controls named in `shape`: no text, unchecked, no item (of
// the items `shape` lists, where it lists them), 0.
void EmptyConfigControls(QWidget* root, const config::ConfigValues& shape);

}  // namespace ostrel
