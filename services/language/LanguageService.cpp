/*
 * Chooses the interface language and looks up translated texts. A configured value ("auto" or a
 * language code) is normalised, "auto" is resolved against the system's UI languages, and the
 * result becomes the active language whose column is read from the shared text table. Placeholder
 * filling and singular or plural selection both go through the text lookup, which returns the key
 * itself when no row matches. The singleton also hands its lookup to the render layer's status
 * texts on first use.
 */
#include "services/language/LanguageService.h"

#include "render/core/utilities/StatusTexts.h"
#include "services/language/TextTable.h"

#include <QLocale>
#include <QStringList>

#include <map>

namespace services {

namespace {

bool isSupportedLanguage(const QString& code)
{
    // Membership is checked against the option list, which includes "auto".
    const auto options = LanguageService::languageOptions();
    for (const auto& option : options) {
        if (option.first == code) {
            return true;
        }
    }
    return false;
}

int columnForLanguage(const QString& code)
{
    // Simplified Chinese, and any code not listed, read column 1.
    if (code == QLatin1String("zh-Hant")) return 4;
    if (code == QLatin1String("en")) return 2;
    if (code == QLatin1String("ja")) return 3;
    if (code == QLatin1String("es")) return 5;
    if (code == QLatin1String("fr")) return 6;
    if (code == QLatin1String("de")) return 7;
    if (code == QLatin1String("pt")) return 8;
    if (code == QLatin1String("ko")) return 9;
    return 1;
}

int asciiDigit(const QString& s, qsizetype i)
{
    if (i >= s.size()) {
        return -1;
    }
    const char16_t c = s.at(i).unicode();
    return c >= u'0' && c <= u'9' ? int(c - u'0') : -1;
}

// Reads a "%N" placeholder (N from 1 to 99) at position i; returns its number and length, or 0.
int placeholderAt(const QString& s, qsizetype i, qsizetype* length)
{
    if (s.at(i) != QLatin1Char('%')) {
        return 0;
    }
    int number = asciiDigit(s, i + 1);
    if (number < 0) {
        return 0;
    }
    qsizetype len = 2;
    // At most two digits are read, so "%123" is placeholder 12 followed by "3", and "%05" counts
    // as placeholder 5.
    if (const int second = asciiDigit(s, i + 2); second >= 0) {
        number = number * 10 + second;
        len = 3;
    }
    // "%0" is not a placeholder and is copied as text.
    if (number < 1) {
        return 0;
    }
    *length = len;
    return number;
}

} // namespace

LanguageService& LanguageService::instance()
{
    static LanguageService service;
    // The status labels of the viewports (render layer) speak the interface language too.
    static const bool statusTextsLinked = [] {
        render::core::statustexts::setLookup([](const QString& key) { return instance().text(key); });
        return true;
    }();
    Q_UNUSED(statusTextsLinked);
    return service;
}

QList<QPair<QString, QString>> LanguageService::languageOptions()
{
    return {
        {QStringLiteral("auto"), QStringLiteral("跟随系统")},
        {QStringLiteral("zh-Hans"), QStringLiteral("简体中文")},
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("ja"), QStringLiteral("日本語")},
        {QStringLiteral("zh-Hant"), QStringLiteral("繁體中文")},
        {QStringLiteral("es"), QStringLiteral("Español")},
        {QStringLiteral("fr"), QStringLiteral("Français")},
        {QStringLiteral("de"), QStringLiteral("Deutsch")},
        {QStringLiteral("pt"), QStringLiteral("Português")},
        {QStringLiteral("ko"), QStringLiteral("한국어")},
    };
}

QString LanguageService::normalizedSystemLanguage(const QString& name)
{
    QString s = name.trimmed();
    s.replace(QLatin1Char('_'), QLatin1Char('-'));
    s = s.toLower();

    static const char* const traditional[] = {"zh-hant", "zh-tw", "zh-hk", "zh-mo"};
    for (const char* prefix : traditional) {
        // Matching is by prefix after lower-casing and turning underscores into hyphens, so
        // "zh_TW" and "zh-Hant-HK" both give zh-Hant.
        if (s.startsWith(QLatin1String(prefix))) {
            return QStringLiteral("zh-Hant");
        }
    }
    // Any other Chinese tag, such as "zh-CN" or "zh-SG", falls to Simplified.
    if (s.startsWith(QLatin1String("zh"))) {
        return QStringLiteral("zh-Hans");
    }
    static const char* const others[] = {"en", "ja", "es", "fr", "de", "pt", "ko"};
    for (const char* prefix : others) {
        if (s.startsWith(QLatin1String(prefix))) {
            return QString::fromLatin1(prefix);
        }
    }
    // An unrecognised name gives an empty string, which is not a supported option.
    return {};
}

