// Writes the site's service worker: sw.js with the list of the site's
// files and their digest as its version, so that any change to the site
// replaces the cache of an earlier visit.
//   node site_worker.js SW_TEMPLATE SITE_DIR
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const [template, site] = process.argv.slice(2);
if (!template || !site) {
  console.error('usage: site_worker.js SW_TEMPLATE SITE_DIR');
  process.exit(64);
}
// quasarium-wasm.js is for pages opened from a file, where no service
// worker runs.
const skip = new Set(['sw.js', 'quasarium-wasm.js']);
const files = fs.readdirSync(site).filter((f) => !skip.has(f) && fs.statSync(path.join(site, f)).isFile()).sort();
const hash = crypto.createHash('sha256');
for (const f of files) hash.update(f + '\0').update(fs.readFileSync(path.join(site, f)));
const list = ['./', ...files].map((f) => JSON.stringify(f)).join(', ');
const text = fs.readFileSync(template, 'utf8')
  .replace('@SITE_VERSION@', hash.digest('hex').slice(0, 16))
  .replace('@SITE_FILES@', `[${list}]`);
fs.writeFileSync(path.join(site, 'sw.js'), text);
