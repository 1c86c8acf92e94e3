// Now showing: the TV's picture, its captions and the remote.

"use strict";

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
  // No picture: a dark frame that says so, never a broken-image icon.
  img.onload = () => { img.dataset.seq = String(pictureSeq); img.hidden = false; $("tv-none").hidden = true; done(); };
  img.onerror = () => {
    img.hidden = true;
    $("tv-none").hidden = false;
    $("tv-caption").textContent = boxIsEmpty() ? "The TV waits for its first camera." : "No picture on the TV yet.";
    done();
  };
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
  $("tv-caption").textContent = caption || (boxIsEmpty() ? "The TV waits for its first camera." : "Waiting for the TV's picture…");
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
