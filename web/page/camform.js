// The camera form: add or edit, with try-before-add.

"use strict";

// ---------------------------------------------------------------- the form

let editing = null; // the camera being edited, or null when adding
let tried = null;   // { url, ok } of the last try of this form's URL
let addArmed = false;
// The catalogue version the form was opened with: a save made against it
// is refused (409) when the list changed since, never laid over a change
// made elsewhere unseen.
let formVersion = 0;
// Where the owner was when an edit began: Save and Cancel lead back there.
let returnTo = null;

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

// The box's message as one plain sentence a person understands; the box's
// own words stay in its log ("vistaro --health", vx.log).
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
    }[code] || (code >= 500 ? "the camera's server has a fault" : "no picture");
    return "The camera answered " + code + ": " + why;
  }
  const host = hostOf(url) || "this address";
  const days = /(\d+)\s*days?\s*old/i.exec(m);
  const table = [
    [/could not find specified address|does not resolve|no such name/i, () => "The name " + host + " does not resolve"],
    [/certificate not trusted/i, () => "Certificate not trusted: the camera's HTTPS certificate is not signed by anyone the box trusts"],
    [/certificate is for another host/i, () => "Certificate is for another name than " + host],
    [/certificate expired/i, () => "Certificate expired: the camera's HTTPS certificate is out of date"],
    [/certificate not yet valid/i, () => "Certificate not yet valid: check the clocks of the box and the camera"],
    [/pinned key/i, () => "The camera's key is not the pinned one"],
    [/tls handshake failed/i, () => "The secure connection to the camera failed"],
    [/could not connect|connection refused/i, () => "Nothing answers at " + host],
    [/grew tired waiting|stopped sending/i, () => "The camera stopped sending"],
    [/time.?out|timed out|exceeded the timeout/i, () => "The camera did not answer in time"],
    [/neither gif nor jpeg|not a gif or jpeg|not a picture/i, () => "This address gives a web page, not a picture"],
    [/cannot be opened, read or created|gif file cannot be read|unsupported picture|cannot decode/i,
      () => "The camera's picture arrived broken: none of it can be shown"],
    [/out of memory/i, () => "The camera's picture is too large for the box"],
    [/too old/i, () => days ? "The camera's picture is " + days[1] + (days[1] === "1" ? " day old" : " days old") : "The camera's picture is too old"],
    [/sign-in refused|wrong user name or password/i, () => "The camera refused the user name or password"],
    [/unsupported url protocol/i, () => "The box cannot fetch this kind of address: it takes http://, https:// and rtsp://"],
    [/bad url format/i, () => "This is not a camera address the box can read"],
    [/content truncated|problem receiving/i, () => "The camera's answer broke off before the picture was whole"],
    [/too many redirects|redirect loop/i, () => "The camera sends the box round in circles"],
    [/longer than \d+ bytes/i, () => "The address is too long"],
  ];
  for (const [re, text] of table) if (re.test(m)) return text();
  return m.replace(/\.$/, "") || "The camera did not give a picture";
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
    save.textContent = "Add anyway";
    save.disabled = false;
  } else {
    save.textContent = "Add";
    save.disabled = true; // try first
  }
}

function openForm(cam) {
  const form = $("cam-form");
  editing = cam ? { id: cam.id, cam, hasPassword: /:\*\*\*@/.test(cam.url) } : null;
  formVersion = catalogue.version;
  form.reset();
  hideConflict();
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
  returnTo = cam ? { id: cam.id, y: window.scrollY } : null;
  form.hidden = false;
  form.scrollIntoView({ block: "start" });
  $("f-name").focus();
}

function closeForm() {
  $("cam-form").hidden = true;
  editing = null;
  resetTry();
  hideConflict();
  const back = returnTo;
  returnTo = null;
  if (!back) {
    $("add-camera").focus();
    return;
  }
  // Back to the row the edit began at; the list draws it once scrolled there.
  window.scrollTo(0, back.y);
  requestAnimationFrame(() => requestAnimationFrame(() => {
    const edit = document.querySelector('.cam[data-id="' + CSS.escape(back.id) + '"] button[data-act="edit"]');
    if (edit) edit.focus({ preventScroll: true });
    else $("add-camera").focus({ preventScroll: true });
  }));
}

let tryAbort = null; // the try under way, to be cancelled

