#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

// Points HOME and the XDG folders at a fresh temporary folder for as long as it lives,
// and restores the previous values afterwards.
class ScopedHome {
public:
    ScopedHome();
    ~ScopedHome();
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

    QString path() const;

private:
    QTemporaryDir dir_;
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

// Folder of pydicom's sample DICOM files (".../pydicom/data/test_files").
QString pydicomTestFiles();
// Folder of pydicom's character-set samples.
QString pydicomCharsetFiles();
// Full path of one sample file; empty when it is missing.
QString pydicomFile(const QString& name);

// The python interpreter that has pydicom and nibabel.
QString systemPython();

// Whether this process runs as root, which no file permission stops.
bool runsAsRoot();
// For tests of what a user without write permission meets: hands the given folders, with all
// they hold, to the unprivileged user "nobody", then makes this process that user for good.
// Only root can; false otherwise, or when it failed.
bool becomeUnprivilegedUser(const QStringList& handedOver);
// Opens a folder and all it holds to every user for reading, as a copy of another user's library
// is: folders 0755, files 0644 (links are left alone).
void openForReading(const QString& folder);
// Hands the files and folders under a folder (and the folder itself) to the unprivileged user
// "nobody", never following a link. Only root can; false otherwise, or when any failed.
bool handToUnprivilegedUser(const QString& folder);

} // namespace testsupport
