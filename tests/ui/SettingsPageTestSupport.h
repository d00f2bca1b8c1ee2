#pragma once

// Finding the parts of the settings page, for its widget tests and the controller's tests.
#include "services/language/LanguageService.h"

#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QWidget>

namespace settingstest {

// The switch of a general row, found by the row's title (a language key).
inline QPushButton* switchOfRow(const QWidget& page, const char* titleKey)
{
    const QString title = services::LanguageService::instance().text(QString::fromLatin1(titleKey));
    for (QLabel* label : page.findChildren<QLabel*>(QStringLiteral("settingsRowTitle"))) {
        if (label->text() != title) continue;
        for (auto* button : label->parentWidget()->parentWidget()->findChildren<QPushButton*>()) {
            if (button->objectName().startsWith(QLatin1String("settingsSwitchPreview"))) return button;
        }
    }
    return nullptr;
}

// Clicks a select and returns the list of the popup it opens; null when none opens.
inline QListWidget* openPopup(QWidget* select, const char* popupName)
{
    QTest::mouseClick(select, Qt::LeftButton);
    auto* popup = select->findChild<QFrame*>(QString::fromLatin1(popupName));
    if (!popup || !popup->isVisible()) return nullptr;
    return popup->findChild<QListWidget*>();
}

} // namespace settingstest
