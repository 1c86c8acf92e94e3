// The settings view.

"use strict";

// ---------------------------------------------------------------- settings

let settingsDirty = false;
let settingsNow = {};

// Durations in the units people use: the largest unit the stored seconds
// are a whole number of, and ranges that make sense for each.
const DURATIONS = {
  delay: { longest: 86400, words: "up to 24 hours" },
  min_interval: { longest: 86400, words: "up to 24 hours" },
  frozen_after: { longest: 30 * 86400, words: "up to 30 days" },
};
const UNIT_WORDS = { 1: "seconds", 60: "minutes", 3600: "hours", 86400: "days" };

function showDuration(f, name, seconds) {
  const n = Number(seconds);
  let unit = 1;
  if (isFinite(n) && n > 0)
    for (const u of [86400, 3600, 60]) if (n % u === 0) { unit = u; break; }
  f[name + "_unit"].value = String(unit);
  f[name].value = isFinite(n) ? String(n / unit) : "";
}

// The seconds a duration field says, or a sentence saying what is wrong.
function readDuration(f, name) {
  const v = f[name].value.trim();
  const unit = Number(f[name + "_unit"].value);
  const n = Number(v);
  const label = document.querySelector("label[for='" + f[name].id + "']").firstChild.textContent.trim();
  if (v === "" || !Number.isInteger(n) || n < 0)
    return { error: label + ": a whole number of " + UNIT_WORDS[unit] + ", " + DURATIONS[name].words + "." };
  if (n * unit > DURATIONS[name].longest)
    return { error: label + ": at most " + DURATIONS[name].words.replace(/^up to /, "") + "." };
  return { seconds: n * unit };
}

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
  showDuration(f, "delay", s.delay);
  f.grid.value = String(s.grid ?? 1);
  showDuration(f, "min_interval", s.min_interval);
  showDuration(f, "frozen_after", s.frozen_after);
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
  showMqttSettings(s);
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
  const values = {};
  for (const name of Object.keys(DURATIONS)) {
    const d = readDuration(f, name);
    if (d.error) {
      say(msg, d.error, "error");
      f[name].focus();
      return;
    }
    values[name] = d.seconds;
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
  const mqtt = mqttChange(f, settingsNow);
  if (mqtt && mqtt.error) {
    say(msg, mqtt.error, "error");
    f.mqtt_url.focus();
    return;
  }
  if (mqtt) change.mqtt = mqtt;
  if (!Object.keys(change).length) { say(msg, "Nothing to save: these are the settings in use.", "ok"); return; }
  if (await patchSettings(change, msg)) {
    say(msg, "Saved. The TV uses the new settings now.", "ok");
    await loadSettings();
  }
}

function enterSettings() {
  if (!settingsDirty) loadSettings();
}
