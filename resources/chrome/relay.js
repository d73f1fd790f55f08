// Carries a frame's microphone state from page.js to the worker and the tab's gain back: page.js
// runs in the page's own world, which cannot reach the extension.
"use strict";

(() => {
  const FROM_PAGE = "varnick-page";
  const TO_PAGE = "varnick-extension";
  let port = null;
  let mic = false;

  function connect() {
    try {
      port = chrome.runtime.connect({ name: "varnick-frame" });
    } catch (error) {
      // the extension was reloaded or removed: this frame stays as it is
      port = null;
      return;
    }
    port.onMessage.addListener((message) => {
      if (typeof message?.gain === "number")
        window.postMessage({ source: TO_PAGE, gain: message.gain, fadeMs: message.fadeMs }, "*");
    });
    // a stopped worker drops its ports: connect again, which starts it, and tell it the state anew
    port.onDisconnect.addListener(() => {
      port = null;
      setTimeout(connect, 100);
    });
    if (mic) port.postMessage({ mic });
  }

  window.addEventListener("message", (event) => {
    if (event.source !== window || event.data?.source !== FROM_PAGE || typeof event.data.mic !== "boolean") return;
    mic = event.data.mic;
    port?.postMessage({ mic });
  });

  connect();
})();
