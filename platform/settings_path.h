// Where the settings file lives.
#pragma once

#include <QString>

namespace ostrel {

// The user's configuration folder of the program: $XDG_CONFIG_HOME/ostrelfm,
// or ~/.config/ostrelfm when that variable is unset or not absolute.
QString UserConfigFolder();

// Creates the folder and its missing parents; a folder made here is 0700.
// True when the folder exists afterwards.
bool EnsureUserFolder(const QString& path);

// Beside the executable with the extension ".ini" when that folder is
// writable (portable use), else "ostrelfm.ini" in the user's configuration
// folder (created 0700).
QString DefaultSettingsPath();

// The same choice for a given executable and configuration folder.
QString SettingsPathFor(const QString& executablePath, const QString& configFolder);

// Full path of the settings file of this run: DefaultSettingsPath() unless
// set here. Read by the main window and by the connection threads ([proxy]).
QString SettingsPath();
// Points the program (or a test) at another file; empty restores the default.
void SetSettingsPath(const QString& path);

}  // namespace ostrel
