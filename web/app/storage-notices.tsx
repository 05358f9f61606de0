// What the page says about the device's storage itself: a profile that cannot be used at all
// (shown instead of the sign-in, which an empty storage would otherwise bring up) and a damaged
// storage file that the shell set aside.
import { TriangleAlert } from "lucide-react";
import { builtin, invoke } from "../core/ipc";
import { formatMessage, type Messages } from "../core/messages";
import { dismissSetAside } from "../core/storage-health";
import { Button } from "../core/ui/button";

export function StorageUnusableScreen({ texts, folder }: { texts: Messages; folder: string }) {
  return (
    <div data-screen="storage-unusable" role="alert" className="fixed inset-0 flex items-center justify-center bg-white p-8">
      <div className="flex max-w-[520px] items-start gap-3">
        <TriangleAlert aria-hidden className="mt-1 h-6 w-6 shrink-0 text-red-600" />
        <div>
          <h1 className="text-lg font-semibold text-neutral-900">{texts.storageStartTitle as string}</h1>
          <p className="mt-2 text-sm text-neutral-700">{formatMessage(texts.storageStartBody as string, { folder })}</p>
          <Button className="mt-4" onClick={() => void invoke(builtin.processRestart).catch(() => {})}>
            {texts.storageRestart as string}
          </Button>
        </div>
      </div>
    </div>
  );
}

export function SetAsideNotice({ texts, files }: { texts: Messages; files: readonly string[] }) {
  return (
    <div data-notice="storage-set-aside" role="alert" className="fixed inset-x-4 top-4 z-[300] flex items-start gap-3 rounded-xl border border-red-200 bg-white p-4 shadow-lg">
      <TriangleAlert aria-hidden className="mt-0.5 h-5 w-5 shrink-0 text-red-600" />
      <div className="min-w-0 flex-1 text-sm text-neutral-800">
        {files.map((file) => (
          <p key={file} className="break-all">
            {formatMessage(texts.storageSetAside as string, { file })}
          </p>
        ))}
      </div>
      <Button variant="outline" onClick={dismissSetAside}>
        {texts.storageSetAsideDismiss as string}
      </Button>
    </div>
  );
}
