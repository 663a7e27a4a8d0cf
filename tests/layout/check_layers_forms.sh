#!/usr/bin/env bash
# The layer check against every form an include can take: each line of the table is put alone into
# src/qr/probe.cpp (qr/ may reach base/ but not engine/) of a small tree, and the check must pass or fail.
# Usage: check_layers_forms.sh <scripts/check-layers>
set -uo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/src/qr" "$tree/src/base" "$tree/src/engine"
touch "$tree/src/base/text.hpp" "$tree/src/engine/state.hpp" "$tree/src/qr/qr_codes.hpp"

# verdict | the include line
cases=$(cat <<'TABLE'
fails|#include "engine/state.hpp"
fails|  #include "engine/state.hpp"
fails|	#include "engine/state.hpp"
fails|# include "engine/state.hpp"
fails|  #  include "engine/state.hpp"
fails|#include"engine/state.hpp"
fails|#include "../engine/state.hpp"
fails|#include "./../engine/state.hpp"
fails|#include "../qr/../engine/state.hpp"
fails|#include <engine/state.hpp>
fails|# include <engine/state.hpp>
fails|#include "engine/state.hpp" // a comment after it
passes|#include "base/text.hpp"
passes|  # include <base/text.hpp>
passes|#include "../base/text.hpp"
passes|#include "qr_codes.hpp"
passes|#include "../qr/qr_codes.hpp"
passes|#include "qr/qr_codes.hpp"
passes|#include <vector>
passes|#include <ZXing/ReadBarcode.h>
passes|// #include "engine/state.hpp"
TABLE
)

failed=0
while IFS='|' read -r verdict line; do
  {
    echo "#if defined(SOME_FLAG)"
    echo "$line"
    echo "#endif"
  } >"$tree/src/qr/probe.cpp"
  if "$check" "$tree/src" >/dev/null 2>&1; then got=passes; else got=fails; fi
  if [ "$got" != "$verdict" ]; then
    echo "check-layers $got on: $line (expected: $verdict)"
    failed=1
  fi
done <<<"$cases"
exit $failed
