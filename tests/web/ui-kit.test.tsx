import { act, fireEvent, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { toast } from "sonner";
import { BrandLogo, BrandWordmark, Button, Select, Switch, mergeClasses } from "../../web/core/ui";
import { AppToaster } from "../../web/core/ui/toaster";

const options = [
  { value: "a", label: "Alpha" },
  { value: "b", label: "Beta", disabled: true },
  { value: "c", label: "Gamma" },
];

function openSelect(props: Parameters<typeof Select>[0]) {
  const view = render(<Select aria-label="choice" {...props} />);
  const field = view.getByRole("combobox");
  return { ...view, field, key: (key: string) => fireEvent.keyDown(field, { key }) };
}
const highlighted = (field: HTMLElement) => {
  const id = field.getAttribute("aria-activedescendant");
  return id ? document.getElementById(id)?.textContent ?? null : null;
};

describe("Select", () => {
  it("starts at the first option, moves among enabled options with wrap-around, and chooses with Enter", () => {
    const onValueChange = vi.fn();
    const onChange = vi.fn();
    const { field, key, queryByRole } = openSelect({ options, onValueChange, onChange });
    expect(field.textContent).toContain("Alpha");
    key("ArrowDown");
    expect(field.getAttribute("aria-expanded")).toBe("true");
    expect(highlighted(field)).toBe("Alpha");
    key("ArrowDown");
    expect(highlighted(field)).toBe("Gamma");
    key("ArrowDown");
    expect(highlighted(field)).toBe("Alpha");
    key("End");
    key("Enter");
    expect(onValueChange).toHaveBeenCalledWith("c");
    expect(onChange).toHaveBeenCalledWith({ target: { value: "c" } });
    expect(queryByRole("listbox")).toBeNull();
    expect(field.textContent).toContain("Gamma");
    expect(document.activeElement).toBe(field);
  });

  it("with every option disabled opens without a highlight and ignores arrows and Enter", () => {
    const onValueChange = vi.fn();
    const { field, key } = openSelect({ options: options.map((o) => ({ ...o, disabled: true })), onValueChange });
    key("Enter");
    expect(field.getAttribute("aria-expanded")).toBe("true");
    expect(highlighted(field)).toBeNull();
    key("ArrowDown");
    key("Enter");
    expect(highlighted(field)).toBeNull();
    expect(onValueChange).not.toHaveBeenCalled();
  });

  it("shows the placeholder when a controlled value matches no option, and stays controlled", () => {
    const onValueChange = vi.fn();
    const { field, getByRole } = openSelect({ options, value: "zzz", onValueChange });
    expect(field.textContent).toContain("Pilih opsi...");
    fireEvent.click(field);
    fireEvent.click(getByRole("option", { name: "Gamma" }));
    expect(onValueChange).toHaveBeenCalledWith("c");
    expect(field.textContent).toContain("Pilih opsi...");
  });

  it("closes on Escape without choosing, and cannot choose a disabled option", () => {
    const onValueChange = vi.fn();
    const { field, key, getByRole, queryByRole } = openSelect({ options, onValueChange });
    fireEvent.click(field);
    fireEvent.click(getByRole("option", { name: "Beta" }));
    expect(onValueChange).not.toHaveBeenCalled();
    key("Escape");
    expect(queryByRole("listbox")).toBeNull();
  });

  it("reads option children and shows the empty-list text", () => {
    const { field } = openSelect({ children: [<option key="x" value="x">Ex</option>], defaultValue: "x" });
    expect(field.textContent).toContain("Ex");
    const empty = render(<Select options={[]} aria-label="none" />);
    fireEvent.click(empty.getByRole("combobox", { name: "none" }));
    expect(empty.getByText("Tidak ada opsi")).toBeTruthy();
  });

  it.each([
    ["a press of the mouse outside", () => fireEvent.mouseDown(document.body)],
    ["Tab", (field: HTMLElement) => fireEvent.keyDown(field, { key: "Tab" })],
    ["focus leaving", (field: HTMLElement) => fireEvent.blur(field, { relatedTarget: document.body })],
  ])("closes on %s without choosing", (_name, leave) => {
    const onValueChange = vi.fn();
    const { field, getByRole, queryByRole } = openSelect({ options, onValueChange });
    fireEvent.click(field);
    fireEvent.mouseDown(getByRole("option", { name: "Gamma" }));
    expect(getByRole("listbox")).toBeTruthy();
    leave(field);
    expect(queryByRole("listbox")).toBeNull();
    expect(onValueChange).not.toHaveBeenCalled();
  });

  it("mirrors its value in a hidden native select whose changes choose", () => {
    const onValueChange = vi.fn();
    const { container } = openSelect({ options, defaultValue: "c", name: "pick", onValueChange });
    const native = container.querySelector("select")!;
    expect([native.name, native.value]).toEqual(["pick", "c"]);
    fireEvent.change(native, { target: { value: "a" } });
    expect(onValueChange).toHaveBeenCalledWith("a");
    expect(native.value).toBe("a");
  });

  it("ignores everything while disabled", () => {
    const onValueChange = vi.fn();
    const { field, key } = openSelect({ options, disabled: true, onValueChange });
    key("Enter");
    fireEvent.click(field);
    expect(field.getAttribute("aria-expanded")).toBe("false");
  });
});

describe("Switch", () => {
  it.each([
    [false, false, [true]],
    [true, false, [false]],
    [true, true, []],
  ])("checked %s, disabled %s reports %j", (checked, disabled, reported) => {
    const onCheckedChange = vi.fn();
    const { getByRole } = render(<Switch checked={checked} disabled={disabled} onCheckedChange={onCheckedChange} />);
    const control = getByRole("switch");
    expect(control.getAttribute("aria-checked")).toBe(String(checked));
    act(() => control.click());
    expect(onCheckedChange.mock.calls.map((call) => call[0])).toEqual(reported);
  });
});

describe("Button and class merging", () => {
  it("lets a caller's class replace the size's height instead of adding to it", () => {
    const { getByRole } = render(<Button size="lg" className="h-12">Go</Button>);
    const classes = getByRole("button").className.split(/\s+/);
    expect(classes).toContain("h-12");
    expect(classes).not.toContain("h-10");
    expect(mergeClasses("px-2", false, null, "px-4", { hidden: true })).toBe("px-4 hidden");
  });

  it("gives its look to the child with asChild", () => {
    const { getByRole } = render(
      <Button asChild variant="link">
        <a href="#x" className="mt-1">link</a>
      </Button>,
    );
    const link = getByRole("link");
    expect(link.className).toContain("mt-1");
    expect(link.className).toContain("underline-offset-4");
  });
});

describe("brand", () => {
  it.each([
    [{ }, "23", "20"],
    [{ size: 39 }, "44", "39"],
    [{ withBadge: true, size: 32 }, "32", "32"],
    [{ mode: "landscape" as const }, String(Math.round(26 * 4.72)), "26"],
  ])("BrandLogo %j is %s × %s", (props, width, height) => {
    const { container } = render(<BrandLogo {...props} />);
    const svg = container.querySelector("svg")!;
    expect([svg.getAttribute("width"), svg.getAttribute("height")]).toEqual([width, height]);
  });

  it("keeps the chevron's own stroke class and widens the wordmark for the badge", () => {
    const { container } = render(<BrandWordmark showBadge height={20} />);
    expect(container.querySelector(".zelvon-chevron")).not.toBeNull();
    expect(container.querySelector("svg")!.getAttribute("width")).toBe("110");
    expect(container.textContent).toContain("AI");
  });
});

describe("AppToaster", () => {
  it("shows toasts with a close button labelled as given", async () => {
    const { findByRole, container } = render(<AppToaster closeLabel="Tutup" />);
    act(() => {
      toast.success("Pengaturan disimpan");
    });
    expect(await findByRole("button", { name: "Tutup" })).toBeTruthy();
    expect(container.ownerDocument.querySelector(".zelvon-toaster")).not.toBeNull();
  });
});
