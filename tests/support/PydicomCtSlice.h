#pragma once

// Python lines put in front of the pydicom writers of CT test series, as adjacent string
// literals: kWriter = SEREVIN_PYDICOM_CT_SLICE R"PY(...)PY". ct_slice(name, sop_instance_uid)
// returns an explicit little endian CT image data set with its file meta, for the writer to
// fill and save.
#define SEREVIN_PYDICOM_CT_SLICE                                                                   \
    "from pydicom.dataset import FileDataset, FileMetaDataset\n"                                   \
    "from pydicom.uid import ExplicitVRLittleEndian\n"                                             \
    "def ct_slice(name, sop_instance_uid):\n"                                                      \
    "    meta = FileMetaDataset()\n"                                                               \
    "    meta.MediaStorageSOPClassUID = \"1.2.840.10008.5.1.4.1.1.2\"\n"                           \
    "    meta.MediaStorageSOPInstanceUID = sop_instance_uid\n"                                     \
    "    meta.TransferSyntaxUID = ExplicitVRLittleEndian\n"                                        \
    "    ds = FileDataset(name, {}, file_meta=meta, preamble=b\"\\0\" * 128)\n"                    \
    "    ds.is_little_endian, ds.is_implicit_VR = True, False\n"                                   \
    "    ds.SOPClassUID, ds.SOPInstanceUID = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID\n" \
    "    return ds\n"
