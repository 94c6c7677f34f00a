// TMethod: a procedure bound to a receiver object, the one form of callbacks,
// event handlers and extension hooks. Two TMethods are equal when they bind
// the same code to the same receiver, so a handler can be unsubscribed.
#pragma once

#include <utility>

namespace tamrel {

template <class Signature>
class TMethod;

template <class R, class... Args>
class TMethod<R(Args...)> {
public:
  using TCode = R (*)(void* data, Args... args);

  TMethod() noexcept = default;
  TMethod(TCode code, void* data) noexcept : fCode(code), fData(data) {}

  // Binds a member function: TMethod<void(int)>::Bind<&TFoo::OnTick>(foo).
  template <auto Member, class C>
  static TMethod Bind(C* receiver) noexcept {
    return TMethod(&CallMember<Member, C>, static_cast<void*>(receiver));
  }
  // Binds a free function, with an optional data pointer it receives first:
  // TMethod<int(int)>::Of<&Twice>() or TMethod<...>::Of<&Fn>(data).
  template <auto Function>
  static TMethod Of() noexcept {
    return TMethod(&CallFunction<Function>, nullptr);
  }
  template <auto Function, class D>
  static TMethod Of(D* data) noexcept {
    return TMethod(&CallWithData<Function, D>, static_cast<void*>(data));
  }

  explicit operator bool() const noexcept { return fCode != nullptr; }
  R operator()(Args... args) const { return fCode(fData, std::forward<Args>(args)...); }

  void* Data() const noexcept { return fData; }
  friend bool operator==(const TMethod& a, const TMethod& b) noexcept {
    return a.fCode == b.fCode && a.fData == b.fData;
  }

private:
  template <auto Member, class C>
  static R CallMember(void* data, Args... args) {
    return (static_cast<C*>(data)->*Member)(std::forward<Args>(args)...);
  }
  template <auto Function>
  static R CallFunction(void*, Args... args) {
    return Function(std::forward<Args>(args)...);
  }
  template <auto Function, class D>
  static R CallWithData(void* data, Args... args) {
    return Function(static_cast<D*>(data), std::forward<Args>(args)...);
  }

  TCode fCode = nullptr;
  void* fData = nullptr;
};

// Installs a hook and returns the one installed before it, which the new
// hook calls for the cases it does not handle itself.
template <class Signature>
TMethod<Signature> InstallHook(TMethod<Signature>& slot, TMethod<Signature> hook) noexcept {
  return std::exchange(slot, hook);
}

}  // namespace tamrel
