// Owners of operating-system handles: each closes, frees or releases its
// handle once, when the owner goes. Windows: files, kernel handles, windows, GDI
// objects and device-context scopes, global and local memory, the
// clipboard, input contexts and memory in another process. POSIX: file
// descriptors, folder listings and iconv conversions.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace platform {

// A handle that is a value with one invalid value (a file, a descriptor, an
// iconv conversion); Traits gives the invalid value and how it is closed.
template <class Traits>
class UniqueValueHandle {
 public:
  using Handle = typename Traits::Handle;

  UniqueValueHandle() = default;
  explicit UniqueValueHandle(Handle handle) noexcept : handle_(handle) {}
  ~UniqueValueHandle() { Close(); }
  UniqueValueHandle(UniqueValueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueValueHandle& operator=(UniqueValueHandle&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.release();
    }
    return *this;
  }

  explicit operator bool() const noexcept { return handle_ != Traits::Invalid(); }
  Handle get() const noexcept { return handle_; }
  Handle release() noexcept { return std::exchange(handle_, Traits::Invalid()); }
  // Closes now; false when closing reports a failure (for a descriptor that
  // was written, a write that did not reach the file).
  bool Close() noexcept { return !*this || Traits::Close(release()); }

 private:
  Handle handle_ = Traits::Invalid();
};

}  // namespace platform

#ifdef _WIN32

#include <windows.h>
#include <imm.h>

