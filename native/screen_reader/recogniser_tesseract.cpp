// Tesseract, initialised once with its English data and limited to digits;
// each call reads one line.
#ifndef _WIN32

#include <tesseract/baseapi.h>

#include <memory>
#include <string>

#include "screen_reader/recogniser.hpp"

namespace quillet::screen_reader {
namespace {

class TesseractRecogniser final : public Recogniser {
 public:
  explicit TesseractRecogniser(std::unique_ptr<tesseract::TessBaseAPI> api)
      : api_(std::move(api)) {}
  ~TesseractRecogniser() override { api_->End(); }

  Recognised read_digits(const Gray& line) override {
    Recognised out;
    if (line.width == 0 || line.height == 0) return out;
    // A lone digit is sometimes not found as a line; then it is read as one
    // word, then as one character.
    for (const auto mode :
         {tesseract::PSM_SINGLE_LINE, tesseract::PSM_SINGLE_WORD, tesseract::PSM_SINGLE_CHAR}) {
      out = read_as(line, mode);
      if (!out.text.empty()) break;
    }
    return out;
  }

 private:
  Recognised read_as(const Gray& line, tesseract::PageSegMode mode) {
    Recognised out;
    api_->SetPageSegMode(mode);
    api_->SetImage(line.pixels.data(), line.width, line.height, 1, line.width);
    // The pictures are drawn at a fixed text height; a nominal resolution
    // keeps the library from guessing one (and saying so on stderr).
    api_->SetSourceResolution(300);
    std::unique_ptr<char[]> text(api_->GetUTF8Text());
    if (text) {
      for (const char* c = text.get(); *c != '\0'; ++c)
        if (*c >= '0' && *c <= '9') out.text.push_back(*c);
    }
    out.confidence = out.text.empty() ? 0.0 : std::max(0, api_->MeanTextConf()) / 100.0;
    api_->Clear();
    return out;
  }

  std::unique_ptr<tesseract::TessBaseAPI> api_;
};

}  // namespace

std::variant<std::unique_ptr<Recogniser>, Status> open_system_recogniser() {
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  // Quiet: nothing of the library's own messages reaches the player's console.
  api->SetVariable("debug_file", "/dev/null");
  if (api->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) {
    return Status::failure(
        "Tesseract cannot load its English data (Debian package tesseract-ocr-eng)");
  }
  api->SetVariable("tessedit_char_whitelist", "0123456789");
  api->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
  return std::unique_ptr<Recogniser>(std::make_unique<TesseractRecogniser>(std::move(api)));
}

}  // namespace quillet::screen_reader

#endif  // !_WIN32
