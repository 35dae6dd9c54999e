#!/bin/sh
# The install component "plugins": the LADSPA plugin and the LV2 bundle in
# the folders that hosts search under the prefix, and nothing else.
# Usage: installs_component.sh CMAKE BUILD_DIR WORK_DIR
set -eu
cmake=$1 build=$2 prefix=$3/prefix
rm -rf "$prefix"
"$cmake" --install "$build" --component plugins --prefix "$prefix" > /dev/null
found=$(cd "$prefix" && find . -type f | sort | tr '\n' ' ')
expected="./lib/ladspa/specgate.so ./lib/lv2/specgate.lv2/manifest.ttl ./lib/lv2/specgate.lv2/specgate.so ./lib/lv2/specgate.lv2/specgate.ttl "
if [ "$found" != "$expected" ]; then
  echo "installed: $found"
  echo "expected:  $expected"
  exit 1
fi
echo "installed: $found"
