/*
 * Builds reference samples for frame 1 of every ".dcm" file in a folder by running an embedded
 * Python script under the system interpreter and reading back what it writes. referencesFor passes
 * the script the source folder and the caller's temporary work folder. The script writes one raw
 * sample file per decodable image, plus a manifest.json that lists every file with its status,
 * decoder, dtype, component count and tolerance. referencesFor turns each manifest entry into a
 * Reference and loads the raw bytes only for entries marked "ok", so the work folder must exist
 * for the whole call.
 */
#pragma once

// Reference samples of frame 1 of DICOM files from decoders other than the viewer's: pydicom
// (native, RLE, and JPEG 2000 through Pillow), dcmtk's dcmdjpeg / dcmdjpls for the JPEG family,
// and openjpeg's opj_decompress where Pillow refuses a JPEG 2000 stream. Colour comes as RGB
// and rescaled data as float32, as the viewer shows them.

#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace pixelreference {

// One manifest entry. Keys missing from the manifest leave file, source and dtype empty,
// components at 1 and tolerance at 0, and samples stay empty unless status is "ok" and the raw
// file opened.
struct Reference {
    QString file;
    QString status;     // "ok", or why no image is expected ("no pixel data", "unreadable: ...")
    QString source;     // "pydicom", "dcmtk", "openjpeg"
    QString dtype;      // numpy dtype name of the samples
    int components = 1;
    int tolerance = 0;  // largest allowed difference per sample
    QByteArray samples; // little endian
};

