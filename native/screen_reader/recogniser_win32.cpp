// A Windows build configured without Tesseract (no QUILLET_WINDOWS_TESSERACT
// prefix, see scripts/build-windows-tesseract.sh) has no text recogniser.
// Capture and colours work; reading a number is refused with this text.
#if defined(_WIN32) && !defined(QUILLET_WINDOWS_TESSERACT)

#include "screen_reader/recogniser.hpp"

namespace quillet::screen_reader {

Result<std::unique_ptr<Recogniser>> open_system_recogniser() {
  return Result<std::unique_ptr<Recogniser>>::failure("this Windows build has no Tesseract");
}

}  // namespace quillet::screen_reader

#endif  // _WIN32 && !QUILLET_WINDOWS_TESSERACT
