// The settings view.

"use strict";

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
  f.live.checked = s.live !== false;
  f.live_cells.value = s.live_cells ?? 4;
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
  for (const input of [f.delay, f.min_interval, f.frozen_after, f.live_cells]) {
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
  values.live = f.live.checked;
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
