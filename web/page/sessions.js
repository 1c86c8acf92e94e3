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
    const used = t.last_used ? "last used " + clock(t.last_used) : (tokensFromBox ? "never used" : "");
    const scope = t.scope === "control" ? "control" : "metrics";
    li.append(el("span", "", "Token " + t.id + " (" + scope + ")" + (made ? ", made " + clock(made) : "") + (used ? ", " + used : "")));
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

async function makeToken(scope) {
  const msg = $("token-msg");
  say(msg, "", "");
  try {
    const r = await api("POST", "/api/tokens", { scope });
    $("token-snippet").value = scope === "control" ? controlSnippet(r.token) : scrapeSnippet(r.token);
    $("new-token").hidden = false;
    $("token-snippet").focus();
    $("token-snippet").select();
    if (!tokensFromBox) {
      const list = localTokens().filter((t) => t.id !== r.id);
      list.push({ id: r.id, created: Math.floor(Date.now() / 1000), scope });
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
  if (!await confirmBox("Revoke token " + id + "? Whatever uses it (a Prometheus server, a home-automation hub) is refused from now on.", "Revoke")) return;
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

// Metrics tokens are not sessions: signing out everywhere leaves them, unless
// the box is asked to revoke them too (a token that may have leaked).
async function revokeEveryToken() {
  const r = await api("GET", "/api/tokens");
  for (const t of (r && r.tokens) || []) {
    try { await api("DELETE", "/api/tokens/" + encodeURIComponent(t.id)); } catch (err) { if (err.status !== 404) throw err; }
  }
  localStorage.removeItem(TOKENS_KEY);
}

async function signOut(all) {
  const msg = $("session-msg");
  if (all && !await confirmBox("Sign out every phone and computer paired with this TV, this one too? Metrics tokens are not sessions and keep working.",
    "Sign out everywhere", "Revoke every metrics token too")) return;
  if (all && $("confirm-tokens").checked) {
    try { await revokeEveryToken(); } catch (err) {
      if (err.status !== 401) { say(msg, "The tokens were not all revoked: " + err.message + ". Nobody was signed out.", "error"); return; }
    }
  }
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
  say($("pair-msg"), all ? "Every device is signed out. To pair again, press Info on the TV's remote for a code." : "Signed out. To pair again, press Info on the TV's remote for a code.", "ok");
}

function enterSessions() {
  listTokens();
}
