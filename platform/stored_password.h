// Stored passwords of the settings file.
//
// Written form: "$OFM1$" and the upper-case hexadecimal of nonce + sealed
// text (libsodium secretbox) under a per-user 32-byte key kept in
// "<config>/ostrelfm/password.key" (0600), made on first use. The masked form
// of older files (two hex digits per character, low byte XOR PasswordMask,
// ending at a 00 byte) is still read, never written.
#pragma once

#include <QString>

namespace ostrel {

// The one-byte mask of the older masked form.
inline constexpr unsigned char PasswordMask = 0x5A;

// The marker that opens the protected form.
inline constexpr char StoredPasswordMarker[] = "$OFM1$";

// Empty password gives an empty value. On failure (no key could be made)
// returns an empty value and sets *ok to false; a password is never written
// in clear.
QString EncodeStoredPassword(const QString& password, bool* ok = nullptr);

// A value that fails to decode (damaged text, other key, no key) reads as empty.
QString DecodeStoredPassword(const QString& stored);

// Folder of the key file; empty restores the default ($XDG_CONFIG_HOME/ostrelfm,
// else ~/.config/ostrelfm). Tests point it at a folder of their own.
void SetStoredPasswordKeyDir(const QString& dir);
QString StoredPasswordKeyDir();

}  // namespace ostrel
