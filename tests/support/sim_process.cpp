#include "sim_process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

#include "platform/worker_thread.h"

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

#ifndef OSTRELSIM_PATH
#error "OSTRELSIM_PATH must name the built simulator"
#endif

namespace {

// A descriptor above the standard three, so that the child's dup2 onto 0, 1
// and 2 never meets one of its own pipes (a test run without stdin may hand
// out 0 for a new pipe).
int AboveStandard(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

SimProcess::SimProcess(Options o) : opt_(std::move(o)) {}

SimProcess::~SimProcess() { Stop(); }

QString SimProcess::BinaryPath() { return QStringLiteral(OSTRELSIM_PATH); }

bool SimProcess::Running() const {
    if (pid_ < 0) return false;
    siginfo_t info{};
    // WNOWAIT: look without reaping, so that Stop still collects it.
    if (::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
    return info.si_pid == 0;
}

bool SimProcess::Reap(bool block) {
    if (pid_ < 0) return true;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    pid_ = -1;  // ended (or, r < 0, never ours to wait for)
    return true;
}

bool SimProcess::Start(int timeoutMs) {
    Stop();
    temp_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/ostrelsim-test-XXXXXX");
    if (!temp_->isValid()) return false;
    root_ = opt_.root.isEmpty() ? temp_->filePath("root") : opt_.root;
    QDir().mkpath(root_);
    logPath_ = temp_->filePath("sim.log");

    QStringList args{"--port", "0", "--root", root_, "--log", logPath_,
                     "--login", opt_.login, "--password", opt_.password};
    args += opt_.extraArgs;
    // Everything the child needs is made before fork: after it, only calls
    // that are safe in the child of a threaded program.
    std::vector<QByteArray> argBytes{QFile::encodeName(BinaryPath())};
    for (const QString& a : args) argBytes.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& a : argBytes) argv.push_back(a.data());
    argv.push_back(nullptr);

    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, exec[2] = {-1, -1};
    auto closeAll = [&] {
        for (int* pair : {in, out, err, exec}) {
            CloseFd(pair[0]);
            CloseFd(pair[1]);
        }
    };
    // stdin is a socket so that writing to a simulator that has died gives
    // an error (MSG_NOSIGNAL) instead of SIGPIPE.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(exec, O_CLOEXEC) != 0) {
        closeAll();
        return false;
    }
    for (int* pair : {in, out, err, exec})
        for (int k = 0; k < 2; ++k) pair[k] = AboveStandard(pair[k]);
    for (int* pair : {in, out, err, exec})
        if (pair[0] < 0 || pair[1] < 0) {
            closeAll();
            return false;
        }

    const pid_t pid = ::fork();
    if (pid < 0) {
        closeAll();
        return false;
    }
    if (pid == 0) {
        // The child: its three standard streams, then the simulator. The
        // pipes' other descriptors close on exec.
        ::signal(SIGPIPE, SIG_DFL);
        if (::dup2(in[1], STDIN_FILENO) < 0 || ::dup2(out[1], STDOUT_FILENO) < 0 ||
            ::dup2(err[1], STDERR_FILENO) < 0)
            ::_exit(127);
        ::execv(argv[0], argv.data());
        const int e = errno;
        [[maybe_unused]] ssize_t w = ::write(exec[1], &e, sizeof e);
        ::_exit(127);
    }

    pid_ = pid;
    CloseFd(in[1]);
    CloseFd(out[1]);
    CloseFd(err[1]);
    CloseFd(exec[1]);
    // The exec pipe closes without a word when exec succeeded.
    int execError = 0;
    ssize_t n;
    do {
        n = ::read(exec[0], &execError, sizeof execError);
    } while (n < 0 && errno == EINTR);
    CloseFd(exec[0]);

    input_ = in[0];
    {
        std::lock_guard lock(lock_);
        stdoutBuf_.clear();
        stderrBuf_.clear();
        outputClosed_ = false;
    }
    reader_ = std::thread(&SimProcess::ReadOutput, this, out[0], err[0]);
    if (n == sizeof execError) {
        Stop();
        std::lock_guard lock(lock_);
        stderrBuf_ += "cannot start " + argBytes[0] + ": " + QByteArray(::strerror(execError)) + "\n";
        return false;
    }

    QString line;
    if (!ReadLine(&line, timeoutMs) || !line.startsWith("PORT ")) {
        Stop();
        return false;
    }
    bool ok = false;
    const uint p = line.mid(5).toUInt(&ok);
    if (!ok || p == 0 || p > 65535) return false;
    port_ = quint16(p);
    return true;
}

// Takes the simulator's stdout and stderr as they come until both end.
void SimProcess::ReadOutput(int outFd, int errFd) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    QByteArray* into[2] = {&stdoutBuf_, &stderrBuf_};
    char buf[4096];
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            const ssize_t got = ::read(fds[k].fd, buf, sizeof buf);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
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
    }
    for (pollfd& p : fds)
        if (p.fd >= 0) ::close(p.fd);
    std::lock_guard lock(lock_);
    outputClosed_ = true;
    arrived_.notify_all();
}

