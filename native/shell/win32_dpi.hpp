#pragma once
// DPI of the Windows shell, and the exported functions it looks up by name.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace quillet::shell::win32 {

// An exported function of `module` as type F; null when absent.
template <class F>
F exported(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  // Through void(*)(), the generic function pointer type, to keep the cast
  // between function types explicit.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Declares the process per-monitor DPI aware (v2 where known): coordinates
// are then physical pixels everywhere, as the pointer layer expects.
void declare_dpi_awareness();

// The DPI of `hwnd`'s monitor, or the system's for null; 96 when unknown.
UINT dpi_of(HWND hwnd);

// `logical` pixels at `dpi`.
int scaled(int logical, UINT dpi);

}  // namespace quillet::shell::win32
