#pragma once

namespace veltra::server::testing {

// A SQLite VFS that behaves like a disk behind a volatile write cache: every write stays in
// memory until the file is synced, and cut() throws away whatever was not synced, the way a
// power cut would. Files opened afterwards see only what reached the real file. Handles
// opened before a cut fail every call, like a process whose machine went dark.
//
// Locks and the shared-memory index go to the default VFS unchanged: the index is rebuilt
// from the WAL when the database is next opened, as after a real crash.
class PowerCutVfs {
  public:
    static constexpr const char* name = "veltra-power-cut";

    // Registers the VFS once per process (not as the default).
    static void install();
    // Drops every unsynced write of every file.
    static void cut();
};

}  // namespace veltra::server::testing
