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

// Keeps the label list alive inside the array's information.
class LabelmapScalarOwner : public vtkObject {
public:
    static LabelmapScalarOwner* New();
    vtkTypeMacro(LabelmapScalarOwner, vtkObject);

    QList<int> values;
    std::shared_ptr<const QList<int>> shared; // set instead of `values` for a shared binding

    const QList<int>& list() const { return shared ? *shared : values; }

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
    return LabelmapScalarOwner::SafeDownCast(scalars->GetInformation()->Get(ownerKey()));
}

void setScalars(vtkImageData* image, vtkSmartPointer<LabelmapScalarOwner> owner)
{
    const QList<int>& list = owner->list();
    auto array = vtkSmartPointer<vtkIntArray>::New();
    array->SetNumberOfComponents(1);
    // The array only reads the buffer (save = 1: never freed by VTK); the owner keeps it.
    array->SetArray(const_cast<int*>(list.constData()), list.size(), 1);
    array->SetName("labels");
    array->GetInformation()->Set(ownerKey(), owner);
    image->GetPointData()->SetScalars(array);
    image->Modified();
}

} // namespace

void bindLabelmapScalars(vtkImageData* image, const QList<int>& values)
{
    if (!image) return;
    auto owner = vtkSmartPointer<LabelmapScalarOwner>::New();
    owner->values = values; // shares the buffer; nothing is copied
    setScalars(image, owner);
}

void bindSharedLabelmapScalars(vtkImageData* image, std::shared_ptr<const QList<int>> storage)
{
    if (!image || !storage) return;
    auto owner = vtkSmartPointer<LabelmapScalarOwner>::New();
    owner->shared = std::move(storage);
    setScalars(image, owner);
}

bool refreshSharedLabelmapScalars(vtkImageData* image, const QList<int>& values)
{
    LabelmapScalarOwner* owner = ownerOf(image);
    if (!owner || owner->shared.get() != &values) return false;
    auto* array = vtkIntArray::SafeDownCast(image->GetPointData()->GetScalars());
    if (!array || array->GetNumberOfTuples() != values.size()) return false;
    if (array->GetPointer(0) != values.constData()) {
        array->SetArray(const_cast<int*>(values.constData()), values.size(), 1);
    }
    array->Modified();
    image->Modified();
    return true;
}

const QList<int>* boundLabelmapScalars(vtkImageData* image)
{
    const LabelmapScalarOwner* owner = ownerOf(image);
    return owner ? &owner->list() : nullptr;
}

} // namespace render::core::labelmap
