// The box's page: pairing, the picture on the TV and its remote, the
// cameras with try-before-add, health, settings and sessions. Everything
// goes through the box's own /api routes; nothing comes from another host.
// Names and URLs from the catalogue are only ever set as text.
"use strict";

const $ = (id) => document.getElementById(id);

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

function say(node, text, kind) {
  node.textContent = text || "";
  node.classList.toggle("error", kind === "error");
  node.classList.toggle("ok", kind === "ok");
}

function announce(text) {
  const live = $("live");
  live.textContent = "";
  // A fresh text, so that screen readers speak it even when it repeats.
  requestAnimationFrame(() => { live.textContent = text; });
}

// ---------------------------------------------------------------- the API

const CSRF_KEY = "vistaro.csrf";
let csrf = sessionStorage.getItem(CSRF_KEY) || "";

function setCsrf(token) {
  csrf = token || "";
  if (csrf) sessionStorage.setItem(CSRF_KEY, csrf);
  else sessionStorage.removeItem(CSRF_KEY);
}

class ApiError extends Error {
  constructor(status, message, body, headers) {
    super(message);
    this.status = status;
    this.body = body;
    this.headers = headers;
  }
}

function errorText(body, status, statusText) {
  if (body && typeof body === "object") {
    for (const k of ["error", "message", "reason"]) if (typeof body[k] === "string" && body[k]) return body[k];
  }
  if (typeof body === "string" && body.trim()) return body.trim();
  return "The box answered " + status + (statusText ? " " + statusText : "");
}

// One request. Changes carry the CSRF token, and If-Match when given.
async function api(method, path, body, opts = {}) {
  const headers = {};
  if (body !== undefined) headers["Content-Type"] = "application/json";
  if (method !== "GET" && method !== "HEAD") headers["X-CSRF-Token"] = csrf;
  if (opts.ifMatch !== undefined) headers["If-Match"] = String(opts.ifMatch);
  let reply;
  try {
    reply = await fetch(path, {
      method, headers, credentials: "same-origin", cache: "no-store",
      body: body === undefined ? undefined : JSON.stringify(body),
    });
  } catch (e) {
    throw new ApiError(0, "The box does not answer. Is it on, and is this device on its network?", null, null);
  }
  let data = null;
  const type = reply.headers.get("Content-Type") || "";
  const text = await reply.text();
  if (type.includes("json") && text) {
    try { data = JSON.parse(text); } catch (e) { data = text; }
  } else {
    data = text;
  }
  if (!reply.ok) {
    const err = new ApiError(reply.status, errorText(data, reply.status, reply.statusText), data, reply.headers);
    if (reply.status === 401 && !opts.noSignIn) sessionEnded();
    throw err;
  }
  return data;
}

// ---------------------------------------------------------------- views

const views = ["pair", "now", "cameras", "health", "settings", "sessions"];
let current = "";
let signedIn = false;

function showView(name) {
  if (!signedIn) name = "pair";
  if (!views.includes(name)) name = "now";
  current = name;
  for (const v of views) $("view-" + v).hidden = v !== name;
  $("nav").hidden = !signedIn;
  for (const a of document.querySelectorAll("#nav a")) {
    if (a.dataset.view === name) a.setAttribute("aria-current", "page");
    else a.removeAttribute("aria-current");
  }
  document.title = (name === "pair" ? "Pair" : $(name + "-title").textContent) + " · Vistaro";
  const enter = { now: enterNow, cameras: enterCameras, health: enterHealth, settings: enterSettings, sessions: enterSessions }[name];
  if (enter) enter();
}

