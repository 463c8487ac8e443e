// A sysop's pack for the page: the files of a dropped .zip, .toml, folder
// or handful of files, or of a ?pack= address on this site, gathered into
// memory as { name, files: [{ path, data }] }. The page writes them into the
// module's file system, where the program's own reader checks and reads
// them; nothing here looks inside a file.
'use strict';

window.QuasariumPacks = (function () {
  // The largest file a pack may hold (its .zip), as the reader's own limit:
  // anything larger is refused before it is read into memory.
  const FILE_MAX = 96 * 1024 * 1024;
  const FILES_MAX = 256;

  class PackError extends Error {}

  // A name from the outside world as one path component of the pack.
  function checkedName(name) {
    if (!name || name === '.' || name === '..' || /[/\\\0]/.test(name))
      throw new PackError(`"${name}" is not a file name a pack may hold`);
    return name;
  }

  async function bytesOf(file, path) {
    if (file.size > FILE_MAX) throw new PackError(`${path}: is larger than ${FILE_MAX} bytes`);
    return new Uint8Array(await file.arrayBuffer());
  }

  // Every entry of a folder: readEntries hands them over in batches.
  function entriesOf(folder) {
    const reader = folder.createReader();
    return new Promise((resolve, reject) => {
      const all = [];
      const next = () => reader.readEntries((batch) => {
        if (!batch.length) {
          resolve(all);
          return;
        }
        all.push(...batch);
        next();
      }, reject);
      next();
    });
  }

  async function gather(entry, prefix, files) {
    const path = prefix + checkedName(entry.name);
    if (entry.isDirectory) {
      for (const child of await entriesOf(entry)) await gather(child, path + '/', files);
      return;
    }
    if (!entry.isFile) return;
    if (files.length >= FILES_MAX) throw new PackError(`${prefix.split('/')[0]}: holds more than ${FILES_MAX} files`);
    const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
    files.push({ path, data: await bytesOf(file, path) });
  }

  // What was dropped: one .zip, .toml or folder as itself; several files
  // (intro.toml and the files it names) as a folder of their own.
  async function fromDrop(transfer) {
    const entries = [];
    for (const item of transfer.items || []) {
      if (item.kind !== 'file') continue;
      const entry = item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
      if (entry) entries.push(entry);
    }
    if (!entries.length) return fromFiles(transfer.files);
    const files = [];
    if (entries.length === 1) {
      await gather(entries[0], '', files);
      return { name: entries[0].name, files };
    }
    for (const entry of entries) await gather(entry, 'dropped/', files);
    return { name: 'dropped', files };
  }

  // Files picked in the file chooser (or dropped where the browser gives
  // no entries): one as itself, several as a folder.
  async function fromFiles(list) {
    const picked = Array.from(list || []);
    if (!picked.length) throw new PackError('nothing to read: drop a .zip or a folder');
    if (picked.length > FILES_MAX) throw new PackError(`dropped: holds more than ${FILES_MAX} files`);
    const prefix = picked.length === 1 ? '' : 'dropped/';
    const files = [];
    for (const file of picked) {
      const path = prefix + checkedName(file.name);
      files.push({ path, data: await bytesOf(file, path) });
    }
    return { name: picked.length === 1 ? picked[0].name : 'dropped', files };
  }

  // ?pack=ADDRESS: one file of this site, a .zip (a .toml alone would lack
  // the files beside it, which the page cannot list).
  async function fromAddress(address) {
    let url;
    try {
      url = new URL(address, location.href);
    } catch (e) {
      throw new PackError(`?pack=${address}: is not an address`);
    }
    if (url.origin !== location.origin || !/^https?:$/.test(url.protocol))
      throw new PackError(`?pack=${address}: is not on this site; the page reads packs of its own site only`);
    const name = checkedName(decodeURIComponent(url.pathname.split('/').pop() || '') || 'pack.zip');
    let response;
    try {
      response = await fetch(url, { credentials: 'same-origin' });
    } catch (e) {
      throw new PackError(`${name}: cannot be fetched (${e.message})`);
    }
    if (!response.ok) throw new PackError(`${name}: cannot be fetched (HTTP ${response.status})`);
    const length = Number(response.headers.get('Content-Length'));
    if (length > FILE_MAX) throw new PackError(`${name}: is larger than ${FILE_MAX} bytes`);
    const data = new Uint8Array(await response.arrayBuffer());
    if (data.length > FILE_MAX) throw new PackError(`${name}: is larger than ${FILE_MAX} bytes`);
    return { name, files: [{ path: name, data }] };
  }

  return { PackError, fromDrop, fromFiles, fromAddress };
})();
