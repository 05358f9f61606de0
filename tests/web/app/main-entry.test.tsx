import { waitFor } from "@testing-library/react";
import { expect, it, vi } from "vitest";

// A root that fails in its own effects, as one whose stored data cannot even be read does.
vi.mock("../../../web/app/app-root", async () => {
  const { useLayoutEffect } = await import("react");
  return {
    AppRoot: () => {
      useLayoutEffect(() => {
        throw new DOMException("The operation is insecure.", "SecurityError");
      }, []);
      return null;
    },
  };
});

it("shows the notice in the interface language, not a blank window, when the page root itself fails", async () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  localStorage.setItem("zelvon:app_language", "en");
  const container = document.createElement("div");
  container.id = "root";
  document.body.append(container);
  await import("../../../web/main");
  await waitFor(() => expect(container.querySelector('[role="alert"]')?.textContent).toContain("Part of this window could not be shown."));
});
