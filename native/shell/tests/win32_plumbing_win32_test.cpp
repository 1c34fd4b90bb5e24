// The Win32 plumbing of the Windows shell: text conversions, COM references
// and handlers, DPI scaling.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "shell/win32_com.hpp"
#include "shell/win32_dpi.hpp"
#include "shell/win32_text.hpp"

namespace quillet::shell::win32 {
namespace {

// Each pair is checked in both directions, and the later cases cover input that has no exact
// counterpart in the other encoding.
TEST(Win32Text, ConvertsBetweenUtf8AndUtf16) {
  struct Case {
    std::string utf8;
    std::wstring utf16;
  };
  const Case cases[] = {
      {"", L""},
      {"Quillet", L"Quillet"},
      {"d\xC3\xA9marrer \xE4\xB8\xAD", L"d\u00E9marrer \u4E2D"},
      {"\xF0\x9F\x8E\xB2", L"\U0001F3B2"},  // outside the basic plane: a surrogate pair
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(widen(c.utf8), c.utf16);
    // narrow takes a pointer and stops at the first null character, so the "a\0b" case can only be
    // checked through widen.
    if (c.utf16.find(L'\0') == std::wstring::npos) {
      EXPECT_EQ(narrow(c.utf16.c_str()), c.utf8);
    }
  }
  // Broken input is replaced, never dropped or cut short.
  EXPECT_EQ(widen("a\xFF"
                  "b"),
            L"a\uFFFDb");
  // A high surrogate with no low one after it is not valid UTF-16; it comes out as U+FFFD, which
  // is EF BF BD in UTF-8.
  const wchar_t lone_surrogate[] = {L'a', 0xD800, L'b', 0};
  EXPECT_EQ(narrow(lone_surrogate),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(narrow(nullptr), "");
}

TEST(Win32Text, TakesSystemStringsAndNamesResults) {
  const std::wstring text = L"Caf\u00E9";
  // The buffer comes from the COM task allocator, as strings returned by WebView2 do; the extra
  // element holds the terminator.
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  ASSERT_NE(copy, nullptr);
  std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
  EXPECT_EQ(take_string(copy), "Caf\xC3\xA9");
  EXPECT_EQ(take_string(nullptr), "");
  EXPECT_EQ(hresult_text(E_FAIL), "0x80004005");
  EXPECT_EQ(hresult_text(S_OK), "0x00000000");
  // ERROR_FILE_NOT_FOUND is 2, and the macro puts it in the low word under the Win32 facility:
  // 0x80070002.
  EXPECT_EQ(hresult_text(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), "0x80070002");
}

TEST(Win32Text, FindsTheExecutableFolder) {
  const auto folder = executable_folder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(std::filesystem::exists(folder / "quillet_win32_shell_tests.exe"));
  EXPECT_FALSE(downloads_folder().empty());
}

// A COM object whose references are counted outside it, so that they can be
// read after it is gone.
ULONG g_refs = 0;
bool g_gone = false;
class Counted final : public IUnknown {
 public:
  // Starts at one reference, like a freshly created COM object, so that a Ref can adopt it without
  // AddRef.
  Counted() {
    g_refs = 1;
    g_gone = false;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!IsEqualIID(riid, IID_IUnknown)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++g_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the object may be deleted before the return.
    const ULONG left = --g_refs;
    if (left == 0) {
      g_gone = true;
      delete this;
    }
    return left;
  }
};

// Traces the count: adopting leaves 1, a copy and a share make 3, a successful query makes 4, and
// leaving the inner scope drops it back to 1.
TEST(Win32Com, RefHoldsOneReferencePerCopy) {
  auto* object = new Counted();
  {
    Ref<Counted> owner(object);  // adopts the first reference
    EXPECT_EQ(g_refs, 1U);
    {
      Ref<Counted> copy = owner;
      Ref<Counted> shared = Ref<Counted>::share(object);
      EXPECT_EQ(g_refs, 3U);
      // The by-value parameter adds a reference and the swapped-out one is released, so the total
      // stays 3.
      copy = shared;  // assignment releases what it held
      EXPECT_EQ(g_refs, 3U);
      const auto unknown = owner.query<IUnknown>(IID_IUnknown);
      EXPECT_EQ(g_refs, 4U);
      // Counted refuses this interface and nulls the output, so the Ref stays empty and the count
      // does not move.
      const auto none = owner.query<IUnknown>(IID_IDispatch);
      EXPECT_FALSE(none);
      EXPECT_EQ(g_refs, 4U);
    }
    EXPECT_EQ(g_refs, 1U);
    EXPECT_FALSE(g_gone);
    Counted** slot = owner.put();  // releases before it is filled again
    EXPECT_TRUE(g_gone);
    EXPECT_EQ(*slot, nullptr);
    EXPECT_FALSE(owner);
  }
}

// The shape of a WebView2 handler: IUnknown and one Invoke.
struct ITestHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(int value, const wchar_t* text) = 0;
};
const IID kTestHandlerIid = {
    0x5b0e3c9a, 0x1d2f, 0x4a6b, {0x9c, 0x11, 0x0a, 0x2b, 0x3c, 0x4d, 0x5e, 0x6f}};

TEST(Win32Com, HandlerAnswersItsInterfaceAndCallsItsFunction) {
  bool released = false;
  // Its destructor reports when the last owner is gone, which shows when the handler destroys the
  // function it holds.
  struct Flag {
    bool* released = nullptr;
    ~Flag() {
      if (released != nullptr) *released = true;
    }
  };
  auto flag = std::make_shared<Flag>();
  flag->released = &released;
  std::wstring seen;
  auto h = handler<ITestHandler>(kTestHandlerIid, [flag, &seen](int value, const wchar_t* text) {
    seen = std::to_wstring(value) + L":" + text;
    return value == 7 ? S_OK : E_FAIL;
  });
  // From here the lambda's copy is the only owner of the flag.
  flag.reset();
  EXPECT_EQ(h->Invoke(7, L"sept"), S_OK);
  EXPECT_EQ(h->Invoke(8, L"huit"), E_FAIL);
  EXPECT_EQ(seen, L"8:huit");

  void* out = nullptr;
  EXPECT_EQ(h->QueryInterface(kTestHandlerIid, &out), S_OK);
  EXPECT_EQ(out, h.get());
  // A successful QueryInterface added a reference; without this Release the final reset would not
  // destroy the handler.
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(h->QueryInterface(IID_IUnknown, &out), S_OK);
  static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(h->QueryInterface(IID_IDispatch, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(h->QueryInterface(kTestHandlerIid, nullptr), E_POINTER);
  EXPECT_FALSE(released);
  h.reset();  // the last reference: the handler and its function go
  EXPECT_TRUE(released);
}

// Scaling is logical * dpi / 96: 380 * 144 / 96 = 570, and negative coordinates keep their sign.
TEST(Win32Dpi, ScalesLogicalPixels) {
  EXPECT_EQ(scaled(380, 96), 380);
  EXPECT_EQ(scaled(380, 144), 570);
  EXPECT_EQ(scaled(520, 120), 650);
  EXPECT_EQ(scaled(-1200, 192), -2400);
  EXPECT_GE(dpi_of(nullptr), 96U);
}

}  // namespace
}  // namespace quillet::shell::win32
