// Follows `adb logcat -s FA FA-SVC` output: cuts the logged Firebase bundles out and files each one,
// then sets the upload status on the hit filed last. Pure apart from the functions it is given.
import { parseFirebaseBundle } from "./firebaseBundle.js";
import { malformedBundle } from "./firebaseHit.js";

// A logged bundle nests a handful of blocks (bundle, event, param, items) and holds a few hundred
// KiB at most. Past either cap the rest of the block is only counted, not kept, and the bundle is
// filed as malformed: the reading stays within a fixed depth and size whatever the log holds.
export const MAX_BLOCK_DEPTH = 32;
export const MAX_BLOCK_CHARS = 8 * 1024 * 1024;

// "MM-DD HH:MM:SS.mmm  PID  TID L TAG: message"
const LOG_LINE = /^\d{2}-\d{2}\s+\d{2}:\d{2}:\d{2}\.\d{3}\s+(\d+)\s+\d+\s+([A-Z])\s+(\S+?)\s*: (.*)$/;
const TAGS = new Set(["FA", "FA-SVC"]);

export function parseLogLine(line) {
  const match = LOG_LINE.exec(line);
  if (!match) return null;
  return { pid: match[1], level: match[2], tag: match[3], message: match[4].trim() };
}

const SGTM_UPLOAD = "[sgtm] Uploading data from app. row_id, url";

// fileHit(bundle, upload) files a hit and answers the stored object; selectedPackage() answers the
// package to keep (none: every app); warn(...) reports a dropped block.
export function createLogcatReader({ fileHit, selectedPackage, warn = console.warn }) {
  let carry = "";
  let recording = false;
  let lines = [];
  let kept = 0;
  let fault = null;
  let depth = 0;
  let pid = null;
  let lastHit = null;
  let upload = { serverSideUrl: "", subdomain: "" };

  const startBlock = (first, linePid) => {
    recording = true;
    lines = first === null ? [] : [first];
    kept = first === null ? 0 : first.length;
    fault = null;
    depth = 1;
    pid = linePid;
  };

  function keep(message) {
    if (depth > MAX_BLOCK_DEPTH) fault ??= `Blocks nested deeper than ${MAX_BLOCK_DEPTH} levels; the rest of the bundle was not read.`;
    if (kept + message.length > MAX_BLOCK_CHARS) fault ??= `The bundle is longer than ${MAX_BLOCK_CHARS} characters; the rest of it was not read.`;
    if (fault) return;
    lines.push(message);
    kept += message.length;
  }

  function finishBlock(outcomes) {
    recording = false;
    const bundle = fault ? malformedBundle(parseFirebaseBundle(lines), fault) : parseFirebaseBundle(lines);
    const wanted = selectedPackage();
    const appId = bundle?.app_id === undefined || bundle?.app_id === null ? "" : String(bundle.app_id);
    if (bundle && (!wanted || appId === wanted)) {
      lastHit = fileHit(bundle, { ...upload });
      outcomes.push({ type: "hit", hit: lastHit });
    } else {
      lastHit = null;
    }
    upload = { serverSideUrl: "", subdomain: "" };
    lines = [];
    fault = null;
  }

  function handleLine(line, outcomes) {
    const entry = parseLogLine(line);
    if (!entry || entry.level !== "V" || !TAGS.has(entry.tag)) return;
    const { message } = entry;
    if (lastHit && message.startsWith("Network upload")) {
      const attempted = /uploadAttempted:\s*(\d+)/.exec(message);
      if (attempted) {
        lastHit.response.status = Number(attempted[1]);
        outcomes.push({ type: "status", hit: lastHit, status: lastHit.response.status });
      }
      lastHit = null;
      return;
    }
    if (message.startsWith(SGTM_UPLOAD)) {
      const address = /,\s*(https?:\/\/\S+)/.exec(message.slice(SGTM_UPLOAD.length));
      if (address) upload.serverSideUrl = address[1].replace(",", "");
      return;
    }
    if (message.startsWith("upload_subdomain:")) {
      upload.subdomain = (message.split(":")[1] ?? "").trim();
      return;
    }
    if (message === "batch {") return startBlock(null, entry.pid);
    if (message === "bundle {") return startBlock(message, entry.pid);
    if (!recording) return;
    if (entry.pid !== pid) {
      warn("[logcat:batch] BATCH DROPPED - pid mismatch", { expected: pid, received: entry.pid, lines: lines.length });
      outcomes.push({ type: "dropped", expected: pid, received: entry.pid });
      recording = false;
      lines = [];
      fault = null;
      depth = 0;
      pid = null;
      return;
    }
    if (message.endsWith("{")) depth += 1;
    keep(message);
    if (message.startsWith("}")) depth -= 1;
    if (depth === 0) finishBlock(outcomes);
  }

  // Takes a piece of output; answers what it caused, in order.
  function feed(chunk) {
    const pieces = (carry + chunk).split(/\r?\n/);
    carry = pieces.pop();
    const outcomes = [];
    for (const piece of pieces) if (piece.trim() !== "") handleLine(piece, outcomes);
    return outcomes;
  }

  return { feed };
}
