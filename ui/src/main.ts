import { mount } from "svelte";
import "./app.css";
import App from "./App.svelte";
import { handleDrop } from "./lib/actions";
import { onDrop } from "./lib/commands";

// Files dropped anywhere on the window are taken, not only on the drop zone.
onDrop(handleDrop);

mount(App, { target: document.getElementById("app")! });
