/*
 * Starts a program with fork and execve, feeding its stdin through one end of a Unix socket pair.
 * Its stdout and stderr are either collected by a reader thread or sent together to a file. Start
 * builds argv and the environment before the fork, moves every descriptor above 2 with
 * close-on-exec set, and learns from a close-on-exec pipe whether execve failed. ReadOutput
 * appends to stdout_ and stderr_ under lock_ and notifies arrived_, which ReadLine and JoinOutput
 * wait on. Reap sets exitCode_ and clears pid_, and Signal, Kill and Running depend on that.
 */
#include "child_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

extern char** environ;

namespace {

// A descriptor above the standard three, so that the child's dup2 onto 0, 1
// and 2 never meets one of its own pipes (a test run without stdin may hand
// out 0 for a new pipe).
int AboveStandard(int fd) {
    // A negative descriptor, or one already above 2, comes back unchanged; otherwise a copy at 3
    // or above replaces it, and the result is -1 when the copy fails (the original is closed
    // either way).
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The part before the first '=', or the whole entry when it has none; "A=b=c" gives "A".
QByteArray EnvName(const QByteArray& entry) {
    const qsizetype eq = entry.indexOf('=');
    return eq < 0 ? entry : entry.left(eq);
}

// The inherited environment minus every name in unsetEnv and every name that setEnv sets, with the
// setEnv entries then appended, so each set name appears once; setEnv {"HOME=/x"} drops the
// inherited HOME and adds HOME=/x.
std::vector<QByteArray> Environment(const ChildProcessOptions& o) {
    QStringList drop = o.unsetEnv;
    for (const QString& s : o.setEnv) drop << s.section('=', 0, 0);
    std::vector<QByteArray> env;
    for (char** e = environ; e && *e; ++e) {
        const QByteArray entry(*e);
        if (!drop.contains(QString::fromLocal8Bit(EnvName(entry)))) env.push_back(entry);
    }
    for (const QString& s : o.setEnv) env.push_back(s.toLocal8Bit());
    return env;
}

// The pointers point into the QByteArrays and end with the null that execve needs; they stay valid
// only while strings lives unchanged.
std::vector<char*> Pointers(std::vector<QByteArray>& strings) {
    std::vector<char*> out;
    for (QByteArray& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

// Killing first lets the output pipes reach end of stream before JoinOutput waits on them.
ChildProcess::~ChildProcess() {
    if (pid_ >= 0) Kill();
    CloseInput();
    JoinOutput();
}

// Any earlier child is killed and its reader joined first, so one object can run programs one
// after another.
bool ChildProcess::Start(const QString& program, const QStringList& args, const Options& options) {
    if (pid_ >= 0) Kill();
    CloseInput();
    JoinOutput();
    error_.clear();
    exitCode_ = -1;

    const QString path = program.contains('/') ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        error_ = program + " not found";
        return false;
    }
    // Everything the child needs is made before fork: after it, only calls
    // that are safe in the child of a threaded program.
    std::vector<QByteArray> argStrings{QFile::encodeName(path)};
    for (const QString& a : args) argStrings.push_back(a.toLocal8Bit());
    std::vector<char*> argv = Pointers(argStrings);
    std::vector<QByteArray> envStrings = Environment(options);
    std::vector<char*> envp = Pointers(envStrings);

    // in is a socket pair: in[0] stays with us as input_, in[1] becomes the child's stdin. exec
    // carries execve's errno back. out and err exist only when output is collected, and file only
    // when it goes to outputFile.
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, exec[2] = {-1, -1};
    int file = -1;
    auto closeAll = [&] {
        for (int* pair : {in, out, err, exec}) {
            CloseFd(pair[0]);
            CloseFd(pair[1]);
        }
        CloseFd(file);
    };
    // Everything is close-on-exec, so only the copies that dup2 puts on 0, 1 and 2 survive into
    // the program.
    bool ok = ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) == 0 && ::pipe2(exec, O_CLOEXEC) == 0;
    if (options.outputFile.isEmpty()) {
        ok = ok && ::pipe2(out, O_CLOEXEC) == 0 && ::pipe2(err, O_CLOEXEC) == 0;
    } else {
        file = ::open(QFile::encodeName(options.outputFile).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                      0600);
        ok = ok && file >= 0;
    }
    // A descriptor that could not be moved fails the start; one never opened (-1) is allowed.
    for (int* fd : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1], &exec[0], &exec[1], &file}) {
        const bool wasOpen = *fd >= 0;
        *fd = AboveStandard(*fd);
        ok = ok && (*fd >= 0 || !wasOpen);
    }
    if (!ok) {
        error_ = QStringLiteral("cannot make the pipes: %1").arg(QString::fromLocal8Bit(::strerror(errno)));
        closeAll();
        return false;
    }
    // With outputFile set, both streams share the one file descriptor.
    const int childOut = file >= 0 ? file : out[1];
    const int childErr = file >= 0 ? file : err[1];

