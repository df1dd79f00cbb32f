/* The platform shim for folder grants and the disk watcher: a C interface the
 * core calls with UTF-8, NUL-terminated paths, and one function the core
 * exports for the shim to call back.
 *
 * Grants. A bookmark file holds the folder's path with its device and inode
 * number, written atomically. Restoring checks that the folder asked for can
 * be opened, then holds it open in a process-wide grant table until released.
 * The bookmark is only a note of the folder chosen: one that does not read,
 * names another folder, or names it with another device or inode (removable
 * drives get new device numbers) is stale and rewritten for the folder asked.
 * Two paths that lead to one folder name the same folder, however spelt or
 * linked. A missing bookmark file grants nothing.
 *
 * Watching. One inotify watcher at a time, over every non-hidden folder of the
 * given roots and each root's ".novel" folder. Folders that appear later are
 * watched as they appear. Changes are gathered in batches of a quarter second
 * from the first event; a batch with at least one path that matters calls
 * `velm_disk_changed` once, from the watcher's own thread.
 *
 * Not promised: a move of a folder above a root goes unseen, and when the
 * system's inotify watches run out, the folders beyond the limit go unwatched
 * while the rest stay watched.
 *
 * Threads: any thread may call these functions. The grant lock and the watch
 * lock are separate and never held together; `velm_disk_changed` is called
 * under neither. */
#ifndef VELLOMA_SHIM_VELM_H
#define VELLOMA_SHIM_VELM_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the bookmark file was written, 0 when the folder is not a folder
 * that can be opened or the file cannot be written. */
int velm_remember_path(const char* folder, const char* bookmark);

/* 1 when the bookmark file exists and the folder opens, with the folder open
 * in the grant table (now or already) and the bookmark naming it; 0
 * otherwise. */
int velm_restore_path(const char* folder, const char* bookmark);

/* Closes the folder's grant, if it has one. */
void velm_release_path(const char* folder);

/* A JSON array of folder paths. Restarts the watcher only when the list
 * differs from the last one, order included; an empty list stops it. */
void velm_watch(const char* roots_json);

/* Exported by the core: files changed under a watched root. Must not unwind
 * into the shim. */
void velm_disk_changed(void);

#ifdef __cplusplus
}
#endif

#endif
