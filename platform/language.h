// The interface language. Every text a person sees has an English and a
// Russian twin; RussianUi picks one at the moment the text is made.
#pragma once

#include <QLocale>
#include <QString>

#include <atomic>
#include <cstdint>

namespace ostrel {

extern std::atomic<bool> RussianUi;

struct TextTwin {
    const char* en;
    const char* ru;  // UTF-8
    QString Pick() const { return QString::fromUtf8(RussianUi.load() ? ru : en); }
};

inline QString Tr(const char* en, const char* ru) { return TextTwin{en, ru}.Pick(); }

// The locale of a language (Russian or English): its dates and number signs.
QLocale LanguageLocale(bool russian);
// The locale of the interface language.
inline QLocale InterfaceLocale() { return LanguageLocale(RussianUi.load()); }

// A file's size for a person, in the interface language: "5 bytes",
// "1.46 KiB", "3.00 MiB" / "5 байт", "1,46 КБ", "3,00 МБ".
QString DataSizeText(int64_t bytes);

}  // namespace ostrel
