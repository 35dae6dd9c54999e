#!/bin/sh
# What the standards' own tools say of the built plugins:
#   analyseplugin (ladspa-sdk) loads the LADSPA plugin and lists it,
#   lv2_validate (lv2-dev, with sordi's sord_validate) checks the bundle's
#   Turtle against the LV2 schemas, and lv2info (lilv-utils) finds the plugin
#   through LV2_PATH, latency port and all.
# Usage: check_descriptions.sh TOOL LADSPA_PLUGIN LV2_BUNDLE
set -u
tool=$1 plugin=$2 bundle=$3
fail() { echo "$tool: $1"; echo "$out"; exit 1; }
case $tool in
analyseplugin)
  out=$(analyseplugin "$plugin" 2>&1) || fail "failed"
  for line in 'Plugin Label: "specgate"' 'Plugin Unique ID: 5457665' 'Environment: Normal or Hard Real-Time' \
              '"Input" input, audio' '"Output" output, audio' \
              '"redparam" input, control, 0.001 to 100, default 1, logarithmic' \
              '"latency" output, control, 0 to 512, default 512, integer'; do
    printf '%s\n' "$out" | grep -qF "$line" || fail "no line: $line"
  done ;;
lv2_validate)
  out=$(lv2_validate "$bundle"/manifest.ttl "$bundle"/specgate.ttl 2>&1) || fail "failed"
  printf '%s\n' "$out" | grep -q 'Found 0 errors' || fail "errors" ;;
lv2info)
  out=$(LV2_PATH=$(dirname "$bundle") lv2info urn:specgate:lv2:specgate 2>&1) || fail "failed"
  for line in 'Has latency:       yes, reported by port 3' 'hardRTCapable' 'Symbol:      redparam' \
              'Default:     1.000000'; do
    printf '%s\n' "$out" | grep -qF "$line" || fail "no line: $line"
  done ;;
esac
echo "$tool: as expected"
