#pragma once
// Text recognition of one line of digits, black on white.
#include <memory>
#include <string>

#include "common/status.hpp"
#include "screen_reader/image.hpp"

namespace quillet::screen_reader {

struct Recognised {
  std::string text;         // as read, without spaces or line ends around it
  double confidence = 0.0;  // 0..1
};

class Recogniser {
 public:
  virtual ~Recogniser() = default;
  virtual Recognised read_digits(const Gray& line) = 0;
};

// The system's recogniser (Tesseract with its English data, limited to
// digits), or why there is none: this build has no recogniser, or its data
// cannot be loaded.
Result<std::unique_ptr<Recogniser>> open_system_recogniser();

}  // namespace quillet::screen_reader
