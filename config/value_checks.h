// The values of the configuration pages that the device reads as numbers
// (frequencies, ports, thresholds, times, addresses), checked before Apply
// writes anything: a value the device could not read is refused, with the
// field it stands in and the reason, and nothing is sent.
//
// Only what the operator changed is checked: a value that still holds what
// the loaded file gave goes back as the device wrote it (the writer keeps
// it), so a device's own odd value never blocks an Apply of something else.
#pragma once

#include "config/channel_config.h"
#include "config/config_values.h"
#include "config/network_config.h"
#include "platform/language.h"
#include "platform/profile.h"

#include <QString>

#include <functional>
#include <vector>

namespace ostrel::config {

enum class ValueRule {
    // Decimal digits only, at most a signed 32-bit value (the device reads
    // 32-bit integers); within Minimum..Maximum when Maximum > Minimum.
    WholeNumber,
    // A spin editor's value within Minimum..Maximum.
    SpinRange,
    // A TCP port: a whole number from 1 to 65535.
    Port,
    // A pool of ports "first,count": the first a port, count at least 1,
    // and the last port of the pool still a port.
    PortPool,
    // A decimal number: digits, then optionally "." and digits.
    Decimal,
    // A frequency in MHz: digits, then optionally "." and one or two digits.
    Frequency,
    // Frequency ranges "from-to" separated by ","; from not above to. The
    // editor's lines count as separated by ",". Empty parts are skipped.
    FrequencyRanges,
    // The fragments timer: whole numbers or ranges "a-b" of them,
    // separated by ","; empty parts are skipped.
    MinuteList,
    // A period of the day "hh:mm-hh:mm", hours 00 to 23, minutes 00 to 59.
    DayPeriod,
    // An IPv4 address a.b.c.d, each part 0 to 255; empty is allowed (no
    // address: DHCP for the device's own, none for the others).
    Address,
};

struct ValueCheck {
    const char* Control;
    ValueRule Rule;
    // The label that names the field on the page: a message names the field
    // as the operator sees it (FieldCaption).
    const char* Label;
    TextTwin Where;  // the sub-page (and panel) it stands on
    int Minimum = 0, Maximum = 0;
};

// The text of a field's label (ValueCheck::Label) as the page shows it now.
using FieldCaption = std::function<QString(const char* label)>;

struct ValueProblem {
    QString Control;
    // "<field> (<where>): <reason>." in the chosen language.
    QString Text;
};

// The checks of each file, in the order the pages show the fields.
const std::vector<ValueCheck>& ChannelValueChecks();
const std::vector<ValueCheck>& NetworkValueChecks();

// Why `value` breaks the check's rule, in the chosen language (for example
// "\"abc\" is not a number"); empty when it keeps it.
QString ValueFault(const ValueCheck& check, const ControlValue& value);

// The values of `now` that differ from `before` and break their rule, in
// the order of `checks`. A control missing from `now` is not checked.
std::vector<ValueProblem> CheckChangedValues(const std::vector<ValueCheck>& checks, const ConfigValues& before,
                                             const ConfigValues& now, const FieldCaption& caption);

// What Apply checks: `now` against the file the writer writes over.
std::vector<ValueProblem> CheckChannelApply(const profile::IniView& loaded, const ConfigValues& now,
                                            const ChannelDefaults& defaults, const FieldCaption& caption);
std::vector<ValueProblem> CheckNetworkApply(const profile::IniView& loaded, const ConfigValues& now,
                                            const NetworkDefaults& defaults, const FieldCaption& caption);

// The message of a refused Apply: that nothing was sent, an empty line,
// then one line per problem, each after a bullet.
QString RefusedApplyText(const std::vector<ValueProblem>& problems);

}  // namespace ostrel::config
