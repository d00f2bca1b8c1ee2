#pragma once

#include <QLatin1String>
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

// The keyword of the row that ends a sequence nested too deep to list (its tag and VR are
// empty). Its value is an interface text, which the dialog translates again on a language change.
inline constexpr QLatin1String kMaxSequenceDepthKeyword("MaxSequenceDepthReached");

inline bool isMaxSequenceDepthRow(const QString& tag, const QString& keyword, const QString& vr)
{
    return tag.isEmpty() && vr.isEmpty() && keyword == kMaxSequenceDepthKeyword;
}
