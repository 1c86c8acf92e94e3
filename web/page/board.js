// The health board: every camera's state and its last 24 hours.

"use strict";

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
  // Times under the strip: phones have no tooltips.
  const axis = el("div", "axis");
  axis.setAttribute("aria-hidden", "true");
  for (let i = 0; i < 5; ++i) axis.append(el("span"));
  row.append(name, info, message, strip, axis);
  row._parts = { nameText, info, message, strip, axis };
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
  p.message.textContent = hl.message && hl.state !== "showing" && hl.state !== "inactive"
    ? "Why: " + humanMessage(hl.message, cam.url) + "." : "";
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
  // The hours the strip's cells stand for: the last one is the current hour.
  const hour = new Date();
  hour.setMinutes(0, 0, 0);
  p.axis.childNodes.forEach((label, i) => {
    label.textContent = i === 4 ? "now"
      : new Date(hour.getTime() - (23 - i * 6) * 3600000).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit", hour12: false });
  });
  p.strip.setAttribute("aria-label", "Last 24 hours: " + ["good", "some", "bad", "none"]
    .filter((k) => tally[k]).map((k) => tally[k] + " " + (tally[k] === 1 ? "hour " : "hours ") + CELL_WORD[k]).join(", "));
}

const STATE_ORDER = { failing: 0, frozen: 1, waiting: 2, night: 3, showing: 4, inactive: 5 };

function showHealth() {
  const all = catalogue.active.concat(catalogue.inactive);
  const counts = { showing: 0, failing: 0, frozen: 0, waiting: 0, night: 0, inactive: 0 };
  const keyed = all.map((c) => {
    const hl = healthOf(c);
    if (counts[hl.state] !== undefined) counts[hl.state]++;
    return { c, order: STATE_ORDER[hl.state] ?? 5, since: toMs(hl.since) || toMs(hl.firstHour) || Infinity };
  });
  keyed.sort((a, b) => a.order - b.order || a.since - b.since);
  $("n-showing").textContent = counts.showing;
  $("n-failing").textContent = counts.failing;
  $("n-frozen").textContent = counts.frozen;
  $("n-waiting").textContent = counts.waiting;
  $("n-night").textContent = counts.night;
  $("n-inactive").textContent = counts.inactive;
  healthList.setItems(keyed.map((k) => k.c));
}

function enterHealth() {
  if (!healthList) healthList = new WindowedList($("health-list"), "--hrow-h", makeHealthRow, fillHealthRow);
  if (catalogue.loaded) showHealth();
  loadCatalogue().catch(() => {});
}
