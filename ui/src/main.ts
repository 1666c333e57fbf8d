import { mount } from "svelte";
import "./app.css";
import App from "./App.svelte";
import { handleDrop } from "./lib/actions";
import { insideWindow, onDrop } from "./lib/commands";

// Files dropped anywhere on the window are taken, not only on the drop zone. Only a window
// delivers drops; a plain browser would open the file itself.
if (insideWindow()) onDrop(handleDrop);

mount(App, { target: document.getElementById("app")! });
