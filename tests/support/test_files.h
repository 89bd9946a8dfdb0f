// Files of a test: a device tree written for the simulator, and the
// recordings of the fixture folder (for targets that define
// OSTREL_FIXTURE_DIR).
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

// Writes bytes to path, making its folders; a file that cannot be opened
// fails the test.
inline void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

#ifdef OSTREL_FIXTURE_DIR
// A recording of the fixture folder; empty when it is missing.
inline QByteArray ReadFixture(const char* name) {
    QFile f(QStringLiteral(OSTREL_FIXTURE_DIR "/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
#endif
