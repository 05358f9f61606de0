// Shown in every window until the front end is built into dist/.
const ipc = window.__ZELVON_IPC__;
document.getElementById("window-label").textContent = ipc ? `window: ${ipc.label}` : "browser";
