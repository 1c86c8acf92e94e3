// Finding a camera on the network: the box searches (ONVIF WS-Discovery),
// signs in to the camera chosen and lists its pictures; the one picked
// fills the add form, and Try and Add go on as for any camera. The page
// only asks the box; names from the network are only ever set as text.
// Uses api, $, el and say of core.js, resetTry of camform.js.
"use strict";

const onvif = { device: null, searching: false };

function onvifSay(text, kind) {
  say($("onvif-msg"), text, kind);
}

async function onvifSearch() {
  if (onvif.searching) return;
  onvif.searching = true;
  const list = $("onvif-devices");
  list.replaceChildren();
  $("onvif-search").disabled = true;
  onvifSay("Searching this network for cameras… (a few seconds)", "");
  try {
    const r = await api("POST", "/api/onvif/discover", {});
    const devices = Array.isArray(r.devices) ? r.devices : [];
    devices.sort((a, b) => (a.name || "").localeCompare(b.name || "") || String(a.address).localeCompare(String(b.address)));
    for (const d of devices) {
      const b = el("button", "onvif-device");
      b.type = "button";
      const name = d.name || "Unnamed camera";
      b.append(el("span", "", name + " at " + d.address));
      const more = [d.hardware, d.known ? "already in your list" : ""].filter(Boolean).join(", ");
      if (more) b.append(el("span", "hint", more));
      b.addEventListener("click", () => onvifChoose({ xaddr: d.xaddr, name: d.name || "", label: name + " at " + d.address }));
      const li = el("li");
      li.append(b);
      list.append(li);
    }
    if (devices.length)
      onvifSay("Found " + devices.length + (devices.length === 1 ? " camera" : " cameras") +
               ". Choose one, or type an address below.", "ok");
    else
      onvifSay("No camera answered the search. A camera that does not answer can still be reached by its address: type it below.", "");
  } catch (err) {
    if (err.status !== 401) onvifSay(err.message, "error");
  } finally {
    onvif.searching = false;
    $("onvif-search").disabled = false;
  }
}

function onvifChoose(device) {
  onvif.device = device;
  $("onvif-chosen").textContent = "Sign in to " + device.label + " with the user name and password set on the camera.";
  $("onvif-signin").hidden = false;
  $("onvif-profiles").hidden = true;
  $("onvif-profiles").replaceChildren();
  $("onvif-user").focus();
}

function onvifManual(e) {
  e.preventDefault();
  const typed = $("onvif-addr").value.trim();
  if (!typed) {
    onvifSay("Type the camera's address first.", "error");
    $("onvif-addr").focus();
    return;
  }
  onvifChoose({ xaddr: typed, name: "", label: typed });
}

function onvifSizeText(p) {
  const parts = [];
  if (p.encoding) parts.push(p.encoding);
  if (p.width && p.height) parts.push(p.width + " × " + p.height);
  return parts.join(", ");
}

async function onvifList(e) {
  e.preventDefault();
  if (!onvif.device) return;
  const button = $("onvif-list-button");
  const box = $("onvif-profiles");
  button.disabled = true;
  box.hidden = true;
  box.replaceChildren();
  onvifSay("Signing in to the camera through the box…", "");
  const user = $("onvif-user").value;
  const password = $("onvif-pass").value;
  try {
    const r = await api("POST", "/api/onvif/profiles", { xaddr: onvif.device.xaddr, user, password });
    const profiles = Array.isArray(r.profiles) ? r.profiles : [];
    for (const p of profiles) {
      const row = el("div", "onvif-profile");
      row.setAttribute("role", "listitem");
      const size = onvifSizeText(p);
      row.append(el("p", "", (p.name || p.token) + (size ? ": " + size : "")));
      const actions = el("div", "actions");
      for (const [url, word] of [[p.snapshot_url, "snapshot"], [p.stream_url, "stream"]]) {
        if (!url) continue;
        const b = el("button", word === "snapshot" ? "primary" : "", "Use its " + word);
        b.type = "button";
        b.dataset.kind = word;
        b.setAttribute("aria-label", "Use its " + word + " (" + (p.name || p.token) + ")");
        b.addEventListener("click", () => onvifUse(p, url, user, password));
        actions.append(b);
      }
      if (!actions.childElementCount) actions.append(el("span", "hint", "The camera gives no address for this one."));
      row.append(actions);
      box.append(row);
    }
    box.hidden = false;
    const d = r.device || {};
    const who = [d.maker, d.model].filter(Boolean).join(" ") || "the camera";
    onvifSay("Signed in to " + who + ". Choose a picture: a snapshot is a still picture, a stream the live video.", "ok");
    const first = box.querySelector("button");
    if (first) first.focus();
  } catch (err) {
    if (err.status !== 401) onvifSay(err.message, "error");
  } finally {
    button.disabled = false;
  }
}

function onvifUse(profile, url, user, password) {
  $("f-url").value = url;
  $("f-user").value = user;
  $("f-pass").value = password;
  if (!$("f-name").value.trim()) $("f-name").value = onvif.device.name || profile.name || "";
  onvifClose();
  resetTry();
  say($("cam-form-msg"), "Filled in from the camera: press Try, then Add.", "ok");
  $("try-button").focus();
}

function onvifOpen() {
  const dialog = $("onvif");
  onvif.device = null;
  $("onvif-signin").hidden = true;
  $("onvif-profiles").hidden = true;
  $("onvif-pass").value = "";
  dialog.showModal();
  onvifSearch();
}

function onvifClose() {
  // The password stays in the add form only.
  $("onvif-pass").value = "";
  $("onvif").close();
  $("onvif-open").focus();
}

document.addEventListener("DOMContentLoaded", () => {
  $("onvif-open").addEventListener("click", onvifOpen);
  $("onvif-close").addEventListener("click", onvifClose);
  $("onvif-search").addEventListener("click", onvifSearch);
  $("onvif-manual").addEventListener("submit", onvifManual);
  $("onvif-signin").addEventListener("submit", onvifList);
  $("onvif").addEventListener("close", () => { $("onvif-pass").value = ""; });
});