    const pid_t pid = ::fork();
    if (pid < 0) {
        error_ = QStringLiteral("fork failed: %1").arg(QString::fromLocal8Bit(::strerror(errno)));
        closeAll();
        return false;
    }
    if (pid == 0) {
        // The child: a process group of its own, its three standard
        // streams, then the program. Every other descriptor of ours closes
        // on exec.
        ::setpgid(0, 0);
        ::signal(SIGPIPE, SIG_DFL);
        // Exit status 127 marks both a failed dup2 and a failed execve.
        if (::dup2(in[1], STDIN_FILENO) < 0 || ::dup2(childOut, STDOUT_FILENO) < 0 ||
            ::dup2(childErr, STDERR_FILENO) < 0)
            ::_exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        // Reached only when execve failed: its errno goes to the parent through the exec pipe,
        // which a successful exec closes silently.
        const int e = errno;
        [[maybe_unused]] const ssize_t w = ::write(exec[1], &e, sizeof e);
        ::_exit(127);
    }

    pid_ = pid;
    ::setpgid(pid, pid);  // also here, so that a signal sent at once reaches the group
    // Our copies of the child's ends are closed so that the output pipes end when the child's side
    // closes, and so that the read on the exec pipe can see end of stream.
    CloseFd(in[1]);
    CloseFd(out[1]);
    CloseFd(err[1]);
    CloseFd(exec[1]);
    CloseFd(file);
    // The exec pipe closes without a word when exec succeeded.
    int execError = 0;
    ssize_t n;
    // Blocks until the child execs (read returns 0) or writes its errno; EINTR retries.
    do {
        n = ::read(exec[0], &execError, sizeof execError);
    } while (n < 0 && errno == EINTR);
    CloseFd(exec[0]);

    input_ = in[0];
    {
        std::lock_guard lock(lock_);
        stdout_.clear();
        stderr_.clear();
        // Output going to a file means no reader, so ReadLine returns false at once.
        outputClosed_ = out[0] < 0;
    }
    // Without a stop pipe no reader is started, and the output pipes are closed instead.
    if (out[0] >= 0 && ::pipe2(stopReader_, O_CLOEXEC) == 0) {
        reader_ = std::thread(&ChildProcess::ReadOutput, this, out[0], err[0], stopReader_[0]);
    } else {
        CloseFd(out[0]);
        CloseFd(err[0]);
        std::lock_guard lock(lock_);
        outputClosed_ = true;
    }
    // A whole errno means execve failed and the child has already exited, so the blocking reap
    // returns promptly.
    if (n == sizeof execError) {
        Reap(true);
        CloseInput();
        JoinOutput();
        error_ = QStringLiteral("cannot run %1: %2").arg(path, QString::fromLocal8Bit(::strerror(execError)));
        return false;
    }
    return true;
}

// Takes the child's stdout and stderr as they come until both end (or the
// stop pipe is written).
void ChildProcess::ReadOutput(int outFd, int errFd, int stopFd) {
    // Index 0 is stdout, 1 stderr and 2 the stop pipe; a finished stream gets fd -1, which poll
    // ignores.
    pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    QByteArray* into[2] = {&stdout_, &stderr_};
    char buf[16384];
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            const ssize_t got = ::read(fds[k].fd, buf, sizeof buf);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // End of stream or any other read error closes that stream, so a hang-up without data
            // also counts it off.
            if (got <= 0) {
                ::close(fds[k].fd);
                fds[k].fd = -1;
                --open;
                continue;
            }
            std::lock_guard lock(lock_);
            into[k]->append(buf, qsizetype(got));
            arrived_.notify_all();
        }
        // A byte on the stop pipe ends reading even while output is still open.
        if (fds[2].revents != 0) break;
    }
    // The stop pipe's read end stays open for JoinOutput's write.
    for (int k = 0; k < 2; ++k)
        if (fds[k].fd >= 0) ::close(fds[k].fd);
    std::lock_guard lock(lock_);
    outputClosed_ = true;
    arrived_.notify_all();
}

