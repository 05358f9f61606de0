import "fake-indexeddb/auto";
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";

// The suites also run on busy machines: waiting for an element may take longer than the
// library's one second without anything being wrong.
configure({ asyncUtilTimeout: 15_000 });

afterEach(() => {
  cleanup();
  window.localStorage.clear();
  delete window.__ZELVON_IPC__;
});
