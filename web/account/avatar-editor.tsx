// The dialog in which the user picks a profile photo (cropped to a centred square and encoded
// as a 512 x 512 WebP data URL, or JPEG where the engine has no WebP encoder) or removes it to
// fall back to the initial.
import { X } from "lucide-react";
import { useEffect, useRef, useState, type ChangeEvent } from "react";
import { messagesForLanguage } from "../core/messages";
import { Button, Dialog, DialogContent, DialogDescription, DialogTitle } from "../core/ui";

export const avatarTypes = ["image/jpeg", "image/png", "image/webp"] as const;
export const maxAvatarFileBytes = 5 * 1024 * 1024;
export const avatarSide = 512;
export const avatarQuality = 0.86;

/** The largest centred square of an image of the given natural size. */
export function centredSquare(width: number, height: number) {
  const side = Math.min(width, height);
  return { x: (width - side) / 2, y: (height - side) / 2, side };
}

export interface CropDeps {
  readAsDataUrl(file: Blob): Promise<string>;
  loadImage(url: string): Promise<{ naturalWidth: number; naturalHeight: number; image: CanvasImageSource }>;
  createCanvas(side: number): HTMLCanvasElement;
}

const browserCropDeps: CropDeps = {
  readAsDataUrl: (file) =>
    new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => (typeof reader.result === "string" ? resolve(reader.result) : reject(new Error("File could not be read")));
      reader.onerror = () => reject(reader.error ?? new Error("File could not be read"));
      reader.readAsDataURL(file);
    }),
  loadImage: (url) =>
    new Promise((resolve, reject) => {
      const image = new Image();
      image.onload = () => resolve({ naturalWidth: image.naturalWidth, naturalHeight: image.naturalHeight, image });
      image.onerror = () => reject(new Error("Image could not be decoded"));
      image.src = url;
    }),
  createCanvas: (side) => {
    const canvas = document.createElement("canvas");
    canvas.width = side;
    canvas.height = side;
    return canvas;
  },
};

export async function cropAvatar(file: Blob, deps: CropDeps = browserCropDeps): Promise<string> {
  const url = await deps.readAsDataUrl(file);
  const { naturalWidth, naturalHeight, image } = await deps.loadImage(url);
  if (!(naturalWidth > 0 && naturalHeight > 0)) throw new Error("Image could not be decoded");
  const canvas = deps.createCanvas(avatarSide);
  const context = canvas.getContext("2d");
  if (!context) throw new Error("No 2-D drawing context");
  const { x, y, side } = centredSquare(naturalWidth, naturalHeight);
  context.drawImage(image, x, y, side, side, 0, 0, avatarSide, avatarSide);
  const webp = canvas.toDataURL("image/webp", avatarQuality);
  if (webp.startsWith("data:image/webp")) return webp;
  // An engine without a WebP encoder (WebKitGTK) silently answers PNG, which for a photo is far
  // over what the profile accepts. JPEG keeps it small; it has no transparency, so the photo's
  // transparent parts go onto white rather than black.
  context.globalCompositeOperation = "destination-over";
  context.fillStyle = "#ffffff";
  context.fillRect(0, 0, avatarSide, avatarSide);
  return canvas.toDataURL("image/jpeg", avatarQuality);
}

export interface AvatarEditorProps {
  isOpen: boolean;
  avatar?: string;
  initial: string;
  lang?: string;
  onClose: () => void;
  /** Receives the new avatar (a data URL, or "" for none); fails with a text to show. */
  onSave: (avatar: string) => Promise<void>;
  /** The crop of a chosen file; the browser's canvas by default. */
  crop?: (file: File) => Promise<string>;
}

export function AvatarEditor({ isOpen, avatar = "", initial, lang = "id", onClose, onSave, crop = cropAvatar }: AvatarEditorProps) {
  const copy = messagesForLanguage(lang).avatarEditor_copy;
  const [preview, setPreview] = useState(avatar);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const chooser = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!isOpen) return;
    setPreview(avatar);
    setError("");
    setBusy(false);
  }, [isOpen, avatar]);

  const close = () => {
    if (!busy) onClose();
  };

  const pick = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    // Cleared at once, so that choosing the same file again is reported again.
    event.target.value = "";
    if (!file) return;
    if (!(avatarTypes as readonly string[]).includes(file.type)) {
      setError(copy.invalidType);
      return;
    }
    if (file.size > maxAvatarFileBytes) {
      setError(copy.fileTooLarge);
      return;
    }
    setError("");
    setBusy(true);
    try {
      setPreview(await crop(file));
    } catch {
      setError(copy.processingFailed);
    } finally {
      setBusy(false);
    }
  };

  const save = async () => {
    setBusy(true);
    setError("");
    try {
      await onSave(preview);
      onClose();
    } catch (failure) {
      setError(failure instanceof Error && failure.message ? failure.message : copy.processingFailed);
    } finally {
      setBusy(false);
    }
  };

  const hasPhoto = preview !== "";

  return (
    <Dialog open={isOpen} onOpenChange={(open) => !open && close()}>
      <DialogContent
        overlayClassName="z-[200]"
        className="z-[201] w-[min(92vw,400px)] rounded-2xl bg-white p-6 shadow-xl"
        onEscapeKeyDown={(event) => busy && event.preventDefault()}
        onPointerDownOutside={(event) => busy && event.preventDefault()}
        onInteractOutside={(event) => busy && event.preventDefault()}
      >
        <div className="flex items-start justify-between gap-3">
          <div>
            <DialogTitle>{copy.title}</DialogTitle>
            <DialogDescription className="mt-1">{copy.description}</DialogDescription>
          </div>
          <button type="button" aria-label={copy.close} disabled={busy} onClick={close} className="rounded-lg p-1 text-neutral-500 hover:bg-neutral-100 disabled:opacity-50">
            <X aria-hidden className="h-4 w-4" />
          </button>
        </div>
        <div className="mt-5 flex flex-col items-center gap-4">
          <div className="relative flex h-28 w-28 items-center justify-center overflow-hidden rounded-full bg-neutral-900 text-4xl font-bold text-white">
            {hasPhoto ? <img src={preview} alt={copy.previewAlt} className="h-full w-full object-cover" /> : <span aria-hidden>{initial}</span>}
            {busy && <span className="absolute inset-0 flex items-center justify-center bg-black/60 text-xs font-semibold">{copy.processing}</span>}
          </div>
          <input ref={chooser} type="file" accept={avatarTypes.join(",")} className="hidden" data-testid="avatar-file" onChange={(event) => void pick(event)} />
          <div className="flex gap-2">
            <Button variant="outline" size="sm" disabled={busy} onClick={() => chooser.current?.click()}>
              {hasPhoto ? copy.replace : copy.upload}
            </Button>
            {hasPhoto && (
              <Button
                variant="danger"
                size="sm"
                disabled={busy}
                onClick={() => {
                  setPreview("");
                  setError("");
                }}
              >
                {copy.remove}
              </Button>
            )}
          </div>
          <p className="text-center text-xs text-neutral-500">{copy.hint}</p>
          {error !== "" && (
            <p role="alert" className="text-center text-xs text-red-600">
              {error}
            </p>
          )}
        </div>
        <div className="mt-6 flex justify-end gap-2">
          <Button variant="outline" disabled={busy} onClick={close}>
            {copy.cancel}
          </Button>
          <Button disabled={busy || preview === avatar} onClick={() => void save()}>
            {copy.save}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
