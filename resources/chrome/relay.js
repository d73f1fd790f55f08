// Carries a frame's microphone state from page.js to the worker and the tab's gain back: page.js
// runs in the page's own world, which cannot reach the extension. The two talk over a private
// MessageChannel, never over window messages, which any script of the page could post.
"use strict";

(() => {
  const PORT_EVENT = "varnick-port";
  const READY_EVENT = "varnick-page-ready";
  const channel = new MessageChannel();
  const page = channel.port1;
  let port = null;
  let mic = false;

  // Offers page.js its end of the channel; true when page.js took it. Both scripts run before the
  // page's scripts, so no listener of the page can be there to take it instead.
  function handOver() {
    return !window.dispatchEvent(new MessageEvent(PORT_EVENT, { cancelable: true, ports: [channel.port2] }));
  }

  // page.js runs first and takes the port at once; should this script have run first, page.js says
  // it is ready as the first thing it does, and only that first call is answered.
  if (!handOver()) {
    const answer = () => {
      window.removeEventListener(READY_EVENT, answer, true);
      handOver();
    };
    window.addEventListener(READY_EVENT, answer, true);
  }

  page.onmessage = (event) => {
    if (typeof event.data !== "boolean") return;
    mic = event.data;
    port?.postMessage({ mic });
  };

  function connect() {
    try {
      port = chrome.runtime.connect({ name: "varnick-frame" });
    } catch (error) {
      // the extension was reloaded or removed: this frame stays as it is
      port = null;
      return;
    }
    port.onMessage.addListener((message) => {
      if (typeof message?.gain === "number") page.postMessage({ gain: message.gain, fadeMs: message.fadeMs });
    });
    // a stopped worker drops its ports: connect again, which starts it, and tell it the state anew
    port.onDisconnect.addListener(() => {
      port = null;
      setTimeout(connect, 100);
    });
    if (mic) port.postMessage({ mic });
  }

  connect();
})();
