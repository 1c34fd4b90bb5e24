// The Windows build has no text recogniser: Tesseract has no MinGW build
// among the packages these builds are made from. Capture and colours work;
// reading a number is refused with this text.
#ifdef _WIN32

#include "screen_reader/recogniser.hpp"

namespace quillet::screen_reader {

std::variant<std::unique_ptr<Recogniser>, Status> open_system_recogniser() {
  return Status::failure("this Windows build has no Tesseract");
}

}  // namespace quillet::screen_reader

#endif  // _WIN32
