// The camera form: add or edit, with try-before-add.

"use strict";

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
