// The checks Apply makes before it writes a configuration file.
#include "config/value_checks.h"

#include "config/table_codec.h"
#include "config/text_rules.h"

#include <QRegularExpression>

#include <cstdint>
#include <optional>

namespace ostrel::config {

namespace {

constexpr TextTwin kChannelRecorder{"Channel, recorder", "Канальные, запись"};
constexpr TextTwin kChannelScanner{"Channel, scanner", "Канальные, сканер"};
constexpr TextTwin kEncoderSensors{"Encoder/sensors", "Кодек/датчики"};
constexpr TextTwin kArchivePage{"Archive", "Архив"};
constexpr TextTwin kNetworkPage{"Network", "Сетевые"};
constexpr TextTwin kDateTimePage{"Date/time", "Дата/время"};

// What a field must hold, as a message names it.
TextTwin Expected(ValueRule rule) {
    switch (rule) {
        case ValueRule::WholeNumber:
        case ValueRule::SpinRange: return {"a whole number", "целое число"};
        case ValueRule::Port: return {"a port number from 1 to 65535", "номер порта от 1 до 65535"};
        case ValueRule::PortPool:
            return {"a pool of ports such as 32000,16 (the first port, then how many)",
                    "диапазон портов вида 32000,16 (первый порт и число портов)"};
        case ValueRule::Decimal: return {"a number such as 1.00", "число вида 1.00"};
        case ValueRule::Frequency: return {"a frequency in MHz such as 87.50", "частота в МГц вида 87.50"};
        case ValueRule::FrequencyRanges:
            return {"a frequency range in MHz such as 92.00-108.00", "диапазон частот в МГц вида 92.00-108.00"};
        case ValueRule::MinuteList:
            return {"minutes or a range of minutes such as 15-17", "минуты или диапазон минут вида 15-17"};
        case ValueRule::DayPeriod:
            return {"a period such as 08:00-17:30 (hours 00 to 23, minutes 00 to 59)",
                    "период вида 08:00-17:30 (часы от 00 до 23, минуты от 00 до 59)"};
        case ValueRule::Address: return {"an IP address such as 192.168.1.100", "IP-адрес вида 192.168.1.100"};
    }
    return {"a number", "число"};
}

constexpr TextTwin kEmpty{"it is empty; %1 is needed", "поле пустое, нужно: %1"};
constexpr TextTwin kNotOfForm{"\"%1\" is not %2", "«%1» — не %2"};
constexpr TextTwin kTooLarge{"%1 is too large", "%1 — слишком большое число"};
constexpr TextTwin kOutside{"%1 is not within %2 to %3", "%1 — вне пределов от %2 до %3"};
constexpr TextTwin kReversed{"the range \"%1\" starts above its end", "диапазон «%1» начинается выше своего конца"};
constexpr TextTwin kPoolPastEnd{"the pool \"%1\" goes past port 65535", "диапазон «%1» выходит за порт 65535"};
constexpr TextTwin kProblemLine{"%1 (%2): %3.", "%1 (%2): %3."};
constexpr TextTwin kRefused{"Nothing was sent to the device. Correct these values, then press Apply again:",
                            "На устройство ничего не отправлено. Исправьте значения и снова нажмите «Применить»:"};

// A typed value quoted in a message: a long one shows its start.
QString Quoted(const QString& text) {
    constexpr int kShown = 40;
    return text.size() <= kShown ? text : text.left(kShown) + QChar(0x2026);
}

QString NotOfForm(const QString& text, ValueRule rule) {
    return kNotOfForm.Pick().arg(Quoted(text), Expected(rule).Pick());
}

bool AllDigits(const QString& s) {
    if (s.isEmpty()) return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// The value of a digit string, when it fits a signed 32-bit integer.
std::optional<int> WholeValue(const QString& digits) {
    qsizetype first = 0;
    while (first + 1 < digits.size() && digits[first] == u'0') ++first;
    if (digits.size() - first > 10) return std::nullopt;
    const qint64 v = digits.mid(first).toLongLong();
    if (v > INT32_MAX) return std::nullopt;
    return int(v);
}

bool IsFrequency(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[0-9]+(\\.[0-9]{1,2})?$"));
    return re.match(s).hasMatch();
}

bool IsDecimal(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"));
    return re.match(s).hasMatch();
}

bool IsPort(const QString& s) {
    if (!AllDigits(s)) return false;
    const std::optional<int> v = WholeValue(s);
    return v && *v >= 1 && *v <= 65535;
}

bool IsAddress(const QString& s) {
    const QStringList parts = s.split(u'.');
    if (parts.size() != 4) return false;
    for (const QString& p : parts)
        if (!AllDigits(p) || p.size() > 3 || p.toInt() > 255) return false;
    return true;
}

bool IsDayPeriod(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^([0-9]{2}):([0-9]{2})-([0-9]{2}):([0-9]{2})$"));
    const QRegularExpressionMatch m = re.match(s);
    if (!m.hasMatch()) return false;
    return m.captured(1).toInt() <= 23 && m.captured(2).toInt() <= 59 && m.captured(3).toInt() <= 23 &&
           m.captured(4).toInt() <= 59;
}

// The parts of a list separated by ",", each without blanks at its ends;
// empty parts are left out.
QStringList ListParts(const QString& text) {
    QStringList out;
    for (const QString& p : text.split(u','))
        if (const QString t = p.trimmed(); !t.isEmpty()) out << t;
    return out;
}

// A part "a-b" split at its one "-", both halves trimmed; nothing when it
// has none or more than one.
std::optional<std::pair<QString, QString>> RangeHalves(const QString& part) {
    const QStringList halves = part.split(u'-');
    if (halves.size() != 2) return std::nullopt;
    return std::pair{halves[0].trimmed(), halves[1].trimmed()};
}

QString FrequencyRangesFault(const QString& text) {
    for (const QString& part : ListParts(text)) {
        const auto halves = RangeHalves(part);
        if (!halves || !IsFrequency(halves->first) || !IsFrequency(halves->second))
            return NotOfForm(part, ValueRule::FrequencyRanges);
        if (halves->first.toDouble() > halves->second.toDouble()) return kReversed.Pick().arg(Quoted(part));
    }
    return QString();
}

QString MinuteListFault(const QString& text) {
    for (const QString& part : ListParts(text)) {
        const auto halves = RangeHalves(part);
        const bool ok = halves ? AllDigits(halves->first) && AllDigits(halves->second) && WholeValue(halves->first) &&
                                     WholeValue(halves->second)
                               : AllDigits(part) && WholeValue(part);
        if (!ok) return NotOfForm(part, ValueRule::MinuteList);
    }
    return QString();
}

QString PortPoolFault(const QString& text) {
    const QStringList parts = text.split(u',');
    if (parts.size() != 2) return NotOfForm(text, ValueRule::PortPool);
    const QString first = parts[0].trimmed(), count = parts[1].trimmed();
    if (!IsPort(first) || !AllDigits(count)) return NotOfForm(text, ValueRule::PortPool);
    const std::optional<int> n = WholeValue(count);
    if (!n || *n < 1) return NotOfForm(text, ValueRule::PortPool);
    if (qint64(first.toInt()) + *n - 1 > 65535) return kPoolPastEnd.Pick().arg(Quoted(text));
    return QString();
}

QString WholeNumberFault(const ValueCheck& check, const QString& text) {
    if (!AllDigits(text)) return NotOfForm(text, check.Rule);
    const std::optional<int> v = WholeValue(text);
    if (!v) return kTooLarge.Pick().arg(Quoted(text));
    if (check.Maximum > check.Minimum && (*v < check.Minimum || *v > check.Maximum))
        return kOutside.Pick().arg(*v).arg(check.Minimum).arg(check.Maximum);
    return QString();
}

// The text a value is written from, as the writer takes it: a multi-line
// editor's lines joined by ",", each line as one value.
QString WrittenText(const ControlValue& v) {
    if (v.Kind != ControlKind::Lines) return ValueAsRead(v.Text, 0);
    QStringList parts;
    for (const QString& entry : v.Lines)
        for (const QString& line : entry.split(u'\n'))
            if (const QString p = ValueAsRead(line, 0); !p.isEmpty()) parts << p;
    return parts.join(u',');
}

}  // namespace

const std::vector<ValueCheck>& ChannelValueChecks() {
    static const std::vector<ValueCheck> checks = {
        {"sEdit42", ValueRule::Frequency, "sLabel57", kChannelRecorder},
        {"sEdit43", ValueRule::MinuteList, "sLabel59", kChannelRecorder},
        {"sEdit71", ValueRule::DayPeriod, "sLabel74", kChannelRecorder},
        {"sRichEdit2", ValueRule::FrequencyRanges, "sLabel60", kChannelScanner},
        {"sEdit62", ValueRule::WholeNumber, "sLabel61", kChannelScanner},
        {"sEdit53", ValueRule::WholeNumber, "sLabel62", kChannelScanner},
        {"sSpinEdit8", ValueRule::SpinRange, "sLabel63", kChannelScanner, 0, 100},
        {"sSpinEdit9", ValueRule::SpinRange, "sLabel64", kChannelScanner, 0, 100},
        {"sEdit2", ValueRule::Decimal, "sLabel7", kEncoderSensors},
        {"sSpinEdit2", ValueRule::SpinRange, "sLabel11", kEncoderSensors, 0, 100},
        {"sSpinEdit3", ValueRule::SpinRange, "sLabel12", kEncoderSensors, 0, 100},
        {"sSpinEdit4", ValueRule::SpinRange, "sLabel13", kEncoderSensors, 0, 100},
        {"sSpinEdit5", ValueRule::SpinRange, "sLabel14", kEncoderSensors, 0, 100},
        {"sSpinEdit6", ValueRule::SpinRange, "sLabel16", kEncoderSensors, 0, 100},
        {"sSpinEdit7", ValueRule::SpinRange, "sLabel17", kEncoderSensors, 0, 100},
        {"sEdit68", ValueRule::WholeNumber, "sLabelFX115", kArchivePage},
    };
    return checks;
}

const std::vector<ValueCheck>& NetworkValueChecks() {
    static const std::vector<ValueCheck> checks = {
        {"sEdit29", ValueRule::Address, "sLabel44", kNetworkPage},
        {"sEdit26", ValueRule::Address, "sLabel41", kNetworkPage},
        {"sEdit27", ValueRule::Address, "sLabel42", kNetworkPage},
        {"sEdit28", ValueRule::Address, "sLabel43", kNetworkPage},
        {"sEdit30", ValueRule::Address, "sLabel45", kNetworkPage},
        {"sEdit32", ValueRule::Address, "sLabel47", kNetworkPage},
        {"sEdit31", ValueRule::Port, "sLabel46", kNetworkPage},
        {"sEdit33", ValueRule::Port, "sLabel48", kNetworkPage},
        {"sEdit35", ValueRule::Port, "sLabel50", kNetworkPage},
        {"sEdit36", ValueRule::Port, "sLabel51", kNetworkPage},
        {"sEdit37", ValueRule::PortPool, "sLabel52", kNetworkPage},
        {"sEdit39", ValueRule::WholeNumber, "sLabel54", kNetworkPage},
        {"sEdit38", ValueRule::Port, "sLabel53", kNetworkPage},
        {"sSpinEdit10", ValueRule::SpinRange, "sLabel73", kDateTimePage, 0, 720},
    };
    return checks;
}

QString ValueFault(const ValueCheck& check, const ControlValue& value) {
    if (check.Rule == ValueRule::SpinRange) {
        if (value.Number < check.Minimum || value.Number > check.Maximum)
            return kOutside.Pick().arg(value.Number).arg(check.Minimum).arg(check.Maximum);
        return QString();
    }
    const QString text = WrittenText(value);
    switch (check.Rule) {
        case ValueRule::FrequencyRanges: return FrequencyRangesFault(text);
        case ValueRule::MinuteList: return MinuteListFault(text);
        case ValueRule::Address: return text.isEmpty() || IsAddress(text) ? QString() : NotOfForm(text, check.Rule);
        default: break;
    }
    if (text.isEmpty()) return kEmpty.Pick().arg(Expected(check.Rule).Pick());
    switch (check.Rule) {
        case ValueRule::WholeNumber: return WholeNumberFault(check, text);
        case ValueRule::Port: return IsPort(text) ? QString() : NotOfForm(text, check.Rule);
        case ValueRule::PortPool: return PortPoolFault(text);
        case ValueRule::Decimal: return IsDecimal(text) ? QString() : NotOfForm(text, check.Rule);
        case ValueRule::Frequency: return IsFrequency(text) ? QString() : NotOfForm(text, check.Rule);
        case ValueRule::DayPeriod: return IsDayPeriod(text) ? QString() : NotOfForm(text, check.Rule);
        default: return QString();
    }
}

std::vector<ValueProblem> CheckChangedValues(const std::vector<ValueCheck>& checks, const ConfigValues& before,
                                             const ConfigValues& now, const FieldCaption& caption) {
    std::vector<ValueProblem> out;
    for (const ValueCheck& check : checks) {
        const QString control = QLatin1String(check.Control);
        const ControlValue* v = now.Find(control);
        if (!v) continue;
        const ControlValue* b = before.Find(control);
        if (b && SameHeldValue(*b, *v)) continue;
        const QString fault = ValueFault(check, *v);
        if (fault.isEmpty()) continue;
        out.push_back({control, kProblemLine.Pick().arg(caption(check.Label), check.Where.Pick(), fault)});
    }
    return out;
}

std::vector<ValueProblem> CheckChannelApply(const profile::IniView& loaded, const ConfigValues& now,
                                            const ChannelDefaults& defaults, const FieldCaption& caption) {
    return CheckChangedValues(ChannelValueChecks(), ReadTable(ChannelTable(defaults), loaded), now, caption);
}

std::vector<ValueProblem> CheckNetworkApply(const profile::IniView& loaded, const ConfigValues& now,
                                            const NetworkDefaults& defaults, const FieldCaption& caption) {
    return CheckChangedValues(NetworkValueChecks(), ReadTable(NetworkTable(defaults), loaded), now, caption);
}

QString RefusedApplyText(const std::vector<ValueProblem>& problems) {
    // A problem's line may wrap in the box: each opens with a bullet.
    QStringList lines{kRefused.Pick(), QString()};
    for (const ValueProblem& p : problems) lines << QStringLiteral("\u2022 ") + p.Text;
    return lines.join(u'\n');
}

}  // namespace ostrel::config
