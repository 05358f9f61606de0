import { AlertTriangle, CheckCircle2, Info, Loader2, X, XCircle } from "lucide-react";
import type { CSSProperties } from "react";
import { Toaster } from "sonner";

const toasterStyle = { "--width": "min(360px, calc(100vw - 24px))" } as CSSProperties;
// Below the windows' title bars (at most 48 px high), whose buttons a toast must not cover.
const belowTitleBar = 56;

const icon = (Shape: typeof Info, extra = "") => (
  <span className="flex h-[30px] w-[30px] items-center justify-center rounded-lg bg-neutral-100">
    <Shape size={19} className={extra} />
  </span>
);

export function AppToaster({ closeLabel }: { closeLabel: string }) {
  return (
    <Toaster
      className="zelvon-toaster"
      style={toasterStyle}
      position="top-right"
      theme="light"
      visibleToasts={3}
      gap={8}
      offset={{ top: belowTitleBar, right: 16 }}
      mobileOffset={{ top: belowTitleBar, right: 12, left: 12 }}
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
