/*
 * Implements PowerCutVfs by wrapping SQLite's default VFS. A named file that is not
 * delete-on-close gets a handle on an in-memory Image that is shared by name. That image serves
 * reads, writes, truncates and size queries, and only cut_sync copies its changed range and its
 * size into the real file. cut() drops the images and bumps a generation, so handles opened before
 * the cut return I/O errors while files opened afterwards load a fresh image from disk. Other
 * files pass straight through, and so do locks, sector and device queries and shared memory. One
 * mutex guards the image map and the generation.
 */
#include "power_cut_vfs.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace veltra::server::testing {
namespace {

// What the machine believes a file holds: the real file plus the writes not yet synced.
struct Image {
    std::string bytes;
    // [dirty_from, dirty_to) covers every write since the last sync. npos and 0 mean nothing is
    // pending.
    std::size_t dirty_from = std::string::npos;
    std::size_t dirty_to = 0;
};

struct Handle {
    std::shared_ptr<Image> image;  // null: a temporary file, passed through untouched
    // The State generation at the moment of opening. A mismatch means a cut has happened since.
    std::uint64_t generation = 0;
};

// The layout SQLite allocates for each open file: ours, then the default VFS's.
struct CutFile {
    // base must come first so the sqlite3_file* that SQLite passes in can be cast to CutFile*.
    sqlite3_file base;
    Handle* handle;
    sqlite3_file* real;
};

struct State {
    std::mutex mutex;
    sqlite3_vfs* real = nullptr;
    sqlite3_vfs vfs{};
    // Keyed by file name, so all connections to one file share a single image and see each other's
    // unsynced writes.
    std::map<std::string, std::shared_ptr<Image>, std::less<>> images;
    // Bumped by cut(). Handles whose stored generation differs are treated as dead.
    std::uint64_t generation = 1;
};

State& state() {
    static State instance;
    return instance;
}

CutFile* cut_file(sqlite3_file* file) {
    return reinterpret_cast<CutFile*>(file);
}

sqlite3_file* real_of(sqlite3_file* file) {
    return cut_file(file)->real;
}

// The image of an open file, or null once the power was cut under it.
Image* live_image(sqlite3_file* file) {
    const Handle& handle = *cut_file(file)->handle;
    // A handle's shared_ptr keeps its image alive after cut() clears the map, so the generation
    // check, not the pointer, decides whether the handle still works.
    return handle.generation == state().generation ? handle.image.get() : nullptr;
}

bool passes_through(sqlite3_file* file) {
    return !cut_file(file)->handle->image;
}

int cut_close(sqlite3_file* file) {
    // The real file is closed first, then the Handle allocated in cut_open is freed. The image
    // stays in the map for later openers.
    const int rc = real_of(file)->pMethods->xClose(real_of(file));
    delete cut_file(file)->handle;
    return rc;
}

int cut_read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
    if (passes_through(file))
        return real_of(file)->pMethods->xRead(real_of(file), out, amount, offset);
    const std::lock_guard lock(state().mutex);
    Image* image = live_image(file);
    if (image == nullptr) return SQLITE_IOERR_READ;
    const auto from = static_cast<std::size_t>(offset);
    const auto wanted = static_cast<std::size_t>(amount);
    // For example, 100 bytes at offset 4090 of a 4096-byte image copy 6 bytes, zero the other 94
    // and return SHORT_READ.
    const std::size_t available = from < image->bytes.size() ? image->bytes.size() - from : 0;
    const std::size_t copied = std::min(wanted, available);
    if (copied > 0) std::memcpy(out, image->bytes.data() + from, copied);
    if (copied == wanted) return SQLITE_OK;
    std::memset(static_cast<char*>(out) + copied, 0, wanted - copied);
    return SQLITE_IOERR_SHORT_READ;
}

