// Included before every source of the WebAssembly build.  Debian's
// emscripten carries an older C++ library (libc++ 13) that lacks
// std::bit_cast, which the byte-order helpers and the VM's memory use; the
// compiler's builtin gives the same conversion.  A library that has it
// defines __cpp_lib_bit_cast and this header adds nothing.
#pragma once
#include <bit>
#include <type_traits>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
  requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>)
constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
