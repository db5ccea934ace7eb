// The settings of a user who has chosen a notes folder and seen the tour,
// written where the program reads them.
import fs from 'node:fs';
import path from 'node:path';

// The notes folder as the application remembers a chosen one: its path, and
// a bookmark of "KVB" 0x01, the folder's inode (u64, little-endian) and the path.
export function writeChosenFolder(dataDir, vault) {
  fs.mkdirSync(vault, { recursive: true });
  const inode = Buffer.alloc(8);
  inode.writeBigUInt64LE(fs.statSync(vault, { bigint: true }).ino);
  const bookmark = Buffer.concat([Buffer.from('KVB\x01', 'latin1'), inode, Buffer.from(vault)]);
  fs.mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  fs.writeFileSync(path.join(dataDir, 'config.json'), JSON.stringify({
    first_run: new Date().toISOString().replace(/\.\d+Z$/, 'Z'),
    tour_seen: true,
    vault_dir: vault,
    vault_bookmark: bookmark.toString('base64'),
  }, null, 2), { mode: 0o600 });
}
