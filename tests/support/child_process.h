// A program run by a test (the simulator, ffmpeg, a PulseAudio daemon ...),
// started with fork and exec of our own instead of QProcess: Qt starts
// children with a clone that shares the parent's memory until exec, which
// ThreadSanitizer cannot follow and which then hides the test's own locks
// from it for the rest of the run.
//
// A reader thread takes the child's stdout and stderr as they come, so a
// full pipe never stops the child. Its stdin is a socket: writing to a child
// that has died is an error, never SIGPIPE. The child leads a process group
// of its own, and Terminate and Kill reach the whole group, so a daemon's
// helpers go with it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <thread>

struct ChildProcessOptions {
    QStringList setEnv;    // "NAME=value" added to (or replacing in) the test's environment
    QStringList unsetEnv;  // names taken out of it
    // When set, stdout and stderr both go to this file (created or emptied)
    // instead of being collected.
    QString outputFile;
};

class ChildProcess {
public:
    using Options = ChildProcessOptions;

    ChildProcess() = default;
    // A child still running is killed and reaped.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // A program name without "/" is looked up in PATH. False (and Error()
    // says why) when it could not be started.
    bool Start(const QString& program, const QStringList& args, const Options& options = {});
    QString Error() const { return error_; }

    bool Running() const;
    // Waits for the child to end; false when it still runs after timeoutMs.
    bool WaitForExit(int timeoutMs);
    // The exit code of a child that ended by exit(); -1 otherwise.
    int ExitCode() const { return exitCode_; }
    void Terminate();  // SIGTERM
    void Kill();       // SIGKILL, then reaps it
    void Freeze();     // SIGSTOP: the child stops where it is, its sockets stay open
    // Ends the child: closes its stdin, sends SIGTERM (unless terminate is
    // false: a child told to end some other way, by a quit line say), gives
    // it graceMs, then kills it; reaps it and waits for its output to end.
    void Stop(int graceMs, bool terminate = true);

    bool Write(const QByteArray& bytes);
    void CloseInput();

    // The next line of stdout without its line break; false at the end of
    // the output or after timeoutMs.
    bool ReadLine(QByteArray* line, int timeoutMs);
    // Takes what stdout has delivered so far.
    QByteArray TakeOutput();
    // stderr so far.
    QByteArray ErrorOutput();
    // Waits until both output pipes have ended (after the child has); a
    // helper of the child that keeps them open is not waited for longer
    // than a moment.
    void JoinOutput();

    struct Result {
        bool finished = false;  // started and ended within the time
        int exitCode = -1;
        QByteArray output, errorOutput;
    };
    // Runs a program to its end, its stdin closed.
    static Result Run(const QString& program, const QStringList& args, int timeoutMs, const Options& options = {});

private:
    bool Reap(bool block);
    void ReadOutput(int outFd, int errFd, int stopFd);
    void Signal(int signal);

    pid_t pid_ = -1;
    int exitCode_ = -1;
    int input_ = -1;
    int stopReader_[2] = {-1, -1};  // a pipe written to end the reader thread early
    QString error_;
    std::thread reader_;

    // Filled by the reader thread.
    std::mutex lock_;
    std::condition_variable arrived_;
    QByteArray stdout_;
    QByteArray stderr_;
    bool outputClosed_ = false;
};
