#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

namespace render::tools {

// One layer of style properties: a table for every tool and one table per tool name.
struct ToolStyleConfig {
    QHash<QString, QVariant> global;
    QHash<QString, QHash<QString, QVariant>> perTool;
};

// Whom a style lookup is for; an empty field skips its layer.
struct StyleSpecifier {
    QString annotationUID;
    QString viewportId;
    QString toolGroupId;
    QString toolName;
};

} // namespace render::tools
