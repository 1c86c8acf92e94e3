// Sessions and metrics tokens.

"use strict";

// ---------------------------------------------------------------- sessions and tokens

const TOKENS_KEY = "vistaro.tokens";
let tokensFromBox = false;

function localTokens() {
  try { return JSON.parse(localStorage.getItem(TOKENS_KEY) || "[]"); } catch (e) { return []; }
}

async function listTokens() {
  let list = null;
  try {
    const r = await api("GET", "/api/tokens", undefined, { noSignIn: true });
    list = Array.isArray(r) ? r : (r && Array.isArray(r.tokens) ? r.tokens : null);
    tokensFromBox = !!list;
  } catch (e) { tokensFromBox = false; }
  if (!list) list = localTokens();
  const ul = $("token-list");
  ul.textContent = "";
  if (!list.length) {
    ul.append(el("li", "hint", "No tokens yet."));
    return;
  }
  for (const t of list) {
    const li = el("li");
    const made = t.created || t.made;
    li.append(el("span", "", "Token " + t.id + (made ? ", made " + clock(made) : "")));
    const revoke = el("button", "danger", "Revoke");
    revoke.type = "button";
    revoke.setAttribute("aria-label", "Revoke token " + t.id);
    revoke.addEventListener("click", () => revokeToken(t.id));
    li.append(revoke);
    ul.append(li);
  }
}

function scrapeSnippet(token) {
  return [
    "scrape_configs:",
    "  - job_name: vistaro",
    "    metrics_path: /metrics",
    "    authorization:",
    "      type: Bearer",
    "      credentials: " + token,
    "    static_configs:",
    "      - targets: ['" + location.host + "']",
  ].join("\n");
}

async function makeToken() {
  const msg = $("token-msg");
  say(msg, "", "");
  try {
    const r = await api("POST", "/api/tokens", {});
    $("token-snippet").value = scrapeSnippet(r.token);
    $("new-token").hidden = false;
    $("token-snippet").focus();
    $("token-snippet").select();
    if (!tokensFromBox) {
      const list = localTokens().filter((t) => t.id !== r.id);
      list.push({ id: r.id, created: Math.floor(Date.now() / 1000) });
      localStorage.setItem(TOKENS_KEY, JSON.stringify(list));
    }
    say(msg, "Token " + r.id + " made. Copy the configuration now: the token is not shown again.", "ok");
  } catch (err) {
    if (err.status !== 401) say(msg, err.message, "error");
  }
  listTokens();
}

async function revokeToken(id) {
  const msg = $("token-msg");
  if (!await confirmBox("Revoke token " + id + "? A Prometheus server using it can no longer read the metrics.", "Revoke")) return;
  try {
    await api("DELETE", "/api/tokens/" + encodeURIComponent(id));
    say(msg, "Token " + id + " revoked.", "ok");
  } catch (err) {
    if (err.status === 404) say(msg, "Token " + id + " was already gone.", "ok");
    else if (err.status !== 401) { say(msg, err.message, "error"); return; }
  }
  localStorage.setItem(TOKENS_KEY, JSON.stringify(localTokens().filter((t) => t.id !== id)));
  listTokens();
}

async function copyToken() {
  const area = $("token-snippet");
  area.focus();
  area.select();
  let ok = false;
  try {
    if (navigator.clipboard && window.isSecureContext) { await navigator.clipboard.writeText(area.value); ok = true; }
  } catch (e) { ok = false; }
  if (!ok) { try { ok = document.execCommand("copy"); } catch (e) { ok = false; } }
  say($("token-msg"), ok ? "Copied." : "Select the text and copy it by hand.", ok ? "ok" : "");
}

async function signOut(all) {
  const msg = $("session-msg");
  if (all && !await confirmBox("Sign out every phone and computer paired with this TV, this one too?", "Sign out everywhere")) return;
  try {
    await api("DELETE", all ? "/api/session?all=1" : "/api/session", undefined, { noSignIn: true });
  } catch (err) {
    if (err.status !== 401) { say(msg, err.message, "error"); return; }
  }
  signedIn = false;
  setCsrf("");
  stopEvents();
  catalogue.loaded = false;
  showView("pair");
  say($("pair-msg"), all ? "Every device is signed out. Type the TV's code to pair again." : "Signed out. Type the TV's code to pair again.", "ok");
}

function enterSessions() {
  listTokens();
}
