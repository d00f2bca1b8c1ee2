#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace services {

// Chooses the interface language and answers every text lookup by dotted key.
class LanguageService {
public:
    static LanguageService& instance();

    // The ten language values ("auto" first) with their fixed, untranslated labels.
    static QList<QPair<QString, QString>> languageOptions();
    // A locale name ("zh_TW", "pt-BR", ...) as one of the nine codes, or empty.
    static QString normalizedSystemLanguage(const QString& name);
    // A stored or chosen setting as "auto" or one of the nine codes.
    static QString normalizedConfiguredLanguage(const QString& value);
    // The first supported language of the system's interface languages, else "zh-Hans".
    static QString resolveSystemLanguage();

    // Returns true when the active language changed.
    bool applyConfiguredLanguage(const QString& value);

    const QString& configuredLanguage() const;
    const QString& activeLanguage() const;

    // The text of the key in the active language; an unknown key comes back unchanged.
    QString text(const QString& key) const;
    // text(key) with %1, %2, ... filled by the arguments in order.
    QString formatText(const QString& key, const QVariantList& arguments) const;

    // Whether a count takes the singular form in the active language: 1 in English, German and
    // Spanish, 0 and 1 in French and Portuguese, never in Chinese, Japanese and Korean.
    bool takesSingular(qint64 count) const;
    // formatText of the key's singular row (the key with ".one" appended) when the count takes
    // the singular form and the table has that row, otherwise of the key itself.
    QString formatCountText(const QString& key, qint64 count, const QVariantList& arguments) const;
    // The same with the count as the only argument.
    QString formatCountText(const QString& key, qint64 count) const;

    LanguageService(const LanguageService&) = delete;
    LanguageService& operator=(const LanguageService&) = delete;

private:
    LanguageService() = default;

    QString configuredLanguage_ = QStringLiteral("auto");
    QString activeLanguage_ = QStringLiteral("zh-Hans");
};

} // namespace services
