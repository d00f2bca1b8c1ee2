#include "services/standalone/StandaloneDicomImportProbe.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <optional>

namespace services::standalone {
namespace {

constexpr auto kExecutableName = "serevin-dicom-probe";
// Paths handed to the process before their answers are taken.
constexpr int kLookAhead = 32;
// A process that answers nothing for this long is taken to hang on the file.
constexpr int kStallMs = 120000;
// Address space the reader process may use; a file that needs more fails there.
constexpr int kProbeMemoryLimitMiB = 4096;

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
    if (index < nextToAnswer_ || index >= paths_.size()) {
        return false;
    }
    // Answers of indexes that were not asked for are read and dropped.
    while (nextToAnswer_ <= index) {
        std::optional<bool> answer;
        if (!unavailable_ && (process_ || startProcess())) {
            sendAhead();
            answer = readAnswer();
            if (!answer) {
                // The process died (or hung) on this file: it fails, and a new process
                // takes the rest from the next file on.
                stopProcess(true);
                nextToSend_ = nextToAnswer_ + 1;
            }
        }
        if (nextToAnswer_++ == index) {
            return answer.value_or(false);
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
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(QIODevice::ReadWrite);
    ++startCount_;
    if (!process->waitForStarted()) {
        qWarning() << "DICOM 读取进程启动失败" << "path=" << executablePath_ << "reason=" << process->errorString();
        unavailable_ = true;
        return false;
    }
    process_ = std::move(process);
    buffer_.clear();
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
        const qsizetype end = buffer_.indexOf('\n');
        if (end >= 0) {
            const QList<QByteArray> parts = buffer_.left(end).trimmed().split(' ');
            buffer_.remove(0, end + 1);
            bool numbered = false;
            const int number = parts.size() >= 2 ? parts.first().toInt(&numbered) : -1;
            if (!numbered || number != nextToAnswer_ - firstIndexOfProcess_) {
                return std::nullopt; // out of step: this process is not trusted further
            }
            if (parts.at(1) == "busy") {
                stall.setRemainingTime(kStallMs); // a long file, still being decoded
                continue;
            }
            if (parts.at(1) == "fail") {
                const QByteArray reason = QByteArray::fromPercentEncoding(parts.value(2));
                qWarning() << "DICOM 文件未通过读取进程的检查" << "path=" << paths_.at(nextToAnswer_)
                           << "reason=" << QString::fromUtf8(reason);
            }
            return parts.at(1) == "ok";
        }
        if (process_->state() == QProcess::NotRunning || stall.hasExpired()) {
            return std::nullopt;
        }
        if (!process_->waitForReadyRead(static_cast<int>(std::max<qint64>(1, stall.remainingTime())))) {
            // Finished or timed out: whatever was written before the end is still read above.
            buffer_ += process_->readAllStandardOutput();
            if (buffer_.contains('\n')) {
                continue;
            }
            if (process_->state() == QProcess::NotRunning || stall.hasExpired()) {
                return std::nullopt;
            }
        }
    }
}

} // namespace services::standalone
