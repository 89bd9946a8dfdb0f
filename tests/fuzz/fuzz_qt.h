// The fuzzer's strings as Qt values: UTF-8 text, or the bytes unchanged.
#pragma once

#include <QByteArray>
#include <QString>

#include <string>

namespace fuzz {

inline QString Text(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
inline QByteArray Raw(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }

}  // namespace fuzz
