#pragma once

// Shared pieces of the 3D window tests: a CT phantom series written with pydicom, small manual
// series whose loads the test delivers or fails, and real clicks on the overlays' lists.

#include "data/dicom/ImageId.h"
#include "tests/render/StackViewportTestSupport.h"
#include "tests/render/VolumeViewportTestSupport.h"
#include "tests/support/PydicomCtSlice.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace vol3dtest {

using stacktest::ManualLoads;

// A CT phantom written by pydicom: a soft-tissue ball and a bone block off centre towards
// patient left, anterior and head, so that each side of the volume looks different.
inline const char* kPhantomWriter = SEREVIN_PYDICOM_CT_SLICE R"PY(
import sys, os
import numpy as np
from pydicom.uid import generate_uid

folder, series_uid = sys.argv[1], sys.argv[2]
n, slices = 40, 32
study = generate_uid()
y, x = np.mgrid[0:n, 0:n]
for k in range(slices):
    z = k * 1.25
    r = np.sqrt((x - 19.5) ** 2 + (y - 19.5) ** 2 + ((z - 20.0) / 1.0) ** 2)
    hu = np.full((n, n), -1000, dtype=np.int16)
    hu[r < 14] = 40
    if 22 <= k <= 29:
        hu[4:12, 26:36] = 900
    ds = ct_slice(f"s{k}.dcm", generate_uid())
    ds.PatientName, ds.PatientID = "Phantom^Volume", "PH3D"
    ds.StudyInstanceUID, ds.SeriesInstanceUID = study, series_uid
    ds.Modality, ds.SeriesNumber, ds.InstanceNumber = "CT", 3, k + 1
    ds.FrameOfReferenceUID = "1.2.826.0.1.3680043.2.1125.3"
    ds.ImagePositionPatient = [-25.0, -25.0, z]
    ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
    ds.PixelSpacing = [1.25, 1.25]
    ds.SliceThickness = 1.25
    ds.Rows, ds.Columns = n, n
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 1
    ds.RescaleIntercept, ds.RescaleSlope = 0, 1
    ds.WindowCenter, ds.WindowWidth = 40, 400
    ds.PixelData = hu.tobytes()
    ds.save_as(os.path.join(folder, f"s{k}.dcm"), write_like_original=False)
)PY";

// Writes the 40 x 40 x 32 phantom series into the folder and returns its image ids.
inline QList<QString> writePhantom(const QTemporaryDir& dir, const QString& seriesUid)
{
    EXPECT_TRUE(dir.isValid());
    QProcess python;
    python.start(testsupport::systemPython(), {"-c", kPhantomWriter, dir.path(), seriesUid});
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QList<QString> ids;
    for (int k = 0; k < 32; ++k) {
        ids << data::dicom::wadouri::buildFileImageId(dir.filePath(QStringLiteral("s%1.dcm").arg(k)), 1);
    }
    return ids;
}

// Manual loads of small 4 x 4 slices, stacked along z, that the test delivers or fails.
class ManualSeries {
public:
    explicit ManualSeries(const QString& name, int slices = 3)
    {
        for (int k = 0; k < slices; ++k) {
            const QString id = stacktest::uniqueId(QStringLiteral("manual"), name + QString::number(k));
            vvtest::GeneratedPlanes::instance().set(id, {0.0, 0.0, double(k)});
            ids << id;
        }
    }
    bool started(ManualLoads& loads) const
    {
        for (const QString& id : ids) {
            if (!loads.waitStarted(id)) return false;
        }
        return true;
    }
    void deliver(ManualLoads& loads) const
    {
        for (const QString& id : ids) loads.deliver(id, 300);
    }
    void fail(ManualLoads& loads) const
    {
        for (const QString& id : ids) loads.fail(id, "read error");
    }
    QList<QString> ids;
};

// Opens the list at the row `current` with one real click and checks that it stays open (the
// opening click chooses nothing) below its box, inside the screen, showing `rows` rows with
// the current one among them, and wide enough for the longest name. Returns the open pop-up,
// or null when it did not open.
inline QWidget* openDropDownList(QComboBox* combo, int current, int rows)
{
    QAbstractItemView* list = combo->view();
    QWidget* popup = list->window();
    combo->setCurrentIndex(current);
    QTest::mouseClick(combo, Qt::LeftButton);
    if (!stacktest::waitUntil([&] { return popup->isVisible(); })) {
        ADD_FAILURE() << "the list did not open";
        return nullptr;
    }
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    if (!popup->isVisible()) {
        ADD_FAILURE() << "the list closed again";
        return nullptr;
    }
    EXPECT_EQ(combo->currentIndex(), current);

    const QRect box(combo->mapToGlobal(QPoint(0, 0)), combo->size());
    const QRect shown = popup->geometry();
    EXPECT_GE(shown.top(), box.bottom()) << "the list covers its box: " << shown.top() << " box " << box.bottom();
    EXPECT_TRUE(combo->screen()->availableGeometry().contains(shown));
    int visibleRows = 0;
    for (int i = 0; i < combo->count(); ++i) {
        if (list->visualRect(combo->model()->index(i, 0)).intersects(list->viewport()->rect())) ++visibleRows;
    }
    EXPECT_EQ(visibleRows, rows);
    EXPECT_TRUE(list->visualRect(combo->model()->index(current, 0)).intersects(list->viewport()->rect()));
    EXPECT_GE(list->viewport()->width(), list->sizeHintForColumn(0));
    return popup;
}

// Moves the pointer onto the row of the open list, as a hand does on its way there, clicks it
// and waits until the list has closed. Without the move the list takes the release for the end
// of the opening click until a timer of its own has run, which a loaded machine may not have done.
inline bool clickDropDownRow(QComboBox* combo, int row)
{
    QAbstractItemView* list = combo->view();
    const QPoint at = list->visualRect(combo->model()->index(row, 0)).center();
    QMouseEvent move(QEvent::MouseMove, QPointF(at), list->viewport()->mapToGlobal(QPointF(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &move);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    return stacktest::waitUntil([&] { return !list->window()->isVisible(); });
}

} // namespace vol3dtest
