#pragma once

// Shared pieces of the stack cell tests: DICOM series written by pydicom (a 240-image
// 512 x 512 CT series kept in the build folder across test processes, and small series in a
// temporary folder), shown cells, the visible texts of an overlay and a metadata query
// counter.

#include "data/dicom/ImageId.h"
#include "data/dicom/MetaData.h"
#include "render/core/stack/StackViewport.h"
#include "services/metadata/MetaDataService.h"
#include "tests/render/StackViewportTestSupport.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/CenterWidgetTestSupport.h"
#include "ui/center/stack/StackViewportWidget.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLockFile>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace stackcelltest {

using stacktest::waitUntil;

// Writes the series described by a JSON list into a folder, one file per image named
// "<name>_<kkkk>.dcm". Pixel (x, y) of image k stores
// base + ((x - 10) * 3 + (y - 20) * 5 + (k - 14) * 2) mod period, so that the CT fixture holds
// 2119 at x 10, y 20 of image 15, which rescales (0.5, -1024) to 35.5 HU.
inline const char* kSeriesWriter = R"PY(
import sys, os, json
import numpy as np
from pydicom.dataset import FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian
folder, specs = sys.argv[1], json.loads(sys.argv[2])
study = "1.2.826.0.1.3680043.8.498.7701"
for s in specs:
    rows, cols = s["rows"], s["cols"]
    iop = s.get("iop", [1, 0, 0, 0, 1, 0])
    normal = np.cross(np.array(iop[:3], float), np.array(iop[3:], float))
    x = np.arange(cols)[None, :]
    y = np.arange(rows)[:, None]
    for k in range(s["count"]):
        meta = FileMetaDataset()
        meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
        meta.MediaStorageSOPInstanceUID = "%s.%d" % (s["uid"], k + 1)
        meta.TransferSyntaxUID = ExplicitVRLittleEndian
        path = os.path.join(folder, "%s_%04d.dcm" % (s["name"], k))
        ds = FileDataset(path, {}, file_meta=meta, preamble=b"\0" * 128)
        ds.is_little_endian, ds.is_implicit_VR = True, False
        ds.SOPClassUID, ds.SOPInstanceUID = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID
        ds.PatientName, ds.PatientID = s.get("patient", "Cell^Test"), "CELL-7"
        ds.PatientSex, ds.PatientAge = "F", "045Y"
        ds.StudyInstanceUID, ds.SeriesInstanceUID = study, s["uid"]
        ds.Modality, ds.SeriesNumber, ds.InstanceNumber = s["modality"], s["number"], k + 1
        ds.SeriesDescription = s.get("description", "")
        ds.SeriesDate, ds.SeriesTime = "20240301", "101530.123"
        ds.FrameOfReferenceUID = study + ".1"
        ds.ImageOrientationPatient = iop
        gap = s.get("gap", 1.25)
        ds.ImagePositionPatient = [float(v) for v in normal * gap * k]
        ds.SliceLocation = gap * k
        ds.SliceThickness = gap
        ds.PixelSpacing = [s["spacing"], s["spacing"]]
        ds.WindowCenter, ds.WindowWidth = s["wc"], s["ww"]
        ds.RescaleSlope, ds.RescaleIntercept = s.get("slope", 1), s.get("intercept", 0)
        ds.Rows, ds.Columns = rows, cols
        ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
        ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
        pattern = ((x - 10) * 3 + (y - 20) * 5 + (k - 14) * 2) % s.get("period", 800)
        ds.PixelData = (s.get("base", 2119) + pattern).astype(np.uint16).tobytes()
        ds.save_as(path, write_like_original=False)
)PY";

inline bool runPython(const QStringList& arguments, QByteArray* output = nullptr, int timeoutMs = 300000)
{
    QProcess python;
    python.start(testsupport::systemPython(), arguments);
    if (!python.waitForFinished(timeoutMs) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        ADD_FAILURE() << python.readAllStandardError().toStdString();
        return false;
    }
    if (output) *output = python.readAllStandardOutput();
    return true;
}

inline bool writeSeries(const QString& folder, const QString& jsonSpecs)
{
    return runPython({QStringLiteral("-c"), QString::fromUtf8(kSeriesWriter), folder, jsonSpecs});
}

