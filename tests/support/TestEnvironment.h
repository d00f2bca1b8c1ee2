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

} // namespace testsupport
