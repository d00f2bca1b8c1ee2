/*
 * Keeps tooltip text literal by escaping any text that Qt's heuristic would treat as markup.
 */
#include "ui/common/PlainTextToolTip.h"

#include <QTextDocument>

namespace ui {

QString plainTextToolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text)) return text;
    return QStringLiteral("<p style=\"white-space:pre\">%1</p>").arg(text.toHtmlEscaped());
}

} // namespace ui
