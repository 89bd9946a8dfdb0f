/*
 * Turns an errno value or a getaddrinfo code into text, using a table of English and Russian twins
 * and falling back to the C library's own text for codes that are not in the tables.
 * SystemErrorText and ResolverErrorText look codes up in kErrnoTexts and kResolverTexts, and
 * ResolverErrorText hands EAI_SYSTEM over to the errno side. SystemReasonText works the other way:
 * it takes a reason that is already text and, when that text matches any known form of a table
 * entry, replaces it with the entry's twin.
 */
#include "system_errors.h"

#include "language.h"

#include <netdb.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <locale.h>

namespace ostrel {
namespace {

// One code with its two texts; a table is searched in order, so for a given code the first entry
// wins.
struct CauseText {
    int code;
    TextTwin text;
};

// The English twins are the C library's own words, so an English interface
// reads what it always read.
const CauseText kErrnoTexts[] = {
    {ENOENT, {"No such file or directory", "Нет такого файла или каталога"}},
    {EACCES, {"Permission denied", "Отказано в доступе"}},
    {EPERM, {"Operation not permitted", "Операция не позволена"}},
    {EROFS, {"Read-only file system", "Файловая система доступна только для чтения"}},
    {ENOSPC, {"No space left on device", "На устройстве не осталось свободного места"}},
    {EDQUOT, {"Disk quota exceeded", "Превышена дисковая квота"}},
    {EFBIG, {"File too large", "Файл слишком велик"}},
    {EEXIST, {"File exists", "Файл существует"}},
    {EISDIR, {"Is a directory", "Это каталог"}},
    {ENOTDIR, {"Not a directory", "Это не каталог"}},
    {ENOTEMPTY, {"Directory not empty", "Каталог не пуст"}},
    {ENAMETOOLONG, {"File name too long", "Слишком длинное имя файла"}},
    {ELOOP, {"Too many levels of symbolic links", "Слишком много уровней символьных ссылок"}},
    {EXDEV, {"Invalid cross-device link", "Неверная ссылка между устройствами"}},
    {EBUSY, {"Device or resource busy", "Устройство или ресурс занято"}},
    {ETXTBSY, {"Text file busy", "Текстовый файл занят"}},
    {EMFILE, {"Too many open files", "Слишком много открытых файлов"}},
    {ENFILE, {"Too many open files in system", "Слишком много открытых файлов в системе"}},
    {ENOMEM, {"Cannot allocate memory", "Невозможно выделить память"}},
    {EIO, {"Input/output error", "Ошибка ввода/вывода"}},
    {ENXIO, {"No such device or address", "Нет такого устройства или адреса"}},
    {ENODEV, {"No such device", "Нет такого устройства"}},
    {EINVAL, {"Invalid argument", "Недопустимый аргумент"}},
    {EBADF, {"Bad file descriptor", "Неверный дескриптор файла"}},
    {ESTALE, {"Stale file handle", "Устаревший дескриптор файла"}},
    {EAGAIN, {"Resource temporarily unavailable", "Ресурс временно недоступен"}},
    {EINTR, {"Interrupted system call", "Прерван системный вызов"}},
    {ECANCELED, {"Operation canceled", "Операция отменена"}},
    {ECONNREFUSED, {"Connection refused", "В соединении отказано"}},
    {ETIMEDOUT, {"Connection timed out", "Время ожидания соединения истекло"}},
    {EHOSTUNREACH, {"No route to host", "Нет маршрута до узла"}},
    {EHOSTDOWN, {"Host is down", "Узел не отвечает"}},
    {ENETUNREACH, {"Network is unreachable", "Сеть недоступна"}},
    {ENETDOWN, {"Network is down", "Сеть не работает"}},
    {ENETRESET, {"Network dropped connection on reset", "Сеть разорвала соединение при сбросе"}},
    {ECONNRESET, {"Connection reset by peer", "Соединение сброшено другой стороной"}},
    {ECONNABORTED, {"Software caused connection abort", "Программа вызвала разрыв соединения"}},
    {ENOTCONN, {"Transport endpoint is not connected", "Сокет не подключён"}},
    {EPIPE, {"Broken pipe", "Обрыв канала"}},
    {EADDRINUSE, {"Address already in use", "Адрес уже используется"}},
    {EADDRNOTAVAIL, {"Cannot assign requested address", "Невозможно назначить запрошенный адрес"}},
    {ENOBUFS, {"No buffer space available", "Нет свободного места в буфере"}},
};

const CauseText kResolverTexts[] = {
    {EAI_NONAME, {"Name or service not known", "Имя или служба неизвестны"}},
    {EAI_AGAIN, {"Temporary failure in name resolution", "Временная ошибка в разрешении имён"}},
    {EAI_FAIL, {"Non-recoverable failure in name resolution", "Неисправимая ошибка в разрешении имён"}},
    {EAI_NODATA, {"No address associated with hostname", "Нет адреса, связанного с именем узла"}},
    {EAI_ADDRFAMILY, {"Address family for hostname not supported", "Семейство адресов для имени узла не поддерживается"}},
    {EAI_FAMILY, {"ai_family not supported", "ai_family не поддерживается"}},
    {EAI_SOCKTYPE, {"ai_socktype not supported", "ai_socktype не поддерживается"}},
    {EAI_SERVICE, {"Servname not supported for ai_socktype", "Служба не поддерживается для ai_socktype"}},
    {EAI_BADFLAGS, {"Bad value for ai_flags", "Неверное значение ai_flags"}},
    {EAI_MEMORY, {"Memory allocation failure", "Ошибка выделения памяти"}},
    {EAI_OVERFLOW, {"Argument buffer overflow", "Переполнение буфера аргументов"}},
};

// A linear search over a small table; it returns null when the code is absent, which sends the
// caller to the system's text.
const TextTwin* Find(const CauseText* begin, const CauseText* end, int code) {
    for (const CauseText* c = begin; c != end; ++c)
        if (c->code == code) return &c->text;
    return nullptr;
}

// strerror in the system's locale; thread-safe (GNU strerror_r may hand back
// a static string instead of filling the buffer).
QString SystemsOwnText(int err) {
    // Zeroed so that buf is a valid empty string even when nothing is written into it.
    char buf[256] = {};
    const char* text = ::strerror_r(err, buf, sizeof buf);
    return QString::fromLocal8Bit(text ? text : buf);
}

QString CLocaleText(int err) {
    // Made once and kept for the life of the program; when newlocale fails it stays null, and the
    // function then returns an empty string.
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    // strerror_l with the C locale gives the untranslated text, whatever the process locale is.
    return c ? QString::fromLocal8Bit(::strerror_l(err, c)) : QString();
}

}  // namespace

QString SystemErrorText(int err) {
    // A table hit gives its twin; any other code, including 0, gets the system's own wording in
    // the current locale.
    if (const TextTwin* t = Find(std::begin(kErrnoTexts), std::end(kErrnoTexts), err)) return t->Pick();
    return SystemsOwnText(err);
}

QString ResolverErrorText(int code, int sysErr) {
    // EAI_SYSTEM carries its cause in sysErr, so its text is the text of that errno value.
    if (code == EAI_SYSTEM) return SystemErrorText(sysErr);
    if (const TextTwin* t = Find(std::begin(kResolverTexts), std::end(kResolverTexts), code)) return t->Pick();
    // Unknown codes fall back to the text of gai_strerror, decoded as local 8-bit.
    return QString::fromLocal8Bit(::gai_strerror(code));
}

QString SystemReasonText(const QString& systemText) {
    // Trimmed only for comparison; blank or unmatched text is returned as it was given, untrimmed.
    const QString text = systemText.trimmed();
    if (text.isEmpty()) return systemText;
    // Each entry is compared in four forms, its English twin, its Russian twin, the text in the
    // current locale and the C locale text, so a reason recorded in any of them maps back to the
    // entry; for example, "  Broken pipe " matches the English twin of EPIPE.
    for (const CauseText& c : kErrnoTexts) {
        if (text == QString::fromUtf8(c.text.en) || text == QString::fromUtf8(c.text.ru) || text == SystemsOwnText(c.code) ||
            text == CLocaleText(c.code))
            return c.text.Pick();
    }
    return systemText;
}

}  // namespace ostrel