namespace platform {

// Calls close on a handle; a unique_ptr deleter for handles that are
// pointers.
template <auto close>
struct CloseWith {
  template <class Handle>
  void operator()(Handle handle) const noexcept {
    close(handle);
  }
};

template <class Handle, auto close>
using UniquePointerHandle = std::unique_ptr<std::remove_pointer_t<Handle>, CloseWith<close>>;

// A kernel handle of a function that gives nullptr on failure (a process, a
// thread, an event, a semaphore). Files have UniqueFile.
struct KernelHandleCloser {
  void operator()(HANDLE handle) const noexcept {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, KernelHandleCloser>;

// A file of CreateFileW, which gives INVALID_HANDLE_VALUE on failure: that
// value is the empty owner.
struct FileTraits {
  using Handle = HANDLE;
  static HANDLE Invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static bool Close(HANDLE file) noexcept { return CloseHandle(file) != FALSE; }
};
using UniqueFile = UniqueValueHandle<FileTraits>;

// A search of FindFirstFileW; INVALID_HANDLE_VALUE is an empty owner.
struct FindCloser {
  void operator()(HANDLE handle) const noexcept {
    if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
  }
};
using UniqueFind = std::unique_ptr<std::remove_pointer_t<HANDLE>, FindCloser>;
inline UniqueFind FindHandle(HANDLE handle) { return UniqueFind(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

using UniqueWindow = UniquePointerHandle<HWND, &DestroyWindow>;
// A menu not attached to a window (a context menu).
using UniqueMenu = UniquePointerHandle<HMENU, &DestroyMenu>;

template <class Handle>
using UniqueGdiObject = UniquePointerHandle<Handle, &DeleteObject>;
using UniqueFont = UniqueGdiObject<HFONT>;
using UniqueBrush = UniqueGdiObject<HBRUSH>;
using UniqueBitmap = UniqueGdiObject<HBITMAP>;

// A device context of CreateCompatibleDC.
using UniqueMemoryDc = UniquePointerHandle<HDC, &DeleteDC>;

using UniqueGlobalMemory = UniquePointerHandle<HGLOBAL, &GlobalFree>;
// A block the system allocated for the caller (FormatMessageW's text).
using UniqueLocalMemory = UniquePointerHandle<HLOCAL, &LocalFree>;

// The device context of one WM_PAINT, from BeginPaint to EndPaint.
class PaintScope {
 public:
  explicit PaintScope(HWND hwnd) : hwnd_(hwnd), dc_(BeginPaint(hwnd, &ps_)) {}
  ~PaintScope() { EndPaint(hwnd_, &ps_); }
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;
  HDC Dc() const { return dc_; }

 private:
  HWND hwnd_;
  PAINTSTRUCT ps_{};
  HDC dc_;
};

// The device context of a window (or of the screen, for no window), from
// GetDC to ReleaseDC.
class WindowDcScope {
 public:
  explicit WindowDcScope(HWND hwnd) : hwnd_(hwnd), dc_(GetDC(hwnd)) {}
  ~WindowDcScope() {
    if (dc_ != nullptr) ReleaseDC(hwnd_, dc_);
  }
  WindowDcScope(const WindowDcScope&) = delete;
  WindowDcScope& operator=(const WindowDcScope&) = delete;
  HDC Dc() const { return dc_; }

 private:
  HWND hwnd_;
  HDC dc_;
};

// Selects an object into a device context and puts the earlier one back.
class SelectScope {
 public:
  SelectScope(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
  ~SelectScope() { SelectObject(dc_, old_); }
  SelectScope(const SelectScope&) = delete;
  SelectScope& operator=(const SelectScope&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// The clipboard, open from construction to destruction when Opened().
class ClipboardScope {
 public:
  explicit ClipboardScope(HWND owner) : open_(OpenClipboard(owner) != FALSE) {}
  ~ClipboardScope() {
    if (open_) CloseClipboard();
  }
  ClipboardScope(const ClipboardScope&) = delete;
  ClipboardScope& operator=(const ClipboardScope&) = delete;
  bool Opened() const { return open_; }

 private:
  bool open_;
};

// The address of a global memory block from GlobalLock to GlobalUnlock.
class GlobalLockScope {
 public:
  explicit GlobalLockScope(HGLOBAL memory) : memory_(memory), data_(GlobalLock(memory)) {}
  ~GlobalLockScope() {
    if (data_ != nullptr) GlobalUnlock(memory_);
  }
  GlobalLockScope(const GlobalLockScope&) = delete;
  GlobalLockScope& operator=(const GlobalLockScope&) = delete;
  void* Data() const { return data_; }

 private:
  HGLOBAL memory_;
  void* data_;
};

// A window's input context, from ImmGetContext to ImmReleaseContext.
class ImeContextScope {
 public:
  explicit ImeContextScope(HWND hwnd) : hwnd_(hwnd), context_(ImmGetContext(hwnd)) {}
  ~ImeContextScope() {
    if (context_ != nullptr) ImmReleaseContext(hwnd_, context_);
  }
  ImeContextScope(const ImeContextScope&) = delete;
  ImeContextScope& operator=(const ImeContextScope&) = delete;
  HIMC Context() const { return context_; }

 private:
  HWND hwnd_;
  HIMC context_;
};

// Memory committed in another process, released with its owner.
class RemoteMemory {
 public:
  RemoteMemory(HANDLE process, std::size_t bytes)
      : process_(process),
        address_(VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)) {}
  ~RemoteMemory() {
    if (address_ != nullptr) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
  }
  RemoteMemory(const RemoteMemory&) = delete;
  RemoteMemory& operator=(const RemoteMemory&) = delete;
  void* Address() const { return address_; }

 private:
  HANDLE process_;
  void* address_;
};

}  // namespace platform

#else  // POSIX

#include <dirent.h>
#include <iconv.h>
#include <unistd.h>

namespace platform {

struct FdTraits {
  using Handle = int;
  static int Invalid() noexcept { return -1; }
  static bool Close(int fd) noexcept { return close(fd) == 0; }
};
using UniqueFd = UniqueValueHandle<FdTraits>;

struct IconvTraits {
  using Handle = iconv_t;
  static iconv_t Invalid() noexcept { return reinterpret_cast<iconv_t>(-1); }
  static bool Close(iconv_t conversion) noexcept { return iconv_close(conversion) == 0; }
};
using UniqueIconv = UniqueValueHandle<IconvTraits>;

// An open folder listing of opendir.
using UniqueDir = std::unique_ptr<DIR, decltype([](DIR* dir) noexcept { closedir(dir); })>;

}  // namespace platform

#endif
