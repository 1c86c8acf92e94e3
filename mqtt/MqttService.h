// The box on MQTT (libmosquitto), for home-automation hubs: a show of a
// camera and the remote's keys come in; the viewer's state, each camera's
// health, the picture on screen and Home Assistant's discovery configs go
// out, retained, under vistaro/ID/.
//
// One thread of its own runs the network loop and does all the talking; the
// viewer's events only raise flags for it, so a slow or absent broker never
// holds up the screen. It reconnects with a back-off of 1 to 60 s; a broker
// that refuses the password is said in the log and the status, and tried
// again every 60 s. The settings (--mqtt...) are read again whenever they
// change.
#pragma once

// Starts the service when --mqtt=URL turned it on; otherwise it waits for
// the setting (the page may turn it on). Returns at once.
void startMqttService();
// Says "offline" (retained), disconnects and ends the thread.
void stopMqttService();
