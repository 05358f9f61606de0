import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { NativeBridge } from "../../../web/core/native-bridge";
import { TooltipProvider } from "../../../web/core/ui/tooltip";
import { ScratchpadHeader } from "../../../web/scratchpad/scratchpad-header";
import type { ScratchpadNote } from "../../../web/scratchpad/use-scratchpad-notes";

const note = (id: string, title: string): ScratchpadNote => ({ id, title, content: "", contentFormat: "html", pinned: false, createdAt: 1, updatedAt: 1 });

function header(overrides: Partial<Parameters<typeof ScratchpadHeader>[0]> = {}) {
  const props = {
    english: true,
    notes: [note("a", "Alpha"), note("b", "Beta")],
    openTabIds: ["b", "gone", "a"],
    activeNoteId: "a",
    isMaximized: false,
    onSelectNote: vi.fn(),
    onCloseTab: vi.fn(),
    onNewNote: vi.fn(),
    onMinimize: vi.fn(),
    onToggleMaximize: vi.fn(),
    onClose: vi.fn(),
    onDragStart: vi.fn(),
    ...overrides,
  };
  const view = render(
    <TooltipProvider>
      <ScratchpadHeader {...props} />
    </TooltipProvider>,
  );
  return { ...props, bar: view.container.querySelector("[data-scratchpad-header]") as HTMLElement };
}

describe("scratchpad title bar", () => {
  it("shows a tab per open note that exists, and closes a tab without selecting it", () => {
    const h = header();
    expect(screen.getAllByRole("tab").map((t) => t.textContent)).toEqual(["Beta", "Alpha"]);
    expect(screen.getByRole("tab", { selected: true }).textContent).toBe("Alpha");
    fireEvent.click(screen.getByRole("button", { name: "Close Beta" }));
    expect(h.onCloseTab).toHaveBeenCalledWith("b", expect.anything());
    expect(h.onSelectNote).not.toHaveBeenCalled();
  });

  it("drags from the free area, and a quick second press maximises once instead", () => {
    const drag = vi.spyOn(NativeBridge, "startDragging").mockResolvedValue();
    const h = header();
    fireEvent.mouseDown(h.bar, { button: 0, detail: 1 });
    expect(drag).toHaveBeenCalledTimes(1);
    expect(h.onDragStart).toHaveBeenCalledTimes(1);
    fireEvent.mouseDown(h.bar, { button: 0, detail: 2 });
    fireEvent.doubleClick(h.bar);
    expect(h.onToggleMaximize).toHaveBeenCalledTimes(1);
    expect(drag).toHaveBeenCalledTimes(1);

    fireEvent.mouseDown(screen.getByRole("tab", { name: /Alpha/ }), { button: 0, detail: 1 });
    fireEvent.mouseDown(h.bar, { button: 2, detail: 1 });
    expect(drag).toHaveBeenCalledTimes(1);
    drag.mockRestore();
  });

  it("names the maximise button by the window's state", () => {
    header({ isMaximized: true });
    expect(screen.getByRole("button", { name: "Restore window" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Maximize window" })).toBeNull();
  });
});
