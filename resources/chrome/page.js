// Runs in the page's own world before its scripts: tells relay.js whether this frame holds a live
// microphone track, and lowers the frame's sound to the gain relay.js passes on. The two talk over a
// MessageChannel whose port relay.js hands over before any of the page's scripts run; nothing the
// page can post reaches it.
"use strict";

(() => {
  const PORT_EVENT = "varnick-port";
  const READY_EVENT = "varnick-page-ready";
  const STEP_MS = 20;

  // The page's scripts run after this one and may replace any global or prototype member: what the
  // microphone report relies on is taken now and called without looking anything up again.
  const uncurry = Function.prototype.bind.bind(Function.prototype.call);
  const getter = (prototype, name) => uncurry(Object.getOwnPropertyDescriptor(prototype, name).get);
  const listen = uncurry(EventTarget.prototype.addEventListener);
  const unlisten = uncurry(EventTarget.prototype.removeEventListener);
  const dispatch = uncurry(EventTarget.prototype.dispatchEvent);
  const preventDefault = uncurry(Event.prototype.preventDefault);
  const stopImmediatePropagation = uncurry(Event.prototype.stopImmediatePropagation);
  const portsOf = getter(MessageEvent.prototype, "ports");
  const dataOf = getter(MessageEvent.prototype, "data");
  const postToPort = uncurry(MessagePort.prototype.postMessage);
  const trackKind = getter(MediaStreamTrack.prototype, "kind");
  const trackState = getter(MediaStreamTrack.prototype, "readyState");
  const audioTracksOf = uncurry(MediaStream.prototype.getAudioTracks);
  const then = uncurry(Promise.prototype.then);
  const setAdd = uncurry(Set.prototype.add);
  const setHas = uncurry(Set.prototype.has);
  const setDelete = uncurry(Set.prototype.delete);
  const setForEach = uncurry(Set.prototype.forEach);

  let port = null;

  // --- microphone: no browser API tells it, so the frame's own capture calls are watched. Only
  // tracks the browser itself handed out count, and only while the browser says they are live.
  const micTracks = new Set();
  let reportedMic = false;

  function holdsLiveTrack() {
    let live = false;
    setForEach(micTracks, (track) => {
      if (trackState(track) === "live") live = true;
      else setDelete(micTracks, track);
    });
    return live;
  }

  function reportMic() {
    const mic = holdsLiveTrack();
    if (mic === reportedMic) return;
    reportedMic = mic;
    if (port) postToPort(port, mic);
  }

  function watchTrack(track) {
    if (trackKind(track) !== "audio" || trackState(track) !== "live" || setHas(micTracks, track)) return;
    setAdd(micTracks, track);
    listen(track, "ended", reportMic);
    reportMic();
  }

  function watchStream(stream) {
    const tracks = audioTracksOf(stream);
    for (let i = 0; i < tracks.length; i++) watchTrack(tracks[i]);
  }

  const getUserMedia = MediaDevices.prototype.getUserMedia;
  if (getUserMedia) {
    const capture = uncurry(getUserMedia);
    MediaDevices.prototype.getUserMedia = function (constraints) {
      return then(capture(this, constraints), (stream) => {
        watchStream(stream);
        return stream;
      });
    };
  }
  // a track the page stops itself fires no "ended"
  const stopTrack = uncurry(MediaStreamTrack.prototype.stop);
  MediaStreamTrack.prototype.stop = function () {
    stopTrack(this);
    if (setHas(micTracks, this)) reportMic();
  };
  const cloneTrack = uncurry(MediaStreamTrack.prototype.clone);
  MediaStreamTrack.prototype.clone = function () {
    const copy = cloneTrack(this);
    if (setHas(micTracks, this)) watchTrack(copy);
    return copy;
  };

  // --- gain: every connection to a context's speakers goes through one GainNode of that context
  let tabGain = 1;
  const contextGains = new Map();
  const connect = AudioNode.prototype.connect;
  const disconnect = AudioNode.prototype.disconnect;

  function isSpeakers(node) {
    return node instanceof AudioDestinationNode && node.context instanceof AudioContext;
  }

  // null where the context takes no new node (closed): the connection is then left as the page made it
  function gainOf(context) {
    let node = contextGains.get(context);
    if (!node) {
      try {
        node = new GainNode(context, { gain: tabGain });
        connect.call(node, context.destination);
      } catch (error) {
        return null;
      }
      contextGains.set(context, node);
      context.addEventListener("statechange", () => {
        if (context.state === "closed") contextGains.delete(context);
      });
    }
    return node;
  }

  AudioNode.prototype.connect = function (destination, ...rest) {
    const gain = isSpeakers(destination) ? gainOf(destination.context) : null;
    if (!gain) return connect.call(this, destination, ...rest);
    connect.call(this, gain, ...rest);
    return destination;
  };
  AudioNode.prototype.disconnect = function (destination, ...rest) {
    const gain = isSpeakers(destination) ? contextGains.get(destination.context) : null;
    if (!gain) return disconnect.call(this, ...arguments);
    return disconnect.call(this, gain, ...rest);
  };

  // Ramps from the value the parameter has now: without that anchor the ramp starts from its last
  // scheduled event and jumps.
  function ramp(node, gain, fadeMs) {
    const param = node.gain;
    const now = node.context.currentTime;
    const current = param.value;
    param.cancelScheduledValues(0);
    param.setValueAtTime(current, now);
    if (fadeMs > 0) param.linearRampToValueAtTime(gain, now + fadeMs / 1000);
    else param.setValueAtTime(gain, now);
  }

  // --- media elements: through a GainNode of their own context where Web Audio may hear them,
  // else by their volume; untouched until the tab is first lowered
  const mediaElements = new Set();
  const routed = new WeakSet();
  const volumeBase = new WeakMap();
  let mediaContext = null;

  function canRoute(element) {
    if (element.srcObject || element.crossOrigin !== null) return true;
    try {
      const url = new URL(element.currentSrc, location.href);
      return url.protocol === "blob:" || url.protocol === "data:" || url.origin === location.origin;
    } catch (error) {
      return false;
    }
  }

  function route(element) {
    if (routed.has(element)) return true;
    if (!canRoute(element)) return false;
    // a context the autoplay policy holds back would silence the element
    mediaContext ??= new AudioContext();
    if (mediaContext.state !== "running") {
      mediaContext.resume().catch(() => {});
      return false;
    }
    try {
      const source = mediaContext.createMediaElementSource(element);
      connect.call(source, gainOf(mediaContext));
      routed.add(element);
      return true;
    } catch (error) {
      return false;
    }
  }

  function stepVolume(element, gain, fadeMs) {
    if (!volumeBase.has(element)) volumeBase.set(element, element.volume);
    const base = volumeBase.get(element);
    const from = element.volume;
    const to = base * gain;
    const steps = Math.max(1, Math.round(fadeMs / STEP_MS));
    for (let i = 1; i <= steps; i++) {
      setTimeout(() => {
        element.volume = Math.min(1, Math.max(0, from + ((to - from) * i) / steps));
      }, (i - 1) * STEP_MS);
    }
  }

  // an element once lowered by its volume stays so: routing it later would lower it twice
  function applyToElement(element, fadeMs) {
    if (tabGain === 1 && !routed.has(element) && !volumeBase.has(element)) return;
    if (volumeBase.has(element) || !route(element)) stepVolume(element, tabGain, fadeMs);
  }

  function noteElement(element) {
    if (!(element instanceof HTMLMediaElement)) return;
    mediaElements.add(element);
    applyToElement(element, 0);
  }

  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    noteElement(this);
    return play.call(this);
  };
  // elements that start by their autoplay attribute never call play()
  document.addEventListener("play", (event) => noteElement(event.target), true);

  function setGain(gain, fadeMs) {
    tabGain = gain;
    for (const node of contextGains.values()) ramp(node, gain, fadeMs);
    for (const element of mediaElements) {
      if (!routed.has(element)) applyToElement(element, fadeMs);
    }
  }

  function receive(event) {
    const message = dataOf(event);
    if (typeof message?.gain !== "number") return;
    const gain = Math.min(1, Math.max(0, message.gain));
    const fadeMs = Number.isFinite(message.fadeMs) ? Math.max(0, message.fadeMs) : 0;
    setGain(gain, fadeMs);
  }

  // --- the channel: relay.js offers its port when it runs; when it ran first, it offers it again
  // as soon as this script says it is ready. Either way it happens before the page's scripts run.
  function takePort(event) {
    const ports = portsOf(event);
    if (port || ports.length !== 1) return;
    port = ports[0];
    preventDefault(event);
    stopImmediatePropagation(event);
    unlisten(window, PORT_EVENT, takePort, true);
    port.onmessage = receive;
    if (reportedMic) postToPort(port, true);
  }
  listen(window, PORT_EVENT, takePort, true);
  dispatch(window, new Event(READY_EVENT));
})();
