// The interface language. Every text a person sees has an English and a
// Russian twin; RussianUi picks one at the moment the text is made.
#pragma once

#include <QString>

#include <atomic>

namespace ostrel {

extern std::atomic<bool> RussianUi;

struct TextTwin {
    const char* en;
    const char* ru;  // UTF-8
    QString Pick() const { return QString::fromUtf8(RussianUi.load() ? ru : en); }
};

inline QString Tr(const char* en, const char* ru) { return TextTwin{en, ru}.Pick(); }

}  // namespace ostrel
