#!/usr/bin/env bash
# Measures what each test of a QML test file costs and writes it to the
# file's .costs beside it, which the build reads to share the file's tests
# out among parts (SPLIT). Measure on a busy machine, as the parts must hold
# there: run it beside a load on every core.
#   measureCosts.sh <build folder> <program target> <tst_file.qml> [runs]
# The costliest of the runs counts for each test (python3 reads the results).
set -eu
build=$(realpath "$1"); program=$2; file=$(realpath "$3"); runs=${4:-1}
source=$(cd "$(dirname "$0")/../../.." && pwd)
executable=$(find "$build/tests" -type f -name "$program" -perm -u+x | head -n 1)
[ -n "$executable" ] || { echo "no program $program under $build/tests" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for run in $(seq 1 "$runs"); do
    "$source/tests/isolate.sh" "$out/home" --xvfb "$executable" -input "$file" \
        -o "$out/run$run.xml,junitxml" -o -,txt > "$out/run$run.log" 2>&1 \
        || echo "run $run failed (see its output below); its times count all the same" >&2
    grep -E "^(FAIL|Totals)" "$out/run$run.log" >&2 || true
done
costs=${file%.qml}.costs
{
    echo "# Seconds each test of $(basename "$file") took, the most of $runs run(s) beside a"
    echo "# load on every core ($(nproc) cores), written by tests/qml/harness/measureCosts.sh."
    # <testcase name="Case::test_x(tag)" ... time="1.234"/>: "test_x:tag" and its time.
    python3 - "$out"/run*.xml <<'PY'
import re, sys, xml.etree.ElementTree as ET
most = {}
for path in sys.argv[1:]:
    for case in ET.parse(path).getroot().iter("testcase"):
        name = re.sub(r"^[^:]*::", "", case.get("name"))
        match = re.fullmatch(r"([^(]+)(?:\((.*)\))?", name)
        key = match.group(1) + (":" + match.group(2) if match.group(2) is not None else "")
        if match.group(1) in ("initTestCase", "cleanupTestCase"):
            continue
        most[key] = max(most.get(key, 0.0), float(case.get("time") or 0))
for key, seconds in sorted(most.items(), key=lambda item: -item[1]):
    print(f"{seconds:.1f} {key}")
PY
} > "$costs"
echo "wrote $costs" >&2
