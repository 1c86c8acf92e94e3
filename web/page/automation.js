// Home automation: the MQTT field of the settings view, and what a control
// token is for in the sessions view.

"use strict";

// ---------------------------------------------------------------- MQTT settings

const MQTT_STATES = {
  off: "Off.",
  connecting: "Connecting…",
  connected: "Connected.",
  refused: "The broker refused the user name or password.",
  failed: "Not connected.",
};

function showMqttSettings(s) {
  const f = $("settings-form").elements;
  const m = (s && s.mqtt) || {};
  f.mqtt_url.value = m.url || "";
  f.mqtt_id.value = m.id || "";
  f.mqtt_id.placeholder = m.box || "";
  f.mqtt_discovery.value = m.discovery || "homeassistant";
  showMqttStatus(m);
}

function showMqttStatus(m) {
  const st = m.status || {};
  const words = MQTT_STATES[st.state] || "";
  const detail = st.state === "connected" || st.state === "off" ? "" : (st.message || "");
  say($("mqtt-status"), words + (detail ? " " + detail : ""), st.state === "refused" || st.state === "failed" ? "error" : "");
  // A connection on its way, or down: its state again in a few seconds,
  // while the settings are on screen.
  clearTimeout(mqttStatusTimer);
  if ((m.url && st.state !== "connected") || st.state === "connecting")
    mqttStatusTimer = setTimeout(refreshMqttStatus, 2000);
}

let mqttStatusTimer = 0;

async function refreshMqttStatus() {
  if ($("view-settings").hidden) return;
  try {
    const s = await api("GET", "/api/settings", undefined, { noSignIn: true });
    if (!$("view-settings").hidden) showMqttStatus((s && s.mqtt) || {});
  } catch (e) { /* signed out or away: the next visit shows it */ }
}

// The MQTT part of a settings change, or null when nothing changed. The URL
// shows its password as ***: sent back so, the box keeps the stored one.
function mqttChange(f, now) {
  const m = (now && now.mqtt) || {};
  const url = f.mqtt_url.value.trim();
  const out = {};
  if (url !== (m.url || "")) out.url = url;
  if (f.mqtt_id.value.trim() !== (m.id || "")) out.id = f.mqtt_id.value.trim();
  if (f.mqtt_discovery.value.trim() !== (m.discovery || "homeassistant")) out.discovery = f.mqtt_discovery.value.trim();
  if (url && !/^mqtts?:\/\/[^\s/]+$/.test(url.replace(/#pin-sha256=[A-Za-z0-9+/=]+$/, "")))
    return { error: "The broker's address: mqtt://HOST:PORT or mqtts://HOST:PORT, with USER:PASSWORD@ before the host when it asks." };
  return Object.keys(out).length ? out : null;
}

// ---------------------------------------------------------------- control tokens

function controlSnippet(token) {
  const base = location.protocol + "//" + location.host;
  return [
    "# Show a camera for a minute:",
    "curl -H 'Authorization: Bearer " + token + "' -H 'Content-Type: application/json' \\",
    "  -d '{\"camera\":\"CAMERA_ID\",\"seconds\":60}' " + base + "/api/show",
    "",
    "# Home Assistant, configuration.yaml:",
    "rest_command:",
    "  vistaro_show:",
    "    url: " + base + "/api/show",
    "    method: post",
    "    headers:",
    "      Authorization: Bearer " + token,
    "    content_type: application/json",
    "    payload: '{\"camera\": \"{{ camera }}\", \"seconds\": {{ seconds | default(60) }}}'",
  ].join("\n");
}
