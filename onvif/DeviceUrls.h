// The addresses an ONVIF exchange works with: the device service address a
// user types or discovery found, and the service, stream and snapshot
// addresses a device names in its replies, which are made to point at the
// host the device was reached at. Pure functions; safe from any thread.
#pragma once

#include "net/WebAddress.h"

#include <string>

// The device service address of what a user typed: "HOST", "HOST:PORT",
// "http://HOST[:PORT]" or a whole "http(s)://HOST[:PORT]/PATH". A bare host
// gets http:// and /onvif/device_service. False with a sentence in *message
// for another scheme, user-info, a blank, a control byte or a broken text.
bool deviceServiceAddress(const std::string& typed, WebAddress* out, std::string* message);

// A service address from GetServices or GetCapabilities, on the reached
// device: its path (and query) on the reached scheme, host and port, since
// the device may name its address behind a NAT, 0.0.0.0 or another name.
// "" when the text has no path to take.
std::string serviceOnReachedDevice(const std::string& named, const WebAddress& reached);

// A stream (rtsp, rtsps) or snapshot (http, https) URL from the device,
// without user-info, on the reached host when it names another one. An
// http(s) URL on devicePort (the port the device believes it serves on)
// moves to the reached port when the two differ (a port forward). "" for
// any other scheme or a text that is not one URL.
std::string mediaUrlOnReachedHost(const std::string& named, const WebAddress& reached, unsigned devicePort);

// The port a URL names, or its scheme's own (80, 443, 554, 322); 0 when
// the text is not a URL.
unsigned urlPort(const std::string& url);

// The host of an http(s)/rtsp(s) URL without brackets, lower case; "" when none.
std::string urlHost(const std::string& url);

// Two host texts name the same address: equal without case, or IPv6
// literals that read the same.
bool sameHost(const std::string& a, const std::string& b);