function route() {
  const hash = location.hash.replace(/^#/, "");
  const pair = /^pair=([0-9-]+)$/.exec(hash);
  if (pair) {
    // The code leaves the address bar (and the history) at once.
    history.replaceState(null, "", location.pathname + location.search + "#now");
    pairWith(pair[1], true);
    return;
  }
  showView(hash || "now");
}

// ---------------------------------------------------------------- pairing

function sessionEnded() {
  if (!signedIn) return;
  signedIn = false;
  setCsrf("");
  stopEvents();
  showView("pair");
  say($("pair-msg"), "This device was signed out. Type the code the TV shows to pair again.", "error");
}

function secondsText(s) {
  s = Math.max(1, Math.round(s));
  if (s < 90) return s + (s === 1 ? " second" : " seconds");
  const m = Math.round(s / 60);
  return m + (m === 1 ? " minute" : " minutes");
}

let lockTimer = 0;

function lockedOut(seconds) {
  const msg = $("pair-msg");
  const button = $("pair-submit");
  const until = Date.now() + seconds * 1000;
  clearInterval(lockTimer);
  const tick = () => {
    const left = (until - Date.now()) / 1000;
    if (left <= 0) {
      clearInterval(lockTimer);
      button.disabled = false;
      say(msg, "You can try again now.", "");
      return;
    }
    button.disabled = true;
    say(msg, "Too many wrong codes from this device. Try again in " + secondsText(left) + ".", "error");
  };
  tick();
  lockTimer = setInterval(tick, 1000);
}

function retryAfter(err) {
  const header = err.headers && err.headers.get("Retry-After");
  if (header && /^\d+$/.test(header.trim())) return Number(header);
  const b = err.body;
  if (b && typeof b === "object") {
    for (const k of ["retry_after", "retryAfter", "seconds"]) if (typeof b[k] === "number") return b[k];
  }
  return 60;
}

async function pairWith(code, fromLink) {
  const digits = String(code).replace(/\D/g, "");
  const msg = $("pair-msg");
  signedIn = false;
  showView("pair");
  if (digits.length !== 8) {
    say(msg, "The pairing code has 8 digits, as the TV shows it: 1234-5678.", "error");
    $("pair-code").focus();
    return;
  }
  say(msg, fromLink ? "Pairing with the TV's code…" : "Pairing…", "");
  try {
    const reply = await api("POST", "/api/session", { code: digits }, { noSignIn: true });
    setCsrf(reply && reply.csrf);
    $("pair-code").value = "";
    say(msg, "", "");
    signIn();
  } catch (err) {
    if (err.status === 429) lockedOut(retryAfter(err));
    else if (err.status === 401 || err.status === 403 || err.status === 400)
      say(msg, (fromLink ? "The code in this link is not the TV's code (it may have changed). " : "That is not the code the TV shows. ")
        + (/new one/i.test(err.message) ? "After many wrong codes the TV shows a new one now: type that." : "Check the TV and type its code."), "error");
    else say(msg, err.message, "error");
    $("pair-code").focus();
  }
}

function signIn() {
  signedIn = true;
  startEvents();
  const hash = location.hash.replace(/^#/, "");
  showView(views.includes(hash) && hash !== "pair" ? hash : "now");
  announce("Paired with the TV");
}

// On load: a cookie may already hold a session. The CSRF token lives in
// this tab's storage; should it be gone, the service is asked for it.
async function resume() {
  try {
    await api("GET", "/api/state", undefined, { noSignIn: true });
  } catch (err) {
    showView("pair");
    if (err.status !== 401) say($("pair-msg"), err.message, "error");
    return false;
  }
  if (!csrf) {
    try {
      const s = await api("GET", "/api/session", undefined, { noSignIn: true });
      if (s && typeof s.csrf === "string") setCsrf(s.csrf);
    } catch (e) { /* no such route: pair again below */ }
  }
  if (!csrf) {
    showView("pair");
    say($("pair-msg"), "Type the code the TV shows to go on from this tab.", "");
    return false;
  }
  signIn();
  return true;
}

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
  for (const t of ["picture", "state", "paused", "pause", "grid", "settings", "catalogue", "health"])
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

// ---------------------------------------------------------------- now showing

let pictureSeq = 0;
let pictureLoading = false;
let picturePending = false;
let tvState = null;

function refreshPicture() {
  // One picture in flight; a newer event while it loads asks for one more.
  if (pictureLoading) { picturePending = true; return; }
  pictureLoading = true;
  picturePending = false;
  const img = $("tv-picture");
  const done = () => {
    pictureLoading = false;
    if (picturePending) refreshPicture();
  };
  img.onload = () => { img.dataset.seq = String(pictureSeq); done(); };
  img.onerror = () => { $("tv-caption").textContent = "No picture on the TV yet."; done(); };
  img.src = "/api/picture?n=" + (++pictureSeq) + "-" + Date.now();
}

async function loadState() {
  try {
    tvState = await api("GET", "/api/state");
  } catch (err) {
    if (err.status !== 401) say($("now-msg"), err.message, "error");
    return;
  }
  const paused = !!tvState.paused;
  const pp = $("play-pause");
  pp.textContent = paused ? "Play" : "Pause";
  pp.dataset.key = paused ? "play" : "pause";
  pp.setAttribute("aria-pressed", "false");
  const form = $("now-form");
  for (const r of form.elements.grid) r.checked = Number(r.value) === Number(tvState.grid);
  showCaption();
}

function showCaption() {
  if (!tvState) return;
  const n = Array.isArray(tvState.cameras) ? tvState.cameras.length : 0;
  const names = n ? tvState.cameras.map(nameOfId).filter(Boolean) : [];
  let caption = tvState.paused ? "Paused. " : "";
  caption += names.length === n && n ? names.join(", ") : (n ? n + (n === 1 ? " camera" : " cameras") + " on screen" : "");
  if (tvState.shown_at) caption += (caption ? " · " : "") + "shown " + clock(tvState.shown_at);
  $("tv-caption").textContent = caption || "Waiting for the TV's picture…";
}

async function loadCaptions() {
  try {
    const s = await api("GET", "/api/settings");
    const form = $("now-form");
    form.elements.names.checked = !!s.names;
    form.elements.urls.checked = !!s.urls;
  } catch (err) { /* shown by the settings view */ }
}

function enterNow() {
  refreshPicture();
  loadState();
  loadCaptions();
  if (!catalogue.loaded) loadCatalogue();
}

async function pressKey(key, button) {
  say($("now-msg"), "", "");
  button.disabled = true;
  try {
    await api("POST", "/api/remote", { key });
    announce(button.textContent + " sent to the TV");
  } catch (err) {
    if (err.status !== 401) say($("now-msg"), err.message, "error");
  } finally {
    button.disabled = false;
  }
  if (key === "play" || key === "pause") loadState();
}

async function patchSettings(change, msgNode) {
  say(msgNode, "", "");
  try {
    await api("PATCH", "/api/settings", change);
    return true;
  } catch (err) {
    if (err.status !== 401) say(msgNode, err.message, "error");
    return false;
  }
}

// ---------------------------------------------------------------- time text

function toMs(t) {
  if (t === null || t === undefined || t === "" || t === 0) return 0;
  if (typeof t === "number") return t < 1e11 ? t * 1000 : t;
  const ms = Date.parse(t);
  return isNaN(ms) ? 0 : ms;
}

function clock(t) {
  const ms = toMs(t);
  if (!ms) return "";
  const d = new Date(ms);
  const now = new Date();
  const hm = d.toLocaleTimeString([], { hour: "2-digit", minute: "2-digit", hour12: false });
  if (d.toDateString() === now.toDateString()) return hm;
  return d.toLocaleDateString([], { day: "numeric", month: "short" }) + " " + hm;
}

function ageText(seconds) {
  if (seconds === null || seconds === undefined || seconds < 0 || !isFinite(seconds)) return "";
  if (seconds < 60) return Math.round(seconds) + " s";
  if (seconds < 3600) return Math.round(seconds / 60) + " min";
  if (seconds < 86400 * 2) return Math.round(seconds / 3600) + " h";
  return Math.round(seconds / 86400) + " days";
}

// ---------------------------------------------------------------- health record

const STATE_LABEL = {
  showing: "Showing", failing: "Failing", frozen: "Frozen", waiting: "Waiting", night: "Night",
};

function pick(o, ...keys) {
  for (const k of keys) if (o && o[k] !== undefined && o[k] !== null) return o[k];
  return undefined;
}

// What the health record says, in the words the page uses.
function healthOf(cam) {
  const h = cam.health || {};
  let state = String(pick(h, "state") || "waiting").toLowerCase();
  if (!STATE_LABEL[state]) state = { ok: "showing", good: "showing", failed: "failing", unknown: "waiting", new: "waiting" }[state] || "waiting";
  const age = pick(h, "picture_age", "age");
  const lastSuccess = pick(h, "last_success");
  return {
    state,
    label: STATE_LABEL[state],
    age: typeof age === "number" ? age : (toMs(lastSuccess) ? (Date.now() - toMs(lastSuccess)) / 1000 : undefined),
    lastSuccess,
    // A failing camera has failed since its last picture; one that never
    // gave a picture, since the first hour it was tried in.
    since: pick(h, "failing_since", "last_success"),
    firstHour: firstTried(pick(h, "hours") || []),
    next: pick(h, "next_try", "next_due"),
    failures: pick(h, "failures", "consecutive_failures", "failures_in_a_row") || 0,
    message: pick(h, "message", "last_message", "last_result") || "",
    frozenSince: pick(h, "frozen_since"),
    night: pick(h, "day_starts_text", "night_until"),
    hours: pick(h, "hours", "strip", "hourly") || [],
  };
}

function firstTried(hours) {
  for (const c of hours) if (c && c.attempts) return pick(c, "start", "hour_start");
  return undefined;
}

function healthLine(cam, hl) {
  const parts = [];
  if (hl.state === "failing") {
    const since = clock(hl.since);
    const first = clock(hl.firstHour);
    if (since) parts.push("failing since " + since);
    else if (first) parts.push("failing since first tried, " + first + "–" + clock(toMs(hl.firstHour) + 3600000));
    else parts.push("never gave a picture");
    if (hl.failures) parts.push(hl.failures + (hl.failures === 1 ? " failure" : " failures in a row"));
    const next = clock(hl.next);
    if (next) parts.push("next try " + next);
  } else if (hl.state === "frozen") {
    const since = clock(hl.frozenSince);
    if (since) parts.push("unchanged since " + since);
  } else if (hl.state === "night") {
    if (hl.night) parts.push("night until " + (typeof hl.night === "string" && /^\d\d:\d\d$/.test(hl.night) ? hl.night : clock(hl.night)));
  }
  const age = ageText(hl.age);
  if (age) parts.push("picture " + age + " old");
  else if (hl.state === "waiting") parts.push("no picture yet");
  return parts.filter(Boolean).join(" · ");
}

// ---------------------------------------------------------------- windowed lists

// A list that keeps only the rows in and near the window in the page; rows
// have one height (from a CSS variable), so positions are arithmetic.
class WindowedList {
  constructor(container, heightVar, makeRow, fillRow) {
    this.box = container;
    this.heightVar = heightVar;
    this.makeRow = makeRow;
    this.fillRow = fillRow;
    this.items = [];
    this.rows = new Map(); // index -> element
    this.queued = false;
    const again = () => this.schedule();
    window.addEventListener("scroll", again, { passive: true });
    window.addEventListener("resize", again);
  }

  rowHeight() {
    const v = getComputedStyle(document.documentElement).getPropertyValue(this.heightVar);
    return parseFloat(v) || 100;
  }

  setItems(items) {
    this.items = items;
    for (const [i, row] of this.rows) {
      if (i >= items.length) { row.remove(); this.rows.delete(i); }
      else this.fillRow(row, items[i], i);
    }
    this.render();
  }

  schedule() {
    if (this.queued) return;
    this.queued = true;
    requestAnimationFrame(() => { this.queued = false; this.render(); });
  }

  render() {
    if (this.box.offsetParent === null) return; // not shown
    const h = this.rowHeight();
    this.box.style.height = this.items.length * h + "px";
    const top = this.box.getBoundingClientRect().top;
    const first = Math.max(0, Math.floor(-top / h) - 4);
    const last = Math.min(this.items.length, Math.ceil((window.innerHeight - top) / h) + 4);
    for (const [i, row] of this.rows) {
      if ((i < first || i >= last) && !row.contains(document.activeElement)) {
        row.remove();
        this.rows.delete(i);
      }
    }
    for (let i = first; i < last; ++i) {
      let row = this.rows.get(i);
      if (!row) {
        row = this.makeRow();
        row.classList.add("vrow");
        this.fillRow(row, this.items[i], i);
        // Rows stay in index order in the page, for the Tab key.
        let after = null;
        for (const [j, other] of this.rows) if (j > i && (!after || j < after.idx)) after = { idx: j, row: other };
        this.box.insertBefore(row, after ? after.row : null);
        this.rows.set(i, row);
      }
      row.style.transform = "translateY(" + i * h + "px)";
    }
  }
}

// ---------------------------------------------------------------- cameras

const catalogue = { loaded: false, version: 0, active: [], inactive: [], byId: new Map() };
let camList = null;
let healthList = null;
let catalogueLoading = null;

function nameOfId(id) {
  const c = catalogue.byId.get(id);
  return c ? c.name : "";
}

// One request at a time; asking while one is under way (a change event came
// in meanwhile) asks for one more after it, so no change is missed.
let catalogueAgain = null;

function loadCatalogue() {
  if (catalogueLoading) {
    if (!catalogueAgain) catalogueAgain = catalogueLoading.catch(() => {}).then(() => { catalogueAgain = null; return loadCatalogue(); });
    return catalogueAgain;
  }
  catalogueLoading = (async () => {
    try {
      const data = await api("GET", "/api/cameras");
      catalogue.version = data.version;
      catalogue.active = (data.active || []).map((c) => Object.assign(c, { list: "active" }));
      catalogue.inactive = (data.inactive || []).map((c) => Object.assign(c, { list: "inactive" }));
      catalogue.byId = new Map();
      for (const c of catalogue.active) catalogue.byId.set(c.id, c);
      for (const c of catalogue.inactive) catalogue.byId.set(c.id, c);
      catalogue.loaded = true;
    } catch (err) {
      if (err.status !== 401) say($("cam-msg"), err.message, "error");
      throw err;
    } finally {
      catalogueLoading = null;
    }
    showCatalogue();
  })();
  return catalogueLoading;
}

let catalogueTimer = 0;
function catalogueChanged() {
  clearTimeout(catalogueTimer);
  catalogueTimer = setTimeout(() => {
    if (current === "cameras" || current === "health") loadCatalogue().catch(() => {});
    else catalogue.loaded = false;
  }, 150);
}

let healthTimer = 0;
let healthAt = 0;
function healthChanged() {
  // Health changes come in bursts with many cameras: at most one reload a second.
  if (healthTimer) return;
  const wait = Math.max(0, 1000 - (Date.now() - healthAt));
  healthTimer = setTimeout(() => {
    healthTimer = 0;
    healthAt = Date.now();
    if (current === "cameras" || current === "health") loadCatalogue().catch(() => {});
    else catalogue.loaded = false;
  }, wait);
}

function which() {
  return document.querySelector("#cam-which input:checked").value;
}

function showCatalogue() {
  $("count-active").textContent = "(" + catalogue.active.length + ")";
  $("count-inactive").textContent = "(" + catalogue.inactive.length + ")";
  if (current === "cameras") filterCameras();
  if (current === "health") showHealth();
  if (current === "now") showCaption();
}

function filterCameras() {
  const q = $("cam-search").value.trim().toLowerCase();
  const all = which() === "active" ? catalogue.active : catalogue.inactive;
  const shown = q ? all.filter((c) => String(c.name).toLowerCase().includes(q)) : all;
  const what = which() === "active" ? "active" : "inactive";
  $("cam-summary").textContent = q
    ? shown.length + " of " + all.length + " " + what + " cameras match “" + $("cam-search").value.trim() + "”"
    : all.length + " " + what + (all.length === 1 ? " camera" : " cameras");
  camList.setItems(shown);
  if (!performance.getEntriesByName("cameras-shown").length) performance.mark("cameras-shown");
}

function makeCamRow() {
  const row = el("div", "cam");
  row.setAttribute("role", "listitem");
  const img = el("img", "thumb");
  img.alt = "";
  img.loading = "lazy";
  img.decoding = "async";
  img.width = 96;
  img.height = 72;
  img.addEventListener("error", () => img.classList.add("missing"));
  img.addEventListener("load", () => img.classList.remove("missing"));
  const name = el("p", "name");
  const state = el("p", "info state");
  const dot = el("span", "dot");
  dot.setAttribute("aria-hidden", "true");
  const label = el("span", "state-label");
  const line = el("span", "line");
  state.append(dot, label, line);
  const url = el("p", "info url");
  const buttons = el("div", "buttons");
  const edit = el("button", "", "Edit");
  edit.type = "button";
  edit.dataset.act = "edit";
  const move = el("button", "", "");
  move.type = "button";
  move.dataset.act = "move";
  const remove = el("button", "danger", "Remove");
  remove.type = "button";
  remove.dataset.act = "remove";
  buttons.append(edit, move, remove);
  const text = el("div", "text");
  text.append(name, state, url);
  row.append(img, text, buttons);
  row._parts = { img, name, state, label, line, url, edit, move, remove };
  return row;
}

function fillCamRow(row, cam) {
  const p = row._parts;
  const hl = healthOf(cam);
  row.dataset.id = cam.id;
  row.className = "cam vrow state-" + hl.state;
  p.name.textContent = cam.name;
  p.label.textContent = hl.label;
  const line = healthLine(cam, hl);
  p.line.textContent = line ? " · " + line : "";
  p.url.textContent = cam.url;
  const src = "/api/cameras/" + encodeURIComponent(cam.id) + "/picture?t=" + encodeURIComponent(String(hl.lastSuccess || ""));
  if (p.img.dataset.src !== src) {
    p.img.dataset.src = src;
    p.img.classList.remove("missing");
    p.img.src = src;
  }
  p.img.alt = "Newest picture of " + cam.name;
  p.move.textContent = cam.list === "active" ? "Deactivate" : "Activate";
  p.edit.setAttribute("aria-label", "Edit " + cam.name);
  p.move.setAttribute("aria-label", p.move.textContent + " " + cam.name);
  p.remove.setAttribute("aria-label", "Remove " + cam.name);
}

function enterCameras() {
  if (!camList) camList = new WindowedList($("cam-list"), "--row-h", makeCamRow, fillCamRow);
  if (catalogue.loaded) filterCameras();
  loadCatalogue().catch(() => {});
}

function camOfEvent(e) {
  const button = e.target.closest("button[data-act]");
  if (!button) return null;
  const row = button.closest(".cam");
  const cam = row && catalogue.byId.get(row.dataset.id);
  return cam ? { cam, act: button.dataset.act, button } : null;
}

async function camAction(e) {
  const hit = camOfEvent(e);
  if (!hit) return;
  const { cam, act } = hit;
  const msg = $("cam-msg");
  say(msg, "", "");
  if (act === "edit") { openForm(cam); return; }
  try {
    if (act === "move") {
      const to = cam.list === "active" ? "inactive" : "active";
      await api("PATCH", "/api/cameras/" + encodeURIComponent(cam.id), { list: to }, { ifMatch: catalogue.version });
      announce(cam.name + " moved to the " + to + " list");
    } else if (act === "remove") {
      if (!await confirmBox("Remove the camera “" + cam.name + "”? It is taken out of the list for good.", "Remove")) return;
      await api("DELETE", "/api/cameras/" + encodeURIComponent(cam.id), undefined, { ifMatch: catalogue.version });
      announce(cam.name + " removed");
    }
  } catch (err) {
    if (err.status === 409) say(msg, staleText(err) + " Nothing was changed; look again and repeat if you still want it.", "error");
    else if (err.status === 404) say(msg, "That camera is no longer in the list.", "error");
    else if (err.status !== 401) say(msg, err.message, "error");
  }
  await loadCatalogue().catch(() => {});
}

function staleText(err) {
  const why = err.body && typeof err.body === "object" ? errorText(err.body, 409) : "";
  // A list file that is not whole is refused with its reason.
  if (why && !/version|stale|changed|match/i.test(why)) return "The box refused the change: " + why + ".";
  return "The camera list was changed elsewhere (another phone or the TV) meanwhile; it is shown fresh below.";
}

// ---------------------------------------------------------------- the form

let editing = null; // the camera being edited, or null when adding
let tried = null;   // { url, ok } of the last try of this form's URL
let addArmed = false;

// "scheme://user:password@host/path" → the parts; user info is only taken
// from the authority (before the first / ? or #).
function splitUrl(u) {
  const m = /^([a-z][a-z0-9+.-]*:\/\/)([^/?#]*)(.*)$/i.exec(u);
  if (!m) return { url: u, user: "", password: "" };
  const at = m[2].lastIndexOf("@");
  if (at < 0) return { url: u, user: "", password: "" };
  const info = m[2].slice(0, at);
  const colon = info.indexOf(":");
  const dec = (s) => { try { return decodeURIComponent(s); } catch (e) { return s; } };
  return {
    url: m[1] + m[2].slice(at + 1) + m[3],
    user: dec(colon < 0 ? info : info.slice(0, colon)),
    password: colon < 0 ? "" : dec(info.slice(colon + 1)),
  };
}

const KEEP = "***";

// The URL the box gets: user and password put into it. An edit whose
// password field is left empty sends "***", which keeps the stored one.
function composedUrl() {
  const raw = $("f-url").value.trim();
  const parts = splitUrl(raw);
  let user = $("f-user").value;
  let password = $("f-pass").value;
  if (parts.user && !user) user = parts.user;
  if (parts.password && !password) password = parts.password;
  if (!password && editing && editing.hasPassword) password = KEEP;
  if (!user && !password) return parts.url;
  const m = /^([a-z][a-z0-9+.-]*:\/\/)(.*)$/i.exec(parts.url);
  if (!m) return parts.url;
  const enc = (s) => (s === KEEP ? KEEP : encodeURIComponent(s));
  return m[1] + enc(user) + (password ? ":" + enc(password) : "") + "@" + m[2];
}

function hostOf(url) {
  const m = /^[a-z][a-z0-9+.-]*:\/\/(?:[^/?#]*@)?(\[[^\]]*\]|[^/:?#]*)/i.exec(url);
  return m ? m[1] : "";
}

// The box's message in words a person understands; the box's own words
// follow in brackets when the translation is not word for word.
function humanMessage(message, url) {
  const m = String(message || "").trim();
  const http = /^HTTP\s+(\d{3})\s*(.*)$/i.exec(m);
  if (http) {
    const code = Number(http[1]);
    const why = {
      400: "it did not understand the request",
      401: "it wants a user name and password",
      403: "it refuses to give the picture",
      404: "no picture at this address",
      410: "the picture is gone from this address",
      429: "it is asked too often; try again later",
      500: "the camera's server has a fault",
      502: "the camera's server could not reach the camera",
      503: "the camera is busy or down for now",
      504: "the camera's server could not reach the camera in time",
    }[code] || (code >= 500 ? "the camera's server has a fault" : (http[2] || "no picture"));
    return "The camera answered " + code + ": " + why;
  }
  const host = hostOf(url);
  const table = [
    [/could not find specified address|does not resolve|no such name/i, () => "The name " + host + " does not resolve"],
    [/certificate not trusted/i, () => "Certificate not trusted: the camera's HTTPS certificate is not signed by anyone the box trusts"],
    [/certificate is for another host/i, () => "Certificate is for another name than " + host],
    [/certificate expired/i, () => "Certificate expired: the camera's HTTPS certificate is out of date"],
    [/certificate not yet valid/i, () => "Certificate not yet valid: check the clocks of the box and the camera"],
    [/pinned key/i, () => "The camera's key is not the pinned one"],
    [/tls handshake failed/i, () => "The secure connection to the camera failed"],
    [/could not connect|connection refused/i, () => "Nothing answers at " + host + " (the connection was refused)"],
    [/grew tired waiting|time.?out|timed out/i, () => "The camera did not answer in time"],
    [/not a gif or jpeg|not a picture|unsupported picture|cannot decode|not a jpeg/i, () => "The address answered, but not with a JPEG or GIF picture"],
    [/too old/i, () => "The camera's picture is too old: " + m],
    [/sign-in refused|wrong user name or password/i, () => "The camera refused the user name or password"],
    [/unsupported url protocol|bad url format/i, () => "The box cannot fetch this kind of address"],
    [/content truncated|problem receiving/i, () => "The camera's answer broke off before the picture was whole"],
    [/too many redirects|redirect loop/i, () => "The camera sends the box round in circles (too many redirects)"],
  ];
  for (const [re, text] of table) if (re.test(m)) return text() + (text().includes(m) ? "" : " (" + m + ")");
  return m || "The camera did not give a picture";
}

function resetTry() {
  tried = null;
  addArmed = false;
  $("try-picture").hidden = true;
  $("try-picture").removeAttribute("src");
  say($("try-text"), "", "");
  updateSave();
}

function updateSave() {
  const save = $("cam-save");
  save.classList.toggle("armed", addArmed);
  if (editing) {
    save.textContent = "Save";
    save.disabled = false;
    return;
  }
  const url = composedUrl();
  if (tried && tried.url === url && tried.ok) {
    save.textContent = "Add";
    save.disabled = false;
  } else if (tried && tried.url === url) {
    save.textContent = addArmed ? "Press again to add it anyway" : "Add anyway";
    save.disabled = false;
  } else {
    save.textContent = "Add";
    save.disabled = true; // try first
  }
}

function openForm(cam) {
  const form = $("cam-form");
  editing = cam ? { id: cam.id, cam, hasPassword: /:\*\*\*@/.test(cam.url) } : null;
  form.reset();
  const parts = cam ? splitUrl(cam.url) : { url: "", user: "", password: "" };
  $("cam-form-title").textContent = cam ? "Edit “" + cam.name + "”" : "Add a camera";
  $("f-name").value = cam ? cam.name : "";
  $("f-url").value = parts.url;
  $("f-user").value = parts.user;
  $("f-pass").value = "";
  $("f-pass").placeholder = editing && editing.hasPassword ? "*** (kept as stored)" : "";
  $("f-pass-hint").textContent = editing && editing.hasPassword
    ? "Leave empty to keep the stored password; it is never shown."
    : "Never shown again once saved.";
  $("f-page").value = cam ? cam.page || "" : "";
  $("f-lon").value = cam ? String(cam.longitude ?? 0) : "0";
  $("f-list").value = cam ? cam.list : which();
  say($("cam-form-msg"), "", "");
  resetTry();
  form.hidden = false;
  form.scrollIntoView({ block: "start" });
  $("f-name").focus();
}

function closeForm() {
  $("cam-form").hidden = true;
  editing = null;
  resetTry();
  $("add-camera").focus();
}

async function tryCamera() {
  const url = composedUrl();
  const text = $("try-text");
  const img = $("try-picture");
  if (!$("f-url").value.trim()) {
    say(text, "Type the camera's image URL first.", "error");
    $("f-url").focus();
    return;
  }
  const button = $("try-button");
  button.disabled = true;
  img.hidden = true;
  say(text, "Fetching through the box…", "");
  try {
    const r = await api("POST", "/api/cameras/test", { url });
    tried = { url, ok: !!r.ok };
    if (r.ok) {
      const picture = r.picture || r.thumbnail || "";
      if (picture) {
        img.src = /^\/|^data:/.test(picture) ? picture : "/api/cameras/test/" + encodeURIComponent(picture);
        img.hidden = false;
      }
      say(text, "The camera works: a picture of " + r.width + " × " + r.height + " pixels.", "ok");
    } else {
      let words = humanMessage(r.message, url) + ".";
      // The stored password never comes back to the page, so a try cannot use it.
      if (url.includes(":" + KEEP + "@")) words += " To try with the password, type it again.";
      say(text, words, "error");
    }
  } catch (err) {
    tried = null;
    if (err.status !== 401) say(text, err.status === 400 ? humanMessage(err.message, url) : err.message, "error");
  } finally {
    button.disabled = false;
    addArmed = false;
    updateSave();
  }
}

function formFields() {
  const lon = $("f-lon").value.trim();
  return {
    name: $("f-name").value.trim(),
    url: composedUrl(),
    page: $("f-page").value.trim(),
    longitude: lon === "" ? 0 : Number(lon),
    list: $("f-list").value,
  };
}

function checkFields(f) {
  if (!f.name) return ["f-name", "Give the camera a name."];
  if (!$("f-url").value.trim()) return ["f-url", "Type the camera's image URL."];
  if (!/^https?:\/\//i.test(f.url)) return ["f-url", "The image URL starts with http:// or https://."];
  if (!isFinite(f.longitude) || f.longitude < -180 || f.longitude > 180) return ["f-lon", "The longitude is a number from −180 to 180."];
  return null;
}

async function saveCamera(e) {
  e.preventDefault();
  const msg = $("cam-form-msg");
  const f = formFields();
  const bad = checkFields(f);
  if (bad) {
    say(msg, bad[1], "error");
    $(bad[0]).focus();
    return;
  }
  if (!editing && tried && tried.url === f.url && !tried.ok && !addArmed) {
    addArmed = true;
    updateSave();
    say(msg, "The try failed. Press the button again to add this camera all the same.", "error");
    return;
  }
  const save = $("cam-save");
  save.disabled = true;
  try {
    if (editing) {
      const was = editing.cam;
      const change = {};
      for (const k of ["name", "url", "page", "longitude", "list"]) if (f[k] !== was[k]) change[k] = f[k];
      if (Object.keys(change).length)
        await api("PATCH", "/api/cameras/" + encodeURIComponent(editing.id), change, { ifMatch: catalogue.version });
      announce("Saved " + f.name);
      say($("cam-msg"), "Saved “" + f.name + "”.", "ok");
    } else {
      await api("POST", "/api/cameras", f, { ifMatch: catalogue.version });
      announce("Added " + f.name);
      say($("cam-msg"), "Added “" + f.name + "”: the TV shows it in its next turn.", "ok");
    }
    closeForm();
  } catch (err) {
    if (err.status === 409) {
      // Someone else changed the list: show it fresh, keep what was typed.
      await loadCatalogue().catch(() => {});
      if (editing && !catalogue.byId.has(editing.id)) {
        say(msg, "The camera list was changed elsewhere and this camera is gone from it. What you typed is kept: Cancel, or add it anew.", "error");
        editing = null;
        $("cam-form-title").textContent = "Add a camera";
        tried = { url: f.url, ok: true };
      } else {
        if (editing) editing.cam = catalogue.byId.get(editing.id);
        say(msg, staleText(err) + " What you typed is kept: check it and press " + (editing ? "Save" : "Add") + " again.", "error");
      }
    } else if (err.status === 400) {
      say(msg, humanMessage(err.message, f.url), "error");
    } else if (err.status !== 401) {
      say(msg, err.message, "error");
    }
  } finally {
    updateSave();
  }
  loadCatalogue().catch(() => {});
}

// ---------------------------------------------------------------- health board

function makeHealthRow() {
  const row = el("div", "hrow");
  row.setAttribute("role", "listitem");
  const name = el("p", "name");
  const dot = el("span", "dot");
  dot.setAttribute("aria-hidden", "true");
  const nameText = el("span");
  name.append(dot, nameText);
  const info = el("p", "info");
  const message = el("p", "info message");
  const strip = el("div", "strip");
  strip.setAttribute("role", "img");
  for (let i = 0; i < 24; ++i) strip.append(el("span", "cell none"));
  row.append(name, info, message, strip);
  row._parts = { nameText, info, message, strip };
  return row;
}

function cellKind(c) {
  const attempts = pick(c, "attempts") || 0;
  const failures = pick(c, "failures") || 0;
  if (!attempts) return "none";
  if (!failures) return "good";
  return failures >= attempts ? "bad" : "some";
}

const CELL_WORD = { good: "all good", some: "some failed", bad: "all failed", none: "not tried" };

function fillHealthRow(row, cam) {
  const p = row._parts;
  const hl = healthOf(cam);
  row.className = "hrow vrow state-" + hl.state;
  row.dataset.id = cam.id;
  p.nameText.textContent = cam.name + " — " + hl.label;
  p.info.textContent = healthLine(cam, hl) || (cam.list === "inactive" ? "inactive" : "");
  p.message.textContent = hl.message && hl.state !== "showing" ? "Last message: " + humanMessage(hl.message, cam.url) : "";
  const cells = Array.isArray(hl.hours) ? hl.hours.slice(-24) : [];
  const kinds = [];
  for (let i = 0; i < 24; ++i) {
    const c = cells[i - (24 - cells.length)];
    kinds.push(c ? cellKind(c) : "none");
  }
  const tally = {};
  p.strip.childNodes.forEach((cell, i) => {
    const k = kinds[i];
    tally[k] = (tally[k] || 0) + 1;
    cell.className = "cell " + k;
    const c = cells[i - (24 - cells.length)];
    const start = c ? pick(c, "hour_start", "hourStart", "start") : undefined;
    cell.title = (start ? clock(start) + ": " : "") + CELL_WORD[k]
      + (c && c.attempts ? " (" + (c.attempts - (c.failures || 0)) + " of " + c.attempts + " fetches good)" : "");
  });
  p.strip.setAttribute("aria-label", "Last 24 hours: " + ["good", "some", "bad", "none"]
    .filter((k) => tally[k]).map((k) => tally[k] + " " + (tally[k] === 1 ? "hour " : "hours ") + CELL_WORD[k]).join(", "));
}

const STATE_ORDER = { failing: 0, frozen: 1, waiting: 2, night: 3, showing: 4 };

function showHealth() {
  const all = catalogue.active.concat(catalogue.inactive);
  const counts = { showing: 0, failing: 0, frozen: 0 };
  const keyed = all.map((c) => {
    const hl = healthOf(c);
    if (counts[hl.state] !== undefined) counts[hl.state]++;
    return { c, order: STATE_ORDER[hl.state] ?? 5, since: toMs(hl.since) || toMs(hl.firstHour) || Infinity };
  });
  keyed.sort((a, b) => a.order - b.order || a.since - b.since);
  $("n-showing").textContent = counts.showing;
  $("n-failing").textContent = counts.failing;
  $("n-frozen").textContent = counts.frozen;
  healthList.setItems(keyed.map((k) => k.c));
}

function enterHealth() {
  if (!healthList) healthList = new WindowedList($("health-list"), "--hrow-h", makeHealthRow, fillHealthRow);
  if (catalogue.loaded) showHealth();
  loadCatalogue().catch(() => {});
}

// ---------------------------------------------------------------- settings

let settingsDirty = false;
let settingsNow = {};

function hhmm(v) {
  // Restricted hours arrive as HHMM numbers (800 = 08:00) or "HH:MM" text.
  if (v === null || v === undefined || v === "") return "";
  if (typeof v === "string" && /^\d{1,2}:\d\d$/.test(v)) return v.padStart(5, "0");
  const n = Number(v);
  if (!isFinite(n)) return "";
  return String(Math.floor(n / 100)).padStart(2, "0") + ":" + String(n % 100).padStart(2, "0");
}

function fromHhmm(t) {
  const m = /^(\d\d):(\d\d)$/.exec(t || "");
  return m ? Number(m[1]) * 100 + Number(m[2]) : null;
}

async function loadSettings() {
  let s;
  try {
    s = await api("GET", "/api/settings");
  } catch (err) {
    if (err.status !== 401) say($("settings-msg"), err.message, "error");
    return;
  }
  settingsNow = s;
  const f = $("settings-form").elements;
  f.delay.value = s.delay ?? "";
  f.grid.value = String(s.grid ?? 1);
  f.min_interval.value = s.min_interval ?? "";
  f.frozen_after.value = s.frozen_after ?? "";
  f.names.checked = !!s.names;
  f.urls.checked = !!s.urls;
  f.advance.checked = !!s.advance;
  const h = s.hours;
  let from = "", to = "", on = false;
  if (h && typeof h === "object") {
    on = !!pick(h, "restrict", "enabled", "on");
    from = hhmm(pick(h, "start", "from"));
    to = hhmm(pick(h, "end", "to"));
  } else if (typeof h === "string" && h) {
    const m = /^(\d{1,2}:?\d\d)?\s*-\s*(\d{1,2}:?\d\d)?$/.exec(h);
    on = !!m;
    if (m) {
      from = m[1] ? hhmm(m[1].includes(":") ? m[1] : Number(m[1])) : "";
      to = m[2] ? hhmm(m[2].includes(":") ? m[2] : Number(m[2])) : "";
    }
  }
  f.restrict.checked = on;
  f.from.value = from;
  f.to.value = to;
  f.daylight.checked = !!s.daylight;
  const day = /^(\d\d:\d\d)-(\d\d:\d\d)$/.exec(s.daylight_hours || "");
  f.day_from.value = day ? day[1] : "07:00";
  f.day_to.value = day ? day[2] : "19:00";
  settingsDirty = false;
}

function hoursValue(f) {
  const was = settingsNow.hours;
  const on = f.restrict.checked;
  const start = fromHhmm(f.from.value);
  const end = fromHhmm(f.to.value);
  if (typeof was === "string" || was === undefined || was === null) {
    if (!on) return "";
    const part = (n) => (n === null ? "" : String(n));
    return part(start) + "-" + part(end);
  }
  const out = {};
  for (const k of Object.keys(was)) {
    if (["restrict", "enabled", "on"].includes(k)) out[k] = on;
    else if (["start", "from"].includes(k)) out[k] = start;
    else if (["end", "to"].includes(k)) out[k] = end;
    else out[k] = was[k];
  }
  return out;
}

async function saveSettings(e) {
  e.preventDefault();
  const f = $("settings-form").elements;
  const msg = $("settings-msg");
  const num = (input) => {
    const v = input.value.trim();
    const n = Number(v);
    if (v === "" || !Number.isInteger(n) || n < Number(input.min) || n > Number(input.max)) return null;
    return n;
  };
  const values = {};
  for (const input of [f.delay, f.min_interval, f.frozen_after]) {
    const n = num(input);
    if (n === null) {
      const label = document.querySelector("label[for='" + input.id + "']").firstChild.textContent.trim();
      say(msg, label + ": a whole number from " + input.min + " to " + input.max + ".", "error");
      input.focus();
      return;
    }
    values[input.name] = n;
  }
  if (f.restrict.checked && !f.from.value && !f.to.value) {
    say(msg, "Restricted hours need a start time, an end time or both.", "error");
    f.from.focus();
    return;
  }
  values.grid = Number(f.grid.value);
  values.names = f.names.checked;
  values.urls = f.urls.checked;
  values.advance = f.advance.checked;
  values.hours = hoursValue(f);
  if (!/^\d\d:\d\d$/.test(f.day_from.value) || !/^\d\d:\d\d$/.test(f.day_to.value)
      || f.day_from.value === f.day_to.value) {
    say(msg, "Daylight rotation needs a day that starts and ends at different times.", "error");
    f.day_from.focus();
    return;
  }
  values.daylight = f.daylight.checked;
  values.daylight_hours = f.day_from.value + "-" + f.day_to.value;
  const change = {};
  for (const [k, v] of Object.entries(values))
    if (JSON.stringify(v) !== JSON.stringify(settingsNow[k])) change[k] = v;
  if (!Object.keys(change).length) { say(msg, "Nothing to save: these are the settings in use.", "ok"); return; }
  if (await patchSettings(change, msg)) {
    say(msg, "Saved. The TV uses the new settings now.", "ok");
    await loadSettings();
  }
}

function enterSettings() {
  if (!settingsDirty) loadSettings();
}

// ---------------------------------------------------------------- sessions and tokens

const TOKENS_KEY = "vistaro.tokens";
let tokensFromBox = false;

function localTokens() {
  try { return JSON.parse(localStorage.getItem(TOKENS_KEY) || "[]"); } catch (e) { return []; }
}

async function listTokens() {
  let list = null;
  try {
    const r = await api("GET", "/api/tokens", undefined, { noSignIn: true });
    list = Array.isArray(r) ? r : (r && Array.isArray(r.tokens) ? r.tokens : null);
    tokensFromBox = !!list;
  } catch (e) { tokensFromBox = false; }
  if (!list) list = localTokens();
  const ul = $("token-list");
  ul.textContent = "";
  if (!list.length) {
    ul.append(el("li", "hint", "No tokens yet."));
    return;
  }
  for (const t of list) {
    const li = el("li");
    const made = t.created || t.made;
    li.append(el("span", "", "Token " + t.id + (made ? ", made " + clock(made) : "")));
    const revoke = el("button", "danger", "Revoke");
    revoke.type = "button";
    revoke.setAttribute("aria-label", "Revoke token " + t.id);
    revoke.addEventListener("click", () => revokeToken(t.id));
    li.append(revoke);
    ul.append(li);
  }
}

function scrapeSnippet(token) {
  return [
    "scrape_configs:",
    "  - job_name: vistaro",
    "    metrics_path: /metrics",
    "    authorization:",
    "      type: Bearer",
    "      credentials: " + token,
    "    static_configs:",
    "      - targets: ['" + location.host + "']",
  ].join("\n");
}

async function makeToken() {
  const msg = $("token-msg");
  say(msg, "", "");
  try {
    const r = await api("POST", "/api/tokens", {});
    $("token-snippet").value = scrapeSnippet(r.token);
    $("new-token").hidden = false;
    $("token-snippet").focus();
    $("token-snippet").select();
    if (!tokensFromBox) {
      const list = localTokens().filter((t) => t.id !== r.id);
      list.push({ id: r.id, created: Math.floor(Date.now() / 1000) });
      localStorage.setItem(TOKENS_KEY, JSON.stringify(list));
    }
    say(msg, "Token " + r.id + " made. Copy the configuration now: the token is not shown again.", "ok");
  } catch (err) {
    if (err.status !== 401) say(msg, err.message, "error");
  }
  listTokens();
}

async function revokeToken(id) {
  const msg = $("token-msg");
  if (!await confirmBox("Revoke token " + id + "? A Prometheus server using it can no longer read the metrics.", "Revoke")) return;
  try {
    await api("DELETE", "/api/tokens/" + encodeURIComponent(id));
    say(msg, "Token " + id + " revoked.", "ok");
  } catch (err) {
    if (err.status === 404) say(msg, "Token " + id + " was already gone.", "ok");
    else if (err.status !== 401) { say(msg, err.message, "error"); return; }
  }
  localStorage.setItem(TOKENS_KEY, JSON.stringify(localTokens().filter((t) => t.id !== id)));
  listTokens();
}

async function copyToken() {
  const area = $("token-snippet");
  area.focus();
  area.select();
  let ok = false;
  try {
    if (navigator.clipboard && window.isSecureContext) { await navigator.clipboard.writeText(area.value); ok = true; }
  } catch (e) { ok = false; }
  if (!ok) { try { ok = document.execCommand("copy"); } catch (e) { ok = false; } }
  say($("token-msg"), ok ? "Copied." : "Select the text and copy it by hand.", ok ? "ok" : "");
}

async function signOut(all) {
  const msg = $("session-msg");
  if (all && !await confirmBox("Sign out every phone and computer paired with this TV, this one too?", "Sign out everywhere")) return;
  try {
    await api("DELETE", all ? "/api/session?all=1" : "/api/session", undefined, { noSignIn: true });
  } catch (err) {
    if (err.status !== 401) { say(msg, err.message, "error"); return; }
  }
  signedIn = false;
  setCsrf("");
  stopEvents();
  catalogue.loaded = false;
  showView("pair");
  say($("pair-msg"), all ? "Every device is signed out. Type the TV's code to pair again." : "Signed out. Type the TV's code to pair again.", "ok");
}

function enterSessions() {
  listTokens();
}

// ---------------------------------------------------------------- confirm

function confirmBox(text, yes) {
  const d = $("confirm");
  $("confirm-text").textContent = text;
  $("confirm-yes").textContent = yes || "Yes";
  return new Promise((resolve) => {
    const opener = document.activeElement;
    d.returnValue = "";
    d.addEventListener("close", () => {
      resolve(d.returnValue === "yes");
      if (opener && opener.isConnected) opener.focus();
    }, { once: true });
    d.showModal();
    $("confirm-no").focus();
  });
}

// ---------------------------------------------------------------- wiring

function wire() {
  window.addEventListener("hashchange", route);
  // A browser holds few connections per host: a page left for another (or
  // kept in the back-forward cache) gives its event stream's back at once.
  window.addEventListener("pagehide", stopEvents);
  window.addEventListener("pageshow", (e) => { if (e.persisted && signedIn) startEvents(); });
  $("pair-form").addEventListener("submit", (e) => { e.preventDefault(); pairWith($("pair-code").value, false); });

  for (const b of document.querySelectorAll(".remote button"))
    b.addEventListener("click", () => pressKey(b.dataset.key, b));
  const now = $("now-form");
  now.addEventListener("change", async (e) => {
    const t = e.target;
    const change = t.name === "grid" ? { grid: Number(t.value) } : { [t.name]: t.checked };
    await patchSettings(change, $("now-msg"));
    loadState();
    loadCaptions();
  });

  $("add-camera").addEventListener("click", () => openForm(null));
  $("cam-cancel").addEventListener("click", closeForm);
  $("try-button").addEventListener("click", tryCamera);
  $("cam-form").addEventListener("submit", saveCamera);
  for (const id of ["f-url", "f-user", "f-pass"]) $(id).addEventListener("input", () => { addArmed = false; updateSave(); });
  $("cam-search").addEventListener("input", () => { window.scrollTo(0, 0); filterCameras(); });
  $("cam-which").addEventListener("change", () => { window.scrollTo(0, 0); filterCameras(); });
  $("cam-list").addEventListener("click", camAction);

  const sf = $("settings-form");
  sf.addEventListener("input", () => { settingsDirty = true; });
  sf.addEventListener("submit", saveSettings);

  $("sign-out").addEventListener("click", () => signOut(false));
  $("sign-out-all").addEventListener("click", () => signOut(true));
  $("make-token").addEventListener("click", makeToken);
  $("copy-token").addEventListener("click", copyToken);
}

wire();
if (/^#pair=/.test(location.hash)) route();
else resume().then((ok) => { if (!ok) $("pair-code").focus(); });
