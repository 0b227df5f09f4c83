// Checks the captured entries a proxy-driver printed (one JSON line each) against the load that made
// them: every request of load.mjs asks for /bench?c=SEQUENCE&n=INDEX, the requests of one sequence go
// one after the other on one connection (one stream slot for HTTP/2), so their entries must arrive
// with INDEX 0, 1, 2, ... and none missing.
//   node check_entries.mjs FILE
// Prints {"entries":N,"sequences":S,"out_of_order":K,"missing":M,"untagged":U}: out_of_order counts
// entries whose INDEX is not above the one before it in their sequence, missing the indexes skipped.
// A request that failed at the client may still have been captured, or not: with failed requests the
// figures are for information only.
import fs from 'node:fs';
import readline from 'node:readline';

const file = process.argv[2];
const last = new Map();
let entries = 0;
let outOfOrder = 0;
let missing = 0;
let untagged = 0;
const lines = readline.createInterface({ input: fs.createReadStream(file), crlfDelay: Infinity });
// The request's URL is the first "url" member of an entry line; no full parse needed.
const tag = /"url":"[^"]*[?&]c=([^&"]+)&n=(\d+)/;
for await (const line of lines) {
  if (!line) continue;
  ++entries;
  const found = tag.exec(line);
  if (!found) {
    ++untagged;
    continue;
  }
  const index = Number(found[2]);
  const before = last.has(found[1]) ? last.get(found[1]) : -1;
  if (index <= before) {
    ++outOfOrder;
    continue;
  }
  missing += index - before - 1;
  last.set(found[1], index);
}
console.log(
  JSON.stringify({ entries, sequences: last.size, out_of_order: outOfOrder, missing, untagged }),
);
