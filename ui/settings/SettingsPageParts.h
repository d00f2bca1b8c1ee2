#pragma once

// Small building blocks shared by the settings page's sections.

#include "ui/common/UiText.h"

#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace ui::settings {

using ui::uiText;

// A plain, non-interactive label styled through its object name.
QLabel* makeLabel(const QString& text, const char* objectName, QWidget* parent);

// The 720 pixel wide column of a section, with its margin-free vertical layout.
struct SectionContent {
    QWidget* widget = nullptr;
    QVBoxLayout* layout = nullptr;
};
SectionContent makeSectionContent(QWidget* parent, int spacing);

} // namespace ui::settings