inline QList<QString> seriesImageIds(const QString& folder, const QString& name, int count)
{
    QList<QString> ids;
    for (int k = 0; k < count; ++k) {
        const QString path = QStringLiteral("%1/%2_%3.dcm").arg(folder, name).arg(k, 4, 10, QLatin1Char('0'));
        ids.append(data::dicom::wadouri::buildFileImageId(path, 1));
    }
    return ids;
}

inline constexpr int kCtImageCount = 240;
inline const QString kCtSeriesUid = QStringLiteral("1.2.826.0.1.3680043.8.498.7701.3");

// The 240-image 512 x 512 CT series (series number 3, spacing 0.7 mm, window 400/40,
// rescale 0.5 / -1024), written once into the build folder and shared by every test process.
inline QString ctFixtureFolder()
{
    const QString folder = QStringLiteral(SEREVIN_TEST_BINARY_DIR "/test-fixtures/stackcell-ct240-v1");
    const QString marker = folder + QStringLiteral("/complete");
    QDir().mkpath(QStringLiteral(SEREVIN_TEST_BINARY_DIR "/test-fixtures"));
    QLockFile lock(folder + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(600000)) return {};
    if (QFile::exists(marker)) return folder;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString specs = QStringLiteral(
                              R"([{"name": "ct", "uid": "%1", "modality": "CT", "number": 3, "count": %2, "rows": 512,
                 "cols": 512, "spacing": 0.7, "wc": 40, "ww": 400, "slope": 0.5, "intercept": -1024,
                 "description": "Chest 1.25 mm"}])")
                              .arg(kCtSeriesUid)
                              .arg(kCtImageCount);
    if (!writeSeries(folder, specs)) return {};
    QFile file(marker);
    if (!file.open(QIODevice::WriteOnly)) return {};
    return folder;
}

// Small series in a temporary folder of this process: "a" (CT, 40 images of 64 x 64, window
// 400/40), "b" (CT, 12 of 48 x 48, window 1000/100), "pt" and "nm" (6 and 4 of 32 x 32),
// "cor" and "sag" (coronal and sagittal CT, 4 of 32 x 32).
class SmallSeries {
public:
    static SmallSeries& instance()
    {
        static SmallSeries series;
        return series;
    }

    bool ok() const { return written; }
    QList<QString> ids(const QString& name) const { return seriesImageIds(folder.path(), name, counts.value(name)); }
    static QString uid(const QString& name) { return QStringLiteral("1.2.826.0.1.3680043.8.498.7701.") + name; }

private:
    SmallSeries()
    {
        counts = {{QStringLiteral("a"), 40}, {QStringLiteral("b"), 12},  {QStringLiteral("pt"), 6},
                  {QStringLiteral("nm"), 4}, {QStringLiteral("cor"), 4}, {QStringLiteral("sag"), 4}};
        const QString specs =
            QStringLiteral(R"([
            {"name": "a", "uid": "%1", "modality": "CT", "number": 5, "count": 40, "rows": 64, "cols": 64,
             "spacing": 2.0, "wc": 40, "ww": 400, "slope": 0.5, "intercept": -1024},
            {"name": "b", "uid": "%2", "modality": "CT", "number": 6, "count": 12, "rows": 48, "cols": 48,
             "spacing": 1.5, "wc": 100, "ww": 1000},
            {"name": "pt", "uid": "%3", "modality": "PT", "number": 7, "count": 6, "rows": 32, "cols": 32,
             "spacing": 4.0, "wc": 2000, "ww": 4000, "base": 100},
            {"name": "nm", "uid": "%4", "modality": "NM", "number": 8, "count": 4, "rows": 32, "cols": 32,
             "spacing": 4.0, "wc": 2000, "ww": 4000, "base": 100},
            {"name": "cor", "uid": "%5", "modality": "CT", "number": 9, "count": 4, "rows": 32, "cols": 32,
             "spacing": 1.0, "wc": 40, "ww": 400, "iop": [1, 0, 0, 0, 0, -1]},
            {"name": "sag", "uid": "%6", "modality": "CT", "number": 10, "count": 4, "rows": 32, "cols": 32,
             "spacing": 1.0, "wc": 40, "ww": 400, "iop": [0, 1, 0, 0, 0, -1]}])")
                .arg(uid(QStringLiteral("a")), uid(QStringLiteral("b")), uid(QStringLiteral("pt")),
                     uid(QStringLiteral("nm")), uid(QStringLiteral("cor")), uid(QStringLiteral("sag")));
        written = folder.isValid() && writeSeries(folder.path(), specs);
    }

    QTemporaryDir folder;
    QHash<QString, int> counts;
    bool written = false;
};

