#pragma once

#include <QList>
#include <QString>

namespace services {

// One interface text under its dotted key, in the nine interface languages.
struct TextTableRow {
    QString key;
    QString zhHans;
    QString en;
    QString ja;
    QString zhHant;
    QString es;
    QString fr;
    QString de;
    QString pt;
    QString ko;

    // Column 0 is the key, 1..9 the languages in field order.
    const QString& column(int index) const;
};

// Builds the compiled-in table on the first call (thread-safe) and returns it; it never changes.
const QList<TextTableRow>& buildTextTable();

} // namespace services
