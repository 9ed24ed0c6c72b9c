#!/usr/bin/env bash
# Two versions of real program binaries: the LLVM shared library of two major versions from Debian's
# packages (libllvm15 -> libllvm16), each under the same name, beside a few smaller libraries of the
# same packages. Usage: real_corpus.sh OUT_DIR   (OUT_DIR/v1, OUT_DIR/v2; the packages are cached in
# /var/cache/vs-bench)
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
fetch libllvm15
fetch libllvm16
cp "$(find "$cache/libllvm15" -name 'libLLVM-15.so*' -type f | head -1)" "$out/v1/lib/libLLVM.so"
cp "$(find "$cache/libllvm16" -name 'libLLVM-16.so*' -type f | head -1)" "$out/v2/lib/libLLVM.so"
