/*
 * Manages a listener handle's lifetime. Each Subscription holds the shared listener state together
 * with the event type and id it was given. unsubscribe removes the entry with that id from the
 * type's list and zeroes the id, so later calls and the destructor do nothing. Moving a handle
 * transfers these three values and resets the source to the inactive void type and id 0.
 */
#include "render/events/RenderEventTarget.h"

#include <algorithm>

namespace render::events {

RenderEventTarget::RenderEventTarget() : state_(std::make_shared<InternalState>()) {}

RenderEventTarget::Subscription::Subscription(std::shared_ptr<InternalState> state,
                                              std::type_index type, int id)
    : state_(std::move(state)), type_(type), id_(id)
{
}

RenderEventTarget::Subscription::~Subscription()
{
    unsubscribe();
}

RenderEventTarget::Subscription::Subscription(Subscription&& other) noexcept
    : state_(std::move(other.state_)), type_(other.type_), id_(other.id_)
{
    // Resetting the source keeps its destructor from removing the listener that now belongs to
    // this handle.
    other.state_.reset();
    other.type_ = std::type_index(typeid(void));
    other.id_ = 0;
}

RenderEventTarget::Subscription& RenderEventTarget::Subscription::operator=(Subscription&& other) noexcept
{
    if (this == &other) return *this;
    // The listener this handle held until now is removed before it takes the other one.
    unsubscribe();
    state_ = std::move(other.state_);
    type_ = other.type_;
    id_ = other.id_;
    other.state_.reset();
    other.type_ = std::type_index(typeid(void));
    other.id_ = 0;
    return *this;
}

void RenderEventTarget::Subscription::unsubscribe()
{
    // Id 0 or missing state marks an inactive handle, such as a default-built or moved-from one.
    if (id_ <= 0 || !state_) return;
    const auto it = state_->listenersByType.find(type_);
    if (it != state_->listenersByType.end()) {
        auto& entries = it->second;
        const int id = id_;
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [id](const ListenerEntry& e) { return e.id == id; }),
                      entries.end());
    }
    // state_ is kept, but isActive now reports false because the id is 0.
    id_ = 0;
}

} // namespace render::events
