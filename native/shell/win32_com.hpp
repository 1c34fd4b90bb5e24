#pragma once
// COM plumbing of the Windows shell: an owned reference, and WebView2 event
// and completion handlers calling a function.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// Other Windows headers after windows.h.
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <utility>

namespace quillet::shell::win32 {

// An owned COM reference.
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* adopted) : p_(adopted) {}
  Ref(const Ref& other) : p_(other.p_) {
    if (p_ != nullptr) p_->AddRef();
  }
  Ref& operator=(Ref other) {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Ref() { reset(); }
  void reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }
  // Takes a new reference to `p`.
  static Ref share(T* p) {
    if (p != nullptr) p->AddRef();
    return Ref(p);
  }
  T** put() {
    reset();
    return &p_;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  template <class U>
  Ref<U> query(const IID& iid) const {
    Ref<U> out;
    if (p_ != nullptr) p_->QueryInterface(iid, reinterpret_cast<void**>(out.put()));
    return out;
  }

 private:
  T* p_ = nullptr;
};

// A WebView2 event or completion handler calling a function. MinGW has no
// __uuidof for these interfaces, so each is given its IID.
template <class Interface, class... Args>
class Handler final : public Interface {
 public:
  Handler(const IID& iid, std::function<HRESULT(Args...)> fn) : iid_(iid), fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  const IID& iid_;
  std::function<HRESULT(Args...)> fn_;
  std::atomic<ULONG> refs_{1};
};

template <class Method>
struct HandlerFor;
template <class Interface, class... Args>
struct HandlerFor<HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> {
  template <class Fn>
  static Ref<Interface> make(const IID& iid, Fn fn) {
    return Ref<Interface>(
        new Handler<Interface, Args...>(iid, std::function<HRESULT(Args...)>(std::move(fn))));
  }
};

// A handler of `Interface` calling `fn` with the arguments of its Invoke.
template <class Interface, class Fn>
Ref<Interface> handler(const IID& iid, Fn fn) {
  return HandlerFor<decltype(&Interface::Invoke)>::make(iid, std::move(fn));
}

}  // namespace quillet::shell::win32
