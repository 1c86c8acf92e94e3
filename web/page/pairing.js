// Pairing with the code the TV shows, and resuming a session on load.

"use strict";

// ---------------------------------------------------------------- pairing

function sessionEnded() {
  if (!signedIn) return;
  signedIn = false;
  setCsrf("");
  stopEvents();
  showView("pair");
  say($("pair-msg"), "This device was signed out. Type the code the TV shows to pair again.", "error");
}

function secondsText(s) {
  s = Math.max(1, Math.round(s));
  if (s < 90) return s + (s === 1 ? " second" : " seconds");
  const m = Math.round(s / 60);
  return m + (m === 1 ? " minute" : " minutes");
}

let lockTimer = 0;

function lockedOut(seconds) {
  const msg = $("pair-msg");
  const button = $("pair-submit");
  const until = Date.now() + seconds * 1000;
  clearInterval(lockTimer);
  const tick = () => {
    const left = (until - Date.now()) / 1000;
    if (left <= 0) {
      clearInterval(lockTimer);
      button.disabled = false;
      say(msg, "You can try again now.", "");
      return;
    }
    button.disabled = true;
    say(msg, "Too many wrong codes from this device. Try again in " + secondsText(left) + ".", "error");
  };
  tick();
  lockTimer = setInterval(tick, 1000);
}

function retryAfter(err) {
  const header = err.headers && err.headers.get("Retry-After");
  if (header && /^\d+$/.test(header.trim())) return Number(header);
  const b = err.body;
  if (b && typeof b === "object") {
    for (const k of ["retry_after", "retryAfter", "seconds"]) if (typeof b[k] === "number") return b[k];
  }
  return 60;
}

async function pairWith(code, fromLink) {
  const digits = String(code).replace(/\D/g, "");
  const msg = $("pair-msg");
  signedIn = false;
  showView("pair");
  if (digits.length !== 8) {
    say(msg, "The pairing code has 8 digits, as the TV shows it: 1234-5678.", "error");
    $("pair-code").focus();
    return;
  }
  say(msg, fromLink ? "Pairing with the TV's code…" : "Pairing…", "");
  try {
    const reply = await api("POST", "/api/session", { code: digits }, { noSignIn: true });
    setCsrf(reply && reply.csrf);
    $("pair-code").value = "";
    say(msg, "", "");
    signIn();
  } catch (err) {
    if (err.status === 429) lockedOut(retryAfter(err));
    else if (err.status === 401 || err.status === 403 || err.status === 400)
      say(msg, (fromLink ? "The code in this link is not the TV's code (it may have changed). " : "That is not the code the TV shows. ")
        + (/new one/i.test(err.message) ? "After many wrong codes the TV shows a new one now: type that." : "Check the TV and type its code."), "error");
    else say(msg, err.message, "error");
    $("pair-code").focus();
  }
}

function signIn() {
  signedIn = true;
  startEvents();
  const hash = location.hash.replace(/^#/, "");
  showView(views.includes(hash) && hash !== "pair" ? hash : "now");
  announce("Paired with the TV");
}

// On load: a cookie may already hold a session. The CSRF token lives in
// this tab's storage; should it be gone, the service is asked for it.
async function resume() {
  try {
    await api("GET", "/api/state", undefined, { noSignIn: true });
  } catch (err) {
    showView("pair");
    if (err.status !== 401) say($("pair-msg"), err.message, "error");
    return false;
  }
  if (!csrf) {
    try {
      const s = await api("GET", "/api/session", undefined, { noSignIn: true });
      if (s && typeof s.csrf === "string") setCsrf(s.csrf);
    } catch (e) { /* no such route: pair again below */ }
  }
  if (!csrf) {
    showView("pair");
    say($("pair-msg"), "Type the code the TV shows to go on from this tab.", "");
    return false;
  }
  signIn();
  return true;
}
