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

const container = document.getElementById("root");
if (container) createRoot(container).render(<AppRoot />);
