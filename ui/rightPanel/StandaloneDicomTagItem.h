#pragma once

#include <QList>
#include <QString>

// One row of the DICOM tag tree: a data element, or an item of a sequence, with the rows
// nested under it.
struct StandaloneDicomTagItem {
    QString tag;
    QString keyword;
    QString vr;
    QString value;
    QList<StandaloneDicomTagItem> children;
};
