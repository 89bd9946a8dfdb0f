/*
 * Holds the interface-language switch and turns byte counts into text in that language. Counts
 * under 1024 name bytes, with Russian plural forms; larger counts get binary units with two
 * decimals, formatted in the interface locale.
 */
#include "language.h"

#include <cmath>
#include <iterator>

namespace ostrel {

std::atomic<bool> RussianUi{false};

QLocale LanguageLocale(bool russian) {
    return russian ? QLocale(QLocale::Russian, QLocale::Russia) : QLocale(QLocale::English, QLocale::UnitedKingdom);
}

namespace {
// "байт" after 1, 21, ...; "байта" after 2-4, 22-24, ...; "байт" otherwise.
const char* RussianBytes(int64_t n) {
    const int64_t tens = n % 100, ones = n % 10;
    // For example, 23 gives ones 3 and tens 23, so "байта"; 13 gives ones 3 but tens 13, so
    // "байт".
    if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14)) return "байта";
    return "байт";
}
}  // namespace

QString DataSizeText(int64_t bytes) {
    if (bytes < 0) bytes = 0;
    if (bytes < 1024) {
        if (RussianUi) return QStringLiteral("%1 %2").arg(bytes).arg(QString::fromUtf8(RussianBytes(bytes)));
        return bytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(bytes);
    }
    static const TextTwin kUnits[] = {{"KiB", "КБ"}, {"MiB", "МБ"}, {"GiB", "ГБ"}, {"TiB", "ТБ"}};
    double value = double(bytes) / 1024.0;
    size_t unit = 0;
    // Rounded as shown: 1023.999 KiB is 1.00 MiB, never "1024.00 KiB".
    while (std::round(value * 100.0) >= 102400.0 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    QLocale locale = InterfaceLocale();
    // Without group separators, "1023.44 KiB" never reads "1,023.44 KiB".
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', 2) + u' ' + kUnits[unit].Pick();
}

}  // namespace ostrel
