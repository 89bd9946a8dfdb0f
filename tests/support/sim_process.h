// Runs the device simulator `ostrelsim` for a test: starts it on a free
// loopback port, sends control lines and reads its request log. It runs as
// a ChildProcess (fork and exec of our own, which ThreadSanitizer follows).
#pragma once

#include "child_process.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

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
    // The requests of one command, in order; their count (of those naming
    // `name`); their names.
    QList<QJsonObject> RequestsWith(int cmd) const;
    int RequestCount(int cmd) const;
    int RequestCount(int cmd, const QString& name) const;
    QStringList RequestNames(int cmd) const;
    // The same, taken from a log already read (WaitForLog's argument).
    static QList<QJsonObject> Requests(const QList<QJsonObject>& log);
    static QList<QJsonObject> RequestsWith(const QList<QJsonObject>& log, int cmd);
    static int RequestCount(const QList<QJsonObject>& log, int cmd);
    static int RequestCount(const QList<QJsonObject>& log, int cmd, const QString& name);
    // Waits until pred holds for the log, serving the synchronous calls of
    // worker threads and Qt events meanwhile.
    bool WaitForLog(const std::function<bool(const QList<QJsonObject>&)>& pred, int timeoutMs);
    void Stop();
    // A device that hangs, dies, reboots and comes back: Freeze stops the
    // process where it is (its connections stay open, nothing is answered),
    // Kill ends it at once (the kernel closes its
    // connections) and Restart stops it if it still runs and starts it again
    // on the port it had, with the same tree; its log goes on in the same
    // file.
    void Freeze();
    void Kill();
    bool Restart(int timeoutMs = 5000);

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
    // Starts the process on `port` (0: a free one) and takes its PORT line.
    bool Launch(quint16 port, int timeoutMs);

    Options opt_;
    std::unique_ptr<QTemporaryDir> temp_;
    std::unique_ptr<ChildProcess> proc_;
    QString root_;
    QString logPath_;
    QString lastAnswer_;
    QString stoppedErrors_;  // stderr of runs already stopped
    quint16 port_ = 0;
    quint16 lastPort_ = 0;  // kept by Stop, for Restart
};
