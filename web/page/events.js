// The box's event stream: what changed on the TV and in the catalogue.

"use strict";

// ---------------------------------------------------------------- events

let events = null;
let eventsRetry = 0;

function startEvents() {
  stopEvents();
  events = new EventSource("/api/events");
  const handle = (type, data) => {
    let payload = null;
    try { payload = data ? JSON.parse(data) : null; } catch (e) { payload = data; }
    if (!type || type === "message") type = payload && payload.type;
    onEvent(type, payload);
  };
  for (const t of ["picture", "live", "state", "paused", "pause", "grid", "settings", "catalogue", "health"])
    events.addEventListener(t, (e) => handle(t, e.data));
  events.onmessage = (e) => handle("message", e.data);
  events.onopen = () => { eventsRetry = 0; };
  events.onerror = () => {
    if (events && events.readyState === EventSource.CLOSED) {
      // Closed for good (a refusal): find out whether the session is gone.
      stopEvents();
      api("GET", "/api/state").then(() => {
        eventsRetry = Math.min(eventsRetry + 1, 6);
        setTimeout(() => { if (signedIn && !events) startEvents(); }, 1000 * eventsRetry);
      }, () => {});
    }
  };
}

function stopEvents() {
  if (events) events.close();
  events = null;
}

function onEvent(type, data) {
  switch (type) {
  case "picture":
    if (current === "now") { refreshPicture(data); loadState(); }
    break;
  case "state": case "paused": case "pause": case "grid": case "live":
    if (current === "now") loadState();
    break;
  case "settings":
    if (current === "now") { loadState(); loadCaptions(); }
    if (current === "settings" && !settingsDirty) loadSettings();
    break;
  case "catalogue": {
    const v = data && typeof data === "object" ? data.version : undefined;
    if (v === undefined || v !== catalogue.version) catalogueChanged();
    break;
  }
  case "health":
    healthChanged();
    break;
  default:
    break;
  }
}
