// Tesseract, initialised once with its English data and limited to digits;
// each call reads one line. On Linux the library and its data are Debian's;
// the Windows build links a static build of the same version and reads the
// data from the tessdata folder beside the executable.
#if !defined(_WIN32) || defined(QUILLET_WINDOWS_TESSERACT)

#include <tesseract/baseapi.h>

#include <memory>
#include <string>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <leptonica/allheaders.h>
#include <windows.h>

#include <climits>
#include <cstdio>
#include <optional>
#else
#include <dlfcn.h>
#endif

#include "screen_reader/recogniser.hpp"

namespace quillet::screen_reader {
namespace {

// The library runs parts of its network on several threads when it is built
// with OpenMP (Debian's is). For a line of two digits the threads cost far
// more than they gain: they wait for each other, and on a busy two-core
// machine a reading takes four times as long. So its parallel regions run on
// the calling thread alone (set before each reading: the setting may belong
// to the thread). The runtime is the library's own, found at run time; none
// means nothing to do. The Windows build of the library has no OpenMP.
void read_on_one_thread() {
#ifndef _WIN32
  using SetLevels = void (*)(int);
  static const auto set =
      reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
  if (set != nullptr) set(0);
#endif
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
    // The text as read, without the line's end: whatever is not a digit in it
    // (a space between digits) is the reader's to refuse, not dropped here.
    std::unique_ptr<char[]> text(api_->GetUTF8Text());
    if (text) {
      out.text = text.get();
      const auto last = out.text.find_last_not_of(" \t\r\n");
      out.text.erase(last == std::string::npos ? 0 : last + 1);
      out.text.erase(0, out.text.find_first_not_of(" \t\r\n"));
    }
    out.confidence = out.text.empty() ? 0.0 : std::max(0, api_->MeanTextConf()) / 100.0;
    api_->Clear();
    return out;
  }

 private:
  std::unique_ptr<tesseract::TessBaseAPI> api_;
};

#ifdef _WIN32
// tessdata\eng.traineddata in the folder of the running executable, read
// whole (by its wide name, so that any folder name works) to be handed to
// the library; nothing when it cannot be read.
std::optional<std::string> read_english_data() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (n == 0) return std::nullopt;
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  path.erase(path.find_last_of(L"\\/") + 1);
  path += L"tessdata\\eng.traineddata";
  std::FILE* file = _wfopen(path.c_str(), L"rb");
  if (file == nullptr) return std::nullopt;
  std::string data;
  char chunk[1 << 16];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) data.append(chunk, got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed || data.empty()) return std::nullopt;
  return data;
}
#endif

}  // namespace

Result<std::unique_ptr<Recogniser>> open_system_recogniser() {
  using R = Result<std::unique_ptr<Recogniser>>;
#ifdef _WIN32
  // This Leptonica is built without image format libraries, which it says on
  // stderr: at start (no bitmap font) and at each line, kept as BMP, not PNG.
  setMsgSeverity(L_SEVERITY_NONE);
#endif
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  // Quiet: nothing of the library's own messages reaches the player's console.
  api->SetVariable("debug_file", "/dev/null");
#ifdef _WIN32
  const auto data = read_english_data();
  if (!data || data->size() > std::size_t(INT_MAX) ||
      api->Init(data->data(), int(data->size()), "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0,
                nullptr, nullptr, false, nullptr) != 0) {
    return R::failure(
        "Tesseract cannot load its English data (tessdata\\eng.traineddata beside the program)");
  }
#else
  if (api->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) {
    return R::failure("Tesseract cannot load its English data (Debian package tesseract-ocr-eng)");
  }
#endif
  api->SetVariable("tessedit_char_whitelist", "0123456789");
  api->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
  return std::unique_ptr<Recogniser>(std::make_unique<TesseractRecogniser>(std::move(api)));
}

}  // namespace quillet::screen_reader

#endif  // !_WIN32 || QUILLET_WINDOWS_TESSERACT
