// Device files holding values the configuration pages cannot show as they
// are: longer than a read limit, outside a combo's list, between two whole
// hours, outside a spin range, lists and timetables in a form of their own.
// Each comes with one control to change that none of its keys depends on,
// and the check that an Apply gave back every key as the file held it.
#pragma once

#include "platform/profile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace ostrel::config::test {

struct DeviceFileCase {
    const char* what;
    QByteArray bytes;     // CR LF lines, as a device writes them
    const char* control;  // the control to change: a check box the file has no key for
    const char* key;      // "section/key" of that control: the one key Apply may add
};

inline QByteArray Letters(char first, int count) {
    QByteArray b;
    for (int i = 0; i < count; ++i) b += char(first + i % 26);
    return b;
}

// The fragments timer text that the client itself writes whole: 400
// characters, more than the page reads (127).
inline QByteArray LongFragmentsTimer() {
    QByteArray b;
    while (b.size() < 400) b += "0-2,15-17,30-32,45-47,";
    return b.left(400);
}

// A CR inside a name and a timetable line, a NUL inside a subject.
inline QByteArray WithBreaks() {
    static const char bytes[] = "[channel]\r\nname=Line\rBreak\r\n[email]\r\nsubj=a\0b\r\n"
                                "[scheduler]\r\n0=mon\r08:00\r\n";
    return QByteArray(bytes, qsizetype(sizeof bytes) - 1);
}

inline std::vector<DeviceFileCase> ChannelFilesBeyondThePage() {
    const QByteArray cyrillic300 = QString(150, QChar(0x044F)).toUtf8();  // "я" x 150: 300 bytes
    return {
        {"texts longer than their read limits",
         "[channel]\r\nmode=scanner\r\nname=" + cyrillic300 + "\r\n"
         "[encoder]\r\ngain=1.000000\r\n"
         "[tuner]\r\nfreq=101.700000000000001\r\n"
         "[email]\r\nmailto=" + Letters('a', 120) + "@example.org\r\nsubj=" + Letters('A', 120) + "\r\n"
         "[ice_cast]\r\nserver=" + Letters('a', 40) + ":8000\r\npass=" + Letters('p', 40) + "\r\ngenre=" +
             Letters('g', 40) + "\r\nstream_url=http://" + Letters('s', 150) + "\r\n"
         "[recorder]\r\nactive_time=" + Letters('t', 140) + "\r\nseg_time=" + LongFragmentsTimer() + "\r\n"
         "[ftp_client]\r\nserver=" + Letters('f', 80) + "\r\nlogin=" + Letters('l', 40) + "\r\npass=" +
             Letters('q', 40) + "\r\n"
         "[scanner]\r\nfreq=" + QByteArray("92.00-93.00,").repeated(50) + "\r\n",
         "sCheckBox10", "email/enabled"},
        {"choices outside their lists",
         "[channel]\r\nmode=Recorder\r\n"
         "[encoder]\r\ncompr=AAC\r\nsamplerate=8000\r\nbitrate=192\r\n"
         "[recorder]\r\nrec_time=20\r\n",
         "sCheckBox10", "email/enabled"},
        {"numbers the editors keep within their ranges, or do not read",
         "[encoder]\r\nstereo=2\r\n"
         "[detector]\r\nrssi_value=150\r\nsnr_value=-4\r\nresponse_time=12abc\r\naudio_value=\r\n"
         "[scanner]\r\nrssi_value=101\r\ndelay_time=abc\r\nrec_time=-1\r\n"
         "[sms]\r\ninternet_enabled=1\r\n",
         "sCheckBox10", "email/enabled"},
        {"file lists and a timetable in a form of their own",
         "[recorder]\r\nsave2arc=log_file rec_file\r\nsave2ftp=rec_file,bogus\r\n"
         "[scheduler]\r\nsave2arc=LOG_FILE\r\n0=mon,08:00,92.70\r\n1=\r\n2=tue,09:00,92.70\r\n3=\r\n"
         "[scanner]\r\nsave2arc=seg_file,rds_file\r\n",
         "sCheckBox10", "email/enabled"},
        {"texts a plain-text editor gives back otherwise (no-break space, line separator)",
         "[scanner]\r\nfreq=92.00-93.00,\xC2\xA0" "94.00-95.00\r\n"
         "[scheduler]\r\n0=mon\xC2\xA0" "08:00\r\n1=tue\xE2\x80\xA8" "09:00\r\n",
         "sCheckBox10", "email/enabled"},
        {"line breaks and NUL inside values", WithBreaks(), "sCheckBox10", "email/enabled"},
        {"quotes and blanks around values",
         "[channel]\r\nname=\"  Radio  \"\r\n[email]\r\npass=' p '\r\n[encoder]\r\ngain = \"2.00\"\r\n",
         "sCheckBox10", "email/enabled"},
    };
}

inline std::vector<DeviceFileCase> NetworkFilesBeyondThePage() {
    return {
        {"texts longer than their read limits",
         "[net]\r\nhostname=" + Letters('h', 70) + "\r\nip=10.0.0.5\r\n"
         "[timeserver]\r\ntms=ntp:" + Letters('n', 70) + ".example.org\r\n"
         "[http]\r\ntls_port=84430000\r\nsound=556550000\r\n"
         "[ftp]\r\ndata=32000,16,33000,16\r\ntlsv1=1.2\r\n"
         "[auth]\r\nlogin=" + Letters('a', 46) + "\r\npass=" + Letters('p', 40) + "\r\n",
         "sCheckBox19", "zabbix/enabled"},
        {"a time zone outside the list, minutes between two hours",
         "[timeserver]\r\ntmr=90\r\ntmz=GMT+5:30\r\ntms=ntp:pool.ntp.org\r\n", "sCheckBox19", "zabbix/enabled"},
        {"flags other than 0 and 1, a period past the editor's range",
         "[timeserver]\r\ntmr=60000\r\n[ftp]\r\nexplicit_tls=2\r\n[auth]\r\nenabled=x\r\n", "sCheckBox19",
         "zabbix/enabled"},
    };
}

// "section/key" of every key of `written` (the first of its name in the first
// section of its name) that `original` did not hold, one after another.
inline std::string KeysAdded(const QByteArray& original, const QByteArray& written) {
    const profile::IniView before(original), after(written);
    QStringList out;
    for (const QString& section : after.SectionNames())
        for (const QString& key : after.KeyNames(section))
            if (!before.StoredValue(section, key, nullptr)) out << section + "/" + key;
    return out.join(u' ').toStdString();
}

// "section/key" of every key of `original` (the first of its name in the
// first section of its name, as the reader sees it) that `written` does not
// hold with the same stored bytes, one after another; empty when all are kept.
inline std::string KeysNotKept(const QByteArray& original, const QByteArray& written) {
    const profile::IniView before(original), after(written);
    QStringList out;
    for (const QString& section : before.SectionNames())
        for (const QString& key : before.KeyNames(section)) {
            QByteArray was, now;
            before.StoredValue(section, key, &was);
            if (!after.StoredValue(section, key, &now) || now != was) out << section + "/" + key;
        }
    return out.join(u' ').toStdString();
}

}  // namespace ostrel::config::test
