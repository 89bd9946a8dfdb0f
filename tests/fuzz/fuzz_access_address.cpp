// The access dialog's typed values (app/state/access_settings.h):
//   mode 0: any text as the device address: a taken address has a host that
//           fits its field and a port in 1..65535, and the editor's text of
//           it reads back as the same address;
//   mode 1: an entry checked against a small list: a taken entry fits every
//           field whole and shares its address with no other entry;
//   mode 2: a cut to a number of UTF-8 bytes is the longest prefix that fits
//           and never ends inside a character;
//   mode 3: any text as the proxy address: a taken address fits its field
//           and the connection reads the same host and port from it.
#include "fuzz_qt.h"
#include "fuzz_support.h"

#include "app/state/access_settings.h"
#include "app/state/settings.h"
#include "devicelink/proxy_choice.h"

#include <QByteArray>

using namespace ostrel;
using fuzz::Text;

namespace {

void CheckAddress(const QString& text) {
    const DeviceAddress a = ParseDeviceAddress(text);
    if (a.Fault != AccessFault::None) {
        FUZZ_CHECK(!AccessFaultText(a.Fault, a.PortText).isEmpty());
        return;
    }
    FUZZ_CHECK(!a.Host.isEmpty());
    FUZZ_CHECK(a.Host == a.Host.trimmed());
    FUZZ_CHECK(Utf8Size(a.Host) <= access_limits::HostBytes);
    FUZZ_CHECK(a.Port >= 1 && a.Port <= 65535);
    const DeviceAddress again = ParseDeviceAddress(DeviceAddressText(a.Host, a.Port));
    FUZZ_CHECK(again.Fault == AccessFault::None);
    FUZZ_CHECK(again.Host == a.Host);
    FUZZ_CHECK(again.Port == a.Port);
}

void CheckList(fuzz::Input& in) {
    std::vector<DeviceRecord> entries(in.U8() % 4);
    for (DeviceRecord& e : entries) {
        SetField(e.Host, Text(in.ShortString()));
        e.HttpPort = in.U16();
    }
    EntryInput input;
    input.Name = Text(in.ShortString());
    input.Address = Text(in.ShortString());
    input.Login = Text(in.ShortString());
    input.Password = Text(in.ShortString());
    input.Comment = Text(in.LongString(400));
    input.DirectConnection = in.Bool();
    const int editing = int(in.U8() % 5) - 1;
    const EntryCheck check = CheckEntry(input, entries, editing);
    if (check.Fault != AccessFault::None) {
        FUZZ_CHECK(!AccessFaultText(check.Fault, check.Detail).isEmpty());
        return;
    }
    const QString host = CanonicalHost(check.Address.Host);
    for (size_t i = 0; i < entries.size(); ++i)
        if (int(i) != editing)
            FUZZ_CHECK(!(entries[i].HttpPort == check.Address.Port && CanonicalHost(FieldText(entries[i].Host)) == host));
    FUZZ_CHECK(input.Name.size() <= access_limits::NameChars);
    FUZZ_CHECK(input.Comment.size() <= access_limits::CommentChars);
    DeviceRecord e;
    e.Flags = DeviceRecord::FlagDisabled;
    ApplyEntry(e, input, check.Address);
    // Nothing is cut on the way into the record.
    FUZZ_CHECK(FieldText(e.Host) == check.Address.Host);
    FUZZ_CHECK(FieldText(e.Name) == input.Name);
    FUZZ_CHECK(FieldText(e.Login) == input.Login);
    FUZZ_CHECK(FieldText(e.Password) == input.Password);
    FUZZ_CHECK(FieldText(e.Comment) == input.Comment);
    FUZZ_CHECK(e.HttpPort == check.Address.Port);
    FUZZ_CHECK((e.Flags & DeviceRecord::FlagDisabled) != 0);
    FUZZ_CHECK(((e.Flags & DeviceRecord::FlagDirectConnection) != 0) == input.DirectConnection);
}

void CheckCut(fuzz::Input& in) {
    const int limit = in.U8();
    const QString text = Text(in.RestString());
    const QString cut = CutToUtf8Bytes(text, limit);
    FUZZ_CHECK(text.startsWith(cut));
    FUZZ_CHECK(Utf8Size(cut) <= limit);
    if (cut.size() < text.size()) {
        FUZZ_CHECK(!cut.isEmpty() ? !cut.back().isHighSurrogate() : true);
        // One more character would not fit.
        const qsizetype next = text.at(cut.size()).isHighSurrogate() && cut.size() + 1 < text.size() ? 2 : 1;
        FUZZ_CHECK(Utf8Size(text.left(cut.size() + next)) > limit);
    }
}

void CheckProxyAddress(const QString& text) {
    const DeviceAddress a = ParseProxyAddress(text);
    if (a.Fault != AccessFault::None) {
        FUZZ_CHECK(!AccessFaultText(a.Fault, a.PortText).isEmpty());
        return;
    }
    FUZZ_CHECK(Utf8Size(text) <= access_limits::ProxyAddressBytes);
    FUZZ_CHECK(a.Port >= 1 && a.Port <= 65535);
    if (a.Host.isEmpty()) {
        FUZZ_CHECK(text.trimmed().isEmpty());
        return;
    }
    // Only IPv4 addresses and names, which hold no colon or bracket.
    FUZZ_CHECK(!a.Host.contains(QLatin1Char(':')) && !a.Host.contains(QLatin1Char('[')) &&
               !a.Host.contains(QLatin1Char(']')));
    const QByteArray utf8 = text.toUtf8();
    const auto read = SplitProxyAddress(std::string_view(utf8.constData(), size_t(utf8.size())), kProxyDefaultPort);
    FUZZ_CHECK(read.has_value());
    FUZZ_CHECK(QString::fromStdString(read->host) == a.Host);
    FUZZ_CHECK(read->port == a.Port);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    switch (in.U8() % 4) {
    case 0: CheckAddress(Text(in.RestString())); break;
    case 1: CheckList(in); break;
    case 2: CheckCut(in); break;
    default: CheckProxyAddress(Text(in.RestString())); break;
    }
    return 0;
}

std::vector<fuzz::Bytes> fuzz::BuiltInSeeds() {
    std::vector<Bytes> seeds;
    for (const char* address : {"10.0.0.5:9000", "10.0.0.5", "host:123456", "host:", ":9000", "a:b:80",
                                " host : 00081 ", "192.168.001.010:65535", "\xd0\x94\xd0\x94:1"})
        seeds.push_back(SeedWriter().U8(0).Raw(address).Done());
    seeds.push_back(SeedWriter().U8(0).Raw(std::string(70, 'h')).Done());
    seeds.push_back(SeedWriter()
                        .U8(1)
                        .U8(2)
                        .Short("10.0.0.5").U16(80)
                        .Short("10.0.0.1").U16(8080)
                        .Short("Name")
                        .Short("10.1:8080")
                        .Short("admin")
                        .Short("secret")
                        .Long("comment")
                        .U8(1)
                        .U8(0)
                        .Done());
    seeds.push_back(SeedWriter().U8(1).U8(1).Short("host1").U16(80).Short("N").Short("Host1").Short("")
                        .Short("\xd0\x96\xd0\x96").Long("").U8(0).U8(1).Done());
    seeds.push_back(SeedWriter().U8(2).U8(5).Raw("ab\xd0\x96\xf0\x9f\x94\x91z").Done());
    for (const char* proxy : {"127.0.0.1:3128", "127.0.0.1", "127.0.0.1:", "127.0.0.1:abc", "127.0.0.1:99999",
                              ":1080", " h : 00081 ", "h: 80", "[::1]:1080", "[::1]", "::1", ""})
        seeds.push_back(SeedWriter().U8(3).Raw(proxy).Done());
    seeds.push_back(SeedWriter().U8(3).Raw(std::string(62, 'h') + ":3128").Done());
    return seeds;
}