int cut_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    if (passes_through(file))
        return real_of(file)->pMethods->xWrite(real_of(file), data, amount, offset);
    const std::lock_guard lock(state().mutex);
    Image* image = live_image(file);
    if (image == nullptr) return SQLITE_IOERR_WRITE;
    const auto from = static_cast<std::size_t>(offset);
    const auto to = from + static_cast<std::size_t>(amount);
    // Writing past the end grows the image, and resize fills any gap with zero bytes.
    if (image->bytes.size() < to) image->bytes.resize(to);
    std::memcpy(image->bytes.data() + from, data, static_cast<std::size_t>(amount));
    // The dirty range widens to cover this write. Writes to 0–10 and 100–110 leave 0–110 dirty, so
    // the sync also rewrites the bytes in between.
    image->dirty_from = std::min(image->dirty_from, from);
    image->dirty_to = std::max(image->dirty_to, to);
    return SQLITE_OK;
}

int cut_truncate(sqlite3_file* file, sqlite3_int64 size) {
    if (passes_through(file)) return real_of(file)->pMethods->xTruncate(real_of(file), size);
    const std::lock_guard lock(state().mutex);
    Image* image = live_image(file);
    if (image == nullptr) return SQLITE_IOERR_TRUNCATE;
    image->bytes.resize(static_cast<std::size_t>(size));
    // An empty dirty range still makes the next sync bring the real file to this size.
    image->dirty_from = std::min(image->dirty_from, image->bytes.size());
    return SQLITE_OK;
}

// Makes the image the real file's content: the writes since the last sync, and its size.
int cut_sync(sqlite3_file* file, int flags) {
    if (passes_through(file)) return real_of(file)->pMethods->xSync(real_of(file), flags);
    const std::lock_guard lock(state().mutex);
    Image* image = live_image(file);
    if (image == nullptr) return SQLITE_IOERR_FSYNC;
    sqlite3_file* real = real_of(file);
    // Nothing written or truncated since the last sync means the real file is not touched.
    if (image->dirty_from != std::string::npos) {
        // Clamped to the current size, because a truncate after the writes can leave dirty_to past
        // the end of the image.
        const std::size_t to = std::min(image->dirty_to, image->bytes.size());
        if (to > image->dirty_from) {
            const int rc = real->pMethods->xWrite(real, image->bytes.data() + image->dirty_from,
                                                  static_cast<int>(to - image->dirty_from),
                                                  static_cast<sqlite3_int64>(image->dirty_from));
            if (rc != SQLITE_OK) return rc;
        }
        // Runs even when no bytes were written, so a shrink of the image reaches the real file.
        const int rc =
            real->pMethods->xTruncate(real, static_cast<sqlite3_int64>(image->bytes.size()));
        if (rc != SQLITE_OK) return rc;
    }
    image->dirty_from = std::string::npos;
    image->dirty_to = 0;
    return SQLITE_OK;
}

int cut_file_size(sqlite3_file* file, sqlite3_int64* size) {
    if (passes_through(file)) return real_of(file)->pMethods->xFileSize(real_of(file), size);
    const std::lock_guard lock(state().mutex);
    const Image* image = live_image(file);
    if (image == nullptr) return SQLITE_IOERR_FSTAT;
    *size = static_cast<sqlite3_int64>(image->bytes.size());
    return SQLITE_OK;
}

int cut_lock(sqlite3_file* file, int level) {
    // Locking calls go to the real file with no generation check, so a handle that was cut off can
    // still take and release locks.
    return real_of(file)->pMethods->xLock(real_of(file), level);
}
int cut_unlock(sqlite3_file* file, int level) {
    return real_of(file)->pMethods->xUnlock(real_of(file), level);
}
int cut_check_reserved(sqlite3_file* file, int* out) {
    return real_of(file)->pMethods->xCheckReservedLock(real_of(file), out);
}
// Controls such as size hints would write to the real file behind the image's back.
int cut_file_control(sqlite3_file* file, int op, void* arg) {
    if (passes_through(file)) return real_of(file)->pMethods->xFileControl(real_of(file), op, arg);
    // Imaged files answer every control with SQLITE_NOTFOUND, the way SQLite reports a control
    // that is not handled.
    return SQLITE_NOTFOUND;
}
int cut_sector_size(sqlite3_file* file) {
    return real_of(file)->pMethods->xSectorSize(real_of(file));
}
int cut_device_characteristics(sqlite3_file* file) {
    return real_of(file)->pMethods->xDeviceCharacteristics(real_of(file));
}
int cut_shm_map(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    return real_of(file)->pMethods->xShmMap(real_of(file), region, size, extend, out);
}
int cut_shm_lock(sqlite3_file* file, int offset, int n, int flags) {
    return real_of(file)->pMethods->xShmLock(real_of(file), offset, n, flags);
}
void cut_shm_barrier(sqlite3_file* file) {
    real_of(file)->pMethods->xShmBarrier(real_of(file));
}
int cut_shm_unmap(sqlite3_file* file, int delete_flag) {
    return real_of(file)->pMethods->xShmUnmap(real_of(file), delete_flag);
}

