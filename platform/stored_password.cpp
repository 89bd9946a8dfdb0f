/*
 * Seals settings passwords with libsodium secretbox under a per-user key file and reads them back,
 * also accepting the older masked form. EncodeStoredPassword and DecodeProtected both get the key
 * through LoadKey, which reads the key file under g_mx. Only when encoding does LoadKey create a
 * missing key or replace a damaged one, and it replaces only a regular file owned by this user.
 * The key stays in a KeyHolder, which wipes it on every return path. DecodeStoredPassword chooses
 * the form by the StoredPasswordMarker prefix, and any failure in either form gives an empty
 * string.
 */
#include "stored_password.h"

#include "settings_path.h"

#include <QFile>
#include <QStringDecoder>

#include <sodium.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace {

constexpr size_t KeySize = crypto_secretbox_KEYBYTES;
using Key = std::array<unsigned char, KeySize>;

std::mutex g_mx;  // guards the key folder and the key file's creation
// Empty means the default folder; it is set by SetStoredPasswordKeyDir and read only under g_mx.
QString g_keyDir;

// Wipes the key when it goes out of scope.
struct KeyHolder {
    Key key{};
    ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

bool SodiumReady() {
    // sodium_init runs once under the thread-safe static initialiser; a failure is remembered, so
    // every later call refuses.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Must be called with g_mx held, as LoadKey and StoredPasswordKeyDir do.
QString KeyDirLocked() { return g_keyDir.isEmpty() ? UserConfigFolder() : g_keyDir; }

QByteArray KeyPath() { return QFile::encodeName(KeyDirLocked() + QStringLiteral("/password.key")); }

enum class KeyState { Ok, Missing, Damaged };

KeyState ReadKey(const QByteArray& path, Key& key) {
    // O_NOFOLLOW makes a symbolic link at the key path fail instead of being read; any open
    // failure other than ENOENT counts as Damaged.
    int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? KeyState::Missing : KeyState::Damaged;
    struct stat st {};
    KeyState state = KeyState::Damaged;
    // Only a regular file of exactly KeySize bytes is accepted; a short read or any other size
    // stays Damaged.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == off_t(KeySize)) {
        size_t got = 0;
        while (got < KeySize) {
            ssize_t r = ::read(fd, key.data() + got, KeySize - got);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += size_t(r);
        }
        if (got == KeySize) state = KeyState::Ok;
    }
    ::close(fd);
    return state;
}

// Makes a new key file. A key that another process wrote meanwhile wins;
// a damaged key (nothing can be read with it) is replaced.
bool CreateKey(const QByteArray& path, bool replace, Key& key) {
    if (!EnsureUserFolder(KeyDirLocked())) return false;
    // The new key is first written to a unique temporary file beside the key path, so the key path
    // never holds a partly written file.
    QByteArray tmpl = path + ".XXXXXX";
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return false;
    randombytes_buf(key.data(), key.size());
    // fsync runs before the key gets its name, so a crash cannot leave a named but empty key.
    bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, key.data(), key.size()) == ssize_t(key.size()) &&
              ::fsync(fd) == 0;
    // The close result is checked as well, and close runs even when an earlier step failed.
    ok = (::close(fd) == 0) && ok;
    if (ok) {
        if (replace) {
            ok = ::rename(tmpl.constData(), path.constData()) == 0;
        } else {
            // link fails with EEXIST instead of overwriting, so a key made meanwhile by another
            // process is kept and read back, and encoding then uses that key.
            ok = ::link(tmpl.constData(), path.constData()) == 0;
            if (!ok && errno == EEXIST) ok = ReadKey(path, key) == KeyState::Ok;
        }
    }
    ::unlink(tmpl.constData());
    return ok;
}

