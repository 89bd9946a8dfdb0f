/*
 * Runs tinyproxy, microsocks or danted as a child process on a loopback port and waits until the
 * daemon accepts connections. Start makes a fresh temporary folder, then tries up to four ports
 * from ClosedPort through StartOn. StartOn has WriteConfig write a configuration for tinyproxy and
 * danted, starts the program with ChildProcess and polls it every 20 ms. Stop saves the child's
 * output in output_ before dropping it, and Output adds the current streams and the daemons' log
 * files.
 */
#include "proxy_daemon.h"

#include "closed_port.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool Accepts(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    return ok;
}

// The effective user's name for danted's user lines, or "nobody" when there is no passwd entry.
QString CurrentUser() {
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) return QString::fromLocal8Bit(pw->pw_name);
    return QStringLiteral("nobody");
}

}  // namespace

ProxyDaemon::ProxyDaemon(Options o) : opt_(std::move(o)) {}

ProxyDaemon::~ProxyDaemon() { Stop(); }

// PATH is searched first, then the listed sbin folders, which a user's PATH may not include.
QString ProxyDaemon::Program(Kind kind) {
    const QString name = kind == Kind::Tinyproxy ? "tinyproxy" : kind == Kind::Microsocks ? "microsocks" : "danted";
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty()) path = QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin", "/usr/local/sbin"});
    return path;
}

// Stopping first makes a second Start replace the running daemon, and each call gets a new
// temporary folder.
bool ProxyDaemon::Start(int timeoutMs) {
    Stop();
    if (Program(opt_.kind).isEmpty()) {
        error_ = "proxy program not installed (scripts/setup-deps installs it)";
        return false;
    }
    dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/ostrel-proxy-XXXXXX");
    if (!dir_->isValid()) {
        error_ = "no temporary folder";
        return false;
    }
    // The daemon may run as another user (danted drops to its unprivileged one).
    QFile::setPermissions(dir_->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                            QFileDevice::ReadOther | QFileDevice::ExeOther);
    // A port picked free may be taken meanwhile: try a few.
    for (int attempt = 0; attempt < 4; ++attempt)
        if (StartOn(ClosedPort(), timeoutMs)) return true;
    // After four failures, Error() holds the last attempt's reason.
    return false;
}

// Returns the written file's path, or empty when it cannot be written; microsocks takes its
// settings as arguments and gets empty here, and StartOn never asks for it.
QString ProxyDaemon::WriteConfig(quint16 port) {
    QString text;
    QString path;
    switch (opt_.kind) {
    case Kind::Tinyproxy:
        path = dir_->filePath("tinyproxy.conf");
        text = QString("Port %1\nListen 127.0.0.1\nTimeout 60\nMaxClients 50\nAllow 127.0.0.1\n"
                       "PidFile \"%2\"\nLogFile \"%3\"\nLogLevel Connect\n")
                   .arg(port)
                   .arg(dir_->filePath("tinyproxy.pid"), dir_->filePath("tinyproxy.log"));
        // Basic authentication is added only for a non-empty user.
        if (!opt_.user.isEmpty()) text += QString("BasicAuth %1 %2\n").arg(opt_.user, opt_.password);
        break;
    case Kind::Danted: {
        path = dir_->filePath("danted.conf");
        // danted uses the current user for both privileged and unprivileged work, and passes only
        // SOCKS4 CONNECT between loopback addresses.
        const QString user = CurrentUser();
        text = QString("logoutput: %1\n"
                       "internal: 127.0.0.1 port = %2\n"
                       "external: 127.0.0.1\n"
                       "clientmethod: none\n"
                       "socksmethod: none\n"
                       "user.privileged: %3\n"
                       "user.unprivileged: %3\n"
                       "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
                       "socks pass {\n  from: 127.0.0.0/8 to: 127.0.0.0/8\n  command: connect\n"
                       "  protocol: tcp\n  proxyprotocol: socks_v4\n  log: connect\n}\n")
                   .arg(dir_->filePath("danted.log"))
                   .arg(port)
                   .arg(user);
        break;
    }
    case Kind::Microsocks: return {};
    }
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    f.write(text.toUtf8());
    f.close();
    // Readable by others, to match the folder's ExeOther.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    return path;
}

// Each attempt kills the previous child first. The wait ends early when the daemon exits, for
// example over a taken port, so Start can go on to the next port.
bool ProxyDaemon::StartOn(quint16 port, int timeoutMs) {
    Stop();
    QStringList args;
    if (opt_.kind == Kind::Microsocks) {
        args << "-i" << "127.0.0.1" << "-p" << QString::number(port);
        if (!opt_.user.isEmpty()) args << "-u" << opt_.user << "-P" << opt_.password;
    } else {
        const QString config = WriteConfig(port);
        if (config.isEmpty()) {
            error_ = "cannot write the configuration";
            return false;
        }
        // -d keeps tinyproxy in the foreground, so the child being watched is the daemon itself.
        if (opt_.kind == Kind::Tinyproxy) args << "-d" << "-c" << config;
        else args << "-f" << config << "-p" << dir_->filePath("danted.pid") << "-N" << "1";
    }
    proc_ = std::make_unique<ChildProcess>();
    if (!proc_->Start(Program(opt_.kind), args)) {
        error_ = "cannot start " + Program(opt_.kind) + ": " + proc_->Error();
        return false;
    }
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Checking Running before Accepts reports a daemon that ended, with its exit code and
        // output, instead of waiting out the deadline.
        if (!proc_->Running()) {
            proc_->WaitForExit(0);
            error_ = QString("%1 ended (exit %2): %3").arg(Program(opt_.kind)).arg(proc_->ExitCode()).arg(Output());
            return false;
        }
        if (Accepts(port)) {
            port_ = port;
            return true;
        }
        QThread::msleep(20);
    }
    error_ = "the proxy does not accept connections: " + Output();
    return false;
}

// output_ keeps the stdout of earlier children, so the text covers past attempts; stderr and the
// log files are read again on each call.
QString ProxyDaemon::Output() {
    if (proc_) output_ += proc_->TakeOutput();
    QString text = QString::fromLocal8Bit(output_ + (proc_ ? proc_->ErrorOutput() : QByteArray()));
    if (dir_)
        for (const char* log : {"tinyproxy.log", "danted.log"}) {
            QFile f(dir_->filePath(log));
            if (f.open(QIODevice::ReadOnly)) text += QString::fromLocal8Bit(f.readAll());
        }
    return text;
}

// ChildProcess::Stop sends SIGTERM and kills after two seconds. The output is kept before the
// object goes, and port_ returns to 0.
void ProxyDaemon::Stop() {
    if (!proc_) return;
    proc_->Stop(2000);
    output_ += proc_->TakeOutput() + proc_->ErrorOutput();
    proc_.reset();
    port_ = 0;
}
