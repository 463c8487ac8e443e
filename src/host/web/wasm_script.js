// Writes the module's .wasm as a script that hands its bytes to the page
// (window.QUASARIUM_WASM, base64), for pages opened from file://.
'use strict';
const fs = require('fs');
const [wasm, out] = process.argv.slice(2);
if (!wasm || !out) {
  console.error('usage: wasm_script.js IN.wasm OUT.js');
  process.exit(64);
}
const base64 = fs.readFileSync(wasm).toString('base64');
fs.writeFileSync(out, `window.QUASARIUM_WASM = "${base64}";\n`);
