/*
 * Drives the simulator as a child process: Start makes a temporary directory for the log (and for
 * the tree when no root is given), and Launch runs the binary and takes the port from its first
 * stdout line. Control writes one line to stdin and reads stdout until the matching OK or ERR
 * echo. Log rereads the JSON-lines log file whole on each call, and the request helpers filter
 * that list. Stop and Kill fold the child's stderr into stoppedErrors_ before dropping it, so
 * ErrorOutput still covers earlier runs.
 */
#include "sim_process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

#include "platform/worker_thread.h"

#ifndef OSTRELSIM_PATH
#error "OSTRELSIM_PATH must name the built simulator"
#endif

SimProcess::SimProcess(Options o) : opt_(std::move(o)) {}

SimProcess::~SimProcess() { Stop(); }

QString SimProcess::BinaryPath() { return QStringLiteral(OSTRELSIM_PATH); }

bool SimProcess::Running() const { return proc_ && proc_->Running(); }

// Starting again replaces the previous temporary directory, and with it the old log and default
// tree; port 0 lets the simulator choose a free port.
bool SimProcess::Start(int timeoutMs) {
    Stop();
    stoppedErrors_.clear();
    temp_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/ostrelsim-test-XXXXXX");
    if (!temp_->isValid()) return false;
    root_ = opt_.root.isEmpty() ? temp_->filePath("root") : opt_.root;
    QDir().mkpath(root_);
    logPath_ = temp_->filePath("sim.log");
    return Launch(0, timeoutMs);
}

// Needs an earlier Start that got a port; it reuses temp_, root_ and logPath_, so the log
// continues in the same file.
bool SimProcess::Restart(int timeoutMs) {
    Stop();
    if (!temp_ || lastPort_ == 0) return false;
    return Launch(lastPort_, timeoutMs);
}

// Expects the first stdout line to be "PORT n", e.g. "PORT 40123" sets port_ and lastPort_ to
// 40123; when no line comes within timeoutMs, or it starts otherwise, the process is stopped.
bool SimProcess::Launch(quint16 port, int timeoutMs) {
    QStringList args{"--port", QString::number(port), "--root", root_, "--log", logPath_,
                     "--login", opt_.login, "--password", opt_.password};
    args += opt_.extraArgs;
    proc_ = std::make_unique<ChildProcess>();
    if (!proc_->Start(BinaryPath(), args)) return false;
    QString line;
    if (!ReadLine(&line, timeoutMs) || !line.startsWith("PORT ")) {
        Stop();
        return false;
    }
    bool ok = false;
    const uint p = line.mid(5).toUInt(&ok);
    if (!ok || p == 0 || p > 65535) return false;
    port_ = lastPort_ = quint16(p);
    return true;
}

void SimProcess::Freeze() {
    if (proc_) proc_->Freeze();
}

// Unlike Stop, no quit is sent and port_ keeps its value; the stderr gathered so far is kept in
// stoppedErrors_.
void SimProcess::Kill() {
    if (!proc_) return;
    proc_->Kill();
    proc_->Stop(0, false);  // reaped; its output ends
    stoppedErrors_ += QString::fromUtf8(proc_->ErrorOutput()) + proc_->Error();
    proc_.reset();
}

bool SimProcess::ReadLine(QString* line, int timeoutMs) {
    QByteArray bytes;
    if (!proc_ || !proc_->ReadLine(&bytes, timeoutMs)) return false;
    *line = QString::fromUtf8(bytes);
    return true;
}

// Lines other than this command's echo are skipped. One deadline covers all the reads, so 3000 ms
// bounds the whole wait, not each line. OK must match "OK " plus the line exactly, while ERR
// matches by prefix, so an error line may carry more text after the command.
bool SimProcess::Control(const QString& line, int timeoutMs) {
    lastAnswer_.clear();
    if (!Running() || !proc_->Write(line.toUtf8() + '\n')) return false;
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

// Each line is parsed on its own; a line that is not a JSON object is dropped.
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

QList<QJsonObject> SimProcess::Requests() const { return Requests(Log()); }

QList<QJsonObject> SimProcess::RequestsWith(int cmd) const { return RequestsWith(Log(), cmd); }

int SimProcess::RequestCount(int cmd) const { return RequestCount(Log(), cmd); }

int SimProcess::RequestCount(int cmd, const QString& name) const { return RequestCount(Log(), cmd, name); }

// Names come in log order; a request without a name field gives an empty string.
QStringList SimProcess::RequestNames(int cmd) const {
    QStringList names;
    for (const QJsonObject& o : RequestsWith(cmd)) names << o.value("name").toString();
    return names;
}

QList<QJsonObject> SimProcess::Requests(const QList<QJsonObject>& log) {
    QList<QJsonObject> out;
    for (const QJsonObject& o : log)
        if (o.value("event").toString() == "request") out.append(o);
    return out;
}

QList<QJsonObject> SimProcess::RequestsWith(const QList<QJsonObject>& log, int cmd) {
    QList<QJsonObject> out;
    for (const QJsonObject& o : log)
        if (o.value("event").toString() == "request" && o.value("cmd").toInt() == cmd) out.append(o);
    return out;
}

int SimProcess::RequestCount(const QList<QJsonObject>& log, int cmd) { return int(RequestsWith(log, cmd).size()); }

int SimProcess::RequestCount(const QList<QJsonObject>& log, int cmd, const QString& name) {
    int n = 0;
    // The comparison's bool adds 1 for each request naming `name`.
    for (const QJsonObject& o : RequestsWith(log, cmd)) n += o.value("name").toString() == name;
    return n;
}

// The predicate is checked before the deadline, so a log that already matches gives true even with
// timeoutMs 0. Between checks it serves worker threads' synchronous calls and, when an application
// object exists, Qt events, then sleeps 5 ms.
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

// True when no process is held.
bool SimProcess::WaitForExit(int timeoutMs) { return !proc_ || proc_->WaitForExit(timeoutMs); }

QString SimProcess::ErrorOutput() {
    if (!proc_) return stoppedErrors_;
    return stoppedErrors_ + QString::fromUtf8(proc_->ErrorOutput()) + proc_->Error();
}

// Asks the simulator to quit through stdin, then gives ChildProcess::Stop 2000 ms; lastPort_ is
// left set, so Restart can reuse the port.
void SimProcess::Stop() {
    if (!proc_) return;
    if (proc_->Running()) proc_->Write("quit\n");
    proc_->Stop(2000, false);
    stoppedErrors_ += QString::fromUtf8(proc_->ErrorOutput()) + proc_->Error();
    proc_.reset();
    port_ = 0;
}
