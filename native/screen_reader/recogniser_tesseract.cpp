// Tesseract, initialised once with its English data and limited to digits;
// each call reads one line.
#ifndef _WIN32

#include <dlfcn.h>
#include <tesseract/baseapi.h>

#include <memory>
#include <string>

#include "screen_reader/recogniser.hpp"

namespace quillet::screen_reader {
namespace {

// The library runs parts of its network on several threads when it is built
// with OpenMP (Debian's is). For a line of two digits the threads cost far
// more than they gain: they wait for each other, and on a busy two-core
// machine a reading takes four times as long. So its parallel regions run on
// the calling thread alone (set before each reading: the setting may belong
// to the thread). The runtime is the library's own, found at run time; none
// means nothing to do.
void read_on_one_thread() {
  using SetLevels = void (*)(int);
  static const auto set =
      reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
  if (set != nullptr) set(0);
}

class TesseractRecogniser final : public Recogniser {
 public:
  explicit TesseractRecogniser(std::unique_ptr<tesseract::TessBaseAPI> api)
      : api_(std::move(api)) {}
  ~TesseractRecogniser() override { api_->End(); }

  // Read as one line (set when the library is opened): the other ways of
  // reading (one word, one character) found no more digits in drawn results.
  Recognised read_digits(const Gray& line) override {
    Recognised out;
    if (line.width == 0 || line.height == 0) return out;
    read_on_one_thread();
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

 private:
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