bool SimProcess::ReadLine(QString* line, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    std::unique_lock lock(lock_);
    for (;;) {
        const qsizetype nl = stdoutBuf_.indexOf('\n');
        if (nl >= 0) {
            *line = QString::fromUtf8(stdoutBuf_.left(nl));
            stdoutBuf_.remove(0, nl + 1);
            return true;
        }
        if (outputClosed_) return false;
        if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout && stdoutBuf_.indexOf('\n') < 0)
            return false;
    }
}

bool SimProcess::Write(const QByteArray& bytes) {
    qsizetype done = 0;
    while (input_ >= 0 && done < bytes.size()) {
        const ssize_t n = ::send(input_, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return input_ >= 0;
}

void SimProcess::CloseInput() { CloseFd(input_); }

bool SimProcess::Control(const QString& line, int timeoutMs) {
    lastAnswer_.clear();
    if (!Running() || !Write(line.toUtf8() + '\n')) return false;
    QDeadlineTimer deadline(timeoutMs);
    QString answer;
    while (ReadLine(&answer, int(std::max<qint64>(0, deadline.remainingTime())))) {
        if (answer == "OK " + line) {
            lastAnswer_ = answer;
            return true;
        }
        if (answer.startsWith("ERR " + line)) {
            lastAnswer_ = answer;
            return false;
        }
    }
    return false;
}

QList<QJsonObject> SimProcess::Log() const {
    QList<QJsonObject> out;
    QFile f(logPath_);
    if (logPath_.isEmpty() || !f.open(QIODevice::ReadOnly)) return out;
    const QByteArray all = f.readAll();
    qsizetype at = 0;
    while (true) {
        const qsizetype nl = all.indexOf('\n', at);
        if (nl < 0) break;  // an unfinished last line is read next time
        const QJsonDocument doc = QJsonDocument::fromJson(all.mid(at, nl - at));
        if (doc.isObject()) out.append(doc.object());
        at = nl + 1;
    }
    return out;
}

QList<QJsonObject> SimProcess::Requests() const {
    QList<QJsonObject> out;
    for (const QJsonObject& o : Log())
        if (o.value("event").toString() == "request") out.append(o);
    return out;
}

bool SimProcess::WaitForLog(const std::function<bool(const QList<QJsonObject>&)>& pred, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        if (pred(Log())) return true;
        if (deadline.hasExpired()) return false;
        ostrel::ProcessSynchronizeCalls();
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
}

bool SimProcess::WaitForExit(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!Reap(false)) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(5);
    }
    return true;
}

QString SimProcess::ErrorOutput() {
    std::lock_guard lock(lock_);
    return QString::fromUtf8(stderrBuf_);
}

void SimProcess::Stop() {
    if (pid_ >= 0) {
        Write("quit\n");
        CloseInput();
        if (!WaitForExit(2000)) {
            ::kill(pid_, SIGKILL);
            Reap(true);
        }
    }
    CloseInput();
    // The pipes end with the simulator.
    if (reader_.joinable()) reader_.join();
    port_ = 0;
}
