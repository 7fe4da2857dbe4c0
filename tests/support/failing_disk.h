// A disk that fails when a test says so: SQLite's own files, through a layer
// over its file system interface, fail every write with "disk full" while
// `full` is set, and every read while `unreadable` is, as a real disk makes
// them fail.
#pragma once

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

namespace quillet::testing {

// Puts itself between SQLite and the default VFS for as long as the object lives. The constructor
// registers a copy of that VFS as the new default, with Open in place of its own xOpen. Open lets
// the real VFS open the file, then gives SQLite a method table whose entries reach the real file
// through Of and real(). Reads and writes first check the public flags, so a test can flip them
// while a database is open. SQLite keeps pointers into this object, so databases opened through it
// must be closed before it is destroyed.
class FailingDisk {
public:
    // Made the default for every database opened from now on.
    FailingDisk() {
        base_ = sqlite3_vfs_find(nullptr);
        // The entries not replaced below, such as deleting files or checking access, stay the real
        // VFS's own functions.
        vfs_ = *base_;
        vfs_.zName = "quillet-failing-disk";
        // SQLite allocates szOsFile bytes for each file, so the size covers the File header and
        // the real VFS's structure behind it. With a 16-byte header and a 120-byte real structure,
        // that is 136 bytes, the real part starting at offset 16.
        vfs_.szOsFile = static_cast<int>(sizeof(File)) + base_->szOsFile;
        vfs_.pAppData = this;
        vfs_.xOpen = &FailingDisk::Open;
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~FailingDisk() {
        sqlite3_vfs_unregister(&vfs_);
        // Registering an already registered VFS again with 1 makes it the default once more.
        sqlite3_vfs_register(base_, 1);
    }
    // SQLite holds the address of vfs_, and pAppData that of the object, so a copy would still
    // lead back to the first one.
    FailingDisk(const FailingDisk&) = delete;
    FailingDisk& operator=(const FailingDisk&) = delete;

    bool full = false;
    bool unreadable = false;
    int failed_writes = 0;

private:
    struct File {
        // Has to stay the first member: SQLite passes a sqlite3_file*, and Of casts that same
        // address back to File.
        sqlite3_file base;
        FailingDisk* disk;
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };
    static File* Of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }

    static int Open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags,
                    int* out_flags) {
        auto* disk = static_cast<FailingDisk*>(vfs->pAppData);
        File* file = Of(f);
        // Leaves base.pMethods null, which tells SQLite not to call xClose if the real open fails
        // without setting its own methods.
        std::memset(file, 0, sizeof(File));
        file->disk = disk;
        // Passes base_ rather than vfs, so that the real xOpen finds its own pAppData and not this
        // object.
        const int code = disk->base_->xOpen(disk->base_, name, file->real(), flags, out_flags);
        if (file->real()->pMethods) {
            disk->methods_ = *file->real()->pMethods;
            Forward(disk->methods_);
            file->base.pMethods = &disk->methods_;
        }
        return code;
    }

    // Every call goes to the real file; a write fails while the disk is full.
    static void Forward(sqlite3_io_methods& m) {
        // Lambdas without captures convert to the plain C function pointers SQLite wants, so
        // everything they need is found through f.
        m.xClose = [](sqlite3_file* f) {
            const int code = Of(f)->real()->pMethods->xClose(Of(f)->real());
            return code;
        };
        m.xRead = [](sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
            if (Of(f)->disk->unreadable) {
                errno = EIO;
                return SQLITE_IOERR_READ;
            }
            return Of(f)->real()->pMethods->xRead(Of(f)->real(), p, n, at);
        };
        m.xWrite = [](sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
            // Only xWrite looks at `full`; truncating, syncing and reading go on as usual. A
            // refused write leaves the real file untouched.
            if (Of(f)->disk->full) {
                ++Of(f)->disk->failed_writes;
                errno = ENOSPC;
                return SQLITE_FULL;
            }
            return Of(f)->real()->pMethods->xWrite(Of(f)->real(), p, n, at);
        };
        m.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
            return Of(f)->real()->pMethods->xTruncate(Of(f)->real(), size);
        };
        m.xSync = [](sqlite3_file* f, int flags) {
            return Of(f)->real()->pMethods->xSync(Of(f)->real(), flags);
        };
        m.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
            return Of(f)->real()->pMethods->xFileSize(Of(f)->real(), size);
        };
        m.xLock = [](sqlite3_file* f, int lock) {
            return Of(f)->real()->pMethods->xLock(Of(f)->real(), lock);
        };
        m.xUnlock = [](sqlite3_file* f, int lock) {
            return Of(f)->real()->pMethods->xUnlock(Of(f)->real(), lock);
        };
        m.xCheckReservedLock = [](sqlite3_file* f, int* out) {
            return Of(f)->real()->pMethods->xCheckReservedLock(Of(f)->real(), out);
        };
        m.xFileControl = [](sqlite3_file* f, int op, void* arg) {
            return Of(f)->real()->pMethods->xFileControl(Of(f)->real(), op, arg);
        };
        m.xSectorSize = [](sqlite3_file* f) {
            return Of(f)->real()->pMethods->xSectorSize(Of(f)->real());
        };
        m.xDeviceCharacteristics = [](sqlite3_file* f) {
            return Of(f)->real()->pMethods->xDeviceCharacteristics(Of(f)->real());
        };
        m.xShmMap = [](sqlite3_file* f, int page, int size, int extend, void volatile** p) {
            return Of(f)->real()->pMethods->xShmMap(Of(f)->real(), page, size, extend, p);
        };
        m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
            return Of(f)->real()->pMethods->xShmLock(Of(f)->real(), offset, n, flags);
        };
        m.xShmBarrier = [](sqlite3_file* f) {
            Of(f)->real()->pMethods->xShmBarrier(Of(f)->real());
        };
        m.xShmUnmap = [](sqlite3_file* f, int remove) {
            return Of(f)->real()->pMethods->xShmUnmap(Of(f)->real(), remove);
        };
        // Memory-mapped reads would pass the layer by: none.
        m.xFetch = [](sqlite3_file*, sqlite3_int64, int, void** p) {
            *p = nullptr;
            // SQLITE_OK with a null pointer means that no mapping is available, so SQLite falls
            // back to xRead, where `unreadable` is checked.
            return SQLITE_OK;
        };
        m.xUnfetch = [](sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; };
    }

    sqlite3_vfs* base_ = nullptr;
    sqlite3_vfs vfs_{};
    sqlite3_io_methods methods_{};
};

} // namespace quillet::testing
