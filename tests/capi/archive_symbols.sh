#!/bin/sh
# The static library defines no name that a program linking it could have
# for its own: every C++ symbol it defines is in namespace specgate_internal
# (not specgate, which is what a program wrapping the library names its own), and
# every other global one is a C entry point specgate_*. Besides those, the
# compiler's own, each a single definition that every program shares:
# - instantiations of the standard library's templates (std::, __gnu_cxx::),
#   weak, the same in every program that uses them;
# - DW.ref.NAME, the weak pointer that exception tables use to reach a type
#   or the personality routine, named after what it points to, and, in a
#   sanitized build, __odr_asan.NAME, AddressSanitizer's marker for a
#   global of ours, named after it;
# - the special names of our own entities (their typeinfo, vtable, guard
#   variable ...), which name them in full;
# - on 32-bit x86, __x86.get_pc_thunk.REG, the hidden routines of
#   position-independent code, one in every program.
# The opaque specgate_gate of the C interface is a C++ struct whose member
# functions are named after it, as its C name is: specgate_*.
# Local symbols (.LC0, __tls_guard, ...) join no other object and are not
# looked at.
#   archive_symbols.sh libspecgate.a NM CXXFILT
set -eu
archive=$1 nm=$2 cxxfilt=$3

# The qualified name of a demangled symbol: without the special name's
# words before it, and without the return type that a template function's
# name begins with (the text before the first space outside brackets that
# comes before its parameters).
qualified_names() {
  sed -e 's/^\(typeinfo name for\|typeinfo for\|vtable for\|VTT for\|construction vtable for\|guard variable for\|TLS init function for\|TLS wrapper function for\|non-virtual thunk to\|virtual thunk to\|covariant return thunk to\) //' |
  awk '{
    depth = 0; cut = 0
    for (i = 1; i <= length($0); ++i) {
      c = substr($0, i, 1)
      if (c == "<" || c == "[") ++depth
      else if (c == ">" || c == "]") --depth
      else if (c == "(" && depth == 0) break
      else if (c == " " && depth == 0) { cut = i; break }
    }
    print substr($0, cut + 1)
  }'
}

global=$("$nm" --defined-only "$archive" | awk 'NF == 3 && $2 ~ /[A-Z]/ {print $3}' | sort -u)
cplusplus=$(printf '%s\n' "$global" | grep '^_Z' | "$cxxfilt" | qualified_names |
  grep -v -e '^specgate_internal::' -e '^specgate_[a-z_]*::' -e '^std::' -e '^__gnu_cxx::' || true)
plain=$(printf '%s\n' "$global" |
  grep -v -e '^_Z' -e '^specgate_' -e '^DW\.ref\.' -e '^__odr_asan\._ZN17specgate_internal' -e '^__x86\.get_pc_thunk\.' || true)
# Local C++ symbols: ours, in the namespace too, so that none can be
# mistaken for a program's in a debugger or a profile.
local=$("$nm" --defined-only "$archive" | awk 'NF == 3 && $2 ~ /[a-z]/ && $3 ~ /^_Z/ {print $3}' | sort -u |
  "$cxxfilt" | qualified_names | grep -v -e '^specgate_internal::' -e '^specgate_[a-z_]*::' -e '^std::' -e '^__gnu_cxx::' || true)
if [ -n "$cplusplus$plain$local" ]; then
  printf 'defined outside namespace specgate_internal:\n%s\n%s\n%s\n' "$cplusplus" "$plain" "$local"
  exit 1
fi
