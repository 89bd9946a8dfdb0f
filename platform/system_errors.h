// Why a system call failed, in the interface's language. The system's own
// text (strerror, gai_strerror, a QFile's errorString) follows the system's
// locale, often C, so inside a Russian sentence it would stay English: the
// common causes have their twins here, the rest keep the system's words.
// Every place that shows a system reason takes it from here.
#pragma once

#include <QString>

namespace ostrel {

// An errno value.
QString SystemErrorText(int err);

// A getaddrinfo() result code; EAI_SYSTEM stands for the errno in `sysErr`.
QString ResolverErrorText(int code, int sysErr = 0);

// A reason that a library made from an errno value (QFile::errorString()
// and the like), given back in the interface's language when it is the
// system's text of one of the common causes, in the system's locale or in
// the C locale; any other text as it is.
QString SystemReasonText(const QString& systemText);

}  // namespace ostrel
