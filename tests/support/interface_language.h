// Tests that switch the interface's language, and the system's own words
// they compare with.
#pragma once

#include "platform/language.h"

#include <QString>

#include <cstring>
#include <locale.h>

// Puts the interface back in English when the test's scope ends, however
// the test ends.
struct EnglishAfterwards {
    EnglishAfterwards() = default;
    EnglishAfterwards(const EnglishAfterwards&) = delete;
    EnglishAfterwards& operator=(const EnglishAfterwards&) = delete;
    ~EnglishAfterwards() { ostrel::RussianUi = false; }
};

// The C library's own English words for an errno value, whatever locale the
// process runs in (strerror follows LANG).
inline QString CLocaleErrorText(int err) {
    const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    const QString text = QString::fromLocal8Bit(::strerror_l(err, c));
    ::freelocale(c);
    return text;
}