bool LoadKey(bool create, Key& key) {
    if (!SodiumReady()) return false;
    std::lock_guard lk(g_mx);
    const QByteArray path = KeyPath();
    switch (ReadKey(path, key)) {
    case KeyState::Ok:
        return true;
    case KeyState::Missing:
        // A missing key is made only when encoding; decoding without a key fails instead.
        return create && CreateKey(path, false, key);
    case KeyState::Damaged: {
        if (!create) return false;
        struct stat st {};
        // Replace only a plain file of ours; never follow or remove anything else.
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
        // rename puts the new key in place of the damaged file in a single step.
        return CreateKey(path, true, key);
    }
    }
    return false;
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Strict hex: an odd length or any other character fails.
bool FromHex(QStringView hex, QByteArray* out) {
    // An odd length fails before any byte is converted: "abc" fails at once, and "0g" fails at its
    // second digit.
    if (hex.size() % 2 != 0) return false;
    out->resize(hex.size() / 2);
    for (qsizetype i = 0; i < out->size(); ++i) {
        const int hi = HexDigit(hex[2 * i].unicode()), lo = HexDigit(hex[2 * i + 1].unicode());
        if (hi < 0 || lo < 0) return false;
        (*out)[i] = char(hi * 16 + lo);
    }
    return true;
}

QString DecodeProtected(QStringView hex) {
    QByteArray sealed;
    if (!FromHex(hex, &sealed)) return QString();
    // Anything shorter than nonce plus tag cannot be a sealed value, and this check also keeps
    // boxLen minus MACBYTES below from wrapping.
    if (size_t(sealed.size()) < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return QString();
    KeyHolder k;
    if (!LoadKey(false, k.key)) return QString();
    // Layout: the nonce first, then the tag and the cipher text; a 3-byte password seals to 24 +
    // 16 + 3 = 43 bytes.
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    const auto* box = nonce + crypto_secretbox_NONCEBYTES;
    const size_t boxLen = size_t(sealed.size()) - crypto_secretbox_NONCEBYTES;
    QByteArray plain(qsizetype(boxLen - crypto_secretbox_MACBYTES), Qt::Uninitialized);
    // A wrong key or a changed byte fails the tag check, and the value then reads as empty.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box, boxLen, nonce,
                                   k.key.data()) != 0)
        return QString();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(plain);
    // The plain bytes are wiped whether or not they turned out to be valid UTF-8.
    sodium_memzero(plain.data(), size_t(plain.size()));
    if (utf8.hasError()) return QString();
    return text;
}

// The older masked form: pairs of hex digits, low byte XOR PasswordMask, up to
// a 00 byte; a trailing odd digit is ignored. Each byte is one character.
QString DecodeMasked(QStringView value) {
    QString out;
    const qsizetype pairs = value.size() / 2;
    for (qsizetype i = 0; i < pairs; ++i) {
        const int hi = HexDigit(value[2 * i].unicode()), lo = HexDigit(value[2 * i + 1].unicode());
        if (hi < 0 || lo < 0) return QString();
        const unsigned char b = static_cast<unsigned char>((hi * 16 + lo) ^ PasswordMask);
        // A pair equal to the two digits of PasswordMask gives 00 and ends the text, so pairs
        // after it are not checked.
        if (b == 0) break;
        // Each byte becomes the character with that code, from 0 to 255, not part of a UTF-8
        // sequence.
        out += QChar(char16_t(b));
    }
    return out;
}

}  // namespace

QString EncodeStoredPassword(const QString& password, bool* ok) {
    if (ok) *ok = true;
    // An empty password needs no key, so *ok stays true and no key file is made.
    if (password.isEmpty()) return QString();
    KeyHolder k;
    if (!LoadKey(true, k.key)) {
        if (ok) *ok = false;
        return QString();
    }
    QByteArray plain = password.toUtf8();
    QByteArray sealed(qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(),
                      Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    // A fresh random nonce for each value, so the same password stored twice gives different text.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.constData()),
                          size_t(plain.size()), nonce, k.key.data());
    sodium_memzero(plain.data(), size_t(plain.size()));
    return QLatin1StringView(StoredPasswordMarker) + QString::fromLatin1(sealed.toHex().toUpper());
}

QString DecodeStoredPassword(const QString& stored) {
    const QStringView value(stored);
    if (value.isEmpty()) return QString();
    const QLatin1StringView marker(StoredPasswordMarker);
    // Only a value with the marker goes to the sealed form; anything else, including unmarked
    // garbage, is read as masked.
    if (value.startsWith(marker)) return DecodeProtected(value.mid(marker.size()));
    return DecodeMasked(value);
}

void SetStoredPasswordKeyDir(const QString& dir) {
    std::lock_guard lk(g_mx);
    g_keyDir = dir;
}

QString StoredPasswordKeyDir() {
    std::lock_guard lk(g_mx);
    return KeyDirLocked();
}

}  // namespace ostrel