// The script takes the DICOM folder as argv[1] and the output folder as argv[2]. A file pydicom
// cannot read becomes "unreadable: <exception type>", and one without PixelData becomes "no pixel
// data". The JPEG family goes through the matching dcmtk tool, falling back to pydicom when the
// tool exits non-zero. Every other syntax goes through pydicom, except that a JPEG 2000 stream
// Pillow rejects goes to opj_decompress. A slope or intercept away from identity turns the samples
// into float32, for example intercept -1024 with slope 1. One-bit data becomes uint8.
inline const char* referenceScript()
{
    return R"PY(
import io, json, os, subprocess, sys, tempfile, warnings
import numpy as np, pydicom
from pydicom.encaps import generate_pixel_data_frame
from pydicom.pixel_data_handlers import numpy_handler, pillow_handler, rle_handler
from pydicom.pixel_data_handlers.util import convert_color_space
warnings.simplefilter("ignore")
# Only the decoders the tests install: what else happens to be on the machine (GDCM's or
# pylibjpeg's plugins) must not change the reference.
pydicom.config.pixel_data_handlers = [numpy_handler, rle_handler, pillow_handler]
src, out = sys.argv[1], sys.argv[2]
JPEG = {"1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.51", "1.2.840.10008.1.2.4.57", "1.2.840.10008.1.2.4.70"}
JLS = {"1.2.840.10008.1.2.4.80", "1.2.840.10008.1.2.4.81"}
J2K = {"1.2.840.10008.1.2.4.90", "1.2.840.10008.1.2.4.91"}
tmp = tempfile.mkdtemp()

def frames(ds):
    try:
        n = int(ds.NumberOfFrames)
    except Exception:
        n = 1
    return max(n, 1)

def first_frame(ds):
    try:
        a = ds.pixel_array
    except Exception:
        ds.NumberOfFrames = 1  # a value pydicom cannot parse counts as one frame
        a = ds.pixel_array
    return a[0] if frames(ds) > 1 else a

def opj(ds):
    stream = next(generate_pixel_data_frame(ds.PixelData, frames(ds)))
    j2k = os.path.join(tmp, "f.j2k" if stream[:2] == b"\xff\x4f" else "f.jp2")
    open(j2k, "wb").write(stream)
    raw = os.path.join(tmp, "f.raw")
    subprocess.run(["opj_decompress", "-i", j2k, "-o", raw], check=True, capture_output=True)
    bits = ds.BitsAllocated
    dtype = np.dtype(("i" if ds.PixelRepresentation else "u") + str(bits // 8)).newbyteorder("<")
    a = np.fromfile(raw, dtype=dtype)
    return a.reshape(ds.SamplesPerPixel, ds.Rows, ds.Columns).transpose(1, 2, 0).squeeze()

manifest = []
for name in sorted(os.listdir(src)):
    if not name.endswith(".dcm"):
        continue
    path = os.path.join(src, name)
    entry = {"file": name, "status": "ok", "tolerance": 0}
    try:
        ds = pydicom.dcmread(path)
    except Exception as e:
        entry["status"] = "unreadable: " + type(e).__name__
        manifest.append(entry); continue
    if "PixelData" not in ds:
        entry["status"] = "no pixel data"
        manifest.append(entry); continue
    ts = str(ds.file_meta.get("TransferSyntaxUID", ""))
    try:
        if ts in JPEG or ts in JLS:
            decoded = os.path.join(tmp, name)
            tool = "dcmdjpls" if ts in JLS else "dcmdjpeg"
            if subprocess.run([tool, path, decoded], capture_output=True).returncode == 0:
                plain = pydicom.dcmread(decoded)
                entry["source"] = "dcmtk"
            else:  # a file dcmtk cannot parse; Pillow decodes baseline JPEG
                plain = ds
                entry["source"] = "pydicom"
            a = first_frame(plain)
            photometric = str(plain.PhotometricInterpretation)
            if ts in ("1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.51"):
                entry["tolerance"] = 2  # lossy JPEG colour conversion
        else:
            try:
                a = first_frame(ds)
                entry["source"] = "pydicom"
            except Exception:
                if ts not in J2K:
                    raise
                a = opj(ds)
                entry["source"] = "openjpeg"
            photometric = str(ds.PhotometricInterpretation)
        if ts not in J2K and photometric in ("YBR_FULL", "YBR_FULL_422"):
            a = convert_color_space(a, photometric, "RGB")
            entry["tolerance"] = max(entry["tolerance"], 2)
    except Exception as e:
        entry["status"] = "unreadable: " + type(e).__name__
        manifest.append(entry); continue
    slope = float(ds.get("RescaleSlope", 1) or 1)
    intercept = float(ds.get("RescaleIntercept", 0) or 0)
    if max(abs(slope - 1), abs(intercept)) > 1e-6:
        a = (a.astype(np.float64) * slope + intercept).astype(np.float32)
    elif ds.BitsAllocated == 1:
        a = a.astype(np.uint8)
    a = a.astype(a.dtype.newbyteorder("<"))
    entry["dtype"] = a.dtype.name
    entry["components"] = int(ds.SamplesPerPixel)
    a.tofile(os.path.join(out, name + ".raw"))
    manifest.append(entry)
json.dump(manifest, open(os.path.join(out, "manifest.json"), "w"))
)PY";
}

// One entry per ".dcm" file of the folder; empty when the script could not run.
inline QList<Reference> referencesFor(const QString& folder, const QTemporaryDir& work)
{
    // The script is passed inline with -c, so no script file is written; the folder and work path
    // follow it as the script's arguments.
    QProcess python;
    python.start(testsupport::systemPython(), {QStringLiteral("-c"), QString::fromUtf8(referenceScript()), folder,
                                               work.path()});
    // Waits at most 300000 ms. A timeout or non-zero exit prints the script's stderr and yields an
    // empty list, the same result as a missing manifest.
    if (!python.waitForFinished(300000) || python.exitCode() != 0) {
        qWarning("%s", python.readAllStandardError().constData());
        return {};
    }
    QFile manifest(work.filePath(QStringLiteral("manifest.json")));
    if (!manifest.open(QIODevice::ReadOnly)) return {};
    QList<Reference> references;
    // Malformed JSON gives a null document whose array() is empty, so that case also ends in an
    // empty list.
    for (const QJsonValue& value : QJsonDocument::fromJson(manifest.readAll()).array()) {
        const QJsonObject o = value.toObject();
        Reference r;
        r.file = o.value(QStringLiteral("file")).toString();
        r.status = o.value(QStringLiteral("status")).toString();
        r.source = o.value(QStringLiteral("source")).toString();
        r.dtype = o.value(QStringLiteral("dtype")).toString();
        // Entries that stopped before decoding carry no components or dtype, hence the default of
        // 1.
        r.components = o.value(QStringLiteral("components")).toInt(1);
        r.tolerance = o.value(QStringLiteral("tolerance")).toInt();
        // Only "ok" entries have a raw file; if it cannot be opened, samples stay empty and any
        // size comparison against decoded data fails.
        if (r.status == QLatin1String("ok")) {
            QFile raw(work.filePath(r.file + QStringLiteral(".raw")));
            if (raw.open(QIODevice::ReadOnly)) r.samples = raw.readAll();
        }
        // Unreadable and pixel-less entries are kept too, so callers can check that the viewer
        // rejects exactly those files.
        references.append(r);
    }
    return references;
}

} // namespace pixelreference
