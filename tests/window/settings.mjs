// The settings of a user, written where the program reads them: one who has
// chosen a notes folder and seen the tour, or one who starts for the first time.
import fs from 'node:fs';
import path from 'node:path';

const now = () => new Date().toISOString().replace(/\.\d+Z$/, 'Z');

// A first start: the tour not seen, no notes folder.
export function writeFirstRun(dataDir) {
  fs.mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  fs.writeFileSync(path.join(dataDir, 'config.json'), JSON.stringify({ first_run: now(), tour_seen: false }, null, 2),
    { mode: 0o600 });
}

// The notes folder as the application remembers a chosen one: its path, and
// a bookmark of "KVB" 0x01, the folder's inode (u64, little-endian) and the path.
export function writeChosenFolder(dataDir, vault) {
  fs.mkdirSync(vault, { recursive: true });
  const inode = Buffer.alloc(8);
  inode.writeBigUInt64LE(fs.statSync(vault, { bigint: true }).ino);
  const bookmark = Buffer.concat([Buffer.from('KVB\x01', 'latin1'), inode, Buffer.from(vault)]);
  fs.mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  fs.writeFileSync(path.join(dataDir, 'config.json'), JSON.stringify({
    first_run: now(),
    tour_seen: true,
    vault_dir: vault,
    vault_bookmark: bookmark.toString('base64'),
  }, null, 2), { mode: 0o600 });
}
