// Temporary files and whole-file replacement.
//
// Every temporary file of a run lives in one private folder of the user
// (0700) under the system temporary folder and carries the run's three-letter
// prefix, so the clean-up at exit can never touch another user's or another
// program's files.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTime>

#include <sys/types.h>

namespace ostrel {

// The private folder "<temp>/ostrelfm-<uid>" (created 0700 on first use). A
// folder of that name that is a link, is not the user's or is open to others
// is refused; a fresh unique folder is made instead. Empty when no folder
// could be made. The result is fixed for the run.
QString PrivateTempDir();

// The checks and the creation behind PrivateTempDir(), for a given base
// folder. Not cached.
QString EnsurePrivateTempDir(const QString& base);

// The run's prefix from its start time: 'a' + hour, '0' + minute mod 10,
// 'a' + second mod 26 (14:37:52 gives "o7a").
QString MakeTempPrefix(const QTime& startTime);

// The start of every temporary file name of this run: the prefix, then the
// process number and "_". Two clients started at times that give the same
// three letters still never take each other's files at clean-up.
QString RunFilePrefix(const QString& prefix, qint64 pid = -1);

// Creates a new, empty, uniquely named file "<prefix><pid>_XXXXXX<suffix>" (mode
// 0600) in `dir` (the private folder when empty). Returns its path, or an
// empty string on failure. With `fd` the open descriptor is handed over (the
// caller closes it); otherwise it is closed.
QString MakeTempFile(const QString& prefix, const QString& suffix = QStringLiteral(".tmp"), int* fd = nullptr,
                     const QString& dir = QString());

// A new temporary file as MakeTempFile makes it, holding exactly `bytes`
// (flushed to the disk). Returns its path; on any failure to create or to
// write it whole, removes what was made and returns an empty string with the
// reason in `error`, so a half-written file is never handed on.
QString WriteTempFile(const QString& prefix, const QByteArray& bytes, const QString& dir = QString(),
                      QString* error = nullptr);

// Writes all `size` bytes to `fd`, going on after short and interrupted
// writes. False on an error (errno tells it).
bool WriteAll(int fd, const void* data, size_t size);

// Puts a folder's entries (a new or renamed file's name) on the disk; a
// folder that cannot be opened is left as it is.
void SyncFolder(const QString& folder);

// Deletes this run's files "<prefix><pid>_*.tmp" of `dir` (the private folder
// when empty).
// A file that cannot be deleted is left. Returns the number deleted.
int DeleteRunTempFiles(const QString& prefix, const QString& dir = QString());

struct AtomicWriteOptions {
    bool sync = true;    // fsync the file and its folder before and after the rename
    int ownerUid = -1;   // owner to give the new file (when allowed), -1 keeps ours
    int ownerGid = -1;
};

// Replaces `path` by a complete new file holding `bytes` with `mode`: the
// bytes go to a temporary name in the same folder first, then a rename puts
// them in place, so a failure never destroys the earlier file. On failure
// returns false and the reason in `error`.
bool AtomicWriteFile(const QString& path, const QByteArray& bytes, mode_t mode, QString* error = nullptr,
                     const AtomicWriteOptions& options = {});

// A local file name made from device or user text: "/", "\" and control
// characters become "_", "." and ".." become "_", and the name is cut to the
// file system's 255 bytes (never inside a UTF-8 character). Empty stays empty.
QString CleanLocalName(const QString& name);

}  // namespace ostrel
