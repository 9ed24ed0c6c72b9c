#!/usr/bin/env bash
# Two versions of real programs from Debian's packages, each under the same name in both: the LLVM shared
# library (libllvm15 -> libllvm16, about 110 MiB), the libclang library of the same releases (about 32 MiB)
# and GCC's C compiler proper and preprocessor driver (cpp-11 -> cpp-12: cc1, about 30 MiB, and cpp).
# Usage: real_corpus.sh OUT_DIR   (OUT_DIR/v1, OUT_DIR/v2; the packages are cached in /var/cache/vs-bench)
set -euo pipefail
out=$1
cache=/var/cache/vs-bench
mkdir -p "$cache" "$out/v1/lib" "$out/v2/lib"
fetch() {
    local package=$1
    if ! ls "$cache/${package}_"*.deb >/dev/null 2>&1; then
        (cd "$cache" && apt-get download "$package" >/dev/null 2>&1) ||
            { apt-get update -qq >/dev/null && (cd "$cache" && apt-get download "$package" >/dev/null); }
    fi
    rm -rf "$cache/$package"
    dpkg-deb -x "$(ls "$cache/${package}_"*.deb | head -1)" "$cache/$package"
}
# take VERSION_DIR PACKAGE PATTERN NAME: the package's one file matching PATTERN as VERSION_DIR/NAME
take() {
    local file
    file=$(find "$cache/$2" -name "$3" -type f | head -1)
    [ -n "$file" ] || { echo "no $3 in $2" >&2; exit 1; }
    mkdir -p "$(dirname "$1/$4")"
    cp "$file" "$1/$4"
}
for package in libllvm15 libllvm16 libclang1-15 libclang1-16 cpp-11 cpp-12; do fetch "$package"; done
take "$out/v1" libllvm15 'libLLVM-15.so*' lib/libLLVM.so
take "$out/v2" libllvm16 'libLLVM-16.so*' lib/libLLVM.so
take "$out/v1" libclang1-15 'libclang-15.so*' lib/libclang.so
take "$out/v2" libclang1-16 'libclang-16.so*' lib/libclang.so
take "$out/v1" cpp-11 cc1 libexec/cc1
take "$out/v2" cpp-12 cc1 libexec/cc1
take "$out/v1" cpp-11 'x86_64-linux-gnu-cpp-11' bin/cpp
take "$out/v2" cpp-12 'x86_64-linux-gnu-cpp-12' bin/cpp
