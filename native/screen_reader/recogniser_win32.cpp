// A Windows build configured without Tesseract (no QUILLET_WINDOWS_TESSERACT
// prefix, see scripts/build-windows-tesseract.sh) has no text recogniser.
// Capture and colours work; reading a number is refused with this text.
#if defined(_WIN32) && !defined(QUILLET_WINDOWS_TESSERACT)

#include "screen_reader/recogniser.hpp"

namespace quillet::screen_reader {

std::variant<std::unique_ptr<Recogniser>, Status> open_system_recogniser() {
  return Status::failure("this Windows build has no Tesseract");
}

}  // namespace quillet::screen_reader

#endif  // _WIN32 && !QUILLET_WINDOWS_TESSERACT
