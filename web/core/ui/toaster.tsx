import { AlertTriangle, CheckCircle2, Info, Loader2, X, XCircle } from "lucide-react";
import { useEffect, useState, type CSSProperties } from "react";
import { Toaster } from "sonner";

const toasterStyle = { "--width": "min(360px, calc(100vw - 24px))" } as CSSProperties;
// Below the windows' title bars (at most 48 px high), whose buttons a toast must not cover.
const belowTitleBar = 56;
const clearance = 8;

/** The mark of an open dialog's corner close button, which toasts keep clear of. */
export const dialogCloseMark = "data-dialog-close";

/** The toasts' distance from the top: below the title bar and below every open dialog's close button. */
export function toastTopOffset(root: ParentNode = document): number {
  let top = belowTitleBar;
  for (const button of root.querySelectorAll(`[${dialogCloseMark}]`)) {
    const box = button.getBoundingClientRect();
    if (box.width > 0 && box.height > 0) top = Math.max(top, Math.ceil(box.bottom + clearance));
  }
  return top;
}

// Dialogs come and go in portals and move with the window's size.
function useToastTop(): number {
  const [top, setTop] = useState(belowTitleBar);
  useEffect(() => {
    let frame = 0;
    const measure = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => setTop(toastTopOffset()));
    };
    const observer = new MutationObserver(measure);
    observer.observe(document.body, { childList: true, subtree: true });
    window.addEventListener("resize", measure);
    measure();
    return () => {
      cancelAnimationFrame(frame);
      observer.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, []);
  return top;
}

const icon = (Shape: typeof Info, extra = "") => (
  <span className="flex h-[30px] w-[30px] items-center justify-center rounded-lg bg-neutral-100">
    <Shape size={19} className={extra} />
  </span>
);

export function AppToaster({ closeLabel }: { closeLabel: string }) {
  const top = useToastTop();
  return (
    <Toaster
      className="zelvon-toaster"
      style={toasterStyle}
      position="top-right"
      theme="light"
      visibleToasts={3}
      gap={8}
      offset={{ top, right: 16 }}
      mobileOffset={{ top, right: 12, left: 12 }}
      closeButton
      toastOptions={{
        closeButtonAriaLabel: closeLabel,
        classNames: { toast: "zelvon-toast" },
      }}
      icons={{
        success: icon(CheckCircle2),
        error: icon(XCircle),
        info: icon(Info),
        warning: icon(AlertTriangle),
        loading: icon(Loader2, "animate-spin"),
        close: <X size={14} />,
      }}
    />
  );
}