// Waits up to two seconds for both streams to end, then writes the stop pipe anyway, so a
// descendant holding the pipes open cannot block the join.
void ChildProcess::JoinOutput() {
    if (!reader_.joinable()) return;
    {
        std::unique_lock lock(lock_);
        arrived_.wait_for(lock, std::chrono::seconds(2), [this] { return outputClosed_; });
    }
    [[maybe_unused]] const ssize_t w = ::write(stopReader_[1], "x", 1);
    reader_.join();
    CloseFd(stopReader_[0]);
    CloseFd(stopReader_[1]);
}

// A waitid failure counts as not running. si_pid stays 0 from the zeroed info while the child has
// not exited.
bool ChildProcess::Running() const {
    if (pid_ < 0) return false;
    siginfo_t info{};
    // WNOWAIT: look without reaping, so that WaitForExit still collects it.
    if (::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
    return info.si_pid == 0;
}

// False only for a non-blocking wait on a live child. Otherwise pid_ becomes -1, and exitCode_
// holds the exit status, or -1 after a signal or a failed waitpid.
bool ChildProcess::Reap(bool block) {
    if (pid_ < 0) return true;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    exitCode_ = (r > 0 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
    return true;
}

// Polls Reap every 2 ms; a timeoutMs of 0 makes a single non-blocking check.
bool ChildProcess::WaitForExit(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!Reap(false)) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(2);
    }
    return true;
}

// The negative pid addresses the child's process group; if that call fails, the child alone is
// signalled.
void ChildProcess::Signal(int signal) {
    if (pid_ < 0) return;
    if (::kill(-pid_, signal) != 0) ::kill(pid_, signal);
}

void ChildProcess::Terminate() { Signal(SIGTERM); }

void ChildProcess::Freeze() { Signal(SIGSTOP); }

void ChildProcess::Kill() {
    if (pid_ < 0) return;
    Signal(SIGKILL);
    Reap(true);
}

// Closing stdin first gives a child that reads it end of file. The final WaitForExit(0) reaps a
// child that had already ended before the Running check, and JoinOutput comes after the child is
// gone.
void ChildProcess::Stop(int graceMs, bool terminate) {
    CloseInput();
    if (Running()) {
        if (terminate) Terminate();
        if (!WaitForExit(graceMs)) Kill();
    }
    WaitForExit(0);
    JoinOutput();
}

// Loops because send may take only part of the buffer. MSG_NOSIGNAL turns a write to a dead child
// into a failed send. The result is false once stdin is closed.
bool ChildProcess::Write(const QByteArray& bytes) {
    qsizetype done = 0;
    while (input_ >= 0 && done < bytes.size()) {
        const ssize_t n = ::send(input_, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return input_ >= 0;
}

void ChildProcess::CloseInput() { CloseFd(input_); }

bool ChildProcess::ReadLine(QByteArray* line, int timeoutMs) {
    // A negative timeout counts as zero. A last line without a newline is never returned here;
    // TakeOutput gets it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    std::unique_lock lock(lock_);
    for (;;) {
        const qsizetype nl = stdout_.indexOf('\n');
        if (nl >= 0) {
            *line = stdout_.left(nl);
            stdout_.remove(0, nl + 1);
            return true;
        }
        if (outputClosed_) return false;
        // A time-out returns false only if no complete line has arrived meanwhile; other wake-ups
        // loop back.
        if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout && stdout_.indexOf('\n') < 0)
            return false;
    }
}

// Later ReadLine calls see only what arrives after this.
QByteArray ChildProcess::TakeOutput() {
    std::lock_guard lock(lock_);
    return std::exchange(stdout_, QByteArray());
}

// Copies rather than takes, so each call sees all of stderr so far.
QByteArray ChildProcess::ErrorOutput() {
    std::lock_guard lock(lock_);
    return stderr_;
}

// A start failure leaves finished false, with the reason in errorOutput. On time-out the child is
// killed, so exitCode stays -1. Output is taken after JoinOutput so that late bytes are included.
ChildProcess::Result ChildProcess::Run(const QString& program, const QStringList& args, int timeoutMs,
                                       const Options& options) {
    Result r;
    ChildProcess p;
    if (!p.Start(program, args, options)) {
        r.errorOutput = p.Error().toLocal8Bit();
        return r;
    }
    p.CloseInput();
    r.finished = p.WaitForExit(timeoutMs);
    if (!r.finished) p.Kill();
    p.JoinOutput();
    r.exitCode = p.ExitCode();
    r.output = p.TakeOutput();
    r.errorOutput = p.ErrorOutput();
    return r;
}
