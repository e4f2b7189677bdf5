#!/usr/bin/env bash
# What the include scopes of cmake/layers.cmake cannot catch by themselves:
# - an include by a relative path ("../x/y.h") reaches past a module's scope;
# - OS and toolkit headers belong to the folders that wrap them: the OS to
#   platform/ (and the Win32 views and renderer, which draw with the system's
#   own windows), FLTK and X11 to views/fltk, cairo and pango to render/cairo,
#   SQLite to store/, zlib to center/, libcurl to platform/posix;
# - every folder of src/ is a module of cmake/layers.cmake.
# Prints each breach and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
breach() { echo "layers: $*"; status=1; }

while IFS= read -r hit; do breach "relative include: $hit"; done \
  < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"\.\.?/' src || true)

# header pattern @ folders (regex on the path) allowed to include it
rules=(
  '<(windows|wininet|winspool|commdlg|winsock2|ws2tcpip|shlobj|shellapi|imm)\.h> @ ^src/(platform/win32|views/win32|render/gdi)/'
  '<(unistd|dlfcn|iconv|fcntl|netdb|pthread|poll|langinfo|pwd)\.h> @ ^src/platform/posix/'
  '<(sys|arpa|netinet)/ @ ^src/platform/posix/'
  '<curl/ @ ^src/platform/posix/'
  '<cups/ @ ^src/platform/posix/'
  '<(FL|X11)/ @ ^src/views/fltk/'
  '<(cairo|pango/) @ ^src/render/cairo/'
  '<sqlite3\.h> @ ^src/store/'
  '<zlib\.h> @ ^src/center/'
  '<pugixml\.hpp> @ ^src/(messages|center|report)/'
)
for rule in "${rules[@]}"; do
  header=${rule%% @ *}
  allowed=${rule#* @ }
  while IFS= read -r hit; do
    file=${hit%%:*}
    [[ $file =~ $allowed ]] || breach "$hit (only $allowed may include $header)"
  done < <(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*$header" src || true)
done

for dir in src/*/; do
  name=$(basename "$dir")
  grep -qE "vorla_module\($name " cmake/layers.cmake || breach "src/$name is no module of cmake/layers.cmake"
done

if [[ $status -eq 0 ]]; then echo "layers: no relative include, OS and toolkit headers in their folders, every folder a module"; fi
exit $status
