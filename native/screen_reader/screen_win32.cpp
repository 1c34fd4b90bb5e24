// Windows capture: the screen's device context copied with BitBlt into a
// bitmap of our own, read back with GetDIBits as 32-bit pixels, top row first.
#ifdef _WIN32

#include <windows.h>

#include <cstdint>
#include <vector>

#include "screen_reader/screen.hpp"

namespace quillet::screen_reader {
namespace {

class GdiScreen final : public Screen {
 public:
  Rect bounds() override {
    return {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
            GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  }

  quillet::Result<Image> capture(const Rect& area) override {
    HDC screen = GetDC(nullptr);
    if (screen == nullptr) return quillet::Result<Image>::failure("no screen device context");
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = memory ? CreateCompatibleBitmap(screen, area.width, area.height) : nullptr;
    auto result = quillet::Result<Image>::failure("the system refused the copy of the screen");
    if (bitmap != nullptr) {
      HGDIOBJ old = SelectObject(memory, bitmap);
      // The screen DC's origin is the primary monitor's top-left corner, as
      // are the virtual-screen coordinates.
      const BOOL copied = BitBlt(memory, 0, 0, area.width, area.height, screen, area.x, area.y,
                                 SRCCOPY | CAPTUREBLT);
      SelectObject(memory, old);
      if (copied) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = area.width;
        info.bmiHeader.biHeight = -area.height;  // top row first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        std::vector<std::uint8_t> bgra(std::size_t(area.width) * area.height * 4);
        if (GetDIBits(memory, bitmap, 0, static_cast<UINT>(area.height), bgra.data(), &info,
                      DIB_RGB_COLORS) == area.height) {
          Image out(area.width, area.height);
          for (std::size_t i = 0; i < out.pixels.size(); ++i)
            out.pixels[i] = {bgra[i * 4 + 2], bgra[i * 4 + 1], bgra[i * 4]};
          result = std::move(out);
        }
      }
      DeleteObject(bitmap);
    }
    if (memory != nullptr) DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return result;
  }
};

}  // namespace

std::unique_ptr<Screen> open_system_screen() { return std::make_unique<GdiScreen>(); }

}  // namespace quillet::screen_reader

#endif  // _WIN32
