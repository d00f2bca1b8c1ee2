#pragma once

// Shared pieces of the segmentation service tests: a fixture that starts from an empty
// segmentation state, owner map, library and labelmap folder, and painted segmentations.

#include "render/tools/stateManagement/segmentation/SegmentationApi.h"
#include "render/tools/stateManagement/segmentation/SegmentationStateManager.h"
#include "services/segmentation/SegmentationOwnerSeries.h"
#include "services/segmentation/SegmentationService.h"
#include "tests/services/StandaloneDicomDatabaseTestSupport.h"
#include "tests/support/MessageCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace segservicetest {

namespace seg = render::tools::stateManagement::segmentation;
using services::SegmentationService;

inline SegmentationService& service()
{
    return SegmentationService::instance();
}

inline seg::SegmentationStateManager& manager()
{
    return seg::SegmentationStateManager::instance();
}

// Where the stored labelmap files of this test process go.
inline QString segmentationsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/segmentations");
}

using VoxelValue = std::function<int(int x, int y, int z)>;

// width * height * depth values, x fastest, then y, then z.
inline QList<int> voxels(const std::array<int, 3>& dimensions, const VoxelValue& value)
{
    QList<int> values;
    values.reserve(qsizetype(dimensions[0]) * dimensions[1] * dimensions[2]);
    for (int z = 0; z < dimensions[2]; ++z) {
        for (int y = 0; y < dimensions[1]; ++y) {
            for (int x = 0; x < dimensions[0]; ++x) values.append(value(x, y, z));
        }
    }
    return values;
}

class SegmentationServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dbtest::dropAllTables();
        manager().resetState();
        services::segmentationOwnerSeries().clear();
        QDir(segmentationsFolder()).removeRecursively();
    }
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents();
        manager().resetState();
        services::segmentationOwnerSeries().clear();
    }

    // A labelmap segmentation (segments 0 and 1) stored without events, owned by ownerSeries
    // when that is not empty.
    static void addShell(const QString& id, const QString& ownerSeries = QString(),
                         const QString& label = QStringLiteral("Liver"))
    {
        ASSERT_TRUE(manager().addSegmentation(seg::helpers::createLabelmapSegmentation(id, label), true));
        if (!ownerSeries.isEmpty()) services::segmentationOwnerSeries().insert(id, ownerSeries);
    }

    // addShell with a volume labelmap of those dimensions holding value(x, y, z).
    static void addPainted(const QString& id, const std::array<int, 3>& dimensions, const VoxelValue& value,
                           const QString& ownerSeries = QString())
    {
        addShell(id, ownerSeries);
        ASSERT_TRUE(manager().ensureVolumeLabelmap(id, id, QStringLiteral("volume-1"), dimensions));
        *manager().mutableVolumeLabelmapScalarData(id) = voxels(dimensions, value);
    }

    static void addSegment(const QString& id, int index, const QString& label, bool active = false)
    {
        seg::Segment segment;
        segment.segmentIndex = index;
        segment.label = label;
        ASSERT_TRUE(manager().upsertSegment(id, segment, active, true));
    }
};

} // namespace segservicetest
