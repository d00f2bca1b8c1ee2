#pragma once

#include <functional>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace render::events {

// Typed publish/subscribe bus. Listeners of an event type run synchronously, in
// subscription order. GUI thread only: there is no lock.
class RenderEventTarget {
public:
    struct ListenerEntry {
        int id = 0;
        std::function<void(const void*)> callback;
    };

    struct InternalState {
        std::unordered_map<std::type_index, std::vector<ListenerEntry>> listenersByType;
        int nextListenerId = 1;
    };

    // Handle of one listener. Move-only; destroying it removes the listener. It keeps the
    // target's state alive, so it may outlive the target.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(std::shared_ptr<InternalState> state, std::type_index type, int id);
        ~Subscription();
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;

        void unsubscribe();

        bool isActive() const { return id_ > 0 && state_ != nullptr; }
        int id() const { return id_; }
        std::type_index type() const { return type_; }

    private:
        std::shared_ptr<InternalState> state_;
        std::type_index type_ = std::type_index(typeid(void));
        int id_ = 0;
    };

    RenderEventTarget();
    RenderEventTarget(const RenderEventTarget&) = delete;
    RenderEventTarget& operator=(const RenderEventTarget&) = delete;

    // An empty listener is refused: the Subscription is inactive.
    template <class E>
    [[nodiscard]] Subscription addEventListener(std::function<void(const E&)> listener)
    {
        if (!listener) return {};
        const std::type_index type(typeid(E));
        auto& entries = state_->listenersByType[type];
        const int id = state_->nextListenerId++;
        entries.push_back(ListenerEntry{
            id, [fn = std::move(listener)](const void* event) { fn(*static_cast<const E*>(event)); }});
        return Subscription(state_, type, id);
    }

    // Calls every listener of E. Works on a copy of the list, so listeners may subscribe,
    // unsubscribe, raise further events or destroy the target while it runs.
    template <class E>
    void dispatchEvent(const E& event) const
    {
        const auto it = state_->listenersByType.find(std::type_index(typeid(E)));
        if (it == state_->listenersByType.end()) return;
        const std::vector<ListenerEntry> entries = it->second;
        for (const ListenerEntry& entry : entries) {
            if (entry.callback) entry.callback(&event);
        }
    }

    // Number of listeners of E currently subscribed.
    template <class E>
    int listenerCount() const
    {
        const auto it = state_->listenersByType.find(std::type_index(typeid(E)));
        return it == state_->listenersByType.end() ? 0 : static_cast<int>(it->second.size());
    }

private:
    std::shared_ptr<InternalState> state_;
};

using Subscription = RenderEventTarget::Subscription;

} // namespace render::events
