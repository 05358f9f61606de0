import { render } from "@testing-library/react";
import { expect, it, vi } from "vitest";
import type { HistoryItem } from "../../../web/core/history";
import { idleRecordingState } from "../../../web/core/recording-state";
import { defaultSettings, type Settings } from "../../../web/core/settings";
import { TooltipProvider } from "../../../web/core/ui/tooltip";
import { DashboardWindow, type DashboardWindowProps } from "../../../web/dashboard/dashboard-window";

// Each feed entry names its language through this lookup: its calls count the entries rendered.
const named = vi.hoisted(() => ({ count: 0 }));
vi.mock("../../../web/core/languages", async (importOriginal) => {
  const real = await importOriginal<typeof import("../../../web/core/languages")>();
  return {
    ...real,
    languageName: (code: string) => {
      named.count += 1;
      return real.languageName(code);
    },
  };
});

const entries = (count: number): HistoryItem[] =>
  Array.from({ length: count }, (_, i) => ({
    id: `h${i}`,
    timestamp: Date.UTC(2026, 0, 1, 9, i),
    rawText: `raw ${i}`,
    cleanText: `Entry ${i}`,
    durationMs: 1000,
    wordCount: 2,
    hasAudio: false,
    detectedLanguage: "en",
  }));

it("a change of the recording status re-renders the dashboard but none of the feed's 100 entries", () => {
  const { cancelUndoUntil: _unused, ...recording } = idleRecordingState;
  void _unused;
  const props: DashboardWindowProps = {
    ...recording,
    settings: { ...defaultSettings, appLanguage: "en" } as Settings,
    history: entries(100),
    onDeleteHistoryItem: async () => true,
    onClearHistory: async () => {},
    onSaveSettings: async () => {},
    onSwitchToPill: () => {},
  };
  const view = render(
    <TooltipProvider>
      <DashboardWindow {...props} />
    </TooltipProvider>,
  );
  const shown = named.count;
  expect(shown).toBeGreaterThanOrEqual(100);
  for (const status of ["requesting_permission", "recording", "processing", "idle"] as const) {
    view.rerender(
      <TooltipProvider>
        <DashboardWindow {...props} status={status} />
      </TooltipProvider>,
    );
  }
  expect(named.count).toBe(shown);
  // A new entry renders the feed again.
  view.rerender(
    <TooltipProvider>
      <DashboardWindow {...props} history={[{ ...entries(1)[0], id: "new" }, ...props.history]} />
    </TooltipProvider>,
  );
  expect(named.count).toBeGreaterThan(shown);
});
