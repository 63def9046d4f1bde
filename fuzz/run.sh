#!/usr/bin/env bash
# Builds seed corpora with zip, python3 and openssl, then runs each fuzz target for a while (the
# address target starts from the seeds in fuzz/corpus, which it only reads).
# usage: fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET]
set -euo pipefail
build=${1:?build folder}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/src/dir/sub" "$work/zip" "$work/crx"
echo '{"name": "seed", "manifest_version": 3}' > "$work/src/manifest.json"
seq 1 500 > "$work/src/dir/sub/numbers.txt"
: > "$work/src/empty.txt"
(cd "$work/src" && zip -q -r -X "$work/zip/deflated.zip" . && zip -q -r -0 "$work/zip/stored.zip" . && zip -q -r -fz- - . > "$work/zip/streamed.zip")
python3 - "$work/zip/python.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('manifest.json', '{"name": "python"}')
    z.writestr('folder/', '')
    z.writestr('folder/\u00e9.js', 'x' * 300)
PY
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/key.pem" 2>/dev/null
python3 "$here/../tests/support/make_crx_fixture.py" "$work/crx" "$work/zip/deflated.zip" "$work/key.pem"
rm -f "$work/crx/"*.der "$work/crx/"*.sig "$work/crx/"*.txt "$work/crx/signed_data.bin"
cp "$work/crx/signed_header.bin" "$work/crx/header-seed.bin"

mkdir -p "$work/address"
"$build/fuzz/fuzz_address_resolution" -max_total_time="$seconds" "$work/address" "$here/corpus/address_resolution"
"$build/fuzz/zip_reader_fuzzer" -max_total_time="$seconds" -max_len=65536 "$work/zip"
"$build/fuzz/crx_parser_fuzzer" -max_total_time="$seconds" -max_len=65536 "$work/crx"
