// The box's event stream: what changed on the TV and in the catalogue.

"use strict";

// ---------------------------------------------------------------- events

let events = null;
let eventsRetry = 0;

// The box pings every few seconds: a stream silent for longer is lost (the
// box is off, or the network between), whether or not the browser noticed.
const EVENTS_LOST_MS = 8000;
let lastEventAt = 0;
let watchTimer = 0;
let boxLost = false;

function heardFromBox() {
  lastEventAt = Date.now();
  if (!boxLost) return;
  boxLost = false;
  $("offline").hidden = true;
  // Back: clear what was said while it was gone, and show the views fresh.
  for (const node of document.querySelectorAll(".msg.error"))
    if (/does not answer/.test(node.textContent)) say(node, "", "");
  catalogue.loaded = false;
  showView(current);
}

function watchEvents() {
  clearInterval(watchTimer);
  watchTimer = setInterval(() => {
    if (!signedIn || !events || Date.now() - lastEventAt < EVENTS_LOST_MS) return;
    if (!boxLost) {
      boxLost = true;
      $("offline").hidden = false;
    }
    // A fresh stream; it opens (and clears the notice) once the box answers.
    startEvents();
  }, 1000);
}

function startEvents() {
  stopEvents();
  if (!lastEventAt) lastEventAt = Date.now();
  events = new EventSource("/api/events");
  events.addEventListener("ping", heardFromBox);
  const handle = (type, data) => {
    let payload = null;
    try { payload = data ? JSON.parse(data) : null; } catch (e) { payload = data; }
    if (!type || type === "message") type = payload && payload.type;
    heardFromBox();
    onEvent(type, payload);
  };
  for (const t of ["picture", "state", "paused", "pause", "grid", "settings", "catalogue", "health"])
    events.addEventListener(t, (e) => handle(t, e.data));
  events.onmessage = (e) => handle("message", e.data);
  events.onopen = () => { eventsRetry = 0; heardFromBox(); };
  if (!watchTimer) watchEvents();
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
    // Each picture shown changes ages and hours on the lists.
    if (current === "cameras" || current === "health") healthChanged();
    break;
  case "state": case "paused": case "pause": case "grid":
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
