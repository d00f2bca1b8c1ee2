/*
 * Binds a shared QList<int> of labels to an image as its point scalars, without copying. A
 * one-component int array reads the list's buffer, and a small vtkObject holding a share of the
 * list sits in that array's information under a private key, so the list lives as long as the
 * array. Later calls find that owner through the image's current scalars. They use it to rebind
 * when the list's buffer has moved, or to hand the list back.
 */
#include "render/core/labelmap/LabelmapScalarBinding.h"

#include <vtkImageData.h>
#include <vtkInformation.h>
#include <vtkInformationObjectBaseKey.h>
#include <vtkIntArray.h>
#include <vtkObject.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>

namespace render::core::labelmap {

namespace {

// Holds the shared list inside the array's information, so the buffer the array reads
// lives as long as the array.
class LabelmapScalarOwner : public vtkObject {
public:
    static LabelmapScalarOwner* New();
    vtkTypeMacro(LabelmapScalarOwner, vtkObject);

    // The array's raw pointer into this list stays valid only while this share is alive and the
    // list keeps the same buffer.
    LabelmapStorage storage;

protected:
    LabelmapScalarOwner() = default;
    ~LabelmapScalarOwner() override = default;

private:
    LabelmapScalarOwner(const LabelmapScalarOwner&) = delete;
    void operator=(const LabelmapScalarOwner&) = delete;
};

vtkStandardNewMacro(LabelmapScalarOwner);

vtkInformationObjectBaseKey* ownerKey()
{
    // Registered with VTK's key lookup for the life of the process.
    static vtkInformationObjectBaseKey* key =
        new vtkInformationObjectBaseKey("LabelmapScalarStorage", "serevin::labelmap");
    return key;
}

LabelmapScalarOwner* ownerOf(vtkImageData* image)
{
    if (!image) return nullptr;
    vtkDataArray* scalars = image->GetPointData()->GetScalars();
    if (!scalars || !scalars->HasInformation()) return nullptr;
    // SafeDownCast yields null when the key is absent or holds another type, so scalars not bound
    // here count as unbound.
    return LabelmapScalarOwner::SafeDownCast(scalars->GetInformation()->Get(ownerKey()));
}

qint64 voxelCount(vtkImageData* image)
{
    int dims[3] = {0, 0, 0};
    image->GetDimensions(dims);
    // A qint64 product keeps a large volume's voxel count from overflowing int. For example, 2048
    // x 2048 x 1024 is past the int range.
    return static_cast<qint64>(dims[0]) * dims[1] * dims[2];
}

} // namespace

void bindLabelmapScalars(vtkImageData* image, LabelmapStorage storage)
{
    if (!image || !storage) return;
    // Each binding gets a new owner and a new array. The image drops its reference to the old
    // array when its scalars are replaced.
    auto owner = vtkSmartPointer<LabelmapScalarOwner>::New();
    owner->storage = std::move(storage);
    auto array = vtkSmartPointer<vtkIntArray>::New();
    array->SetNumberOfComponents(1);
    // The array only reads the buffer (save = 1: never freed by VTK); the owner keeps it.
    array->SetArray(const_cast<int*>(owner->storage->constData()), owner->storage->size(), 1);
    array->SetName("labels");
    // The information holds a reference to the owner, which ties the list's lifetime to the
    // array's.
    array->GetInformation()->Set(ownerKey(), owner);
    image->GetPointData()->SetScalars(array);
    image->Modified();
}

bool refreshLabelmapBinding(vtkImageData* image)
{
    LabelmapScalarOwner* owner = ownerOf(image);
    if (!owner || !owner->storage) return false;
    const QList<int>& values = *owner->storage;
    const qint64 count = voxelCount(image);
    // A list whose size no longer matches the dimensions is refused, since the array would read
    // past its end. For example, 999 values for a 10 x 10 x 10 image.
    if (count <= 0 || values.size() != count) return false;
    vtkDataArray* scalars = image->GetPointData()->GetScalars();
    // If the scalars still point at the list's buffer, the binding is current. Otherwise a new
    // array is bound over the buffer's new place.
    if (scalars->GetVoidPointer(0) == static_cast<const void*>(values.constData())) return true;
    bindLabelmapScalars(image, owner->storage);
    return true;
}

const QList<int>* boundLabelmapScalars(vtkImageData* image)
{
    LabelmapScalarOwner* owner = ownerOf(image);
    return owner ? owner->storage.get() : nullptr;
}

LabelmapStorage boundLabelmapStorage(vtkImageData* image)
{
    LabelmapScalarOwner* owner = ownerOf(image);
    return owner ? owner->storage : nullptr;
}

} // namespace render::core::labelmap