// What pydicom reads at (x, y) of a file, with the modality LUT (rescale) applied.
inline std::optional<double> pydicomRescaledValue(const QString& path, int x, int y)
{
    const QString script = QStringLiteral(
        "import sys, pydicom\n"
        "from pydicom.pixel_data_handlers.util import apply_modality_lut\n"
        "ds = pydicom.dcmread(sys.argv[1])\n"
        "print(repr(float(apply_modality_lut(ds.pixel_array, ds)[int(sys.argv[3]), int(sys.argv[2])])))\n");
    QByteArray output;
    if (!runPython({QStringLiteral("-c"), script, path, QString::number(x), QString::number(y)}, &output)) {
        return std::nullopt;
    }
    bool ok = false;
    const double value = QString::fromUtf8(output).trimmed().toDouble(&ok);
    if (!ok) return std::nullopt;
    return value;
}

// Text as the user reads it: markup tags taken out (spaces are kept as written).
inline QString withoutMarkup(const QString& text)
{
    QString plain = text;
    plain.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    return plain;
}

// The texts of the visible labels of an overlay, top to bottom; empty when it is hidden.
inline QStringList visibleTexts(QWidget* overlay)
{
    QStringList texts;
    if (!overlay || !overlay->isVisible()) return texts;
    QList<QLabel*> labels = overlay->findChildren<QLabel*>();
    std::sort(labels.begin(), labels.end(), [](QLabel* a, QLabel* b) { return a->y() < b->y(); });
    for (QLabel* label : labels) {
        if (label->isVisible() && !label->text().isEmpty()) texts << withoutMarkup(label->text());
    }
    return texts;
}

template <class Overlay>
QStringList overlayTexts(StackViewportWidget& cell)
{
    return visibleTexts(cell.findChild<Overlay*>());
}

// Moves the pointer over a widget the way the window system reports it (enter, leave and
// move events through the widget's window) without warping the X server's shared pointer,
// which tests running side by side on one display would fight over.
inline void movePointer(QWidget* widget, QPoint position)
{
    QWidget* window = widget->window();
    const QPoint target = widget->mapTo(window, position);
    // The pointer comes in from the window's corner: simulated moves carry no enter event of
    // their own, so widgets are entered only when the widget under the pointer changes.
    QTest::mouseMove(window->windowHandle(), target == QPoint(0, 0) ? QPoint(1, 1) : QPoint(0, 0));
    QTest::mouseMove(window->windowHandle(), target);
}

// A cell shown as its own window.
inline std::unique_ptr<StackViewportWidget> shownCell(int row, int col, QSize size = QSize(600, 560))
{
    auto cell = std::make_unique<StackViewportWidget>(row, col);
    cell->resize(size);
    cell->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(cell.get()));
    return cell;
}

// Shows a series and waits until the given image is on screen.
inline bool showSeriesAndWait(StackViewportWidget& cell, const QString& seriesId, const QList<QString>& ids,
                              int initialIndex, int expectedIndex)
{
    cell.updateStackData(seriesId, ids, initialIndex);
    if (!cell.renderViewport()) return false;
    return stacktest::waitShown(*cell.renderViewport(), ids.value(expectedIndex), 60000);
}

// Counts metadata queries per (module, image id) through a provider of the highest priority
// that answers nothing. The provider stays registered for the process; counting stops with
// the counter.
class MetadataQueryCounter {
public:
    MetadataQueryCounter() : state(std::make_shared<State>())
    {
        std::weak_ptr<State> weak = state;
        services::MetaDataService::instance().metaData().addProvider(
            [weak](const QString& module, const QString& imageId) -> std::optional<data::dicom::ModuleMetadata> {
                if (const auto counting = weak.lock()) {
                    QMutexLocker locker(&counting->mutex);
                    ++counting->counts[module + QLatin1Char('|') + imageId];
                }
                return std::nullopt;
            },
            1000000000);
    }

    int count(const QString& module, const QString& imageId) const
    {
        QMutexLocker locker(&state->mutex);
        return state->counts.value(module + QLatin1Char('|') + imageId);
    }

private:
    struct State {
        QMutex mutex;
        QHash<QString, int> counts;
    };
    std::shared_ptr<State> state;
};

} // namespace stackcelltest
