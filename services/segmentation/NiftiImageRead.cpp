/*
 * Gives the import three views of one NIfTI file: the uncompressed start of its content for header
 * checks, a bound on how much content it can hold, and the image VTK's reader loads. readImage
 * counts VTK's errors in an int on its own stack, which it hands to the observer as client data.
 */
#include "services/segmentation/NiftiImageRead.h"

#include <QFile>
#include <QFileInfo>

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkDataArray.h>
#include <vtkExecutive.h>
#include <vtkImageData.h>
#include <vtkNIFTIImageReader.h>
#include <vtkNew.h>
#include <vtkPointData.h>

#include <zlib.h>

#include <new>

namespace services::nifti {
namespace {

// Example: a 10,000-byte gzip file is bounded at 10,320,000 content bytes.
constexpr qint64 kDeflateMaxRatio = 1032;

// Counts the errors VTK raises and keeps its messages off the console.
void countError(vtkObject*, unsigned long event, void* clientData, void*)
{
    // Warnings reach this callback as well, but only errors raise the count.
    if (event == vtkCommand::ErrorEvent) ++*static_cast<int*>(clientData);
}

} // namespace

QByteArray readLeadingBytes(const QString& path)
{
    // zlib reads a plain file unchanged, as VTK's reader does.
    gzFile gz = gzopen(QFile::encodeName(QFileInfo(path).absoluteFilePath()).constData(), "rb");
    if (gz == nullptr) return {};
    QByteArray bytes(kLeadingBytes, '\0');
    int total = 0;
    // gzread can return fewer bytes than asked, so reading goes on until 64 KiB or until a return
    // of 0 (end) or -1 (error), keeping what came before.
    while (total < kLeadingBytes) {
        const int read = gzread(gz, bytes.data() + total, unsigned(kLeadingBytes - total));
        if (read <= 0) break;
        total += read;
    }
    gzclose(gz);
    bytes.truncate(total);
    return bytes;
}

qint64 contentBoundBytes(const QString& path)
{
    QFile file(path);
    // An unopenable file is bounded at 0 content bytes.
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const qint64 size = file.size();
    const QByteArray magic = file.read(2);
    const bool gzip = magic.size() == 2 && quint8(magic[0]) == 0x1f && quint8(magic[1]) == 0x8b;
    return gzip ? size * kDeflateMaxRatio : size;
}

vtkSmartPointer<vtkImageData> readImage(const QString& path, bool* slicesReversed)
{
    int errors = 0;
    vtkNew<vtkCallbackCommand> observer;
    observer->SetCallback(countError);
    observer->SetClientData(&errors);

    vtkNew<vtkNIFTIImageReader> reader;
    // Errors during Update can come from the executive as well as from the reader, so both are
    // observed.
    reader->AddObserver(vtkCommand::ErrorEvent, observer);
    reader->AddObserver(vtkCommand::WarningEvent, observer);
    reader->GetExecutive()->AddObserver(vtkCommand::ErrorEvent, observer);
    reader->GetExecutive()->AddObserver(vtkCommand::WarningEvent, observer);
    reader->SetFileName(QFile::encodeName(QFileInfo(path).absoluteFilePath()).constData());
    try {
        reader->Update();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    vtkImageData* image = reader->GetOutput();
    if (errors > 0 || reader->GetErrorCode() != 0 || image == nullptr) return nullptr;
    vtkDataArray* scalars = image->GetPointData()->GetScalars();
    // Every point needs a scalar so that later scans can read each voxel.
    if (scalars == nullptr || scalars->GetNumberOfTuples() != image->GetNumberOfPoints()) return nullptr;
    if (slicesReversed != nullptr) *slicesReversed = reader->GetQFac() < 0;
    return image;
}

} // namespace services::nifti