QString LanguageService::normalizedConfiguredLanguage(const QString& value)
{
    const QString trimmed = value.trimmed();
    const QString autoValue = QStringLiteral("auto");
    if (trimmed.isEmpty() || trimmed == autoValue) {
        return autoValue;
    }
    const QString normalized = normalizedSystemLanguage(trimmed);
    if (normalized != autoValue && isSupportedLanguage(normalized)) {
        return normalized;
    }
    return autoValue;
}

QString LanguageService::resolveSystemLanguage()
{
    const QStringList languages = QLocale::system().uiLanguages();
    for (const QString& entry : languages) {
        const QString normalized = normalizedSystemLanguage(entry);
        if (normalized != QLatin1String("auto") && isSupportedLanguage(normalized)) {
            return normalized;
        }
    }
    // Simplified Chinese is the default when none of the system's languages is supported.
    return QStringLiteral("zh-Hans");
}

bool LanguageService::applyConfiguredLanguage(const QString& value)
{
    const QString configured = normalizedConfiguredLanguage(value);
    const QString active = configured == QLatin1String("auto") ? resolveSystemLanguage() : configured;
    // Only a change of the active language is reported: switching from "auto" to "en" on an
    // English system returns false although the configured value changes.
    const bool changed = active != activeLanguage_;
    configuredLanguage_ = configured;
    activeLanguage_ = active;
    return changed;
}

const QString& LanguageService::configuredLanguage() const
{
    return configuredLanguage_;
}

const QString& LanguageService::activeLanguage() const
{
    return activeLanguage_;
}

QString LanguageService::text(const QString& key) const
{
    const QList<TextTableRow>& table = buildTextTable();
    for (const TextTableRow& row : table) {
        // Comparing lengths first skips most rows cheaply; rows are scanned in order, so the first
        // row with the key wins.
        if (row.key.size() == key.size() && row.key == key) {
            return row.column(columnForLanguage(activeLanguage_));
        }
    }
    // Returning the key itself lets callers detect a missing entry, as formatCountText does.
    return key;
}

QString LanguageService::formatText(const QString& key, const QVariantList& arguments) const
{
    const QString s = text(key);

    // The lowest-numbered placeholder takes the first argument, the next one the second, and so
    // on. All are filled in one pass so that an argument's own "%N" is never filled again.
    std::map<int, QString> fills;
    for (qsizetype i = 0; i < s.size(); ++i) {
        qsizetype length = 0;
        if (const int number = placeholderAt(s, i, &length)) {
            fills.emplace(number, QString());
        }
    }
    qsizetype argument = 0;
    // Arguments go to the placeholder numbers in ascending order: for "%2 of %5" with (a, b), %2
    // becomes a and %5 becomes b. Numbers left without an argument are removed and stay in the
    // text as written.
    for (auto it = fills.begin(); it != fills.end();) {
        if (argument < arguments.size()) {
            it->second = arguments.at(argument++).toString();
            ++it;
        } else {
            it = fills.erase(it);
        }
    }
    if (fills.empty()) {
        return s;
    }

    QString result;
    result.reserve(s.size());
    for (qsizetype i = 0; i < s.size();) {
        qsizetype length = 0;
        const int number = placeholderAt(s, i, &length);
        // A number removed above is not found, so its text is copied character by character.
        const auto fill = number ? fills.find(number) : fills.end();
        if (fill != fills.end()) {
            result += fill->second;
            i += length;
        } else {
            result += s.at(i);
            ++i;
        }
    }
    return result;
}

bool LanguageService::takesSingular(qint64 count) const
{
    const QString& language = activeLanguage_;
    // French and Portuguese treat 0 as singular too; the languages not listed always use the plain
    // key.
    if (language == QLatin1String("fr") || language == QLatin1String("pt")) return count == 0 || count == 1;
    if (language == QLatin1String("en") || language == QLatin1String("de") || language == QLatin1String("es")) {
        return count == 1;
    }
    return false;
}

QString LanguageService::formatCountText(const QString& key, qint64 count, const QVariantList& arguments) const
{
    if (takesSingular(count)) {
        const QString singularKey = key + QStringLiteral(".one");
        // The ".one" key is used only when the table has it; otherwise the plain key serves both
        // forms.
        if (text(singularKey) != singularKey) return formatText(singularKey, arguments);
    }
    return formatText(key, arguments);
}

QString LanguageService::formatCountText(const QString& key, qint64 count) const
{
    // The count itself is the only argument, so it fills the lowest-numbered placeholder.
    return formatCountText(key, count, {count});
}

} // namespace services
