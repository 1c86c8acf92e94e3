// The status picture: what the screen shows instead of staying black while
// no camera has given a picture yet (empty catalogue, every camera failing
// or too old, no network). Drawn with our own imaging and font code; never
// written to the prepared picture file, which keeps the last real picture
// for the next start.
#pragma once

#include <string>

// True once a real picture has reached the screen in this run.
bool realPictureShown();
// Called by the display step when a real picture reaches the screen.
void noteRealPictureShown();
// Forgets it again (tests).
void resetRealPictureShownForTesting();

// Draws text (sentences, wrapped to fit) on a plain picture of the screen's
// size and shows it at once, without a hold. False when it was not shown: a
// real picture came first, another picture is being shown, or exit.
bool showStatusPicture(const std::string& text);

// A short notice for a viewer that is showing pictures (such as daylight
// rotation set aside for the night): drawn now, and shown by the display
// step just before the next picture, for kStatusNoticeSeconds or until a
// key ends it. A later notice replaces one not yet shown. Never called with
// a display mutex held.
void postStatusNotice(const std::string& text);
inline constexpr int kStatusNoticeSeconds = 5;

// Drops a notice not yet shown: what it says is no longer so.
void discardStatusNotice();

// Called by the display step with the desktop held, before it shows its
// picture: shows the pending notice, if any, and holds it.
void holdPendingStatusNotice();
