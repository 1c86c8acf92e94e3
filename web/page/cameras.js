// The cameras view: the catalogue list, with each camera's health in words.

"use strict";

// ---------------------------------------------------------------- health record

const STATE_LABEL = {
  showing: "Showing", failing: "Failing", frozen: "Frozen", waiting: "Waiting", night: "Night", inactive: "Inactive",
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
  // An inactive camera is never asked: it waits for nothing.
  if (cam.list === "inactive") state = "inactive";
  // Ages go on from the moment the list was read.
  const since = catalogue.loadedAt ? (Date.now() - catalogue.loadedAt) / 1000 : 0;
  const told = pick(h, "picture_age", "age");
  const age = typeof told === "number" ? told + since : undefined;
  const lastSuccess = pick(h, "last_success");
  return {
    state,
    label: STATE_LABEL[state],
    age: typeof age === "number" ? age : (toMs(lastSuccess) ? (Date.now() - toMs(lastSuccess)) / 1000 : undefined),
    incomplete: !!pick(h, "incomplete"),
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
    parts.push(since ? "failing since " + since : "never gave a picture");
    if (hl.failures) parts.push(hl.failures + (hl.failures === 1 ? " failure" : " failures in a row"));
    const next = toMs(hl.next);
    if (next) parts.push(next <= Date.now() ? "trying again now" : "next try " + clock(next));
  } else if (hl.state === "frozen") {
    const since = clock(hl.frozenSince);
    if (since) parts.push("unchanged since " + since);
  } else if (hl.state === "night") {
    if (hl.night) parts.push("night until " + (typeof hl.night === "string" && /^\d\d:\d\d$/.test(hl.night) ? hl.night : clock(hl.night)));
  } else if (hl.state === "inactive") {
    parts.push("not shown on the TV");
  }
  if (hl.incomplete && hl.state === "showing") parts.push("picture incomplete");
  const age = ageText(hl.age);
  if (age) parts.push("picture " + age + " old");
  else if (hl.state === "waiting") parts.push("no picture yet");
  return parts.filter(Boolean).join(" · ");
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
      catalogue.loadedAt = Date.now();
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
  showFirstRun();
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
  // Where there is no picture, a placeholder says why.
  const none = el("span", "thumb thumb-none", "");
  none.hidden = true;
  img.addEventListener("error", () => { img.classList.add("missing"); none.hidden = false; img.hidden = true; });
  img.addEventListener("load", () => { img.classList.remove("missing"); none.hidden = true; img.hidden = false; });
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
  row.append(img, none, text, buttons);
  row._parts = { img, none, name, state, label, line, url, edit, move, remove };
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
  p.none.textContent = hl.state === "failing" ? "No picture: failing" : hl.state === "inactive" ? "Inactive" : "No picture yet";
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

// Ages and next tries go on between reloads: the rows in view are filled
// again every few seconds.
setInterval(() => {
  if (document.hidden || !catalogue.loaded) return;
  if (current === "cameras" && camList) camList.setItems(camList.items);
  if (current === "health" && healthList) healthList.setItems(healthList.items);
}, 5000);
