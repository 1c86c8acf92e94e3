// The box's page: pairing, the picture on the TV and its remote, the
// cameras with try-before-add, health, settings and sessions. This file
// switches between the views and wires the page up; each view has a file of
// its own, loaded before this one.

"use strict";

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
  wireFirstRun();
  $("cam-cancel").addEventListener("click", closeForm);
  $("try-button").addEventListener("click", tryCamera);
  $("cam-form").addEventListener("submit", (e) => saveCamera(e));
  $("cam-form").addEventListener("keydown", formKeys);
  for (const id of ["f-url", "f-user", "f-pass"]) $(id).addEventListener("input", () => { addArmed = false; updateSave(); });
  $("cam-search").addEventListener("input", () => { window.scrollTo(0, 0); filterCameras(); });
  $("cam-which").addEventListener("change", () => { window.scrollTo(0, 0); filterCameras(); });
  $("cam-list").addEventListener("click", camAction);

  const sf = $("settings-form");
  sf.addEventListener("input", () => { settingsDirty = true; });
  sf.addEventListener("submit", saveSettings);

  $("sign-out").addEventListener("click", () => signOut(false));
  $("sign-out-all").addEventListener("click", () => signOut(true));
  $("make-token").addEventListener("click", () => makeToken("metrics"));
  $("make-control-token").addEventListener("click", () => makeToken("control"));
  $("copy-token").addEventListener("click", copyToken);
}

wire();
if (/^#pair=/.test(location.hash)) route();
else resume().then((ok) => { if (!ok) $("pair-code").focus(); });
