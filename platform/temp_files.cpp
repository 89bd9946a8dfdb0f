/*
 * Creates this run's temporary files in a private folder of the user, and replaces files by
 * writing a temporary copy and renaming it over the old one. PrivateTempDir finds the folder once
 * per process through EnsurePrivateTempDir. MakeTempFile, WriteTempFile and DeleteRunTempFiles all
 * start their names with RunFilePrefix's prefix, process number and "_", so the clean-up matches
 * only names made by this process. WriteAll and SyncFolder are the low-level steps under
 * WriteTempFile and AtomicWriteFile, and failures come back as errno turned into text by
 * SystemErrorText.
 */
#include "temp_files.h"

#include "system_errors.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace {

// The path in the file system's byte encoding, as the POSIX calls below need it.
QByteArray Local(const QString& s) { return QFile::encodeName(s); }

// Our own folder, a real folder (not a link), open to nobody else.
bool IsPrivateFolder(const QByteArray& path) {
    struct stat st {};
    // lstat, not stat: a symbolic link with the folder's name is judged as a link, so S_ISDIR
    // fails.
    if (::lstat(path.constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700;
}

}  // namespace

bool WriteAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t w = ::write(fd, p, size);
        if (w < 0) {
            // An interrupted write is retried with the same bytes still left, and a short write
            // moves p forward and loops.
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) {  // no progress: never loop on it
            errno = EIO;
            return false;
        }
        p += w;
        size -= size_t(w);
    }
    return true;
}

