#pragma once

#include <QString>

// Status texts of the stack viewport; shown as they are, not looked up by key.
namespace render::core::stacktexts {

inline QString notLoaded()
{
    return QStringLiteral("未加载序列");
}

inline QString emptyStack()
{
    return QStringLiteral("当前序列为空");
}

inline QString loadFailed()
{
    return QStringLiteral("加载失败");
}

} // namespace render::core::stacktexts
