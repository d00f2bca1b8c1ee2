#pragma once

#include <QList>
#include <QString>

#include <functional>

// Texts of the viewports' status labels, each named by a key of the interface text table. The
// application installs a lookup in its interface language; without one the built-in Simplified
// Chinese texts are shown.
namespace render::core::statustexts {

inline constexpr const char* kSeriesNotLoaded = "viewport.status.seriesNotLoaded";
inline constexpr const char* kEmptyStack = "viewport.status.emptyStack";
inline constexpr const char* kLoadFailed = "viewport.status.loadFailed";
inline constexpr const char* kVolumeNotLoaded = "viewport.status.volumeNotLoaded";
inline constexpr const char* kVolume3DNotLoaded = "viewport.status.volume3dNotLoaded";
inline constexpr const char* kVolumeCacheMiss = "viewport.status.volumeCacheMiss";
inline constexpr const char* kVolumeInvalid = "viewport.status.volumeInvalid";

using Lookup = std::function<QString(const QString& key)>;

// GUI thread only. An empty lookup brings back the built-in texts.
void setLookup(Lookup lookup);

// The text of a key: the lookup's answer when one is installed and it knows the key (its answer
// differs from the key), else the built-in text; a key that neither knows comes back unchanged.
QString text(const QString& key);

// The keys above in their order, for the ones that list or check them.
QList<QString> keys();

} // namespace render::core::statustexts