void SyncFolder(const QString& folder) {
    // O_DIRECTORY makes the open fail when the path is not a folder.
    const int dfd = ::open(Local(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    ::fsync(dfd);
    ::close(dfd);
}

QString EnsurePrivateTempDir(const QString& base) {
    if (base.isEmpty()) return QString();
    const QString root = QDir::cleanPath(base);
    // With uid 1000 and base "/tmp/", this gives "/tmp/ostrelfm-1000"; cleanPath drops the
    // trailing slash.
    const QString wanted = root + QStringLiteral("/ostrelfm-%1").arg(::geteuid());
    const QByteArray path = Local(wanted);
    if (::mkdir(path.constData(), 0700) == 0) {
        ::chmod(path.constData(), 0700);  // a strict umask may have taken our own bits
        if (IsPrivateFolder(path)) return wanted;
    } else if (errno == EEXIST && IsPrivateFolder(path)) {
        return wanted;
    }
    // Someone else's folder, a link or a folder open to others: never use it.
    QByteArray tmpl = path + "-XXXXXX";
    // mkdtemp swaps the X's for unique characters and creates the folder with mode 0700.
    if (::mkdtemp(tmpl.data()) == nullptr) return QString();
    return QFile::decodeName(tmpl);
}

QString PrivateTempDir() {
    // Worked out once for the process. An empty result, meaning no folder could be made, also
    // stays for the whole run.
    static const QString dir = EnsurePrivateTempDir(QDir::tempPath());
    return dir;
}

QString MakeTempPrefix(const QTime& startTime) {
    // An invalid time counts as midnight and gives "a0a". Hours 0 to 23 give letters 'a' to 'x'.
    const QTime t = startTime.isValid() ? startTime : QTime(0, 0);
    QString p;
    p += QChar(u'a' + t.hour());
    p += QChar(u'0' + t.minute() % 10);
    p += QChar(u'a' + t.second() % 26);
    return p;
}

QString RunFilePrefix(const QString& prefix, qint64 pid) {
    // A negative pid means this process: RunFilePrefix("o7a", 4321) gives "o7a4321_".
    if (pid < 0) pid = ::getpid();
    return prefix + QString::number(pid) + QLatin1Char('_');
}

QString MakeTempFile(const QString& prefix, const QString& suffix, int* fd, const QString& dir) {
    if (fd) *fd = -1;
    // A slash in the prefix or the suffix could place the file outside the folder, so it is
    // refused.
    if (prefix.contains(u'/') || suffix.contains(u'/')) return QString();
    const QString folder = dir.isEmpty() ? PrivateTempDir() : dir;
    if (folder.isEmpty()) return QString();
    const QByteArray suffixBytes = Local(suffix);
    QByteArray tmpl = Local(folder) + "/" + Local(RunFilePrefix(prefix)) + "XXXXXX" + suffixBytes;
    // The suffix length tells mkostemps where the six X's end, so "<folder>/o7a4321_XXXXXX.tmp"
    // keeps its ".tmp".
    int f = ::mkostemps(tmpl.data(), int(suffixBytes.size()), O_CLOEXEC);
    if (f < 0) return QString();
    ::fchmod(f, 0600);
    if (fd)
        *fd = f;
    else
        ::close(f);
    return QFile::decodeName(tmpl);
}

QString WriteTempFile(const QString& prefix, const QByteArray& bytes, const QString& dir, QString* error) {
    int fd = -1;
    // errno is cleared so that a failure which sets none, such as a '/' in the prefix, is reported
    // as ENOENT instead of an old value.
    errno = 0;
    const QString path = MakeTempFile(prefix, QStringLiteral(".tmp"), &fd, dir);
    if (path.isEmpty()) {
        if (error) *error = SystemErrorText(errno ? errno : ENOENT);
        return QString();
    }
    int err = 0;
    // The first error is kept, so a later fsync or close error never replaces it. close runs on
    // every path, so the descriptor is never left open.
    if (!WriteAll(fd, bytes.constData(), size_t(bytes.size()))) err = errno ? errno : EIO;
    if (!err && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (err) {
        ::unlink(Local(path).constData());
        if (error) *error = SystemErrorText(err);
        return QString();
    }
    return path;
}

int DeleteRunTempFiles(const QString& prefix, const QString& dir) {
    // An empty prefix, or one with a slash, deletes nothing.
    if (prefix.isEmpty() || prefix.contains(u'/')) return 0;
    const QString folder = dir.isEmpty() ? PrivateTempDir() : dir;
    if (folder.isEmpty()) return 0;
    // The folder is opened once, and each entry is handled relative to dfd. fdopendir takes dfd
    // over, so closedir closes it; only the failure path closes dfd itself.
    int dfd = ::open(Local(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return 0;
    DIR* d = ::fdopendir(dfd);
    if (!d) {
        ::close(dfd);
        return 0;
    }
    const QByteArray pre = Local(RunFilePrefix(prefix));
    int deleted = 0;
    while (dirent* e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (!name.startsWith(pre) || !name.endsWith(".tmp")) continue;
        struct stat st {};
        // With AT_SYMLINK_NOFOLLOW a link counts as itself, so unlinkat removes the link and not
        // its target. Folders are skipped.
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
        if (::unlinkat(dfd, e->d_name, 0) == 0) ++deleted;
    }
    ::closedir(d);
    return deleted;
}

bool AtomicWriteFile(const QString& path, const QByteArray& bytes, mode_t mode, QString* error,
                     const AtomicWriteOptions& options) {
    auto fail = [&](int err) {
        if (error) *error = SystemErrorText(err);
        return false;
    };
    const QByteArray target = Local(path);
    const QString folder = QFileInfo(path).absolutePath();
    // The temporary file sits in the target's own folder, so the rename stays on one file system:
    // "/home/u/a.conf" gets "/home/u/.ofm-XXXXXX".
    QByteArray tmpl = Local(folder) + "/.ofm-XXXXXX";
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return fail(errno);
    int err = 0;
    if (!WriteAll(fd, bytes.constData(), size_t(bytes.size()))) err = errno;
    if (!err && (options.ownerUid >= 0 || options.ownerGid >= 0))
        (void)::fchown(fd, uid_t(options.ownerUid), gid_t(options.ownerGid));  // allowed for root only
    if (!err && ::fchmod(fd, mode & 07777) != 0) err = errno;
    if (!err && options.sync && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    // The rename comes only after the write, mode change, optional fsync and close have succeeded,
    // so the target name never points at a partly written file.
    if (!err && ::rename(tmpl.constData(), target.constData()) != 0) err = errno;
    if (err) {
        ::unlink(tmpl.constData());
        return fail(err);
    }
    // The folder is synced after the rename so that the new name itself reaches the disk.
    if (options.sync) SyncFolder(folder);
    return true;
}

QString CleanLocalName(const QString& name) {
    QString out = name;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        // The C1 controls 0x80-0x9F are replaced as well. Each UTF-16 unit is checked alone, and
        // surrogates lie outside every replaced range.
        if (u == u'/' || u == u'\\' || u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F)) c = u'_';
    }
    if (out == QStringLiteral(".") || out == QStringLiteral("..")) out = QStringLiteral("_");
    QByteArray utf8 = out.toUtf8();
    // Example: a 300-byte name whose byte 255 is a continuation byte (10xxxxxx). The loop steps
    // back to that character's first byte and cuts there, so the whole character is dropped.
    if (utf8.size() > 255) {
        qsizetype n = 255;
        while (n > 0 && (uchar(utf8[n]) & 0xC0) == 0x80) --n;  // back to a character start
        utf8.truncate(n);
        out = QString::fromUtf8(utf8);
    }
    return out;
}

}  // namespace ostrel
