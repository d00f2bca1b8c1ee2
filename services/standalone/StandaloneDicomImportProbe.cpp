#include "services/standalone/StandaloneDicomImportProbe.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <optional>

#include <string.h>

namespace services::standalone {
namespace {

constexpr auto kExecutableName = "serevin-dicom-probe";
// Paths handed to the process before their answers are taken.
constexpr int kLookAhead = 32;
// A process that answers nothing for this long is taken to hang on the file.
constexpr int kStallMs = 120000;
// Address space the reader process may use; a file that needs more fails there.
constexpr int kProbeMemoryLimitMiB = 4096;
// The process writes this, with the file's line number, to standard error before each file.
constexpr char kFileMarker[] = "serevin-dicom-probe: file";
// The longest line of standard error kept for a reason.
constexpr qsizetype kMaxErrorLineBytes = 1024;

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && info.isExecutable();
}

} // namespace

StandaloneDicomImportProbe::StandaloneDicomImportProbe(QStringList paths, QString executablePath)
    : paths_(std::move(paths)), executablePath_(std::move(executablePath))
{
}

StandaloneDicomImportProbe::~StandaloneDicomImportProbe()
{
    // Files still being read ahead are of no use any more.
    stopProcess(nextToSend_ > nextToAnswer_);
}

QString StandaloneDicomImportProbe::defaultExecutablePath()
{
    if (QCoreApplication::instance()) {
        const QString besideApp =
            QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kExecutableName);
        if (isExecutableFile(besideApp)) {
            return besideApp;
        }
    }
#ifdef SEREVIN_DICOM_PROBE_FALLBACK_PATH
    const QString built = QStringLiteral(SEREVIN_DICOM_PROBE_FALLBACK_PATH);
    if (isExecutableFile(built)) {
        return built;
    }
#endif
    return {};
}

bool StandaloneDicomImportProbe::passed(int index)
{
    lastReason_.clear();
    if (index < nextToAnswer_ || index >= paths_.size()) {
        lastReason_ = QStringLiteral("读取进程不再回答这个文件");
        return false;
    }
    // Answers of indexes that were not asked for are read and dropped.
    while (nextToAnswer_ <= index) {
        std::optional<bool> answer;
        lastReason_.clear();
        if (!unavailable_ && (process_ || startProcess())) {
            sendAhead();
            answer = readAnswer();
            if (!answer) {
                // The process died (or hung) on this file: it fails, and a new process
                // takes the rest from the next file on.
                stopProcess(true);
                nextToSend_ = nextToAnswer_ + 1;
            }
        } else {
            lastReason_ = QStringLiteral("DICOM 读取进程不可用");
        }
        if (nextToAnswer_++ == index) {
            if (answer.value_or(false)) return true;
            qWarning() << "DICOM 文件未通过读取进程的检查" << "path=" << paths_.at(index) << "reason=" << lastReason_;
            return false;
        }
    }
    return false;
}

bool StandaloneDicomImportProbe::startProcess()
{
    if (!isExecutableFile(executablePath_)) {
        qWarning() << "DICOM 读取进程不可用" << "path=" << executablePath_;
        unavailable_ = true;
        return false;
    }
    auto process = std::make_unique<QProcess>();
    process->setProgram(executablePath_);
    process->setArguments({QStringLiteral("--memory-limit-mib"), QString::number(kProbeMemoryLimitMiB)});
    process->start(QIODevice::ReadWrite);
    ++startCount_;
    if (!process->waitForStarted()) {
        qWarning() << "DICOM 读取进程启动失败" << "path=" << executablePath_ << "reason=" << process->errorString();
        unavailable_ = true;
        return false;
    }
    process_ = std::move(process);
    buffer_.clear();
    errorBuffer_.clear();
    lastErrorLine_.clear();
    firstIndexOfProcess_ = nextToSend_;
    return true;
}

void StandaloneDicomImportProbe::stopProcess(bool kill)
{
    if (!process_) {
        return;
    }
    if (kill) {
        process_->kill();
    } else {
        process_->closeWriteChannel();
        if (!process_->waitForFinished(5000)) {
            process_->kill();
        }
    }
    process_->waitForFinished(5000);
    process_.reset();
    buffer_.clear();
}

