/*
 * Builds the factory text of the per-channel configuration, the network configuration and the
 * alias file, each as lines ended by CR LF, and maps a path relative to the tree onto the matching
 * text. FactoryConfigFile is the entry point: it compares against the two fixed system paths, then
 * matches the per-channel pattern and passes the captured digit to FactoryChannelConfig. Nothing
 * is cached, so each call builds a fresh string.
 */
#include "factory_files.h"

#include <regex>

namespace ostrelsim {

namespace {

// Lines joined with CR LF, as the device writes them.
std::string Crlf(std::initializer_list<const char*> lines) {
    // Every entry, the last one included, gets CR LF, so a non-empty result always ends with a
    // line break; an empty entry gives a blank line and an empty list gives an empty string.
    std::string out;
    for (const char* l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

}  // namespace

// The channel number only appears in the header comment line; every section below is the same text
// for all channels. Any int is accepted here, while FactoryConfigFile only ever passes 1 to 8.
std::string FactoryChannelConfig(int channel) {
    const std::string n = std::to_string(channel);
    // The header carries its own CR LF because Crlf only ends the lines it is given; for channel 3
    // this line ends in "channel 3, factory settings".
    std::string out = "; OstrelFM channel " + n + ", factory settings\r\n";
    // The values for mode, name, compr, samplerate, bitrate, the four *_value thresholds and
    // storage_time equal the defaults of ChannelConfig, and freq=87.00 is its freq10k of 8700 in
    // 10 kHz units. The two adjacent literals of stream_url are joined by the compiler into one
    // entry, so they make a single line.
    out += Crlf({
        "[channel]",
        "mode=recorder",
        "name=$alias{$modtype{{$freq}{ch.$chan}}}",
        "input=tuner",
        "",
        "[encoder]",
        "compr=mp3",
        "samplerate=48000",
        "bitrate=128",
        "gain=1.00",
        "stereo=1",
        "quality=2",
        "",
        "[tuner]",
        "freq=87.00",
        "deemphasis=50",
        "",
        "[detector]",
        "rssi_value=20",
        "snr_value=20",
        "pilot_value=20",
        "audio_value=30",
        "response_time=30",
        "recovery_time=30",
        "rssi_enabled=0",
        "snr_enabled=0",
        "pilot_enabled=0",
        "audio_enabled=0",
        "repeat=0",
        "",
        "[email]",
        "smtp=$alias{mail_smtp}",
        "mailfrom=$alias{mail_from}",
        "mailto=$alias{mail_to}",
        "cc=$alias{mail_cc}",
        "subj=$alias{mail_subj}",
        "login=$alias{mail_login}",
        "pass=$alias{mail_pass}",
        "enabled=0",
        "port=25",
        "",
        "[sms]",
        "to=$alias{sms_to}",
        "url=$alias{sms_url}",
        "api_id=$alias{sms_api_id}",
        "from=$alias{sms_from}",
        "modem_enabled=0",
        "internet_enabled=0",
        "",
        "[ice_cast]",
        "server=127.0.0.1:32028",
        "pass=$alias{ice_pass}",
        "genre=pop,news",
        "mount=$modtype{{$alias{region}_$alias{$freq}_$bitrate.$compr}{$alias{region}_$name_$bitrate.$compr}}",
        "stream_url=http://0.0.0.0:32028/$modtype{{$alias{region}_$alias{$freq}_$bitrate.$compr}"
        "{$alias{region}_$name_$bitrate.$compr}}",
        "icy-meta=$modtype{{$alias{$freq}[$rds_rt]}{$name}}",
        "describe=$modtype{{$alias{$freq}}{$name}}",
        "public=1",
        "",
        "[recorder]",
        "active_time=00:00-00:00",
        "rec_time=60",
        "seg_time=",
        "log_file=recorder/$Y-$M-$D/recorder",
        "rec_file=recorder/$Y-$M-$D/$h-$m-$s $name",
        "rds_file=recorder/$Y-$M-$D/$name rds",
        "seg_file=recorder/$Y-$M-$D.seg/$h-$m-$s $name",
        "ftp_log_file=$alias{region}/$chan/recorder/$Y-$M-$D/recorder",
        "ftp_rec_file=$alias{region}/$chan/recorder/$Y-$M-$D/$h-$m-$s $name",
        "ftp_rds_file=$alias{region}/$chan/recorder/$Y-$M-$D/$name rds",
        "ftp_seg_file=$alias{region}/$chan/recorder/$Y-$M-$D.seg/$h-$m-$s $name",
        "save2arc=rds_file,rec_file,log_file",
        "save2ftp=",
        "ice_cast_enabled=0",
        "split_silence=0",
        "",
        "[archive]",
        "storage_time=90",
        "",
        "[ftp_client]",
        "server=$alias{ftp_server}",
        "login=$alias{ftp_login}",
        "pass=$alias{ftp_pass}",
        "passive=1",
        "",
        "[scheduler]",
        "log_file=scheduler/$Y-$M-$D/scheduler",
        "rec_file=scheduler/$Y-$M-$D/$h-$m-$s ($freq)",
        "rds_file=scheduler/$Y-$M-$D/$h-$m-$s ($freq) rds",
        "ftp_log_file=$alias{region}/scheduler/$Y-$M-$D/scheduler",
        "ftp_rec_file=$alias{region}/scheduler/$Y-$M-$D/$h-$m-$s ($freq)",
        "ftp_rds_file=$alias{region}/scheduler/$Y-$M-$D/($freq) rds",
        "save2arc=rec_file,log_file",
        "save2ftp=",
        "ice_cast_enabled=0",
        "0=",
        "",
        "[scanner]",
        "freq=87.5-108.0",
        "delay_time=10",
        "rssi_value=16",
        "snr_value=16",
        "rec_time=0",
        "log_file=scanner/$Y-$M-$D/scanner",
        "rec_file=scanner/$Y-$M-$D/$h-$m-$s ($freq)",
        "rds_file=scanner/$Y-$M-$D/$h-$m-$s ($freq) rds",
        "ftp_log_file=$alias{region}/scanner/$Y-$M-$D/scanner",
        "ftp_rec_file=$alias{region}/scanner/$Y-$M-$D/$h-$m-$s ($freq)",
        "ftp_rds_file=$alias{region}/scanner/$Y-$M-$D/($freq) rds",
        "save2arc=rec_file,log_file",
        "save2ftp=",
        "frq_new=0",
        "frq_free=0",
        "step=100",
        "",
        "[watchdog]",
        "enabled=1",
        "restart_after=60",
    });
    return out;
}

// Takes no argument because there is one network file for the whole device; the text is rebuilt on
// every call.
std::string FactoryNetworkConfig() {
    return Crlf({
        "[net]",
        "hostname=OstrelFM",
        "real_ip=192.168.0.200",
        "ip=192.168.0.200",
        "sn=255.255.255.0",
        "gw=192.168.0.1",
        "dns1=9.9.9.9",
        "dns2=149.112.112.112",
        "mtu=1500",
        "",
        "[timeserver]",
        "tmr=2880",
        "tmz=GMT-3",
        "tms=ntp:pool.ntp.org",
        "",
        "[http]",
        "std_port=80",
        "tls_port=443",
        "sound=55655",
        "",
        "[ftp]",
        "std_port=21",
        "tls_port=990",
        "data=32000,16",
        "explicit_tls=0",
        "tlsv1=1",
        "",
        "[zabbix]",
        "enabled=0",
        "std_port=10050",
        "server=",
        "",
        "[auth]",
        "enabled=1",
        "login=admin",
        "pass=ostrel",
        "",
        "[snmp]",
        "enabled=0",
        "community=public",
    });
}

// The [common] section holds region and one ch.N key for each of the eight channels; [freq] holds
// one sample entry.
std::string FactoryAliases() {
    return Crlf({
        "[freq]",
        "92.70=Name",
        "",
        "[common]",
        "region=46",
        "ch.1=LineIn.1",
        "ch.2=LineIn.2",
        "ch.3=LineIn.3",
        "ch.4=LineIn.4",
        "ch.5=LineIn.5",
        "ch.6=LineIn.6",
        "ch.7=LineIn.7",
        "ch.8=LineIn.8",
    });
}

// Comparison is exact and case-sensitive: "sys/net.ini", a leading slash or backslashes get
// nothing, so callers must pass the relative form with upper-case names and forward slashes.
std::optional<std::string> FactoryConfigFile(const std::string& relative) {
    if (relative == "SYS/NET.INI") return FactoryNetworkConfig();
    if (relative == "SYS/ALIAS.INI") return FactoryAliases();
    // Static, so the pattern is compiled once; regex_match needs the whole string to match, so
    // "ARC/9/CONFIG.INI", "ARC/10/CONFIG.INI" or a longer path all fall through to nullopt.
    static const std::regex channelFile("ARC/([1-8])/CONFIG\\.INI");
    std::smatch m;
    // The capture is always a single digit 1 to 8, so stoi cannot throw; "ARC/3/CONFIG.INI" gives
    // FactoryChannelConfig(3).
    if (std::regex_match(relative, m, channelFile)) return FactoryChannelConfig(std::stoi(m[1].str()));
    return std::nullopt;
}

}  // namespace ostrelsim
