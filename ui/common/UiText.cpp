/*
 * Wraps a Latin-1 key in a QString and asks the language service singleton for its translated or
 * formatted text.
 */
#include "ui/common/UiText.h"

#include "services/language/LanguageService.h"

namespace ui {

QString uiText(const char* key)
{
    return services::LanguageService::instance().text(QString::fromLatin1(key));
}

QString uiText(const char* key, const QVariantList& arguments)
{
    return services::LanguageService::instance().formatText(QString::fromLatin1(key), arguments);
}

} // namespace ui
