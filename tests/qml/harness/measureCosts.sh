#!/usr/bin/env bash
# Measures what each test of a QML test file costs and writes it to the
# file's .costs beside it, which the build reads to share the file's tests
# out among parts (SPLIT). Measure on a busy machine, as the parts must hold
# there: run it beside a load on every core.
#   measureCosts.sh <build folder> <program target> <tst_file.qml> [runs]
# The costliest of the runs counts for each test.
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
    # <testcase name="test_x(tag)" ... time="1.234">: "test_x:tag" and its time.
    cat "$out"/run*.xml | grep -o '<testcase [^>]*' \
        | sed -nE 's/.*name="([^"(]+)(\(([^"]*)\))?".*time="([0-9.]+)".*/\4 \1:\3/p' \
        | sed -E 's/:$//' \
        | grep -vE ' (initTestCase|cleanupTestCase)$' \
        | sort -k2 | awk '{ t = $1; $1 = ""; k = substr($0, 2); if (!(k in m) || t > m[k]) m[k] = t }
                          END { for (k in m) printf "%.1f %s\n", m[k], k }' \
        | sort -rn
} > "$costs"
echo "wrote $costs" >&2