void StandaloneDicomImportProbe::sendAhead()
{
    const int limit = std::min<int>(paths_.size(), nextToAnswer_ + kLookAhead);
    QByteArray lines;
    for (; nextToSend_ < limit; ++nextToSend_) {
        lines += paths_.at(nextToSend_).toUtf8().toPercentEncoding();
        lines += '\n';
    }
    if (!lines.isEmpty()) {
        process_->write(lines);
    }
    if (nextToSend_ >= paths_.size()) {
        process_->closeWriteChannel();
    }
}

std::optional<bool> StandaloneDicomImportProbe::readAnswer()
{
    QDeadlineTimer stall(kStallMs);
    while (true) {
        buffer_ += process_->readAllStandardOutput();
        readErrorOutput();
        const qsizetype end = buffer_.indexOf('\n');
        if (end >= 0) {
            const QByteArray line = buffer_.left(end).trimmed();
            buffer_.remove(0, end + 1);
            const QList<QByteArray> parts = line.split(' ');
            bool numbered = false;
            const int number = parts.size() >= 2 ? parts.first().toInt(&numbered) : -1;
            if (!numbered || number != nextToAnswer_ - firstIndexOfProcess_) {
                // Out of step: this process is not trusted further.
                lastReason_ = QStringLiteral("读取进程的回答与文件不对应: %1").arg(QString::fromUtf8(line.left(200)));
                return std::nullopt;
            }
            if (parts.at(1) == "busy") {
                stall.setRemainingTime(kStallMs); // a long file, still being decoded
                continue;
            }
            if (parts.at(1) != "ok") lastReason_ = QString::fromUtf8(QByteArray::fromPercentEncoding(parts.value(2)));
            return parts.at(1) == "ok";
        }
        if (process_->state() == QProcess::NotRunning || stall.hasExpired()) {
            lastReason_ = deathReason(stall.hasExpired());
            return std::nullopt;
        }
        if (!process_->waitForReadyRead(static_cast<int>(std::max<qint64>(1, stall.remainingTime())))) {
            // Finished or timed out: whatever was written before the end is still read above.
            buffer_ += process_->readAllStandardOutput();
            if (buffer_.contains('\n')) {
                continue;
            }
            if (process_->state() == QProcess::NotRunning || stall.hasExpired()) {
                lastReason_ = deathReason(stall.hasExpired());
                return std::nullopt;
            }
        }
    }
}

void StandaloneDicomImportProbe::readErrorOutput()
{
    errorBuffer_ += process_->readAllStandardError();
    qsizetype end = 0;
    while ((end = errorBuffer_.indexOf('\n')) >= 0) {
        const QByteArray line = errorBuffer_.left(end).trimmed();
        errorBuffer_.remove(0, end + 1);
        if (line.startsWith(kFileMarker)) {
            lastErrorLine_.clear();
        } else if (!line.isEmpty()) {
            lastErrorLine_ = line.left(kMaxErrorLineBytes);
        }
    }
    // A long line whose end has not come yet keeps only its beginning.
    if (errorBuffer_.size() > kMaxErrorLineBytes) errorBuffer_.truncate(kMaxErrorLineBytes);
}

QString StandaloneDicomImportProbe::deathReason(bool stalled)
{
    QString reason;
    if (process_->state() != QProcess::NotRunning) {
        reason = stalled ? QStringLiteral("读取进程 %1 秒无应答").arg(kStallMs / 1000)
                         : QStringLiteral("读取进程没有回答");
    } else if (process_->exitStatus() == QProcess::CrashExit) {
        const int signal = process_->exitCode();
        reason = QStringLiteral("读取进程被信号 %1 (%2) 终止").arg(signal).arg(QString::fromLocal8Bit(strsignal(signal)));
    } else {
        reason = QStringLiteral("读取进程意外退出，退出码 %1").arg(process_->exitCode());
    }
    readErrorOutput();
    const QByteArray last = errorBuffer_.trimmed().isEmpty() ? lastErrorLine_ : errorBuffer_.trimmed();
    if (!last.isEmpty() && !last.startsWith(kFileMarker)) {
        reason += QStringLiteral("；最后输出: %1").arg(QString::fromUtf8(last));
    }
    return reason;
}

} // namespace services::standalone
