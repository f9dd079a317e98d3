#pragma once
// Thin wrappers round operating-system calls on open files, plus the clock.
//
// Handles are file descriptors. Byte-range locks are open-file-description
// locks (F_OFD_SETLK): they belong to one open() of the file, so two handles
// of one process exclude each other as two handles on Windows do, and closing
// an unrelated descriptor of the same file keeps them. On top of the kernel's
// locks each handle keeps a table of the ranges it holds: a second lock on an
// overlapping range through the same handle is refused, and an unlock must
// name a range exactly as it was locked, as on Windows. An exclusive lock is a
// write lock and needs a handle open for writing; a shared lock is a read lock,
// which any handle may take and other shared locks do not exclude.
//
// Failures store errno as the calling thread's last OS error; nothing here
// translates it to Windows numbering.

#include <cstdint>

namespace zad {

int GetLastOSError();
void SetLastOSError(int code);

// The file's size. Raises rtl::EOSError "Windows cannot determine file size
// (%d)." with the OS error when it cannot be read.
int64_t GetFileSize64(int handle);
// Moves the file position to offset and ends the file there; true only when
// both succeeded.
bool TruncateFileAt(int handle, int64_t offset);

// Locks bytes start..end-1 without waiting, exclusively or shared; true when
// granted. An empty range (end <= start) is refused.
bool LockFileRegion(int handle, uint32_t start, uint32_t end, bool exclusive = true);
// Releases a range locked through this handle with the same start and end.
bool UnlockFileRegion(int handle, uint32_t start, uint32_t end);
// Closes the handle and forgets the ranges it held (the kernel drops the locks
// with the last descriptor of the open file). True on success.
bool CloseFileHandle(int handle);

// Milliseconds since system start; wraps after about 49 days.
uint32_t TickCount();
void SleepMilliseconds(uint32_t ms);
// Waits ms milliseconds; the engine has no message loop to serve meanwhile.
void Delay(uint32_t ms);

}  // namespace zad
