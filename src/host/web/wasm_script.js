// Writes the module's .wasm as a script that hands its bytes to the page
// (window.QUASARIUM_WASM: gzip, in base64), for pages opened from file://.
// Compressed it is a third of the size; the page inflates it with the
// browser's own DecompressionStream.
'use strict';
const fs = require('fs');
const zlib = require('zlib');
const [wasm, out] = process.argv.slice(2);
if (!wasm || !out) {
  console.error('usage: wasm_script.js IN.wasm OUT.js');
  process.exit(64);
}
const base64 = zlib.gzipSync(fs.readFileSync(wasm), { level: 9 }).toString('base64');
fs.writeFileSync(out, `window.QUASARIUM_WASM = "${base64}";\n`);