async function tryCamera() {
  if (tryAbort) {
    tryAbort.abort();
    return;
  }
  const url = composedUrl();
  const text = $("try-text");
  const img = $("try-picture");
  if (!$("f-url").value.trim()) {
    say(text, "Type the camera's image URL first.", "error");
    $("f-url").focus();
    return;
  }
  const button = $("try-button");
  tryAbort = new AbortController();
  button.textContent = "Stop trying";
  img.hidden = true;
  say(text, "Waiting for the camera, through the box… (it may take up to the download time-out)", "");
  $("try-result").setAttribute("aria-busy", "true");
  try {
    const r = await api("POST", "/api/cameras/test", { url }, { signal: tryAbort.signal });
    tried = { url, ok: !!r.ok };
    if (r.ok) {
      const picture = r.picture || r.thumbnail || "";
      if (picture) {
        img.src = /^\/|^data:/.test(picture) ? picture : "/api/cameras/test/" + encodeURIComponent(picture);
        img.hidden = false;
      }
      let words = "The camera works: a picture of " + r.width + " × " + r.height + " pixels.";
      if (/picture incomplete/i.test(r.message || "")) words += " Part of it was missing, as the TV shows it.";
      say(text, words, "ok");
    } else {
      let words = humanMessage(r.message, url) + ".";
      // The stored password never comes back to the page, so a try cannot use it.
      if (url.includes(":" + KEEP + "@")) words += " To try with the password, type it again.";
      say(text, words, "error");
    }
  } catch (err) {
    tried = null;
    if (err.status === -1) say(text, "Try stopped.", "");
    else if (err.status !== 401) say(text, err.status === 400 ? humanMessage(err.message, url) + "." : err.message, "error");
  } finally {
    tryAbort = null;
    button.textContent = "Try";
    $("try-result").removeAttribute("aria-busy");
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
  if (!isFinite(f.longitude) || f.longitude < -180 || f.longitude > 180) return ["f-lon", "The longitude is a number from −180 to 180."];
  return null;
}

async function saveCamera(e, again) {
  e.preventDefault();
  const msg = $("cam-form-msg");
  const f = formFields();
  const bad = checkFields(f);
  if (bad) {
    say(msg, bad[1], "error");
    $(bad[0]).focus();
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
        await api("PATCH", "/api/cameras/" + encodeURIComponent(editing.id), change, { ifMatch: formVersion });
      announce("Saved " + f.name);
      say($("cam-msg"), "Saved “" + f.name + "”.", "ok");
    } else {
      await api("POST", "/api/cameras", f, { ifMatch: formVersion });
      announce("Added " + f.name);
      say($("cam-msg"), "Added “" + f.name + "”: the TV shows it in its next turn.", "ok");
    }
    closeForm();
  } catch (err) {
    if (err.status === 409 || err.status === 404) {
      await loadCatalogue().catch(() => {});
      if (editing && !catalogue.byId.has(editing.id)) {
        gone(msg, f);
      } else if (err.status === 409 && !/version|stale|changed|match/i.test(errorText(err.body, 409))) {
        say(msg, staleText(err), "error"); // a list file that is not whole
      } else if (editing) {
        const theirs = catalogue.byId.get(editing.id);
        const differ = changedFields(editing.cam, theirs);
        if (!differ.length && !again) {
          // Only other cameras changed: nothing of this one to weigh.
          formVersion = catalogue.version;
          editing.cam = theirs;
          return await saveCamera(e, true);
        }
        showConflict(f, theirs, differ);
      } else if (!again) {
        // Adding: a new camera collides with nothing.
        formVersion = catalogue.version;
        return await saveCamera(e, true);
      } else {
        say(msg, staleText(err) + " What you typed is kept: press Add again.", "error");
      }
    } else if (err.status === 400) {
      say(msg, humanMessage(err.message, f.url) + ".", "error");
    } else if (err.status !== 401) {
      say(msg, err.message, "error");
    }
  } finally {
    updateSave();
  }
  loadCatalogue().catch(() => {});
}

// ---------------------------------------------------------------- edits from elsewhere

const FIELD_WORDS = { name: "Name", url: "Image URL", page: "Web page", longitude: "Longitude", list: "List" };

// The fields another session changed since the form was opened.
function changedFields(was, now) {
  if (!was || !now) return [];
  return Object.keys(FIELD_WORDS).filter((k) => String(was[k] ?? "") !== String(now[k] ?? ""));
}

function gone(msg, f) {
  say(msg, "“" + (editing.cam.name || f.name) + "” was removed from the camera list meanwhile (on another phone or the TV). "
    + "What you typed is kept: Cancel, or press Add to add it anew.", "error");
  editing = null;
  formVersion = catalogue.version;
  $("cam-form-title").textContent = "Add a camera";
  tried = { url: f.url, ok: true };
}

function hideConflict() {
  const box = $("cam-conflict");
  if (box) box.hidden = true;
}

// Both values of every field changed on both sides, and the question.
function showConflict(f, theirs, differ) {
  const box = $("cam-conflict");
  const list = $("cam-conflict-list");
  list.textContent = "";
  for (const k of differ) {
    const li = el("li");
    li.append(el("strong", "", FIELD_WORDS[k] + ": "), el("span", "", "now “" + theirs[k] + "” on the box; yours “" + f[k] + "”"));
    list.append(li);
  }
  say($("cam-form-msg"), "", "");
  box.hidden = false;
  $("cam-conflict-mine").onclick = () => {
    // Laid over the change made elsewhere, knowingly.
    hideConflict();
    formVersion = catalogue.version;
    editing.cam = theirs;
    $("cam-form").requestSubmit();
  };
  $("cam-conflict-theirs").onclick = () => {
    hideConflict();
    openForm(theirs);
  };
  $("cam-conflict-mine").focus();
}

// Enter in any field saves; Escape closes the form.
function formKeys(e) {
  if (e.key === "Escape") {
    e.preventDefault();
    closeForm();
  } else if (e.key === "Enter" && e.target.tagName === "INPUT" && !e.isComposing) {
    e.preventDefault();
    if (!$("cam-save").disabled) $("cam-form").requestSubmit();
    else tryCamera();
  }
}
