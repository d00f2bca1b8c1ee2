#pragma once

// The "wadors" image loader: fetches "wadors:<frame URL>" frames through the
// WADO-RS client with at most six requests running; further requests wait in a
// queue ordered by priority, then by arrival.
#include "data/dicom/cache/ImageFrame.h"
#include "data/dicom/loaders/ImageRequestIntent.h"
#include "data/network/core/WadorsClient.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace data::dicom::wadors {

inline constexpr int kMaxRunningWadorsRequests = 6;

// The load of one "wadors:" frame; never null, every failure arrives through its
// future. Only http and https URLs are fetched. A request for an id that already
// waits is merged into the waiting one and receives its result.
std::shared_ptr<cache::ImageLoadObject> createWadorsImageLoadObject(const QString& imageId,
                                                                    loaders::ImageRequestIntent intent);

// The loader function to register under the scheme "wadors".
cache::ImageLoader createWadorsImageLoader();

// Raises (never lowers) the priority of the first waiting request for the id.
void raisePendingWadorsRequestPriority(const QString& imageId, int priority);

// Frees the slot of a handled request and starts the best waiting one.
void finishWadorsRequestAndStartNext();

// A snapshot of the queue, for diagnostics.
struct WadorsRequestQueueState {
    int activeCount = 0;
    QList<QString> pendingImageIds; // arrival order
    QList<int> pendingPriorities;
};
WadorsRequestQueueState wadorsRequestQueueState();

// How a start step fetches a frame; the WADO-RS client by default. An empty
// function restores the default.
using WadorsFrameFetcher = std::function<QFuture<network::core::WadorsResponse>(const QUrl& url)>;
void setWadorsFrameFetcher(WadorsFrameFetcher fetcher);

} // namespace data::dicom::wadors
