// Files of a test: a device tree written for the simulator, file contents
// made to a pattern, and the recordings of the fixture folder (for targets
// that define OSTREL_FIXTURE_DIR).
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

// Writes bytes to path, making its folders; a file that cannot be opened
// or written whole fails the test.
inline void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size()) << path.toStdString();
}

// size bytes that differ from each neighbour and do not repeat every 256
// bytes (a shifted chunk shows); seed gives another such run.
inline QByteArray Pattern(int size, int seed = 0) {
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i) b[i] = char((i * 7 + seed + i / 251) & 0xFF);
    return b;
}

#ifdef OSTREL_FIXTURE_DIR
// A recording of the fixture folder; empty when it is missing.
inline QByteArray ReadFixture(const char* name) {
    QFile f(QStringLiteral(OSTREL_FIXTURE_DIR "/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
#endif
