/*
 * Builds small gdcm data sets in memory for decoder tests. Setters write US and text elements by
 * group and element number, and a sequence helper nests data sets as items. samples16 packs 16-bit
 * samples little-endian. imageDataSet combines the setters into a monochrome image description
 * that tests then edit with the same setters or remove. Every setter uses Replace, so setting a
 * tag again overwrites its earlier value.
 */
#pragma once

// Small DICOM data sets built in memory for decoding tests.
#include <gdcmDataElement.h>
#include <gdcmDataSet.h>
#include <gdcmItem.h>
#include <gdcmSequenceOfItems.h>
#include <gdcmTag.h>
#include <gdcmVR.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>

namespace testdata {

inline void setText(gdcm::DataSet& dataSet, std::uint16_t group, std::uint16_t element, gdcm::VR vr,
                    const std::string& text)
{
    std::string value = text;
    // DICOM values must have even length: an odd one is padded with NUL for UI and with a space
    // for any other VR, so "0.5\0.7" (7 characters) is stored as 8 bytes.
    if (value.size() % 2) value.push_back(vr == gdcm::VR::UI ? '\0' : ' ');
    gdcm::DataElement de(gdcm::Tag(group, element));
    de.SetVR(vr);
    de.SetByteValue(value.data(), gdcm::VL(std::uint32_t(value.size())));
    dataSet.Replace(de);
}

inline void setUS(gdcm::DataSet& dataSet, std::uint16_t group, std::uint16_t element, std::uint16_t value)
{
    gdcm::DataElement de(gdcm::Tag(group, element));
    de.SetVR(gdcm::VR::US);
    // Low byte first whatever the host order: 0x1234 is written as 34 12.
    const char bytes[2] = {char(value & 0xff), char(value >> 8)};
    de.SetByteValue(bytes, 2);
    dataSet.Replace(de);
}

inline void remove(gdcm::DataSet& dataSet, std::uint16_t group, std::uint16_t element)
{
    dataSet.Remove(gdcm::Tag(group, element));
}

// A monochrome image description without pixel data.
inline gdcm::DataSet imageDataSet(int rows, int columns, int bitsAllocated, int pixelRepresentation)
{
    gdcm::DataSet dataSet;
    // Rows, columns and the bit counts are cast to 16 bits, so arguments above 65535 wrap.
    // BitsStored equals BitsAllocated, HighBit is one below it, and SamplesPerPixel is 1.
    setUS(dataSet, 0x0028, 0x0010, std::uint16_t(rows));
    setUS(dataSet, 0x0028, 0x0011, std::uint16_t(columns));
    setUS(dataSet, 0x0028, 0x0100, std::uint16_t(bitsAllocated));
    setUS(dataSet, 0x0028, 0x0101, std::uint16_t(bitsAllocated));
    setUS(dataSet, 0x0028, 0x0102, std::uint16_t(bitsAllocated - 1));
    setUS(dataSet, 0x0028, 0x0103, std::uint16_t(pixelRepresentation));
    setUS(dataSet, 0x0028, 0x0002, 1);
    setText(dataSet, 0x0028, 0x0004, gdcm::VR::CS, "MONOCHROME2");
    return dataSet;
}

// A sequence element holding the given items.
inline void setSequence(gdcm::DataSet& dataSet, std::uint16_t group, std::uint16_t element,
                        const std::vector<gdcm::DataSet>& items)
{
    gdcm::SmartPointer<gdcm::SequenceOfItems> sequence = new gdcm::SequenceOfItems;
    // The sequence and each item are given undefined length rather than a computed one.
    sequence->SetLengthToUndefined();
    for (const gdcm::DataSet& nested : items) {
        gdcm::Item item;
        item.SetVLToUndefined();
        item.SetNestedDataSet(nested);
        sequence->AddItem(item);
    }
    gdcm::DataElement de(gdcm::Tag(group, element));
    de.SetVR(gdcm::VR::SQ);
    de.SetValue(*sequence);
    de.SetVLToUndefined();
    dataSet.Replace(de);
}

inline QByteArray samples16(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values) {
        // Each value contributes its low 16 bits, low byte first; -1 and 65535 both become ff ff,
        // which is how tests pass negative signed samples.
        bytes.append(char(v & 0xff));
        bytes.append(char((v >> 8) & 0xff));
    }
    return bytes;
}

} // namespace testdata
