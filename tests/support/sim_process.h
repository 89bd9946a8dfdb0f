// Runs the device simulator `ostrelsim` for a test: starts it on a free
// loopback port, sends control lines and reads its request log.
//
// The simulator is started with fork and exec of our own, not QProcess: Qt
// starts children with a clone that shares the parent's memory until exec,
// which ThreadSanitizer cannot follow and which then hides the test's own
// locks from it. A reader thread takes the simulator's stdout and stderr as
// they come, so a full pipe never stops the simulator.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Declared outside the class so that `Options o = {}` works as a default
// argument (a nested struct with member initialisers cannot be used there).
struct SimProcessOptions {
    QString root;  // empty: a fresh temporary tree (the simulator fills in defaults)
    QString login = "admin";
    QString password = "ostrel";
    QStringList extraArgs;
};

class SimProcess {
public:
    using Options = SimProcessOptions;

    explicit SimProcess(Options o = {});
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Launches the built ostrelsim and waits for its PORT line.
    bool Start(int timeoutMs = 5000);
    quint16 Port() const { return port_; }
    // Sends one control line and waits for its OK (false on ERR or time-out).
    bool Control(const QString& line, int timeoutMs = 3000);
    // The answer line of the last Control call ("OK ..." / "ERR ...").
    QString LastAnswer() const { return lastAnswer_; }
    // The log lines so far (complete lines only).
    QList<QJsonObject> Log() const;
    // Only the "event":"request" lines.
    QList<QJsonObject> Requests() const;
    // Waits until pred holds for the log, serving the synchronous calls of
    // worker threads and Qt events meanwhile.
    bool WaitForLog(const std::function<bool(const QList<QJsonObject>&)>& pred, int timeoutMs);
    void Stop();

    bool Running() const;
    // Waits for the simulator to end on its own (after `quit`, say).
    bool WaitForExit(int timeoutMs);
    QString Root() const { return root_; }
    QString LogPath() const { return logPath_; }
    // What the simulator wrote to stderr so far (for failure messages).
    QString ErrorOutput();
    static QString BinaryPath();

private:
    bool ReadLine(QString* line, int timeoutMs);
    bool Write(const QByteArray& bytes);
    void CloseInput();
    void ReadOutput(int outFd, int errFd);
    // Reaps the child once it has ended; true when it has.
    bool Reap(bool block);

    Options opt_;
    std::unique_ptr<QTemporaryDir> temp_;
    QString root_;
    QString logPath_;
    QString lastAnswer_;
    quint16 port_ = 0;

    pid_t pid_ = -1;
    int input_ = -1;  // our end of the simulator's stdin (a socket: no SIGPIPE)
    std::thread reader_;

    // Filled by the reader thread.
    std::mutex lock_;
    std::condition_variable arrived_;
    QByteArray stdoutBuf_;
    QByteArray stderrBuf_;
    bool outputClosed_ = false;
};
