// Runs the avatar crop on a drawn photo with the browser's own file reader, image decoder and
// canvas, and reports what came out.
import { cropAvatar } from "../../../web/account/avatar-editor";

async function photo(width: number, height: number, type: string): Promise<File> {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d")!;
  // Red outside the centred square, green inside it.
  const side = Math.min(width, height);
  const x = (width - side) / 2;
  const y = (height - side) / 2;
  context.fillStyle = "rgb(255,0,0)";
  context.fillRect(0, 0, width, height);
  context.fillStyle = "rgb(0,255,0)";
  context.fillRect(x, y, side, side);
  const blob = await new Promise<Blob>((resolve) => canvas.toBlob((b) => resolve(b!), type));
  return new File([blob], "photo", { type });
}

async function inspect(url: string) {
  const image = new Image();
  await new Promise((resolve, reject) => {
    image.onload = resolve;
    image.onerror = reject;
    image.src = url;
  });
  const canvas = document.createElement("canvas");
  canvas.width = image.naturalWidth;
  canvas.height = image.naturalHeight;
  const context = canvas.getContext("2d")!;
  context.drawImage(image, 0, 0);
  const at = (px: number, py: number) => Array.from(context.getImageData(px, py, 1, 1).data.slice(0, 3));
  return { type: url.slice(0, url.indexOf(";")), length: url.length, width: image.naturalWidth, height: image.naturalHeight, corners: [at(3, 3), at(508, 508), at(256, 256)] };
}

declare global {
  interface Window {
    __avatar: Record<string, (...args: never[]) => Promise<unknown>>;
  }
}

window.__avatar = {
  async crop(width: number, height: number, type: string) {
    return inspect(await cropAvatar(await photo(width, height, type)));
  },
  async cropBroken() {
    try {
      await cropAvatar(new File([new Uint8Array([1, 2, 3, 4])], "broken.png", { type: "image/png" }));
      return "cropped";
    } catch (error) {
      return `failed: ${(error as Error).message}`;
    }
  },
};
