// Shared pieces of the status tests: plain replies as the poller hands them
// over, a recording alarm player and colour tests for the displays.
#pragma once

#include "app/window/alarm_sound.h"

#include "../app_state/reply_builder.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace status_test {

// Header with the plain total length (as the reader leaves it), the
// unmasked payload and the NUL the reader writes after it.
inline std::vector<uint8_t> PlainReply(const std::vector<uint8_t>& payload, int64_t totalOverride = -1) {
    const uint32_t total = totalOverride >= 0 ? static_cast<uint32_t>(totalOverride)
                                              : static_cast<uint32_t>(8 + payload.size());
    std::vector<uint8_t> r(8, 0);
    replies::PutU32(r, 0, total);
    r.insert(r.end(), payload.begin(), payload.end());
    r.resize(std::max<size_t>(r.size(), total) + 1, 0);
    return r;
}

// Records what the alarm would play; installed for the life of the object.
class RecordingAlarm : public ostrel::AlarmSound {
public:
    RecordingAlarm() { ostrel::SetAlarmSound(this); }
    ~RecordingAlarm() override { ostrel::SetAlarmSound(nullptr); }
    void Play(const QString& path) override { played.append(path); }
    QStringList played;
};

inline bool IsRed(const QColor& c) { return c.red() > 150 && c.green() < 100; }
inline bool IsGreen(const QColor& c) { return c.green() > 120 && c.red() < 100; }

}  // namespace status_test
