// The simulator's log: one JSON object per line, flushed after each line.
#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdio>

namespace ostrelsim {

class EventLog {
public:
    EventLog() = default;
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    bool Open(const QString& path);
    // Writes {"t": now, "conn": conn, "event": event, ...fields}.
    void Write(int conn, const char* event, QJsonObject fields = {});

private:
    FILE* file_ = nullptr;
};

}  // namespace ostrelsim
