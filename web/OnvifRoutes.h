// The ONVIF routes of the web service: the box does the protocol
// (onvif/), the page only asks. Both block for seconds, so the server runs
// them off its own thread.
#pragma once

#include "web/WebService.h"

// POST /api/onvif/discover: {"devices": [{"xaddr", "address", "name",
// "hardware", "known"}]}, one search at a time (409 while one runs).
WebReply onvifDiscover(const WebRequest& request);

// POST /api/onvif/profiles with {"xaddr", "user", "password"}:
// {"xaddr", "device": {"maker", "model", "firmware"}, "profiles": [{"token",
// "name", "encoding", "width", "height", "stream_url", "snapshot_url"}]};
// 400 for a bad body or address, 502 with a sentence when the camera
// cannot be read. The password is used for this exchange only.
WebReply onvifProfiles(const WebRequest& request);
