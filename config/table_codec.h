// The parser and the writer that a file table drives.
//
// The parser reads every key of the table through the profile layer's view of
// the loaded file: a missing key takes its default; a key that is there with
// an empty value reads as empty text (or as 0 for an integer).
//
// The writer starts from the file as loaded. It writes every section of the
// table in table order, each with its keys in table order in their written
// forms, then the lines of that section it does not know (other keys,
// comments) byte for byte, then the empty line that closes the section.
// Lines before the first section stay at the top (less blank ones); sections
// it does not know follow the known ones byte for byte. Every line it writes
// ends with CR LF, and the file begins with no byte-order mark. A known key
// that the file holds twice is written once.
//
// A key whose control still holds what the parser read is written as the
// file held it, whatever the page made of it, or not at all when the file
// lacked it (the page's default for it is the client's, not the device's);
// only the keys the operator changed are written in the page's form. A
// section the file lacked is written only for a key the operator changed.
//
// A combo shows a value outside its list as an item of its own after the
// list's, and a spin editor a value it cannot hold (outside its range,
// minutes between two hours) as ShownAs, so the page shows what the device
// holds.
#pragma once

#include "config/config_values.h"
#include "config/key_table.h"
#include "platform/profile.h"

#include <QByteArray>

namespace ostrel::config {

ConfigValues ReadTable(const FileTable& table, const profile::IniView& file);

// `controls` may hold only some of the table's controls; the others write
// what the parser read from `loaded`.
QByteArray WriteTable(const FileTable& table, const profile::IniView& loaded, const ConfigValues& controls);

// A key name of the timetable: a decimal line number without leading zeros.
bool IsTimetableKey(const QString& name);

}  // namespace ostrel::config
