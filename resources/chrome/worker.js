// Reports this browser's tabs to Varnick over its loopback WebSocket and applies the gains Varnick
// sends back to the tabs' pages.
"use strict";

const BRIDGE_URL = "ws://127.0.0.1:48711";
// Varnick tells the real browser from the connection itself; this is only a claim.
const BROWSER = "com.google.Chrome";
// A service worker stops after 30 s without events: traffic this often keeps it running.
const RESEND_MS = 20000;
const FIRST_RETRY_MS = 250;
const LAST_RETRY_MS = 5000;
const ALARM = "varnick-bridge";

let socket = null;
let retryMs = FIRST_RETRY_MS;
let retryTimer = null;
let lastSnapshot = "";
let snapshotTimer = null;

// tab id -> Map(port -> whether that frame holds a live microphone track)
const framePorts = new Map();
// tab id -> { gain, fadeMs } last asked for by Varnick
const tabGains = new Map();

function connect() {
  if (socket) return;
  clearTimeout(retryTimer);
  retryTimer = null;
  let ws;
  try {
    ws = new WebSocket(BRIDGE_URL);
  } catch (error) {
    scheduleReconnect();
    return;
  }
  socket = ws;
  ws.onopen = () => {
    retryMs = FIRST_RETRY_MS;
    sendSnapshot(true);
  };
  ws.onmessage = (event) => receive(event.data);
  ws.onclose = () => {
    if (socket !== ws) return;
    socket = null;
    lastSnapshot = "";
    scheduleReconnect();
  };
}

function scheduleReconnect() {
  if (retryTimer) return;
  retryTimer = setTimeout(() => {
    retryTimer = null;
    connect();
  }, retryMs);
  retryMs = Math.min(retryMs * 2, LAST_RETRY_MS);
}

function receive(data) {
  let message;
  try {
    message = JSON.parse(data);
  } catch (error) {
    return;
  }
  if (!message || message.type !== "gain" || !Number.isInteger(message.tabId)) return;
  const gain = Math.min(1, Math.max(0, Number(message.gain)));
  if (!Number.isFinite(gain)) return;
  const fadeMs = Number.isInteger(message.fadeMs) && message.fadeMs > 0 ? message.fadeMs : 0;
  tabGains.set(message.tabId, { gain, fadeMs });
  for (const port of framePorts.get(message.tabId)?.keys() ?? []) port.postMessage({ gain, fadeMs });
}

function hostOf(url) {
  try {
    return new URL(url).hostname;
  } catch (error) {
    return "";
  }
}

function micOf(tabId) {
  for (const mic of framePorts.get(tabId)?.values() ?? []) {
    if (mic) return true;
  }
  return false;
}

async function sendSnapshot(force) {
  if (!socket || socket.readyState !== WebSocket.OPEN) return;
  const tabs = await chrome.tabs.query({});
  const message = JSON.stringify({
    type: "tabs",
    browser: BROWSER,
    tabs: tabs
      .filter((tab) => Number.isInteger(tab.id) && tab.id >= 0)
      .map((tab) => ({
        id: tab.id,
        title: tab.title ?? "",
        host: hostOf(tab.url ?? tab.pendingUrl ?? ""),
        audible: tab.audible === true,
        mic: micOf(tab.id),
        windowId: tab.windowId,
        active: tab.active === true,
      })),
  });
  if (!force && message === lastSnapshot) return;
  if (!socket || socket.readyState !== WebSocket.OPEN) return;
  lastSnapshot = message;
  socket.send(message);
}

// Several tab events arrive together (a tab opening sends three or four): one snapshot for them all.
function tabsChanged() {
  if (snapshotTimer) return;
  snapshotTimer = setTimeout(() => {
    snapshotTimer = null;
    sendSnapshot(false);
  }, 50);
}

chrome.tabs.onCreated.addListener(tabsChanged);
chrome.tabs.onUpdated.addListener(tabsChanged);
chrome.tabs.onActivated.addListener(tabsChanged);
chrome.tabs.onAttached.addListener(tabsChanged);
chrome.tabs.onDetached.addListener(tabsChanged);
chrome.tabs.onReplaced.addListener(tabsChanged);
chrome.tabs.onRemoved.addListener((tabId) => {
  framePorts.delete(tabId);
  tabGains.delete(tabId);
  tabsChanged();
});

chrome.runtime.onConnect.addListener((port) => {
  const tabId = port.sender?.tab?.id;
  if (port.name !== "varnick-frame" || !Number.isInteger(tabId)) return;
  if (!framePorts.has(tabId)) framePorts.set(tabId, new Map());
  framePorts.get(tabId).set(port, false);
  const current = tabGains.get(tabId);
  if (current) port.postMessage({ gain: current.gain, fadeMs: 0 });
  port.onMessage.addListener((message) => {
    const frames = framePorts.get(tabId);
    if (!frames || typeof message?.mic !== "boolean") return;
    frames.set(port, message.mic);
    tabsChanged();
  });
  // a frame that goes away (closed, navigated) takes its microphone with it
  port.onDisconnect.addListener(() => {
    const frames = framePorts.get(tabId);
    if (!frames) return;
    frames.delete(port);
    if (frames.size === 0) framePorts.delete(tabId);
    tabsChanged();
  });
});

setInterval(() => sendSnapshot(true), RESEND_MS);

// The alarm wakes a stopped worker, which then finds Varnick again.
chrome.alarms.create(ALARM, { periodInMinutes: 0.5 });
chrome.alarms.onAlarm.addListener((alarm) => {
  if (alarm.name !== ALARM) return;
  if (socket) sendSnapshot(true);
  else connect();
});
chrome.runtime.onStartup.addListener(connect);
chrome.runtime.onInstalled.addListener(connect);

connect();
