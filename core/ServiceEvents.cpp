/*
 * Keeps the subscribers by id and calls them in turn on the publisher's thread, under gMutex. That
 * mutex is not recursive, so a subscriber must not publish, subscribe or unsubscribe from its
 * callback.
 */
#include "core/ServiceEvents.h"

#include <atomic>
#include <map>
#include <mutex>

namespace {

std::mutex gMutex;
std::map<int, ServiceEventSubscriber> gSubscribers;
std::atomic<int> gCount { 0 };
int gNextId = 1;

} // namespace

void publishServiceEvent(const std::string& type, const std::string& jsonData)
{
    // Read without the lock, so an event published just as the first subscriber is added may pass
    // it by.
    if (gCount.load(std::memory_order_relaxed) == 0)
        return;
    // Held while the subscribers run: unsubscribing waits for them.
    std::lock_guard<std::mutex> lock(gMutex);
    for (auto& [id, subscriber] : gSubscribers)
        subscriber(type, jsonData);
}

int subscribeServiceEvents(ServiceEventSubscriber subscriber)
{
    std::lock_guard<std::mutex> lock(gMutex);
    int id = gNextId++;
    gSubscribers.emplace(id, std::move(subscriber));
    gCount = static_cast<int>(gSubscribers.size());
    return id;
}

void unsubscribeServiceEvents(int id)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gSubscribers.erase(id);
    gCount = static_cast<int>(gSubscribers.size());
}