// Version 2: shared memory, but no memory-mapped reads that would bypass the image.
const sqlite3_io_methods io_methods = {
    2,
    cut_close,
    cut_read,
    cut_write,
    cut_truncate,
    cut_sync,
    cut_file_size,
    cut_lock,
    cut_unlock,
    cut_check_reserved,
    cut_file_control,
    cut_sector_size,
    cut_device_characteristics,
    cut_shm_map,
    cut_shm_lock,
    cut_shm_barrier,
    cut_shm_unmap,
    nullptr,
    nullptr,
};

// The image of a file as the real file holds it now.
std::shared_ptr<Image> load_image(sqlite3_file* real) {
    auto image = std::make_shared<Image>();
    sqlite3_int64 size = 0;
    // A file whose size cannot be read, or whose size is zero, gets an empty image.
    if (real->pMethods->xFileSize(real, &size) != SQLITE_OK) return image;
    image->bytes.resize(static_cast<std::size_t>(size));
    if (size > 0) real->pMethods->xRead(real, image->bytes.data(), static_cast<int>(size), 0);
    return image;
}

int cut_open(sqlite3_vfs* /*vfs*/, sqlite3_filename name, sqlite3_file* file, int flags,
             int* out_flags) {
    State& s = state();
    auto* opened = cut_file(file);
    // pMethods stays null until the open succeeds, so SQLite does not call xClose on a file that
    // failed to open.
    opened->base.pMethods = nullptr;
    // The default VFS's own file struct sits right after CutFile, in the extra bytes that
    // install() adds to szOsFile.
    opened->real = reinterpret_cast<sqlite3_file*>(opened + 1);
    const int rc = s.real->xOpen(s.real, name, opened->real, flags, out_flags);
    if (rc != SQLITE_OK) return rc;
    auto handle = std::make_unique<Handle>();
    // Unnamed and delete-on-close files keep a null image and pass through untouched.
    if (name != nullptr && (flags & SQLITE_OPEN_DELETEONCLOSE) == 0) {
        const std::lock_guard lock(s.mutex);
        auto& image = s.images[name];
        // The first opener after install or after a cut loads the image from the real file. Later
        // openers share that image.
        if (!image) image = load_image(opened->real);
        handle->image = image;
        handle->generation = s.generation;
    }
    opened->handle = handle.release();
    opened->base.pMethods = &io_methods;
    return SQLITE_OK;
}

int cut_delete(sqlite3_vfs* /*vfs*/, const char* name, int sync_dir) {
    State& s = state();
    {
        const std::lock_guard lock(s.mutex);
        // Forgetting the image means a file created again under this name starts from what is on
        // disk.
        s.images.erase(name);
    }
    return s.real->xDelete(s.real, name, sync_dir);
}

}  // namespace

void PowerCutVfs::install() {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    // Calls after the first one return without doing anything.
    if (s.real != nullptr) return;
    s.real = sqlite3_vfs_find(nullptr);
    // Everything but opening and deleting files is the default VFS's own.
    s.vfs = *s.real;
    s.vfs.pNext = nullptr;
    s.vfs.zName = name;
    // Room for CutFile plus the default VFS's file struct, which cut_open places after it.
    s.vfs.szOsFile = static_cast<int>(sizeof(CutFile)) + s.real->szOsFile;
    s.vfs.xOpen = cut_open;
    s.vfs.xDelete = cut_delete;
    // The 0 registers the VFS without making it the default. Databases choose it by name.
    sqlite3_vfs_register(&s.vfs, 0);
}

void PowerCutVfs::cut() {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    // Both steps happen under the lock, so no open running at the same time can pick up an image
    // from before the cut.
    s.images.clear();
    ++s.generation;
}

}  // namespace veltra::server::testing
