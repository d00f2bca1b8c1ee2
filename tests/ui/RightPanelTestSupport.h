#pragma once

// Helpers shared by the right panel's widget tests.
#include "services/language/LanguageService.h"
#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>

namespace rightpaneltest {

using uitest::flushDeletes;
using uitest::text;

// Shows a top-level widget and waits until the X server has mapped it.
inline void showAndWait(QWidget* widget)
{
    widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
}

// Grabs a shown widget into "<build>/test-shots/<name>.png" for a look by eye, and returns it.
inline QImage saveShot(QWidget* widget, const QString& name)
{
    const QImage image = widget->grab().toImage();
    const QString folder = QStringLiteral(SEREVIN_TEST_BINARY_DIR "/test-shots");
    QDir().mkpath(folder);
    image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    return image;
}

// A window in the card's colour that holds one view, as the right panel does.
inline std::unique_ptr<QWidget> darkHost(QWidget** content, const std::function<QWidget*(QWidget*)>& makeView,
                                         QSize size)
{
    auto host = std::make_unique<QWidget>();
    host->setObjectName(QStringLiteral("testHost"));
    host->setAttribute(Qt::WA_StyledBackground);
    host->setStyleSheet(QStringLiteral("#testHost { background-color: #1A1E21; }"));
    auto* layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    *content = makeView(host.get());
    layout->addWidget(*content);
    host->resize(size);
    return host;
}

// The information view's DICOM tag button: the push button that holds the caption label.
inline QPushButton* dicomTagButton(QWidget* view)
{
    for (QPushButton* button : view->findChildren<QPushButton*>()) {
        for (QLabel* label : button->findChildren<QLabel*>()) {
            if (label->text() == text("right.info.viewDicomTags")) return button;
        }
    }
    return nullptr;
}

// Switches the interface language for one test and restores the previous one afterwards.
class LanguageFixture : public uitest::EnglishUiTest {};

} // namespace rightpaneltest
