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

} // namespace

void bindLabelmapScalars(vtkImageData* image, const QList<int>& values)
{
    if (!image) return;
    auto owner = vtkSmartPointer<LabelmapScalarOwner>::New();
    owner->values = values; // shares the buffer; nothing is copied
    auto array = vtkSmartPointer<vtkIntArray>::New();
    array->SetNumberOfComponents(1);
    // The array only reads the buffer (save = 1: never freed by VTK); the owner keeps it.
    array->SetArray(const_cast<int*>(owner->values.constData()), owner->values.size(), 1);
    array->SetName("labels");
    array->GetInformation()->Set(ownerKey(), owner);
    image->GetPointData()->SetScalars(array);
    image->Modified();
}

const QList<int>* boundLabelmapScalars(vtkImageData* image)
{
    if (!image) return nullptr;
    vtkDataArray* scalars = image->GetPointData()->GetScalars();
    if (!scalars || !scalars->HasInformation()) return nullptr;
    auto* owner = LabelmapScalarOwner::SafeDownCast(scalars->GetInformation()->Get(ownerKey()));
    return owner ? &owner->values : nullptr;
}

} // namespace render::core::labelmap
