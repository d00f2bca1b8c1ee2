/*
 * Keeps one VTK actor per segment surface, keyed by segmentation id and segment index in
 * surfaceActors_. addOrUpdateSegmentationSurface validates the count-prefixed triangle list with
 * triangleCells and builds a point set and mesh from it. It then computes normals and either feeds
 * the result to the existing actor's mapper or creates a new actor in the renderer. Finally it
 * applies colour and lighting and reframes the camera. The visibility and clearing methods find
 * actors through the same key, either exactly or with surfaceKeyBelongsTo. Every public method
 * first checks the thread, through isOnOwnThread or deferToOwnThread, and can re-issue itself
 * through a lambda that captures its arguments.
 */
#include "render/core/volume3d/VolumeViewport3D.h"

#include <QDebug>

#include <vtkActor.h>
#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkPolyDataNormals.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>

#include <algorithm>
#include <optional>

namespace render::core {

using render::polymorphicSegmentation::surface::SurfaceData;

namespace {

// The triangles of a count-prefixed cell list. Cells of other sizes and trailing entries that
// do not make a whole cell are skipped. Empty when a triangle refers to a point that does not
// exist.
std::optional<vtkSmartPointer<vtkCellArray>> triangleCells(const QList<int>& polys, qsizetype pointCount)
{
    auto cells = vtkSmartPointer<vtkCellArray>::New();
    const qsizetype size = polys.size();
    qsizetype position = 0;
    // Each pass needs at least four entries left: a count and three indices. With size 7 holding
    // one triangle, three entries remain after it and the loop stops, so that tail is dropped.
    while (size - position >= 4) {
        const int count = polys.at(position);
        if (count != 3) {
            // A count of 4 skips five entries. A negative count is treated as 0, so position still
            // moves forward by one and the loop always ends.
            position += static_cast<qsizetype>(std::max(count, 0)) + 1;
            continue;
        }
        vtkIdType ids[3];
        for (int corner = 0; corner < 3; ++corner) {
            const int index = polys.at(position + 1 + corner);
            // One out-of-range index rejects the whole list, not just that cell.
            if (index < 0 || index >= pointCount) return std::nullopt;
            ids[corner] = index;
        }
        cells->InsertNextCell(3, ids);
        position += 4;
    }
    return cells;
}

} // namespace

QString VolumeViewport3D::surfaceActorKey(const QString& segmentationId, int segmentIndex)
{
    // Segment 3 of segmentation "seg" gives "seg|3".
    return QStringLiteral("%1|%2").arg(segmentationId).arg(segmentIndex);
}

bool VolumeViewport3D::surfaceKeyBelongsTo(const QString& key, const QString& segmentationId)
{
    // The segment index is decimal, so the last separator ends the segmentation id even when
    // the id itself contains one.
    const qsizetype separator = key.lastIndexOf(QLatin1Char('|'));
    // For example, key "a|b|7" with id "a|b" splits at index 3 and matches. Id "a" does not match,
    // because the whole prefix "a|b" is compared.
    return separator >= 0 && QStringView(key).left(separator) == segmentationId;
}

void VolumeViewport3D::addOrUpdateSegmentationSurface(const QString& segmentationId, const SurfaceData& surface,
                                                      const std::array<double, 4>& color)
{
    if (!isOnOwnThread()) {
        // The surface is copied only when the call has to travel.
        queueOnOwnThread([this, segmentationId, surface, color] {
            addOrUpdateSegmentationSurface(segmentationId, surface, color);
        });
        return;
    }
    // Index 0 and below is background and is ignored, as are an empty id and a missing renderer.
    // None of these logs anything.
    if (!renderer_ || segmentationId.isEmpty() || surface.segmentIndex <= 0) return;

    // The division floors, so 10 floats give 3 points and the last float is never read. Indices
    // must then be below 3.
    const qsizetype pointCount = surface.points.size() / 3;
    const std::optional<vtkSmartPointer<vtkCellArray>> triangles = triangleCells(surface.polys, pointCount);
    // A rejected surface leaves any existing actor for this key untouched.
    if (!triangles) {
        qWarning().noquote() << QStringLiteral("addOrUpdateSegmentationSurface: 三角形引用了不存在的点，已拒绝该 Surface")
                             << segmentationId << surface.segmentIndex << QStringLiteral("点数") << pointCount;
        return;
    }

    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToDouble();
    points->SetNumberOfPoints(pointCount);
    for (qsizetype i = 0; i < pointCount; ++i) {
        points->SetPoint(i, static_cast<double>(surface.points.at(3 * i)),
                         static_cast<double>(surface.points.at(3 * i + 1)),
                         static_cast<double>(surface.points.at(3 * i + 2)));
    }
    auto mesh = vtkSmartPointer<vtkPolyData>::New();
    mesh->SetPoints(points);
    mesh->SetPolys(*triangles);

    auto shaded = vtkSmartPointer<vtkPolyData>::New();
    // An empty mesh skips the normals filter, so shaded stays empty. The actor is still created or
    // kept, but it draws nothing.
    if (mesh->GetNumberOfPoints() > 0 && mesh->GetNumberOfPolys() > 0) {
        auto normals = vtkSmartPointer<vtkPolyDataNormals>::New();
        normals->SetInputData(mesh);
        // Consistency reorders triangle windings to agree across the mesh. With splitting off,
        // shared points are never duplicated at sharp edges, so shading stays smooth. DeepCopy
        // detaches the result from the filter.
        normals->ConsistencyOn();
        normals->SplittingOff();
        normals->Update();
        shaded->DeepCopy(normals->GetOutput());
    }

    const QString key = surfaceActorKey(segmentationId, surface.segmentIndex);
    // QHash::value yields a null pointer for an unknown key, which leads to the creation branch.
    vtkSmartPointer<vtkActor> actor = surfaceActors_.value(key);
    if (actor) {
        // Only a vtkPolyDataMapper receives the new mesh. Modified marks it so the next render
        // takes the new input.
        if (auto* mapper = vtkPolyDataMapper::SafeDownCast(actor->GetMapper())) {
            mapper->SetInputData(shaded);
            mapper->Modified();
        }
    } else {
        auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
        mapper->SetInputData(shaded);
        actor = vtkSmartPointer<vtkActor>::New();
        actor->SetMapper(mapper);
        surfaceActors_.insert(key, actor);
        renderer_->AddActor(actor);
    }
    // Visibility comes from the surface on every update, so re-sending a surface can show or hide
    // it.
    actor->SetVisibility(surface.visible);

    // Properties are reapplied on every call, so a new colour or opacity (color[3]) also reaches
    // existing actors.
    vtkProperty* property = actor->GetProperty();
    property->SetColor(color[0], color[1], color[2]);
    property->SetOpacity(color[3]);
    property->SetLineWidth(2.0f);
    property->SetRepresentationToSurface();
    property->SetAmbient(0.25);
    property->SetDiffuse(0.75);
    property->SetSpecular(0.15);
    property->SetSpecularPower(20.0);

    // The camera is refitted after every add or update, which changes the current view framing.
    renderer_->ResetCamera();
    renderer_->ResetCameraClippingRange();
    render();
}

void VolumeViewport3D::setSegmentationSurfaceVisible(const QString& segmentationId, int segmentIndex, bool visible)
{
    if (deferToOwnThread([this, segmentationId, segmentIndex, visible] {
            setSegmentationSurfaceVisible(segmentationId, segmentIndex, visible);
        })) {
        return;
    }
    if (segmentIndex <= 0 || segmentationId.isEmpty()) return;
    // An unknown key gives a null actor, and the method returns without rendering.
    vtkActor* actor = surfaceActors_.value(surfaceActorKey(segmentationId, segmentIndex)).Get();
    if (!actor) return;
    actor->SetVisibility(visible);
    render();
}

void VolumeViewport3D::setSegmentationSurfacesVisible(const QString& segmentationId, bool visible)
{
    if (deferToOwnThread([this, segmentationId, visible] {
            setSegmentationSurfacesVisible(segmentationId, visible);
        })) {
        return;
    }
    if (segmentationId.isEmpty()) return;
    bool matched = false;
    for (auto it = surfaceActors_.begin(); it != surfaceActors_.end(); ++it) {
        if (!surfaceKeyBelongsTo(it.key(), segmentationId)) continue;
        it.value()->SetVisibility(visible);
        matched = true;
    }
    // Nothing is rendered when no actor belongs to the segmentation.
    if (matched) render();
}

void VolumeViewport3D::clearSegmentationSurfaces(const QString& segmentationId)
{
    if (deferToOwnThread([this, segmentationId] { clearSegmentationSurfaces(segmentationId); })) return;
    if (!renderer_) return;
    for (auto it = surfaceActors_.begin(); it != surfaceActors_.end();) {
        // An empty id removes every surface actor of every segmentation.
        if (segmentationId.isEmpty() || surfaceKeyBelongsTo(it.key(), segmentationId)) {
            renderer_->RemoveActor(it.value());
            // erase returns the following iterator, so the loop steps forward only in the else
            // branch.
            it = surfaceActors_.erase(it);
        } else {
            ++it;
        }
    }
    // Rendering happens even when nothing was removed.
    render();
}

} // namespace render::core
