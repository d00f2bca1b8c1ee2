/*
 * Builds the pieces every settings section uses: a label that takes no text interaction and gets
 * its look from its object name, and a section column fixed at 720 pixels wide whose vertical
 * layout has no margins and the caller's spacing. The fixed horizontal policy keeps the column
 * from stretching with the window.
 */
#include "ui/settings/SettingsPageParts.h"

#include "services/language/LanguageService.h"
#include "ui/common/UiText.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace ui::settings {


QLabel* makeLabel(const QString& text, const char* objectName, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

SectionContent makeSectionContent(QWidget* parent, int spacing)
{
    auto* content = new QWidget(parent);
    content->setObjectName(QStringLiteral("settingsSectionContent"));
    content->setMinimumWidth(720);
    content->setMaximumWidth(720);
    content->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return {content, layout};
}

} // namespace ui::settings
