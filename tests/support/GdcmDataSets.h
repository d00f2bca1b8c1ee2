/*
 * Builds small GDCM data sets for tests. It makes single elements from raw bytes under a tag and
 * VR, makes data sets from lists of such elements, and inserts sequences of nested items into an
 * existing set.
 */
#pragma once

// Building small GDCM data sets in tests.
#include <QByteArray>

#include <gdcmDataElement.h>
#include <gdcmDataSet.h>
#include <gdcmItem.h>
#include <gdcmSequenceOfItems.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace testsupport {

inline gdcm::DataElement element(std::uint16_t g, std::uint16_t e, const QByteArray& bytes,
                                 gdcm::VR vr = gdcm::VR::LO)
{
    gdcm::DataElement de(gdcm::Tag(g, e));
    de.SetVR(vr);
    // The value length is the byte count of bytes, so "abc" gives a length of 3; the VR defaults
    // to LO.
    de.SetByteValue(bytes.constData(), gdcm::VL(std::uint32_t(bytes.size())));
    return de;
}

inline gdcm::DataSet dataSetWith(std::initializer_list<gdcm::DataElement> elements)
{
    gdcm::DataSet ds;
    for (const auto& de : elements) ds.Insert(de);
    return ds;
}

// Inserts a sequence (undefined lengths) holding the given items.
inline void insertSequence(gdcm::DataSet& ds, std::uint16_t g, std::uint16_t e,
                           const std::vector<gdcm::DataSet>& items)
{
    // The sequence and each item get undefined lengths, so per DICOM they are closed by
    // delimitation items rather than carrying byte counts.
    gdcm::SmartPointer<gdcm::SequenceOfItems> sq = new gdcm::SequenceOfItems;
    sq->SetLengthToUndefined();
    for (const auto& nested : items) {
        gdcm::Item item;
        item.SetVLToUndefined();
        item.SetNestedDataSet(nested);
        sq->AddItem(item);
    }
    gdcm::DataElement de(gdcm::Tag(g, e));
    de.SetVR(gdcm::VR::SQ);
    de.SetValue(*sq);
    de.SetVLToUndefined();
    ds.Insert(de);
}

} // namespace testsupport
