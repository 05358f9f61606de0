#!/usr/bin/env node
// Renders the brand's raster images from its vector marks, and the onboarding's product image,
// into web/assets/public (the pages' build copies that folder as it is). Run it again after a
// mark changes:   node tools/brand_images.mjs
import { readFile, mkdir } from "node:fs/promises";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const pub = fileURLToPath(new URL("../web/assets/public/", import.meta.url));
const svg = async (name) => (await readFile(pub + name, "utf8")).trim();

// The product as the onboarding shows it: the dashboard's card with a dictation, and the pill
// at the bottom while it records.
async function productScene() {
  const mark = await svg("zelvon-mark-black-background.svg");
  const bars = Array.from({ length: 18 }, (_, i) => 8 + Math.round(22 * Math.abs(Math.sin(i * 1.7))))
    .map((h) => `<i style="height:${h}px"></i>`)
    .join("");
  return `<!doctype html><html><head><style>
    * { box-sizing: border-box; margin: 0; }
    body { width: 1200px; height: 800px; font-family: Inter, "Segoe UI", Arial, sans-serif;
      background: linear-gradient(150deg, #eef1f7 0%, #dfe5f1 55%, #cfd8ea 100%); position: relative; overflow: hidden; }
    .window { position: absolute; left: 120px; top: 90px; width: 960px; height: 520px; background: #fff;
      border-radius: 22px; box-shadow: 0 30px 80px rgba(20, 28, 48, .22); overflow: hidden; display: flex; }
    .side { width: 220px; background: #f5f6f9; padding: 28px 22px; }
    .side .logo { display: flex; align-items: center; gap: 12px; font-weight: 700; font-size: 20px; color: #0b0b0f; }
    .side .logo svg { width: 36px; height: 36px; }
    .side .item { margin-top: 18px; height: 14px; border-radius: 7px; background: #e3e6ee; }
    .side .item.on { background: #0b0b0f; width: 70%; }
    .main { flex: 1; padding: 40px 44px; }
    h1 { font-size: 30px; color: #0b0b0f; letter-spacing: -.5px; }
    .sub { margin-top: 10px; color: #6b7285; font-size: 16px; }
    .card { margin-top: 28px; border: 1px solid #e6e8ef; border-radius: 16px; padding: 22px 24px; }
    .card .when { color: #8a90a2; font-size: 13px; }
    .card p { margin-top: 8px; color: #1c2030; font-size: 18px; line-height: 1.5; }
    .line { margin-top: 16px; height: 12px; border-radius: 6px; background: #eceef4; }
    .pill { position: absolute; left: 50%; bottom: 70px; transform: translateX(-50%); height: 64px; padding: 0 26px;
      border-radius: 32px; background: #0b0b0f; display: flex; align-items: center; gap: 18px;
      box-shadow: 0 18px 40px rgba(11, 11, 15, .35); }
    .dot { width: 14px; height: 14px; border-radius: 50%; background: #ff4d5e; box-shadow: 0 0 0 6px rgba(255, 77, 94, .25); }
    .wave { display: flex; align-items: center; gap: 5px; height: 40px; }
    .wave i { display: block; width: 5px; border-radius: 3px; background: #fff; }
  </style></head><body>
    <div class="window">
      <div class="side"><div class="logo">${mark}<span>Zelvon AI</span></div>
        <div class="item on"></div><div class="item"></div><div class="item" style="width:80%"></div><div class="item" style="width:60%"></div></div>
      <div class="main"><h1>Selamat datang</h1><div class="sub">Tekan pintasan, bicara, dan teksnya langsung tertempel.</div>
        <div class="card"><div class="when">Baru saja</div><p>Aku sampai sepuluh menit lagi. Sampai ketemu!</p></div>
        <div class="card"><div class="when">Kemarin</div><div class="line" style="width:90%"></div><div class="line" style="width:65%"></div></div>
      </div>
    </div>
    <div class="pill"><div class="dot"></div><div class="wave">${bars}</div></div>
  </body></html>`;
}

const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium", args: ["--no-sandbox"] });
try {
  const page = await browser.newPage({ deviceScaleFactor: 1 });
  for (const name of ["zelvon-mark-white-background", "zelvon-mark-black-background"]) {
    await page.setViewportSize({ width: 512, height: 512 });
    await page.setContent(`<html><body style="margin:0;background:transparent">${(await svg(`${name}.svg`)).replace("<svg ", '<svg width="512" height="512" ')}</body></html>`);
    await page.screenshot({ path: `${pub}${name}.png`, omitBackground: true });
  }
  await mkdir(`${pub}images`, { recursive: true });
  await page.setViewportSize({ width: 1200, height: 800 });
  await page.setContent(await productScene());
  await page.screenshot({ path: `${pub}images/onboarding-zelvon-product.png` });
} finally {
  await browser.close();
}
