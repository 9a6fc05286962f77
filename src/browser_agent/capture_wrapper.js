(() => {
  const sessionId = __SESSION_ID__;
  const token = __CAPTURE_ID__;
  const chunkSize = 1600;
  const handler = window.webkit.messageHandlers[__HANDLER__];
  const toBase64Url = (value) => {
    const bytes = new TextEncoder().encode(value);
    let binary = "";
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
  };
  // Every chunk goes out at once: the handler files them by index, so order
  // and a page leaving afterwards do not matter.
  const send = (encoded) => {
    const chunks = [];
    for (let i = 0; i < encoded.length; i += chunkSize) chunks.push(encoded.slice(i, i + chunkSize));
    if (!chunks.length) chunks.push("");
    chunks.forEach((payload, index) => handler.postMessage({ token, session: sessionId, index, total: chunks.length, payload }));
  };
  let encoded;
  try {
    const facts = __CAPTURE_SCRIPT__;
    encoded = toBase64Url(JSON.stringify(facts || {}));
  } catch (error) {
    encoded = toBase64Url(JSON.stringify({
      title: document.title || null,
      url: location.href,
      visibleText: "",
      captureError: (error && error.message) || "capture_failed",
    }));
  }
  send(encoded);
})()
