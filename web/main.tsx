import "@fontsource/inter/400.css";
import "@fontsource/inter/500.css";
import "@fontsource/inter/600.css";
import "@fontsource/inter/700.css";
import "@fontsource/jetbrains-mono/700.css";
import "./assets/styles.css";
import { createRoot } from "react-dom/client";
// Starts reading the stored sign-in as the script loads, before the root mounts.
import "./core/hosted-backend";
import { AppRoot } from "./app/app-root";
import { RootErrorBoundary } from "./app/root-error-boundary";
import { messagesForLanguage } from "./core/messages";
import { getStoredLanguage } from "./core/settings";

// The root keeps its screens behind a boundary of its own; this one catches a failure of the
// root itself (its storage reads, its effects), so that no window is ever left blank.
const container = document.getElementById("root");
if (container)
  createRoot(container).render(
    <RootErrorBoundary resetKey={null} texts={messagesForLanguage(getStoredLanguage())}>
      <AppRoot />
    </RootErrorBoundary>,
  );
