#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QProcess;

namespace services::standalone {

// Has outside files read, and every frame decoded, in the separate reader process
// "serevin-dicom-probe" (with an address-space limit) before the viewer reads them itself:
// Debian's GDCM aborts the whole process on some malformed files, and its codecs can take it
// down on pixel data that contradicts its header. One process serves a whole list; when it
// dies on a file, that file counts as failed and a new process continues with the next one.
// The process works a few files ahead of the caller, so its reading overlaps the caller's own
// work. Every refused file is logged with its reason: the viewer's own reason when the process
// answered, the signal and the last line the process wrote when it died on the file.
//
// Used from one thread at a time; needs no event loop.
class StandaloneDicomImportProbe {
public:
    explicit StandaloneDicomImportProbe(QStringList paths, QString executablePath = defaultExecutablePath());
    ~StandaloneDicomImportProbe();

    StandaloneDicomImportProbe(const StandaloneDicomImportProbe&) = delete;
    StandaloneDicomImportProbe& operator=(const StandaloneDicomImportProbe&) = delete;

    // Whether the file at index passed; indexes must be asked in rising order.
    bool passed(int index);
    // Why the file last asked for did not pass; empty when it passed.
    const QString& lastReason() const { return lastReason_; }

    // How often a reader process had to be started (1 when no file took one down).
    int processStartCount() const { return startCount_; }

    // "serevin-dicom-probe" next to the application executable, else the built one.
    static QString defaultExecutablePath();

private:
    bool startProcess();
    void stopProcess(bool kill);
    void sendAhead();
    // The next answer line, or nothing when the process died or stalled (lastReason_ tells which).
    std::optional<bool> readAnswer();
    // Takes in what the process wrote to standard error, keeping the lines of its current file.
    void readErrorOutput();
    // Why the process stopped answering: how it ended and the last line it wrote for the file.
    QString deathReason(bool stalled);

    QStringList paths_;
    QString executablePath_;
    std::unique_ptr<QProcess> process_;
    QByteArray buffer_;
    QByteArray errorBuffer_;   // standard error not yet split into lines
    QByteArray lastErrorLine_; // the last non-empty line since the current file's marker
    QString lastReason_;
    int nextToSend_ = 0;
    int nextToAnswer_ = 0;
    int firstIndexOfProcess_ = 0; // the path the current process was sent first
    int startCount_ = 0;
    bool unavailable_ = false;
};

} // namespace services::standalone
