// Real proxy servers from Debian packages, run by a test on a free loopback
// port as the current user: tinyproxy (HTTP CONNECT, optionally with Basic
// authentication), microsocks (SOCKS5, optionally with user and password)
// and danted from dante-server (SOCKS4 only). Each gets its configuration
// and log in a temporary folder and is killed with the object.
#pragma once

#include "child_process.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

class ProxyDaemon {
public:
    enum class Kind { Tinyproxy, Microsocks, Danted };
    struct Options {
        Kind kind = Kind::Tinyproxy;
        QString user;      // empty: no authentication
        QString password;
    };

    explicit ProxyDaemon(Options o);
    ~ProxyDaemon();
    ProxyDaemon(const ProxyDaemon&) = delete;
    ProxyDaemon& operator=(const ProxyDaemon&) = delete;

    // Starts on a free loopback port and waits until it accepts connections.
    bool Start(int timeoutMs = 10000);
    void Stop();
    quint16 Port() const { return port_; }
    // Why Start failed, and what the daemon wrote.
    QString Error() const { return error_; }
    QString Output();

    // The program's path (PATH, then /usr/sbin and /sbin), empty when missing.
    static QString Program(Kind kind);

private:
    bool StartOn(quint16 port, int timeoutMs);
    QString WriteConfig(quint16 port);

    Options opt_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<ChildProcess> proc_;
    quint16 port_ = 0;
    QString error_;
    QByteArray output_;
};
