// The viewer's events for the box's web service: a picture reached the
// screen, the pause, grid or settings changed, the catalogue changed, a
// camera's health state changed. Publishers call publishServiceEvent from any
// thread; it only copies the event to the subscribers, which must be quick
// (the web service queues it for its streams). With no subscriber it costs
// one atomic load.
#pragma once

#include <functional>
#include <string>

// type: "picture", "pause", "grid", "settings", "catalogue", "health".
// jsonData: a JSON object (the subscriber sends it on as it stands, except
// "health", whose "url" the web service turns into the camera's id).
void publishServiceEvent(const std::string& type, const std::string& jsonData);

using ServiceEventSubscriber = std::function<void(const std::string& type, const std::string& jsonData)>;

// Returns an id for unsubscribeServiceEvents. Any thread.
int subscribeServiceEvents(ServiceEventSubscriber subscriber);
// After it returns, the subscriber is not running and is never called again.
void unsubscribeServiceEvents(int id);
