// The checks Apply makes before it writes a configuration file: each rule's
// accepted and refused values, the field and reason a refusal names in both
// languages, and that only the operator's changes are checked.
#include "config/value_checks.h"

#include "interface_language.h"
#include "platform/language.h"

#include <gtest/gtest.h>

namespace {

using namespace ostrel::config;

const ValueCheck* CheckOf(const char* control) {
    for (const auto* checks : {&ChannelValueChecks(), &NetworkValueChecks()})
        for (const ValueCheck& c : *checks)
            if (qstrcmp(c.Control, control) == 0) return &c;
    return nullptr;
}

ControlValue Text(const QString& text) {
    ControlValue v;
    v.Text = text;
    return v;
}
ControlValue Lines(const QStringList& lines) {
    ControlValue v;
    v.Kind = ControlKind::Lines;
    v.Lines = lines;
    return v;
}
ControlValue Spin(int number) {
    ControlValue v;
    v.Kind = ControlKind::Spin;
    v.Number = number;
    return v;
}

TEST(ValueChecks, EachRuleAcceptsWhatTheDeviceReadsAndRefusesTheRest) {
    struct Case {
        const char* control;
        ControlValue value;
        const char* fault;  // the English reason; empty: accepted
    };
    const std::vector<Case> cases = {
        // Tuner frequency: MHz with at most two decimals.
        {"sEdit42", Text("87.50"), ""},
        {"sEdit42", Text(" 101.7 "), ""},
        {"sEdit42", Text("108"), ""},
        {"sEdit42", Text("abc"), "\"abc\" is not a frequency in MHz such as 87.50"},
        {"sEdit42", Text("87,50"), "\"87,50\" is not a frequency in MHz such as 87.50"},
        {"sEdit42", Text("101.125"), "\"101.125\" is not a frequency in MHz such as 87.50"},
        {"sEdit42", Text("-87.5"), "\"-87.5\" is not a frequency in MHz such as 87.50"},
        {"sEdit42", Text(""), "it is empty; a frequency in MHz such as 87.50 is needed"},
        // Times in minutes and days: whole numbers the device's 32 bits hold.
        {"sEdit62", Text("15"), ""},
        {"sEdit62", Text("2147483647"), ""},
        {"sEdit62", Text("1.5"), "\"1.5\" is not a whole number"},
        {"sEdit62", Text("2147483648"), "2147483648 is too large"},
        {"sEdit53", Text("ten"), "\"ten\" is not a whole number"},
        {"sEdit68", Text(""), "it is empty; a whole number is needed"},
        {"sEdit68", Text("90"), ""},
        // Ports.
        {"sEdit31", Text("80"), ""},
        {"sEdit31", Text("65535"), ""},
        {"sEdit31", Text("0"), "\"0\" is not a port number from 1 to 65535"},
        {"sEdit33", Text("65536"), "\"65536\" is not a port number from 1 to 65535"},
        {"sEdit38", Text("8o"), "\"8o\" is not a port number from 1 to 65535"},
        {"sEdit37", Text("32000,16"), ""},
        {"sEdit37", Text("65530, 6"), ""},
        {"sEdit37", Text("65530,7"), "the pool \"65530,7\" goes past port 65535"},
        {"sEdit37", Text("32000"), "\"32000\" is not a pool of ports such as 32000,16 (the first port, then how many)"},
        {"sEdit37", Text("32000,0"),
         "\"32000,0\" is not a pool of ports such as 32000,16 (the first port, then how many)"},
        // Period of activity: times of day in the form of the default.
        {"sEdit71", Text("00:00-00:00"), ""},
        {"sEdit71", Text("08:00-17:30"), ""},
        {"sEdit71", Text("24:00-01:00"),
         "\"24:00-01:00\" is not a period such as 08:00-17:30 (hours 00 to 23, minutes 00 to 59)"},
        {"sEdit71", Text("08:60-09:00"),
         "\"08:60-09:00\" is not a period such as 08:00-17:30 (hours 00 to 23, minutes 00 to 59)"},
        {"sEdit71", Text("8:00-17:00"),
         "\"8:00-17:00\" is not a period such as 08:00-17:30 (hours 00 to 23, minutes 00 to 59)"},
        // Fragments timer: minutes and ranges of them; empty is none.
        {"sEdit43", Text(""), ""},
        {"sEdit43", Text("0-2,15-17,30-32,45-47,"), ""},
        {"sEdit43", Text("5, 20"), ""},
        {"sEdit43", Text("0-2;3"), "\"0-2;3\" is not minutes or a range of minutes such as 15-17"},
        {"sEdit43", Text("1-2-3"), "\"1-2-3\" is not minutes or a range of minutes such as 15-17"},
        // Scanner ranges: each line or comma-separated part a range.
        {"sRichEdit2", Lines({"88.0-90.0", "92.00 - 94.00"}), ""},
        {"sRichEdit2", Lines({}), ""},
        {"sRichEdit2", Lines({"88.0-90.0\n[evil]"}),
         "\"[evil]\" is not a frequency range in MHz such as 92.00-108.00"},
        {"sRichEdit2", Lines({"88.0-90.0,95"}), "\"95\" is not a frequency range in MHz such as 92.00-108.00"},
        {"sRichEdit2", Lines({"90.0-88.0"}), "the range \"90.0-88.0\" starts above its end"},
        // Gain: a decimal multiplier.
        {"sEdit2", Text("1.00"), ""},
        {"sEdit2", Text("2"), ""},
        {"sEdit2", Text("1."), "\"1.\" is not a number such as 1.00"},
        // Addresses: empty is none (DHCP).
        {"sEdit26", Text(""), ""},
        {"sEdit26", Text("192.168.1.100"), ""},
        {"sEdit27", Text("255.255.255.0"), ""},
        {"sEdit28", Text("192.168.1.1000"), "\"192.168.1.1000\" is not an IP address such as 192.168.1.100"},
        {"sEdit30", Text("8.8.8"), "\"8.8.8\" is not an IP address such as 192.168.1.100"},
        {"sEdit29", Text("dns.example"), "\"dns.example\" is not an IP address such as 192.168.1.100"},
        {"sEdit39", Text("1"), ""},
        // Spin editors keep within their ranges.
        {"sSpinEdit10", Spin(720), ""},
        {"sSpinEdit10", Spin(721), "721 is not within 0 to 720"},
        {"sSpinEdit2", Spin(-1), "-1 is not within 0 to 100"},
        // A long value is quoted by its start.
        {"sEdit62", Text(QString(60, u'x')), "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx…\" is not a whole number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.control) + " " +
                     (c.value.Kind == ControlKind::Lines ? c.value.Lines.join('|') : c.value.Text).toStdString());
        const ValueCheck* check = CheckOf(c.control);
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(ValueFault(*check, c.value).toStdString(), c.fault);
    }
}

// Every field the device reads as a number has a check; texts do not.
TEST(ValueChecks, TheFieldsThatHoldNumbersAreChecked) {
    for (const char* control : {"sEdit42", "sEdit43", "sEdit71", "sRichEdit2", "sEdit62", "sEdit53", "sEdit2",
                                "sEdit68", "sSpinEdit2", "sSpinEdit7", "sSpinEdit8", "sSpinEdit9", "sEdit31",
                                "sEdit33", "sEdit35", "sEdit36", "sEdit37", "sEdit38", "sEdit39",
                                "sSpinEdit10", "sEdit26", "sEdit27", "sEdit28", "sEdit30", "sEdit32"})
        EXPECT_NE(CheckOf(control), nullptr) << control;
    // Names, templates, passwords, the timetable and the time server; the
    // hidden HTTP TLS port goes back as read.
    for (const char* control : {"sEdit1", "sEdit44", "sEdit17", "sEdit19", "sRichEdit3", "sEdit25", "sEdit70",
                                "sEdit40", "sMaskEdit2", "sEdit34"})
        EXPECT_EQ(CheckOf(control), nullptr) << control;
}

// A field is named as its label reads on the page; here, by the label's name.
QString LabelName(const char* label) { return QLatin1String(label); }

// Only what the operator changed is checked: a device's own odd value goes
// back as it was and never blocks an Apply of something else.
TEST(ValueChecks, OnlyChangedValuesAreCheckedAndEachProblemNamesItsField) {
    EnglishAfterwards english;
    const QByteArray bytes("[tuner]\r\nfreq=abc\r\n[scanner]\r\ndelay_time=10\r\n");
    const ostrel::profile::IniView device(bytes);
    const ChannelDefaults defaults{QStringLiteral("pw")};
    const LoadedChannelFile loaded = ReadChannelFile(bytes, defaults, 1);
    ASSERT_EQ(loaded.Values.Text("sEdit42"), QStringLiteral("abc"));

    ConfigValues now = loaded.Values;
    EXPECT_TRUE(CheckChannelApply(device, now, defaults, LabelName).empty()) << "the device's own freq=abc is not the operator's";

    now.SetText(QStringLiteral("sEdit62"), QStringLiteral("abc"));
    now.SetText(QStringLiteral("sEdit68"), QStringLiteral("-5"));
    std::vector<ValueProblem> problems = CheckChannelApply(device, now, defaults, LabelName);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0].Control, QStringLiteral("sEdit62"));
    EXPECT_EQ(problems[0].Text, QStringLiteral("sLabel61 (Channel, scanner): \"abc\" is not a whole number."));
    EXPECT_EQ(problems[1].Control, QStringLiteral("sEdit68"));
    EXPECT_EQ(problems[1].Text, QStringLiteral("sLabelFX115 (Archive): \"-5\" is not a whole number."));
    EXPECT_EQ(RefusedApplyText(problems),
              QStringLiteral("Nothing was sent to the device. Correct these values, then press Apply again:\n\n"
                             "\u2022 ") +
                  problems[0].Text + QStringLiteral("\n\u2022 ") + problems[1].Text);

    // The operator types the device's value back: unchanged again.
    now.SetText(QStringLiteral("sEdit62"), QStringLiteral("10"));
    now.SetText(QStringLiteral("sEdit68"), QStringLiteral("90"));
    EXPECT_TRUE(CheckChannelApply(device, now, defaults, LabelName).empty());

    // In Russian; the network file's fields likewise.
    ostrel::RussianUi = true;
    const QByteArray netBytes("[http]\r\nstd_port=80\r\n");
    const ostrel::profile::IniView net(netBytes);
    const NetworkDefaults netDefaults{QStringLiteral("pw")};
    ConfigValues netNow = ReadNetworkFile(netBytes, netDefaults).Values;
    netNow.SetText(QStringLiteral("sEdit31"), QStringLiteral("http"));
    problems = CheckNetworkApply(net, netNow, netDefaults, LabelName);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].Text,
              QString::fromUtf8("sLabel46 (Сетевые): «http» — не номер порта от 1 до 65535."));
    EXPECT_TRUE(RefusedApplyText(problems).startsWith(QString::fromUtf8("На устройство ничего не отправлено.")));
    const ValueCheck* freq = CheckOf("sEdit42");
    ASSERT_NE(freq, nullptr);
    EXPECT_EQ(ValueFault(*freq, Text("")), QString::fromUtf8("поле пустое, нужно: частота в МГц вида 87.50"));
}

}  // namespace
