/*
 * Appends one compact JSON object per Write to a file opened for appending, stamping each with the
 * wall-clock time in milliseconds, the connection number and the event name, and flushing so every
 * line reaches the file before Write returns.
 */
#include "event_log.h"

#include <QDateTime>
#include <QJsonDocument>

namespace ostrelsim {

EventLog::~EventLog() {
    if (file_) std::fclose(file_);
}

bool EventLog::Open(const QString& path) {
    file_ = std::fopen(path.toLocal8Bit().constData(), "a");
    return file_ != nullptr;
}

void EventLog::Write(int conn, const char* event, QJsonObject fields) {
    if (!file_) return;
    // These three inserts come after the caller's fields, so the keys t, conn and event replace
    // any the caller already put in.
    fields.insert("t", QJsonValue(qint64(QDateTime::currentMSecsSinceEpoch())));
    fields.insert("conn", conn);
    fields.insert("event", QString::fromLatin1(event));
    const QByteArray line = QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), file_);
    std::fflush(file_);
}

}  // namespace ostrelsim
