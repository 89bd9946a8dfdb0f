/*
 * Checks the caption template expander against a device state built once from a synthetic
 * configuration reply, with an optional alias INI view and a host name passed in through
 * TemplateSources. The main table runs each template on one channel and compares both the return
 * value and the text. Every result must stay within 511 bytes and be valid UTF-8. A storm test
 * repeats each keyword 200 times to press those bounds, and the last two tests exercise the
 * $modtype step and the character-safe prefix on their own.
 */
#include "app/state/caption_template.h"
#include "app/state/device_state.h"
#include "platform/profile.h"
#include "reply_builder.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <string>

namespace {

using ostrel::DeviceStateImage;
using ostrel::TemplateSources;

// The name spells out the calendar time of this Unix time, and the date-and-time row expects
// exactly those fields back.
constexpr uint32_t k20210304_050607 = 1614834367;

std::string Rep(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

const std::string kYa = "\xD1\x8F";  // a two-byte Cyrillic letter

// QString::fromUtf8 replaces malformed sequences, so only valid UTF-8 comes back from the round
// trip byte for byte.
bool ValidUtf8(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toUtf8() ==
           QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// One configuration payload covers every branch the rows need. Channel index 4 has mode 0, so it
// counts as unused even though it carries a name template.
DeviceStateImage MakeState() {
    replies::ConfigPayload p;
    p.Time(k20210304_050607);
    // Channel 1 (index 0): tuner, mp3 128 kbit/s, 44100 Hz, full RDS fields
    // followed by bytes that must never show up.
    p.Mode(0, 1).Frequency(0, 10270).Codec(0, 0).Bitrate(0, 11).SampleRate(0, 6);
    p.RdsPs(0, "ABCDEFGH").ArchiveDays(0, 0x39393939).RdsRt(0, Rep("r", 64)).RdsRtTail(0, "ZZZZ");
    p.NameTemplate(0, "$freq");
    // Channel 2: no tuner, aac 96, sample-rate index out of the table.
    p.Mode(1, 2).Frequency(1, 8750).Codec(1, 2).Bitrate(1, 96).SampleRate(1, 8);
    // Channel 3: tuner, no codec.
    p.Mode(2, 1).Frequency(2, 10800).Codec(2, 3).Bitrate(2, 11);
    // Channel 4: mp3 with a bit-rate index out of the table (upper codec bits
    // ignored), Cyrillic radio text, a name filling all 64 bytes.
    p.Mode(3, 1).Frequency(3, 9005).Codec(3, 4).Bitrate(3, 12).RdsRt(3, Rep(kYa, 32)).NameTemplate(3, Rep("n", 64));
    p.ArchiveDays(3, 0x41414141);
    // Channel 5: unused. Channel 6: ogg.
    p.Mode(4, 0).NameTemplate(4, "$freq");
    p.Mode(5, 3).Codec(5, 1);
    DeviceStateImage image;
    image.ApplyChannelConfig(p.b.data());
    return image;
}

// ret defaults to 0, so only the rows expecting -1 spell it out; aliases decides whether the alias
// view is passed in.
struct Case {
    const char* label;
    int channel;
    std::string tmpl;
    bool aliases;
    std::string expected;
    int ret = 0;
};

// The cut rows, traced. 499 letters plus the 64-byte radio text keep 12 of its bytes, reaching
// 511. 498 letters plus channel 3's Cyrillic text keep 6 letters (510 bytes), since a seventh
// would reach 512. The 515-byte template is cut to 511 and loses its closing braces, so "$m" reads
// as the minute. The output then stops at 500: the 13 bytes of "06odtype{{A}{" plus 487 letters.
// On channel 1 the nested $modtype keeps the outer B, "b", with the unmatched "}{c}}" after it.
TEST(ExpandTemplate, Cases) {
    const DeviceStateImage state = MakeState();
    // Frequencies are looked up in [freq] under their printed text, and other keys in [common].
    // "empty" and "dollar" test the fall-back to the key and that a value is not expanded again.
    // "long" holds 200 two-byte letters (400 bytes), so the 255-byte cut lands on 127 letters,
    // because 128 would need 256.
    const ostrel::profile::IniView aliasFile(QByteArray("[freq]\r\n102.70=Radio Ostrel\r\n92.70=Name\r\n"
                                                        "[common]\r\nregion=46\r\nch.2=LineIn.2\r\nempty=\r\n"
                                                        "dollar=$freq\r\nlong=" +
                                                        QByteArray::fromStdString(Rep(kYa, 200)) + "\r\n"));
    // Only the row whose label asks for it uses this host, to show the 255-byte cut.
    const std::string longHost = Rep("h", 300);

    // Worked values from the rows. Frequency 10270 prints as "102.70". $chan counts from 1, so
    // channel 0 turns "$chan2" into "12". Sample-rate index 6 gives 44100 and mp3 bit-rate index
    // 11 gives 128, while aac shows its byte as sent. Codec byte 4 reads as mp3 from its low two
    // bits. When a long keyword does not match, its one-letter prefix wins: "$hostnam" becomes the
    // hour 05 then "ostnam", "$mo" the minute, "$sample" the second.
    const Case cases[] = {
        {"unused channel gives nothing", 4, "$freq text", false, "", -1},
        {"channel out of range", 8, "x", false, "", -1},
        {"negative channel", -1, "x", false, "", -1},
        {"plain text", 0, "Channel", false, "Channel"},
        {"frequency", 0, "$freq", false, "102.70"},
        {"frequency 87.50", 1, "$freq", false, "87.50"},
        {"frequency 108.00", 2, "$freq", false, "108.00"},
        {"frequency 90.05", 3, "$freq", false, "90.05"},
        {"escaped keyword stays", 0, "\\$freq", false, "\\$freq"},
        {"escape only right before", 0, "\\x$freq", false, "\\x102.70"},
        {"date and time fields", 0, "$Y-$M-$D $h:$m:$s", false, "2021-03-04 05:06:07"},
        {"chan followed by a digit", 0, "$chan2", false, "12"},
        {"chan of channel 4", 3, "ch$chan", false, "ch4"},
        {"host name", 0, "$hostname", false, "pc-01"},
        {"h not followed by ostname", 0, "$hostnam", false, "05ostnam"},
        {"one-letter keyword needs no delimiter", 0, "$mo", false, "06o"},
        {"sample rate", 0, "$samplerate", false, "44100"},
        {"s not followed by amplerate", 0, "$sample", false, "07ample"},
        {"sample rate index out of table", 1, "[$samplerate]", false, "[]"},
        {"mp3 bit rate from table", 0, "$bitrate", false, "128"},
        {"aac bit rate as sent", 1, "$bitrate", false, "96"},
        {"mp3 bit rate index out of table", 3, "[$bitrate]", false, "[]"},
        {"no codec gives raw bit rate", 2, "$bitrate", false, "11"},
        {"codec mp3", 0, "$compr", false, "mp3"},
        {"codec aac", 1, "$compr", false, "aac"},
        {"codec ogg", 5, "$compr", false, "ogg"},
        {"codec none", 2, "[$compr]", false, "[]"},
        {"codec from low two bits", 3, "$compr", false, "mp3"},
        {"rds ps of 8 characters", 0, "[$rds_ps]", false, "[ABCDEFGH]"},
        {"rds rt of 64 characters", 0, "[$rds_rt]", false, "[" + Rep("r", 64) + "]"},
        {"empty rds", 2, "[$rds_ps][$rds_rt]", false, "[][]"},
        {"name is the raw template", 0, "$name", false, "$freq"},
        {"name filling its field", 3, "$name", false, Rep("n", 64)},
        {"alias freq without file", 0, "$alias{$freq}", false, "102.70"},
        {"alias freq with file", 0, "$alias{$freq}", true, "Radio Ostrel"},
        {"alias common", 0, "$alias{region}", true, "46"},
        {"alias missing key gives key", 0, "$alias{nokey}", true, "nokey"},
        {"alias empty value gives key", 0, "$alias{empty}", true, "empty"},
        {"alias value not expanded again", 0, "$alias{dollar}", true, "$freq"},
        {"alias without closing brace", 0, "a$alias{region", true, "aregion"},
        {"alias braces counted", 0, "$alias{a{b}c}d", false, "a{b}cd"},
        {"alias key keywords expanded", 1, "$alias{ch.$chan}", true, "LineIn.2"},
        {"alias value cut to 255 bytes", 0, "$alias{long}", true, Rep(kYa, 127)},
        {"alias key cut to 100 bytes", 0, "$alias{" + Rep("k", 150) + "}X", false, Rep("k", 100) + "X"},
        {"modtype tuner branch", 0, "$modtype{{A}{B}}", false, "A"},
        {"modtype other branch", 1, "$modtype{{A}{B}}", false, "B"},
        {"modtype escaped", 0, "\\$modtype{{A}{B}}", false, "\\$modtype{{A}{B}}"},
        {"modtype nested, tuner", 0, "$modtype{{$modtype{{a}{b}}}{c}}", false, "a"},
        {"modtype nested, other", 1, "$modtype{{$modtype{{a}{b}}}{c}}", false, "b}{c}}"},
        {"modtype unclosed reads as minute", 0, "$modtype{{A", false, "06odtype{{A"},
        {"default name, tuner", 0, "$alias{$modtype{{$freq}{ch.$chan}}}", true, "Radio Ostrel"},
        {"default name, line input", 1, "$alias{$modtype{{$freq}{ch.$chan}}}", true, "LineIn.2"},
        {"default metadata, tuner", 0, "$modtype{{$alias{$freq}[$rds_rt]}{$name}}", true,
         "Radio Ostrel[" + Rep("r", 64) + "]"},
        {"unknown keyword", 0, "$fr $alia $x", false, "$fr $alia $x"},
        {"dollar at the end", 0, "a$", false, "a$"},
        {"template ends at its zero", 0, std::string("ab\0$freq", 8), false, "ab"},
        {"result stops at 500 bytes", 0, Rep("a", 600), false, Rep("a", 500)},
        {"stop never splits a character", 0, "a" + Rep(kYa, 300), false, "a" + Rep(kYa, 250)},
        {"insertion cut to 511 bytes", 0, Rep("a", 499) + "$rds_rt", false, Rep("a", 499) + Rep("r", 12)},
        {"insertion cut on a character", 3, Rep("a", 498) + "$rds_rt", false, Rep("a", 498) + Rep(kYa, 6)},
        {"template cut to 511 before modtype", 0, "$modtype{{A}{" + Rep("b", 500) + "}}", false,
         "06odtype{{A}{" + Rep("b", 487)},
        {"host name cut to 255 bytes", 0, "$hostname", false, Rep("h", 255)},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const bool longHostCase = std::string_view(c.label) == "host name cut to 255 bytes";
        const std::string_view host = longHostCase ? std::string_view(longHost) : std::string_view("pc-01");
        TemplateSources sources{&state, c.aliases ? &aliasFile : nullptr, host};
        // The result starts non-empty, so each row shows that it is replaced rather than appended
        // to, including the -1 rows, which must leave it empty.
        std::string result = "garbage";
        int ret = ostrel::ExpandTemplate(sources, c.channel, c.tmpl, result);
        EXPECT_EQ(ret, c.ret);
        EXPECT_EQ(result, c.expected);
        // The length bound and whole characters are checked on every row, not only on the cut
        // rows.
        EXPECT_LE(result.size(), 511u);
        EXPECT_TRUE(ValidUtf8(result)) << "split character";
    }
}

// No input, however hostile, makes the result longer than 511 bytes or
// splits a character.
TEST(ExpandTemplate, BoundsHoldForEveryKeywordStorm) {
    const DeviceStateImage state = MakeState();
    const ostrel::profile::IniView aliasFile(QByteArray("[common]\nk=") + QByteArray::fromStdString(Rep(kYa, 200)) +
                                             "\n");
    const std::string host = Rep(kYa, 200);
    // Each piece is repeated 200 times on channel 0, which has ASCII radio text, and on channel 3,
    // which has Cyrillic radio text and a 64-byte name. The host and the alias value are 400 bytes
    // of two-byte letters, so every storm must be cut. The lone "\xD1" starts a two-byte letter it
    // never finishes, so its output is checked only for length.
    const char* storms[] = {"$hostname", "$alias{k}", "$rds_rt", "$name", "$freq", "$samplerate", "\xD1"};
    for (const char* piece : storms) {
        for (int channel : {0, 3}) {
            SCOPED_TRACE(piece);
            std::string result;
            TemplateSources sources{&state, &aliasFile, host};
            ostrel::ExpandTemplate(sources, channel, Rep(piece, 200), result);
            EXPECT_LE(result.size(), 511u);
            // Every storm must give some output, so the bound cannot be met by returning nothing.
            EXPECT_GE(result.size(), 1u);
            if (std::string_view(piece) != "\xD1") {
                EXPECT_TRUE(ValidUtf8(result));
            }
        }
    }
}

TEST(ExpandModType, NeverGrowsAndCountsTurns) {
    std::string text = "$modtype{{x$modtype{{1}{2}}y}{z}}";
    // The first argument picks the branch: 1 keeps A, as the tuner rows above do, and 2 keeps B.
    // The return value counts the constructs replaced over all turns.
    EXPECT_EQ(ostrel::ExpandModType(1, text), 2);
    // Outer A ends at the first "}{" ("x$modtype{{1"), B at the next "}}";
    // the leftover "y}{z}}" closes the inner construct in the second turn.
    EXPECT_EQ(text, "x1y");
    // The escaped construct is left alone and not counted, so only the second one turns into "d".
    std::string escaped = "\\$modtype{{a}{b}} $modtype{{c}{d}}";
    EXPECT_EQ(ostrel::ExpandModType(2, escaped), 1);
    EXPECT_EQ(escaped, "\\$modtype{{a}{b}} d");
}

// Bounds are in bytes over 1+2+3 bytes. A bound of 2 or 5 falls inside a character and backs off
// to that character's start; 3 and 6 fall on boundaries.
TEST(Utf8Prefix, BacksOffToCharacterStart) {
    const std::string s = "a" + kYa + "\xE2\x82\xAC";  // a, 2-byte, 3-byte
    EXPECT_EQ(ostrel::Utf8Prefix(s, 2), "a");
    EXPECT_EQ(ostrel::Utf8Prefix(s, 3), "a" + kYa);
    EXPECT_EQ(ostrel::Utf8Prefix(s, 5), "a" + kYa);
    EXPECT_EQ(ostrel::Utf8Prefix(s, 6), s);
    // A run of stray continuation bytes is cut where the bound says.
    EXPECT_EQ(ostrel::Utf8Prefix(std::string(10, '\x80'), 5).size(), 5u);
}

}  // namespace
