// A stand-in for the window shell: tests queue replies per request and read what was sent.
import { vi } from "vitest";
import { wizard } from "../src/lib/wizard.svelte";

export interface Sent {
  cmd: string;
  args: Record<string, unknown>;
  busy: boolean;
}

type Reply = { ok: unknown } | { reject: unknown };

export const sent: Sent[] = [];
const replies = new Map<string, Reply[]>();

/** The shell rejects with an Error whose message is the CmdError's JSON text or plain text. */
export const cmdError = (code: string): Reply => ({
  reject: new Error(JSON.stringify({ code, message: "technical " + code })),
});
export const plainError = (text: string): Reply => ({ reject: new Error(text) });
export const ok = (value: unknown): Reply => ({ ok: value });

export function reply(cmd: string, ...answers: Reply[]): void {
  replies.set(cmd, [...(replies.get(cmd) ?? []), ...answers]);
}

export function clearBridge(): void {
  sent.length = 0;
  replies.clear();
}

export const cmds = () => sent.map((s) => s.cmd);

export const request = vi.fn(async (cmd: string, args: Record<string, unknown>) => {
  sent.push({ cmd, args: structuredClone(args), busy: wizard.busy });
  const queue = replies.get(cmd);
  const next = queue?.shift();
  if (next === undefined) throw new Error(`test did not expect ${cmd}`);
  if ("reject" in next) throw next.reject;
  return next.ok;
});
