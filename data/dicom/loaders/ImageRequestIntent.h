#pragma once

namespace data::dicom::loaders {

// Why an image is wanted. The values have no names:
// 0 background prefetch, 1 render into a picture, 2 preload of a stack or volume,
// 3 the image on screen. Other values are accepted and treated like 0.
enum ImageRequestIntent : int {};

// Higher is more urgent: 1 -> 3, 2 -> 2, 3 -> 4, anything else -> 1.
constexpr int imageRequestPriority(ImageRequestIntent intent)
{
    constexpr int table[3] = {3, 2, 4};
    const unsigned slot = static_cast<unsigned>(static_cast<int>(intent)) - 1u;
    return slot < 3u ? table[slot] : 1;
}

constexpr ImageRequestIntent intentFromInt(int value)
{
    return static_cast<ImageRequestIntent>(value);
}

} // namespace data::dicom::loaders
