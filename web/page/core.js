// The page's common ground: DOM helpers, the box's API, times in words,
// windowed lists and the confirm box. Everything goes through the box's own
// /api routes; nothing comes from another host. Names and URLs from the
// catalogue are only ever set as text.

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
      method, headers, credentials: "same-origin", cache: "no-store", signal: opts.signal,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
  } catch (e) {
    if (e && e.name === "AbortError") throw new ApiError(-1, "Cancelled", null, null);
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

// ---------------------------------------------------------------- confirm

// extra: the text of a check box offered beside the question (its state is
// read from $("confirm-tokens") once the box closes), or nothing.
function confirmBox(text, yes, extra) {
  const d = $("confirm");
  $("confirm-text").textContent = text;
  $("confirm-yes").textContent = yes || "Yes";
  $("confirm-extra").hidden = !extra;
  $("confirm-tokens").checked = false;
  $("confirm-extra-text").textContent = extra || "";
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
