#!/usr/bin/env bash
# Long fuzz runs: builds the fuzz configuration, runs the chosen targets (default: all) in
# parallel at the lowest priority, each with its own input length limit, seed inputs and
# dictionary, and prints a table of what each did.
#
#   scripts/fuzz.sh [--runs N] [--jobs N] [SECONDS] [TARGET...]
#
# Each target stops after SECONDS (default 600) or N executions, whichever comes first; at
# most --jobs targets (default 8) run at once. New inputs collect in
# <build>/corpus-work/<target>/ (kept between runs, outside the source tree); crash-, leak-,
# timeout- and oom- files in <build>/fuzz-findings/<target>/; logs in <build>/fuzz-logs/.
# The build folder is $SONORVALE_FUZZ_BUILD_DIR (default build-fuzz-long, apart from the one
# test.sh rebuilds, so a test run does not swap binaries under a long run). Exits 1 when a target
# left a finding or failed.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=-1
jobs=8
while [[ $# -gt 0 ]]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) break ;;
  esac
done
seconds=600
if [[ $# -gt 0 && $1 =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
wanted=("$@")

build_dir=${SONORVALE_FUZZ_BUILD_DIR:-build-fuzz-long}
./scripts/fuzz-build.sh "$build_dir" >/dev/null
build_dir=$(cd "$build_dir" && pwd)
mkdir -p "$build_dir/corpus-work" "$build_dir/fuzz-findings" "$build_dir/fuzz-logs"
# Findings of earlier runs stay where they are; the table shows those of this run.
started=$(mktemp)
trap 'rm -f "$started"' EXIT

# name, binary, max_len, seed folder, dictionary ("-" when there is none), one target a line.
declare -A binary max_len seeds dictionary
order=()
while IFS=$'\t' read -r name path length seed_dir dict; do
  binary[$name]=$path
  max_len[$name]=$length
  seeds[$name]=$seed_dir
  dictionary[$name]=$dict
  order+=("$name")
done <"$build_dir/fuzz-targets.txt"

if [[ ${#wanted[@]} -eq 0 ]]; then
  wanted=("${order[@]}")
fi
for name in "${wanted[@]}"; do
  if [[ -z ${binary[$name]:-} ]]; then
    echo "unknown fuzz target: $name (known: ${order[*]})" >&2
    exit 2
  fi
done

run_target() {
  local name=$1
  local corpus="$build_dir/corpus-work/$name"
  local findings="$build_dir/fuzz-findings/$name"
  mkdir -p "$corpus" "$findings"
  local arguments=(-max_total_time="$seconds" -runs="$runs" -max_len="${max_len[$name]}"
    -rss_limit_mb=2048 -timeout=30 -print_final_stats=1 -artifact_prefix="$findings/")
  [[ ${dictionary[$name]} != - ]] && arguments+=(-dict="${dictionary[$name]}")
  arguments+=("$corpus")
  [[ ${seeds[$name]} != - ]] && arguments+=("${seeds[$name]}")
  nice -n 19 "${binary[$name]}" "${arguments[@]}" >"$build_dir/fuzz-logs/$name.log" 2>&1 || true
}

echo "fuzzing ${#wanted[@]} targets, ${seconds} s or $( ((runs < 0)) && echo unlimited || echo "$runs") executions each, $jobs at once"
for name in "${wanted[@]}"; do
  while [[ $(jobs -rp | wc -l) -ge $jobs ]]; do wait -n || true; done
  echo "  start $(date -u +%H:%M:%S) $name"
  run_target "$name" &
done
wait

# The last status line ("#N ... cov: C ft: F corp: ...") and the final statistics of a log.
field() { grep -o "$2: [0-9]*" <<<"$1" | tail -1 | grep -o '[0-9]*$' || echo "?"; }

status=0
printf '\n%-34s %12s %7s %8s %14s %9s  %s\n' target executions cov ft corpus max_input findings
for name in "${wanted[@]}"; do
  log="$build_dir/fuzz-logs/$name.log"
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  executions=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || true)
  [[ -z $executions ]] && executions=$(grep -o '^#[0-9]*' <<<"$last" | tr -d '#' || echo "?")
  # libFuzzer's corpus (inputs that still add coverage, their total size) and the largest
  # input it held, seeds included ("L: this/largest" on the status lines).
  corpus=$(grep -o 'corp: [0-9]*/[0-9]*[A-Za-z]*' <<<"$last" | cut -d' ' -f2 || true)
  largest=$(grep -o 'L: [0-9]*/[0-9]*' "$log" | cut -d/ -f2 | sort -n | tail -1 || true)
  mapfile -t found < <(find "$build_dir/fuzz-findings/$name" -type f -newer "$started" \
    \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | sort)
  summary=none
  if [[ ${#found[@]} -gt 0 ]]; then
    summary=$(printf '%s ' "${found[@]}")
    status=1
  elif ! grep -q 'Done [0-9]* runs\|stat::number_of_executed_units' "$log"; then
    summary="did not finish, see $log"
    status=1
  fi
  printf '%-34s %12s %7s %8s %14s %9s  %s\n' "$name" "${executions:-?}" "$(field "$last" cov)" \
    "$(field "$last" ft)" "${corpus:-?}" "${largest:-0}" "$summary"
done
exit $status
