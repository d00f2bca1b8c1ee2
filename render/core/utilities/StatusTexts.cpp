/*
 * Resolves status keys to display texts. An installed lookup is asked first, and the built-in
 * table is the fallback. The lookup lives in a function-local static that setLookup replaces.
 */
#include "render/core/utilities/StatusTexts.h"

#include <QList>

namespace render::core::statustexts {

namespace {

struct BuiltInText {
    const char* key;
    const char* text;
};

// Built-in texts in the order keys() reports them; the texts are UTF-8 and the keys Latin-1.
constexpr BuiltInText kBuiltIn[] = {
    {kSeriesNotLoaded, "未加载序列"},
    {kEmptyStack, "当前序列为空"},
    {kLoadFailed, "加载失败"},
    {kVolumeNotLoaded, "未加载 Volume"},
    {kVolume3DNotLoaded, "未加载 3D Volume"},
    {kVolumeCacheMiss, "Volume 缓存未命中"},
    {kVolumeInvalid, "Volume 数据无效"},
};

Lookup& installedLookup()
{
    static Lookup lookup;
    return lookup;
}

} // namespace

void setLookup(Lookup lookup)
{
    installedLookup() = std::move(lookup);
}

QString text(const QString& key)
{
    if (const Lookup& lookup = installedLookup()) {
        QString looked = lookup(key);
        // A lookup that answers with the key itself or an empty string counts as not knowing it,
        // so the built-in text is tried.
        if (looked != key && !looked.isEmpty()) return looked;
    }
    for (const BuiltInText& entry : kBuiltIn) {
        if (key == QLatin1String(entry.key)) return QString::fromUtf8(entry.text);
    }
    return key;
}

QList<QString> keys()
{
    QList<QString> list;
    for (const BuiltInText& entry : kBuiltIn) list.append(QString::fromLatin1(entry.key));
    return list;
}

} // namespace render::core::statustexts
