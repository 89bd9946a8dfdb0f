// The system's reasons in the interface's language: the common causes have
// Russian twins, the English ones are the C library's own words, and any
// other cause keeps the system's text.
#include "interface_language.h"
#include "platform/language.h"
#include "platform/system_errors.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <netdb.h>

#include <cerrno>

namespace {

using ostrel::RussianUi;

// Counts a run of two or more Latin letters as untranslated text; single letters pass.
bool HasLatinWord(const QString& text) {
    // Static, so the pattern is compiled once and shared by every call.
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    return word.match(text).hasMatch();
}


TEST(SystemErrors, CommonCausesInBothLanguages) {
    // Held for the whole test while the shared RussianUi flag is switched back and forth.
    EnglishAfterwards english;
    const int common[] = {ENOENT,       EACCES, EPERM,        EROFS,     ENOSPC,        EDQUOT,      EFBIG,
                          EEXIST,       EISDIR, ENOTDIR,      ENAMETOOLONG, EIO,        ECONNREFUSED, ETIMEDOUT,
                          EHOSTUNREACH, ENETUNREACH, ECONNRESET, ECONNABORTED, ENOTEMPTY, EMFILE,     ECANCELED};
    for (int err : common) {
        SCOPED_TRACE(err);
        RussianUi = false;
        // In English the text must match CLocaleErrorText for the same code, whatever the user's
        // locale is.
        EXPECT_EQ(ostrel::SystemErrorText(err), CLocaleErrorText(err));
        RussianUi = true;
        const QString russian = ostrel::SystemErrorText(err);
        EXPECT_FALSE(russian.isEmpty());
        // The Russian text must be non-empty and contain no Latin word, which catches a code that
        // fell back to the system's English.
        EXPECT_FALSE(HasLatinWord(russian)) << russian.toStdString();
    }
    RussianUi = true;
    EXPECT_EQ(ostrel::SystemErrorText(ENOENT), QStringLiteral("Нет такого файла или каталога"));
    EXPECT_EQ(ostrel::SystemErrorText(EROFS), QStringLiteral("Файловая система доступна только для чтения"));
    // A rare cause keeps the system's words in either language.
    EXPECT_EQ(ostrel::SystemErrorText(EXFULL), CLocaleErrorText(EXFULL));
}

TEST(SystemErrors, NameLookupCauses) {
    EnglishAfterwards english;
    struct Case {
        int code, sysErr;
        const char* en;
        const char* ru;
    };
    // EAI_SYSTEM says nothing by itself, so its text comes from the errno passed as the second
    // value; the other codes pass 0 there.
    const Case cases[] = {
        {EAI_NONAME, 0, "Name or service not known", "Имя или служба неизвестны"},
        {EAI_AGAIN, 0, "Temporary failure in name resolution", "Временная ошибка в разрешении имён"},
        {EAI_FAIL, 0, "Non-recoverable failure in name resolution", "Неисправимая ошибка в разрешении имён"},
        {EAI_NODATA, 0, "No address associated with hostname", "Нет адреса, связанного с именем узла"},
        // The resolver's system failure is the errno's cause.
        {EAI_SYSTEM, ETIMEDOUT, "Connection timed out", "Время ожидания соединения истекло"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.en);
        RussianUi = false;
        // The same arguments give English or Russian depending only on RussianUi.
        EXPECT_EQ(ostrel::ResolverErrorText(c.code, c.sysErr), QString::fromUtf8(c.en));
        RussianUi = true;
        EXPECT_EQ(ostrel::ResolverErrorText(c.code, c.sysErr), QString::fromUtf8(c.ru));
    }
}

// A library's reason (QFile::errorString()) is known by the system's text,
// in the C locale or as Qt words it; anything else stays as it came.
TEST(SystemErrors, ReasonsMadeByLibraries) {
    EnglishAfterwards english;
    RussianUi = true;
    // Reasons are recognised by their system text, even with a trailing space, and turned into
    // Russian; "Unknown error" and an empty reason match nothing and pass through unchanged.
    EXPECT_EQ(ostrel::SystemReasonText(CLocaleErrorText(EROFS)), QStringLiteral("Файловая система доступна только для чтения"));
    EXPECT_EQ(ostrel::SystemReasonText(QStringLiteral("Permission denied")), QStringLiteral("Отказано в доступе"));
    EXPECT_EQ(ostrel::SystemReasonText(QStringLiteral("No space left on device ")),
              QStringLiteral("На устройстве не осталось свободного места"));
    EXPECT_EQ(ostrel::SystemReasonText(QStringLiteral("Unknown error")), QStringLiteral("Unknown error"));
    EXPECT_EQ(ostrel::SystemReasonText(QString()), QString());
    RussianUi = false;
    // With English chosen the mapping also runs backwards, from the Russian text to the C locale
    // wording, while English input stays as it is.
    EXPECT_EQ(ostrel::SystemReasonText(QStringLiteral("Файловая система доступна только для чтения")), CLocaleErrorText(EROFS));
    EXPECT_EQ(ostrel::SystemReasonText(CLocaleErrorText(ENOSPC)), CLocaleErrorText(ENOSPC));
}

// File sizes as the file dialogs show them.
TEST(SystemErrors, DataSizesInBothLanguages) {
    EnglishAfterwards english;
    struct Case {
        int64_t bytes;
        const char* en;
        const char* ru;
    };
    // Below 1024 the count is exact and the Russian form follows its last digits (1 байт, 3 байта,
    // 11 байт). Above that the size is given to two decimals in binary units. For example,
    // 1500/1024 = 1.4648 shows as 1.46. 1023 MiB plus 1037000 bytes is 1023.989 MiB and shows as
    // 1023.99. 1023 MiB plus 1048000 bytes is 1023.9995 MiB; that rounds to 1024.00, so it moves
    // up to 1.00 GiB.
    const Case cases[] = {
        {0, "0 bytes", "0 байт"},
        {1, "1 byte", "1 байт"},
        {3, "3 bytes", "3 байта"},
        {11, "11 bytes", "11 байт"},
        {22, "22 bytes", "22 байта"},
        {1023, "1023 bytes", "1023 байта"},
        {1500, "1.46 KiB", "1,46 КБ"},
        {3 * 1048576, "3.00 MiB", "3,00 МБ"},
        {1023 * 1048576LL + 1037000, "1023.99 MiB", "1023,99 МБ"},
        {1023 * 1048576LL + 1048000, "1.00 GiB", "1,00 ГБ"},
        {5 * 1073741824LL, "5.00 GiB", "5,00 ГБ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        RussianUi = false;
        EXPECT_EQ(ostrel::DataSizeText(c.bytes), QString::fromUtf8(c.en));
        RussianUi = true;
        EXPECT_EQ(ostrel::DataSizeText(c.bytes), QString::fromUtf8(c.ru));
    }
}

}  // namespace
