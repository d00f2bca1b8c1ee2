#pragma once

#include <QString>
#include <QVariantList>

namespace ui {

// The text of a key in the current interface language.
QString uiText(const char* key);
// The same, with its placeholders filled from `arguments`.
QString uiText(const char* key, const QVariantList& arguments);

} // namespace ui
