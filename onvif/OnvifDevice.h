// Signing in to an ONVIF device and reading its media profiles: the
// device's clock first (GetSystemDateAndTime, unsigned), then calls signed
// with a WS-UsernameToken password digest on the device's time, falling
// back to HTTP Digest when refused; the media service from GetServices (or
// GetCapabilities), Media2 where offered; each profile's stream (RTSP) and
// snapshot addresses, moved to the host the device was reached at, with no
// credentials in them.
//
// The password goes to the device's own address only, is never logged,
// and is not kept past the call. The whole exchange ends within the
// download time-out (as a camera's Try does, so the web service's stop never
// waits longer); a reply beyond 1 MiB is refused. Blocks; safe from any thread.
#pragma once

#include "onvif/SoapMessages.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class OnvifOutcome {
    Ok,
    BadAddress, // what was typed is no device address: the caller's mistake
    NoService, // nothing answers ONVIF there
    SignInRefused, // the user name or password
    ClockOff, // refused, with the device's clock far from ours
    Failed, // the device answered, but not with what was asked
};

struct OnvifDeviceResult {
    OnvifOutcome outcome = OnvifOutcome::Failed;
    std::string message; // a sentence for the user when not Ok
    std::string xaddr; // the device service address used
    OnvifDeviceInfo device;
    std::vector<OnvifProfile> profiles;
    std::int64_t clockOffset = 0; // device minus box, seconds
};

struct OnvifOptions {
    // Seconds the whole exchange may take; 0: the download time-out.
    int totalSeconds = 0;
    // Wall clock, replaceable in tests.
    std::function<std::int64_t()> now;
};

// deviceAddress: a device service URL or a bare host (see deviceServiceAddress).
OnvifDeviceResult readDeviceProfiles(const std::string& deviceAddress, const std::string& user,
                                     const std::string& password, const OnvifOptions& options = {});

// A clock this far off (seconds) is named when a request is refused.
inline constexpr std::int64_t kClockOffNamedAfter = 5 * 60;
